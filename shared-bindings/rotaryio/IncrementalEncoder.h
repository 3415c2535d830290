// rotaryio.IncrementalEncoder: counts the detents of a quadrature rotary encoder on two pins.
// The common_hal functions are the board's; construct returns 0 or a negative error number
// (after releasing what it took), never raises.
#pragma once

#include "ports/zephyr-lm/common-hal/rotaryio/IncrementalEncoder.h"

extern const ox_obj_type_t rotaryio_incrementalencoder_type;

int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                     const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b);
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self);
ox_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, ox_int_t position);
ox_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ox_int_t divisor);
