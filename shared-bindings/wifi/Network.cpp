// The Network class: read-only properties of one scanned network.
#include "shared-bindings/wifi/Network.h"

#include "py/objfun.h"
#include "shared-bindings/util.h"

namespace {

#define NETWORK_PROPERTY_LIST(X) X(ssid) X(bssid) X(rssi) X(channel) X(country) X(authmode)

#define NETWORK_GETTER_(name) \
    ox_obj_t network_get_##name(ox_obj_t self) { \
        return common_hal_wifi_network_get_##name(OX_OBJ_TO_PTR<wifi_network_obj_t>(self)); \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(network_get_##name##_obj, network_get_##name); \
    OX_DEFINE_CONST_READ_ONLY_PROPERTY(network_##name##_obj, &network_get_##name##_obj);
NETWORK_PROPERTY_LIST(NETWORK_GETTER_)
#undef NETWORK_GETTER_

#define NETWORK_ENTRY_(name) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&network_##name##_obj)},
const ox_map_elem_t network_locals_table[] = {NETWORK_PROPERTY_LIST(NETWORK_ENTRY_)};
#undef NETWORK_ENTRY_
OX_DEFINE_CONST_DICT(network_locals_dict, network_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(wifi_network_type, OX_QSTR_Network, OX_TYPE_FLAG_ACCESSORS,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&network_locals_dict)));
