// The ipaddress module: IPv4 address values.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/ipaddress/IPv4Address.h"

namespace {

// Turns a Python value into an IPv4 address object for ip_address() and publishes that function
// beside the IPv4Address class, leaving the conversion itself to the helper shared with the class.
ox_obj_t ipaddress_ip_address(ox_obj_t value) {
    bool handled;
    ox_obj_t addr = ipaddress_ipv4address_from_int_or_str(value, &handled);
    // The helper clears handled when the value is neither an int nor a str, so addr must not be
    // used before this test.
    if (!handled) {
        ox_raise_ValueError(OX_ERROR_TEXT("Only int or string supported for ip"));
    }
    return addr;
}
OX_DEFINE_CONST_FUN_OBJ_1(ipaddress_ip_address_obj, ipaddress_ip_address);

const ox_map_elem_t ipaddress_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_ipaddress)},
    {OX_ROM_QSTR(OX_QSTR_ip_address), OX_ROM_PTR(&ipaddress_ip_address_obj)},
    {OX_ROM_QSTR(OX_QSTR_IPv4Address), OX_ROM_PTR(&ipaddress_ipv4address_type)},
};
OX_DEFINE_CONST_DICT(ipaddress_module_globals, ipaddress_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_ipaddress = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&ipaddress_module_globals)};
