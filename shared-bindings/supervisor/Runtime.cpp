// supervisor.Runtime and its one instance.
#include "shared-bindings/supervisor/Runtime.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-module/supervisor/Runtime.h"

namespace {

// Exposes board state to Python as properties of a single constant object. Each property pairs a
// getter, and sometimes a setter, with a table entry; the functions ignore the object they are
// called on and ask the common-hal layer or return a fixed answer. The object therefore stores
// nothing of its own. Features the board does not offer raise NotImplementedError through this
// helper, which does not return.
OX_NORETURN void raise_not_implemented() {
    ox_raise_obj(ox_obj_new_exception(&ox_type_NotImplementedError));
}

// A property from its getter and setter function objects; read-only ones have None as setter.
#define RUNTIME_PROPERTY_(name, getter, setter) \
    const ox_obj_property_t runtime_##name##_obj = {{&ox_type_property}, {getter, setter, ox_const_none}};
// Built on RUNTIME_PROPERTY_, so both kinds of property have the same layout and differ only in
// the setter slot. The deleter slot is None in both.
#define RUNTIME_READ_ONLY_(name, getter) RUNTIME_PROPERTY_(name, getter, ox_const_none)

ox_obj_t runtime_get_usb_connected(ox_obj_t) {
    return ox_obj_new_bool(common_hal_supervisor_runtime_get_usb_connected());
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_usb_connected_obj, runtime_get_usb_connected);
// The macro defines runtime_usb_connected_obj, the name the locals table refers to. A new property
// needs its getter object first, then this line, then a table entry.
RUNTIME_READ_ONLY_(usb_connected, OX_ROM_PTR(&runtime_get_usb_connected_obj))

ox_obj_t runtime_get_serial_connected(ox_obj_t) {
    return ox_obj_new_bool(common_hal_supervisor_runtime_get_serial_connected());
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_connected_obj, runtime_get_serial_connected);
RUNTIME_READ_ONLY_(serial_connected, OX_ROM_PTR(&runtime_get_serial_connected_obj))

ox_obj_t runtime_get_serial_bytes_available(ox_obj_t) {
    return ox_obj_new_int_from_uint(common_hal_supervisor_runtime_get_serial_bytes_available());
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_bytes_available_obj, runtime_get_serial_bytes_available);
RUNTIME_READ_ONLY_(serial_bytes_available, OX_ROM_PTR(&runtime_get_serial_bytes_available_obj))

ox_obj_t runtime_get_run_reason(ox_obj_t) {
    // Converts the native reason to the matching RunReason constant; a reason without a member
    // would show up as None.
    return supervisor_run_reason_to_obj(common_hal_supervisor_runtime_get_run_reason());
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_run_reason_obj, runtime_get_run_reason);
RUNTIME_READ_ONLY_(run_reason, OX_ROM_PTR(&runtime_get_run_reason_obj))

// This board records no safe-mode reason that Python code could read.
ox_obj_t runtime_get_safe_mode_reason(ox_obj_t) {
    raise_not_implemented();
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_get_safe_mode_reason);
// The property stays in the table although its getter raises, so reading it gives
// NotImplementedError and not a missing attribute error.
RUNTIME_READ_ONLY_(safe_mode_reason, OX_ROM_PTR(&runtime_get_safe_mode_reason_obj))

ox_obj_t runtime_get_autoreload(ox_obj_t) {
    return ox_obj_new_bool(common_hal_supervisor_runtime_get_autoreload());
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_autoreload_obj, runtime_get_autoreload);
ox_obj_t runtime_set_autoreload(ox_obj_t, ox_obj_t value) {
    // Any Python value is accepted and judged by its truth, so 1 or a non-empty string turns
    // auto-reload on, and 0 or None turns it off.
    common_hal_supervisor_runtime_set_autoreload(ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);
RUNTIME_PROPERTY_(autoreload, OX_ROM_PTR(&runtime_get_autoreload_obj), OX_ROM_PTR(&runtime_set_autoreload_obj))

// The board has no Bluetooth workflow.
ox_obj_t runtime_get_ble_workflow(ox_obj_t) {
    return ox_const_false;
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_ble_workflow_obj, runtime_get_ble_workflow);
// Shared setter for properties that can be read but not changed on this board. Assigning raises
// NotImplementedError whatever the value, which distinguishes them from the read-only properties
// with no setter at all.
ox_obj_t runtime_set_not_implemented(ox_obj_t, ox_obj_t) {
    raise_not_implemented();
}
OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_not_implemented_obj, runtime_set_not_implemented);
// Reads give False, while writes go to the raising setter.
RUNTIME_PROPERTY_(ble_workflow, OX_ROM_PTR(&runtime_get_ble_workflow_obj), OX_ROM_PTR(&runtime_set_not_implemented_obj))

ox_obj_t runtime_get_rgb_status_brightness(ox_obj_t) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_supervisor_runtime_get_rgb_status_brightness());
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_rgb_status_brightness_obj, runtime_get_rgb_status_brightness);
// The brightness can be read as a real value from the common-hal layer, but assigning to it
// raises.
RUNTIME_PROPERTY_(rgb_status_brightness, OX_ROM_PTR(&runtime_get_rgb_status_brightness_obj),
                  OX_ROM_PTR(&runtime_set_not_implemented_obj))

ox_obj_t runtime_get_display(ox_obj_t) {
    // The result is already a Python object, so it is returned without conversion, unlike the
    // flags and numbers above.
    return common_hal_supervisor_runtime_get_display();
}
OX_DEFINE_CONST_FUN_OBJ_1(runtime_get_display_obj, runtime_get_display);
ox_obj_t runtime_set_display(ox_obj_t, ox_obj_t value) {
    // The common-hal call decides whether the value is acceptable and answers false if not. The
    // binding then builds the TypeError, naming the type it was given; assigning 5, for instance,
    // reports int as the wrong type.
    if (!common_hal_supervisor_runtime_set_display(value)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"),
                                static_cast<qstr>(OX_QSTR_display), static_cast<qstr>(OX_QSTR_BusDisplay),
                                static_cast<qstr>(OX_QSTR_None), ox_obj_get_type_qstr(value));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(runtime_set_display_obj, runtime_set_display);
RUNTIME_PROPERTY_(display, OX_ROM_PTR(&runtime_get_display_obj), OX_ROM_PTR(&runtime_set_display_obj))

#undef RUNTIME_READ_ONLY_
#undef RUNTIME_PROPERTY_

const ox_map_elem_t runtime_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_usb_connected), OX_ROM_PTR(&runtime_usb_connected_obj)},
    {OX_ROM_QSTR(OX_QSTR_serial_connected), OX_ROM_PTR(&runtime_serial_connected_obj)},
    {OX_ROM_QSTR(OX_QSTR_serial_bytes_available), OX_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {OX_ROM_QSTR(OX_QSTR_run_reason), OX_ROM_PTR(&runtime_run_reason_obj)},
    {OX_ROM_QSTR(OX_QSTR_safe_mode_reason), OX_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {OX_ROM_QSTR(OX_QSTR_autoreload), OX_ROM_PTR(&runtime_autoreload_obj)},
    {OX_ROM_QSTR(OX_QSTR_ble_workflow), OX_ROM_PTR(&runtime_ble_workflow_obj)},
    {OX_ROM_QSTR(OX_QSTR_rgb_status_brightness), OX_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {OX_ROM_QSTR(OX_QSTR_display), OX_ROM_PTR(&runtime_display_obj)},
};
// The dictionary is built from the constant table, so the set of properties is fixed at build
// time.
OX_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);

}  // namespace

// The accessor flag goes with the property objects in the locals table; RunReason, whose table
// holds plain members, is declared without it.
OX_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, OX_QSTR_Runtime, OX_TYPE_FLAG_ACCESSORS,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&runtime_locals_dict)));

// Holds only its type pointer, which is enough because the getters and setters take no state from
// it. Being constant, it needs no set-up before use.
const supervisor_runtime_obj_t common_hal_supervisor_runtime_obj = {{&supervisor_runtime_type}};
