// The interrupt character.
#include "shared/runtime/interrupt_char.h"

#include "py/oxstate.h"

// Holds the interrupt byte for input drivers; the query below checks the pending exception
// instead.
volatile int ox_interrupt_char = -1;

void ox_hal_set_interrupt_char(int c) {
    ox_interrupt_char = c;
}

bool ox_hal_is_interrupted(void) {
    return OX_STATE_THREAD(ox_pending_exception) != OX_OBJ_NULL;
}
