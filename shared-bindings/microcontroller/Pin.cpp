// The Pin class and the pin-argument checks.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/objdict.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"

namespace {

// The key of the first entry of table whose value is pin, or 0.
qstr first_name_in(const ox_obj_dict_t *table, const mcu_pin_obj_t *pin) {
    const ox_map_t *map = &table->map;
    // The scan follows table order, so for a pin listed under several names the earliest entry
    // decides which one is shown.
    for (size_t i = 0; i < map->used; i++) {
        // Values are matched by object identity: a pin is found only if the table holds this very
        // object.
        if (map->table[i].value == OX_OBJ_FROM_PTR(pin)) {
            return OX_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    return 0;
}

void pin_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    qstr module_name, pin_name;
    common_hal_mcu_pin_name(OX_OBJ_TO_PTR<mcu_pin_obj_t>(self), &module_name, &pin_name);
    // A board name prints with two parts, such as board.NAME; a chip name needs the longer
    // microcontroller.pin.NAME path.
    if (module_name == OX_QSTR_board) {
        ox_printf(print, "%q.%q", module_name, pin_name);
    } else {
        ox_printf(print, "%q.%q.%q", static_cast<qstr>(OX_QSTR_microcontroller), static_cast<qstr>(OX_QSTR_pin),
                  pin_name);
    }
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, OX_QSTR_Pin, OX_TYPE_FLAG_NONE, (print, pin_print));

void common_hal_mcu_pin_name(const mcu_pin_obj_t *pin, qstr *module_name, qstr *pin_name) {
    // The assignment inside the condition stores the name and tests it at once. The chip's table
    // is searched only when the board's gave 0, so a board name wins over a chip name.
    if ((*pin_name = first_name_in(&board_module_globals, pin)) != 0) {
        *module_name = OX_QSTR_board;
    } else if ((*pin_name = first_name_in(&mcu_pin_globals, pin)) != 0) {
        *module_name = OX_QSTR_pin;
    } else {
        *module_name = 0;
    }
}

const mcu_pin_obj_t *validate_obj_is_pin(ox_obj_t obj, qstr arg_name) {
    return OX_OBJ_TO_PTR<mcu_pin_obj_t>(ox_arg_validate_type(obj, &mcu_pin_type, arg_name));
}

const mcu_pin_obj_t *validate_obj_is_free_pin(ox_obj_t obj, qstr arg_name) {
    // The type check must come first, since the claim check treats its argument as a pin object.
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ox_obj_t obj, qstr arg_name) {
    return obj == ox_const_none ? nullptr : validate_obj_is_free_pin(obj, arg_name);
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // Null passes as free, so callers can hand over an optional pin without testing it.
    if (pin != nullptr && !common_hal_mcu_pin_is_free(pin)) {
        qstr module_name, pin_name;
        // The name is looked up only on failure, to build the message.
        common_hal_mcu_pin_name(pin, &module_name, &pin_name);
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q in use"), pin_name);
    }
}
