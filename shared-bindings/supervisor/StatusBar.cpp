// supervisor.StatusBar and its one instance.
#include "shared-bindings/supervisor/StatusBar.h"

#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-module/supervisor/StatusBar.h"

namespace {

// Gives Python two switchable flags, console and display, as properties of one status bar object.
// The getters and setters ignore the object Python passes and work on the shared-module record
// returned here, so native code and Python see the same settings.
supervisor_status_bar_obj_t *record() {
    return &shared_module_supervisor_status_bar_obj;
}

ox_obj_t status_bar_get_console(ox_obj_t) {
    return ox_obj_new_bool(shared_module_supervisor_status_bar_get_console(record()));
}
OX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);
ox_obj_t status_bar_set_console(ox_obj_t, ox_obj_t value) {
    // The value is reduced to its truth, so any object can be assigned and reading back gives True
    // or False.
    shared_module_supervisor_status_bar_set_console(record(), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);
// Getter, setter and deleter in that order; with None as deleter, the property has no delete
// function.
const ox_obj_property_t status_bar_console_obj = {
    {&ox_type_property},
    {OX_ROM_PTR(&status_bar_get_console_obj), OX_ROM_PTR(&status_bar_set_console_obj), ox_const_none}};

ox_obj_t status_bar_get_display(ox_obj_t) {
    return ox_obj_new_bool(shared_module_supervisor_status_bar_get_display(record()));
}
OX_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);
ox_obj_t status_bar_set_display(ox_obj_t, ox_obj_t value) {
    // Goes through the shared-module setter and not straight to the record, as the console
    // property does.
    shared_module_supervisor_status_bar_set_display(record(), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);
const ox_obj_property_t status_bar_display_obj = {
    {&ox_type_property},
    {OX_ROM_PTR(&status_bar_get_display_obj), OX_ROM_PTR(&status_bar_set_display_obj), ox_const_none}};

const ox_map_elem_t status_bar_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_console), OX_ROM_PTR(&status_bar_console_obj)},
    {OX_ROM_QSTR(OX_QSTR_display), OX_ROM_PTR(&status_bar_display_obj)},
};
OX_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, OX_QSTR_StatusBar, OX_TYPE_FLAG_ACCESSORS,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&status_bar_locals_dict)));

// The object Python sees carries only its type and can be constant, because the changeable state
// sits in the separate shared-module record.
const supervisor_status_bar_binding_t supervisor_status_bar_obj = {{&supervisor_status_bar_type}};
