// The wifi module: the board's radio, scans and the module's enum classes. Importing it starts
// the radio (once per boot) and enables it for the program.
#include "ports/zephyr-lm/common-hal/wifi/__init__.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/wifi/AuthMode.h"
#include "shared-bindings/wifi/Monitor.h"
#include "shared-bindings/wifi/Network.h"
#include "shared-bindings/wifi/Radio.h"

namespace {

// Publishes the wifi module to the interpreter. A constant table maps names to the classes and the
// radio object, a constant dict wraps the table, and the module object points at the dict. The
// __init__ entry passes true to common_hal_wifi_init.
ox_obj_t wifi___init__() {
    common_hal_wifi_init(true);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(wifi___init___obj, wifi___init__);

// Radio is the class, while radio is the single instance, stored by address so that all importers
// share one object.
const ox_map_elem_t wifi_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_wifi)},
    {OX_ROM_QSTR(OX_QSTR___init__), OX_ROM_PTR(&wifi___init___obj)},
    {OX_ROM_QSTR(OX_QSTR_AuthMode), OX_ROM_PTR(&wifi_authmode_type)},
    {OX_ROM_QSTR(OX_QSTR_Monitor), OX_ROM_PTR(&wifi_monitor_type)},
    {OX_ROM_QSTR(OX_QSTR_Network), OX_ROM_PTR(&wifi_network_type)},
    {OX_ROM_QSTR(OX_QSTR_Packet), OX_ROM_PTR(&wifi_packet_type)},
    {OX_ROM_QSTR(OX_QSTR_PowerManagement), OX_ROM_PTR(&wifi_power_management_type)},
    {OX_ROM_QSTR(OX_QSTR_Radio), OX_ROM_PTR(&wifi_radio_type)},
    {OX_ROM_QSTR(OX_QSTR_Station), OX_ROM_PTR(&wifi_radio_station_type)},
    {OX_ROM_QSTR(OX_QSTR_radio), OX_ROM_PTR(&common_hal_wifi_radio_obj)},
};
OX_DEFINE_CONST_DICT(wifi_module_globals, wifi_module_globals_table);

}  // namespace

// The const_cast only satisfies the field's type: the dict is a const object and must not be
// written through this pointer.
const ox_obj_module_t ox_module_wifi = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&wifi_module_globals)};
