// Counting quadrature transitions. With A leading B (00 → 10 → 11 → 01 → 00) each step counts
// +1; the reverse order counts −1; no change, and a change of both bits at once (which a
// Gray code never makes), count 0.
#include "shared-module/rotaryio/IncrementalEncoder.h"

namespace {

// Indexed by (old state << 2) | new state.
constexpr int8_t transitions[16] = {
    0,  -1, +1, 0,   // from 00
    +1, 0,  0,  -1,  // from 01
    -1, 0,  0,  +1,  // from 10
    0,  +1, -1, 0,   // from 11
};

}  // namespace

void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t state) {
    self->state = state & 3;
    self->sub_count = 0;
    self->position = 0;
}

void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state) {
    unsigned index = static_cast<unsigned>(self->state) << 2 | (new_state & 3u);
    self->state = new_state & 3;
    self->sub_count = static_cast<int8_t>(self->sub_count + transitions[index]);
    if (self->sub_count >= self->divisor || self->sub_count <= -self->divisor) {
        self->position = self->position + (self->sub_count >= self->divisor ? 1 : -1);
        self->sub_count = 0;
    }
}
