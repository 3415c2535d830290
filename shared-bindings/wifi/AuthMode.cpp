// The enum classes of the wifi module: AuthMode, PowerManagement, Packet.
#include "shared-bindings/wifi/AuthMode.h"

#include "py/objfun.h"

#define WIFI_AUTHMODE_LIST(X) X(OPEN, 1) X(WEP, 2) X(WPA, 4) X(WPA2, 8) X(WPA3, 16) X(PSK, 32) X(ENTERPRISE, 64)
#define WIFI_POWER_MANAGEMENT_LIST(X) X(NONE, 0) X(MIN, 1) X(MAX, 2) X(UNKNOWN, 3)
#define WIFI_PACKET_LIST(X) X(CH, 0) X(LEN, 1) X(RAW, 2) X(RSSI, 3)

namespace {

void wifi_enum_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t kind) {
    lm_enum_obj_print_helper(OX_QSTR_wifi, print, self, kind);
}

// Each list's member and entry macros paste the name themselves, so the build finds the names.
#define AUTHMODE_MEMBER_(name, value) LM_ENUM_MEMBER(authmode_##name##_obj, wifi_authmode_type, value, OX_QSTR_##name);
#define AUTHMODE_ENTRY_(name, value) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&authmode_##name##_obj)},
WIFI_AUTHMODE_LIST(AUTHMODE_MEMBER_)
const ox_map_elem_t authmode_locals_table[] = {WIFI_AUTHMODE_LIST(AUTHMODE_ENTRY_)};
OX_DEFINE_CONST_DICT(authmode_locals_dict, authmode_locals_table);

#define POWER_MANAGEMENT_MEMBER_(name, value) \
    LM_ENUM_MEMBER(power_management_##name##_obj, wifi_power_management_type, value, OX_QSTR_##name);
#define POWER_MANAGEMENT_ENTRY_(name, value) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&power_management_##name##_obj)},
WIFI_POWER_MANAGEMENT_LIST(POWER_MANAGEMENT_MEMBER_)
const ox_map_elem_t power_management_locals_table[] = {WIFI_POWER_MANAGEMENT_LIST(POWER_MANAGEMENT_ENTRY_)};
OX_DEFINE_CONST_DICT(power_management_locals_dict, power_management_locals_table);

#define PACKET_MEMBER_(name, value) LM_ENUM_MEMBER(packet_##name##_obj, wifi_packet_type, value, OX_QSTR_##name);
#define PACKET_ENTRY_(name, value) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&packet_##name##_obj)},
WIFI_PACKET_LIST(PACKET_MEMBER_)
const ox_map_elem_t packet_locals_table[] = {WIFI_PACKET_LIST(PACKET_ENTRY_)};
OX_DEFINE_CONST_DICT(packet_locals_dict, packet_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(wifi_authmode_type, OX_QSTR_AuthMode, OX_TYPE_FLAG_NONE, (print, wifi_enum_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&authmode_locals_dict)));
OX_DEFINE_CONST_OBJ_TYPE(wifi_power_management_type, OX_QSTR_PowerManagement, OX_TYPE_FLAG_NONE,
                         (print, wifi_enum_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&power_management_locals_dict)));
OX_DEFINE_CONST_OBJ_TYPE(wifi_packet_type, OX_QSTR_Packet, OX_TYPE_FLAG_NONE, (print, wifi_enum_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&packet_locals_dict)));
