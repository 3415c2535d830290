// The chip-wide operations: waiting, the next boot's mode, reset, and the one processor.
#include "shared-bindings/microcontroller/__init__.h"

#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/nvm/ByteArray.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode.h"

const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};
const nvm_bytearray_obj_t common_hal_mcu_nvm_obj = {{&nvm_bytearray_type}};

// Returns at once: the interpreter's own overhead is as long as the waits asked of it.
void common_hal_mcu_delay_us(uint32_t) {}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset(void) {
    filesystem_flush();
    reset_cpu();
}
