// The usb_cdc module: the USB serial channels' switches (acting at the next USB start) and the
// channel objects the USB start publishes in the module's `console` and `data` entries.
#include "shared-module/usb_cdc/usb_cdc.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/usb_cdc/Serial.h"

namespace {

ox_obj_t usb_cdc_enable(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_console, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
        {OX_QSTR_data, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    if (!common_hal_usb_cdc_enable(vals[0].u_bool, vals[1].u_bool)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Cannot change USB devices now"));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

ox_obj_t usb_cdc_disable(void) {
    if (!common_hal_usb_cdc_disable()) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Cannot change USB devices now"));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

// Not const: the USB start writes the channel entries (Python code cannot: the map is fixed).
ox_map_elem_t usb_cdc_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_usb_cdc)},
    {OX_ROM_QSTR(OX_QSTR_Serial), OX_ROM_PTR(&usb_cdc_serial_type)},
    {OX_ROM_QSTR(OX_QSTR_console), ox_const_none},
    {OX_ROM_QSTR(OX_QSTR_data), ox_const_none},
    {OX_ROM_QSTR(OX_QSTR_disable), OX_ROM_PTR(&usb_cdc_disable_obj)},
    {OX_ROM_QSTR(OX_QSTR_enable), OX_ROM_PTR(&usb_cdc_enable_obj)},
};
constexpr size_t CONSOLE_ENTRY = 2;
constexpr size_t DATA_ENTRY = 3;
OX_DEFINE_CONST_DICT(usb_cdc_module_globals, usb_cdc_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_usb_cdc = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&usb_cdc_module_globals)};

void usb_cdc_set_console(ox_obj_t obj) {
    usb_cdc_module_globals_table[CONSOLE_ENTRY].value = obj;
}

void usb_cdc_set_data(ox_obj_t obj) {
    usb_cdc_module_globals_table[DATA_ENTRY].value = obj;
}
