// microcontroller.Pin: the class of the pin objects (no constructor), and the checks by which
// the modules take pin arguments.
#pragma once

#include "ports/zephyr-lm/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

extern const ox_obj_type_t mcu_pin_type;

// The pin, or a TypeError naming arg_name when obj is not a Pin.
const mcu_pin_obj_t *validate_obj_is_pin(ox_obj_t obj, qstr arg_name);
// As validate_obj_is_pin, then assert_pin_free.
const mcu_pin_obj_t *validate_obj_is_free_pin(ox_obj_t obj, qstr arg_name);
// None gives null; anything else as validate_obj_is_free_pin.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ox_obj_t obj, qstr arg_name);
// ValueError "<name> in use" when the pin is claimed.
void assert_pin_free(const mcu_pin_obj_t *pin);

// The pin's printed name: board.NAME by its first entry in the board's table, else
// microcontroller.pin.NAME. *module_name is 0 for a pin in neither table.
void common_hal_mcu_pin_name(const mcu_pin_obj_t *pin, qstr *module_name, qstr *pin_name);
