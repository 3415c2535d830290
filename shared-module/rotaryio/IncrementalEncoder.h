// The quadrature state machine shared by every encoder implementation: Gray-code transitions
// between two-bit input states count up or down, and every `divisor` of them moves the
// position by one.
#pragma once

#include <cstdint>

#include "ports/zephyr-lm/common-hal/rotaryio/IncrementalEncoder.h"

void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t state);
void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state);
