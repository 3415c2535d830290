// digitalio.DigitalInOut: one pin as a digital input or output. The common_hal functions are
// the board's implementation; they report failures as results, never raise.
#pragma once

#include "ports/zephyr-lm/common-hal/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"
#include "shared-bindings/microcontroller/Pin.h"

enum digitalinout_result_t {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_PULL = 2,
};

extern const ox_obj_type_t digitalio_digitalinout_type;

const mcu_pin_obj_t *common_hal_digitalio_validate_pin(ox_obj_t obj);
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);

// For modules that drive a pin of their own (display buses): a DigitalInOut record made from
// a pin argument. None gives None when allow_none; anything but a free Pin raises. The record
// comes from the port's long-lived allocator when use_port_allocation (the caller frees it
// after deinit), else from the collected heap; *out_owns_pin is set to true.
ox_obj_t digitalinout_protocol_from_pin(ox_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *out_owns_pin);
void digitalinout_deinit(digitalio_digitalinout_obj_t *self);
void digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value, digitalio_drive_mode_t drive_mode);
void digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
