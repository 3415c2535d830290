// The chip's pin objects, the microcontroller.pin table and the (empty) ownership hooks.
#include "ports/zephyr-lm/common-hal/microcontroller/Pin.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "shared-bindings/microcontroller/Pin.h"

// Expands the pin list from Pin.h twice, into the pin objects and into the table that names them,
// so a pin added to the list appears in both.
#define MCU_PIN_DEFINE_(name, port_dev, num) const mcu_pin_obj_t pin_##name = {{&mcu_pin_type}, &port_dev, num};
MCU_PIN_LIST(MCU_PIN_DEFINE_)
#undef MCU_PIN_DEFINE_

namespace {

const ox_map_elem_t mcu_pin_globals_table[] = {
#define MCU_PIN_ENTRY_(name, port_dev, num) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&pin_##name)},
    MCU_PIN_LIST(MCU_PIN_ENTRY_)
#undef MCU_PIN_ENTRY_
};

}  // namespace

// Gets external linkage from its extern declaration in Pin.h; a namespace-scope const is otherwise
// private to its file.
OX_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *) {
    return true;
}

void claim_pin(const mcu_pin_obj_t *) {}

void reset_pin(const mcu_pin_obj_t *) {}

void common_hal_reset_pin(const mcu_pin_obj_t *) {}

void common_hal_never_reset_pin(const mcu_pin_obj_t *) {}

void reset_all_pins(void) {}
