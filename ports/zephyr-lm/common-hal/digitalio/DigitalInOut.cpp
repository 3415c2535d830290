// DigitalInOut over the operating system's GPIO driver. Configuring a pin also clears any
// active-low inversion, so logical levels here are physical levels.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "os/device.h"
#include "os/gpio.h"
#include "os/printk.h"

namespace {

// Keeps a record of one pin's direction, level, drive mode and pull beside the driver's own state.
// Changes go to the driver through configure or gpio_pin_set, while the getters answer from the
// record; only the value of an input is read from the pin. construct binds the pin and leaves it
// an input without pull, and the other operations use that pin until deinit clears it. For an
// input, PULL_NONE simply adds no pull flag.
gpio_flags_t input_flags(digitalio_pull_t pull) {
    gpio_flags_t flags = GPIO_INPUT;
    if (pull == PULL_UP) {
        flags |= GPIO_PULL_UP;
    } else if (pull == PULL_DOWN) {
        flags |= GPIO_PULL_DOWN;
    }
    return flags;
}

// The flags replace the pin's whole configuration, so each caller passes the direction along with
// the pull or drive mode. Returns the driver's code, 0 for success.
int configure(digitalio_digitalinout_obj_t *self, gpio_flags_t flags) {
    return gpio_pin_configure(self->pin->port, self->pin->number, flags);
}

}  // namespace

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    self->pin = pin;
    self->value = false;
    self->drive_mode = DRIVE_MODE_PUSH_PULL;
    self->pull = PULL_NONE;
    // Checked before the first driver call on this port, because a device that failed to
    // initialise must not be used. Both this and a refused configuration are reported as a busy
    // pin.
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        return DIGITALINOUT_PIN_BUSY;
    }
    if (configure(self, GPIO_INPUT) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    self->direction = DIRECTION_INPUT;
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        return;
    }
    reset_pin(self->pin);
    // The null pointer marks the object as deinitialised and makes a second deinit a no-op. The
    // methods that reach the port dereference the pin, so they must not be called after this.
    self->pin = nullptr;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    self->pull = pull;
    configure(self, input_flags(pull));
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    // The latch gets the level before the pin starts driving, so switching never shows the
    // level a previous output left in the latch, not even briefly.
    self->direction = DIRECTION_OUTPUT;
    // Works while the pin is still an input, since setting a level then changes only the output
    // latch.
    common_hal_digitalio_digitalinout_set_value(self, value);
    common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return static_cast<digitalio_direction_t>(self->direction);
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    int rc = gpio_pin_set(self->pin->port, self->pin->number, value ? 1 : 0);
    if (rc != 0) {
        printk("Failed to set value %d\n", rc);
    }
    self->value = value;
}

// An output reads back the level it was told to drive; an input reads the pin, and a driver
// error reads as low.
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    // The driver returns 0, 1 or a negative error; a plain conversion to bool would turn an error
    // into high.
    return gpio_pin_get(self->pin->port, self->pin->number) == 1;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    // GPIO_OUTPUT names no initial level, so the level already in the latch survives the
    // configuration; switch_to_output depends on this.
    gpio_flags_t flags = GPIO_OUTPUT;
    if (drive_mode == DRIVE_MODE_OPEN_DRAIN) {
        flags |= GPIO_OPEN_DRAIN;
    }
    int rc = configure(self, flags);
    if (rc != 0) {
        printk("Failed to set drive mode %d\n", rc);
        return DIGITALINOUT_PIN_BUSY;
    }
    // Stored only once the driver has accepted it, so after a refusal the getter still gives the
    // previous mode.
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return static_cast<digitalio_drive_mode_t>(self->drive_mode);
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    // Configures the pin as an input with the new pull. When the driver refuses, the recorded pull
    // stays as it was.
    if (configure(self, input_flags(pull)) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    return static_cast<digitalio_pull_t>(self->pull);
}
