// The chip's pins: one constant object per physical pin, shared by every table that names it.
#pragma once

#include <cstdint>

#include "os/gpio.h"
#include "py/obj.h"

struct mcu_pin_obj_t {
    ox_obj_base_t base;
    const struct device *port;  // the GPIO port device the pin belongs to
    uint8_t number;             // within that port
};

// Every pin as (name in microcontroller.pin, port device, number), in that table's order.
#define MCU_PIN_LIST(X) \
    X(PCYW43_GPIO_00, wifi_gpio_device, 0) \
    X(PCYW43_GPIO_01, wifi_gpio_device, 1) \
    X(PCYW43_GPIO_02, wifi_gpio_device, 2) \
    X(PGPIO0_00, gpio0_device, 0) \
    X(PGPIO0_01, gpio0_device, 1) \
    X(PGPIO0_02, gpio0_device, 2) \
    X(PGPIO0_03, gpio0_device, 3) \
    X(PGPIO0_04, gpio0_device, 4) \
    X(PGPIO0_05, gpio0_device, 5) \
    X(PGPIO0_06, gpio0_device, 6) \
    X(PGPIO0_07, gpio0_device, 7) \
    X(PGPIO0_08, gpio0_device, 8) \
    X(PGPIO0_09, gpio0_device, 9) \
    X(PGPIO0_10, gpio0_device, 10) \
    X(PGPIO0_11, gpio0_device, 11) \
    X(PGPIO0_12, gpio0_device, 12) \
    X(PGPIO0_13, gpio0_device, 13) \
    X(PGPIO0_14, gpio0_device, 14) \
    X(PGPIO0_15, gpio0_device, 15) \
    X(PGPIO0_16, gpio0_device, 16) \
    X(PGPIO0_17, gpio0_device, 17) \
    X(PGPIO0_18, gpio0_device, 18) \
    X(PGPIO0_19, gpio0_device, 19) \
    X(PGPIO0_20, gpio0_device, 20) \
    X(PGPIO0_21, gpio0_device, 21) \
    X(PGPIO0_22, gpio0_device, 22) \
    X(PGPIO0_23, gpio0_device, 23) \
    X(PGPIO0_24, gpio0_device, 24) \
    X(PGPIO0_25, gpio0_device, 25) \
    X(PGPIO0_26, gpio0_device, 26) \
    X(PGPIO0_27, gpio0_device, 27) \
    X(PGPIO0_28, gpio0_device, 28) \
    X(PGPIO0_29, gpio0_device, 29)

#define MCU_PIN_DECLARE_(name, port, number) extern const mcu_pin_obj_t pin_##name;
MCU_PIN_LIST(MCU_PIN_DECLARE_)
#undef MCU_PIN_DECLARE_

// The globals of microcontroller.pin: every pin by its chip name, no __name__ entry.
extern const ox_obj_dict_t mcu_pin_globals;

// Pin ownership. This board tracks none: every pin counts as free, claiming and resetting
// record nothing, and a pin keeps its configuration after a program ends.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void claim_pin(const mcu_pin_obj_t *pin);
void reset_pin(const mcu_pin_obj_t *pin);
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
void reset_all_pins(void);
