// The wifi module.
#include "ports/zephyr-lm/common-hal/wifi/Radio.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"

namespace {

const ox_map_elem_t wifi_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_wifi)},
    {OX_ROM_QSTR(OX_QSTR_radio), OX_ROM_PTR(&common_hal_wifi_radio_obj)},
};
OX_DEFINE_CONST_DICT(wifi_module_globals, wifi_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_wifi = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&wifi_module_globals)};
