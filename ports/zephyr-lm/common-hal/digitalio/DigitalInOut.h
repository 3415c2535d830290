// The DigitalInOut record: one pin driven through the operating system's GPIO driver.
#pragma once

#include "ports/zephyr-lm/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct digitalio_digitalinout_obj_t {
    ox_obj_base_t base;
    const mcu_pin_obj_t *pin;  // null once deinitialised
    uint8_t direction;         // digitalio_direction_t
    bool value;                // the output level as last set
    uint8_t drive_mode;        // digitalio_drive_mode_t
    uint8_t pull;              // digitalio_pull_t
};
