// The Radio class: argument checks over the board's radio.
#include "shared-bindings/wifi/Radio.h"

#include <cstring>

#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-bindings/wifi/AuthMode.h"

namespace {

wifi_radio_obj_t *self_of(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<wifi_radio_obj_t>(self_in);
}

// A read-only property over a common_hal getter that answers an object.
#define RADIO_OBJ_GETTER(name)                                                   \
    ox_obj_t radio_get_##name(ox_obj_t self_in) {                               \
        return common_hal_wifi_radio_get_##name(self_of(self_in));               \
    }                                                                            \
    OX_DEFINE_CONST_FUN_OBJ_1(radio_get_##name##_obj, radio_get_##name);

// Methods that take nothing and change nothing the caller can see on this board.
#define RADIO_NO_ARG_METHOD(name, impl)                                          \
    ox_obj_t radio_##name(ox_obj_t self_in) {                                   \
        common_hal_wifi_radio_##impl(self_of(self_in));                          \
        return ox_const_none;                                                    \
    }                                                                            \
    OX_DEFINE_CONST_FUN_OBJ_1(radio_##name##_obj, radio_##name);

bool is_hex(const uint8_t *p, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uint8_t c = p[i] | 0x20;
        if (!((p[i] >= '0' && p[i] <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A password of 8..64 bytes; at 64 it is a key in hexadecimal.
void validate_password(const ox_buffer_info_t &password) {
    ox_arg_validate_length_range(password.len, 8, 64, OX_QSTR_password);
    if (password.len == 64 && !is_hex(static_cast<const uint8_t *>(password.buf), 64)) {
        ox_raise_ValueError(OX_ERROR_TEXT("Invalid hex password"));
    }
}

// The buffer of obj, or an empty one for None or a missing argument.
ox_buffer_info_t buffer_or_empty(ox_obj_t obj) {
    ox_buffer_info_t info = {nullptr, 0, 'B'};
    if (obj != OX_OBJ_NULL && obj != ox_const_none) {
        ox_get_buffer_raise(obj, &info, OX_BUFFER_READ);
    }
    return info;
}

ox_obj_t radio_get_enabled(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_wifi_radio_get_enabled(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(radio_get_enabled_obj, radio_get_enabled);

ox_obj_t radio_set_enabled(ox_obj_t self_in, ox_obj_t value) {
    common_hal_wifi_radio_set_enabled(self_of(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(radio_set_enabled_obj, radio_set_enabled);
OX_DEFINE_CONST_PROPERTY(radio_enabled_obj, &radio_get_enabled_obj, &radio_set_enabled_obj);

RADIO_OBJ_GETTER(hostname)

ox_obj_t radio_set_hostname(ox_obj_t self_in, ox_obj_t value) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(value, &info, OX_BUFFER_READ);
    ox_arg_validate_length_range(info.len, 1, 253, OX_QSTR_hostname);
    const char *name = static_cast<const char *>(info.buf);
    size_t label = 0;
    bool valid = true;
    for (size_t i = 0; i < info.len && valid; i++) {
        char c = name[i];
        if (c == '.') {
            valid = label > 0 && label < 64;
            label = 0;
        } else if (c == '-') {
            valid = label > 0;
            label++;
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            label++;
        } else {
            valid = false;
        }
    }
    if (!valid || label >= 64) {
        ox_raise_ValueError(OX_ERROR_TEXT("invalid hostname"));
    }
    char text[254];
    memcpy(text, name, info.len);
    text[info.len] = '\0';
    common_hal_wifi_radio_set_hostname(self_of(self_in), text);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(radio_set_hostname_obj, radio_set_hostname);
OX_DEFINE_CONST_PROPERTY(radio_hostname_obj, &radio_get_hostname_obj, &radio_set_hostname_obj);

RADIO_OBJ_GETTER(mac_address)
OX_DEFINE_CONST_READ_ONLY_PROPERTY(radio_mac_address_obj, &radio_get_mac_address_obj);
RADIO_OBJ_GETTER(mac_address_ap)
OX_DEFINE_CONST_READ_ONLY_PROPERTY(radio_mac_address_ap_obj, &radio_get_mac_address_ap_obj);

ox_obj_t radio_get_tx_power(ox_obj_t self_in) {
    return ox_obj_new_float(common_hal_wifi_radio_get_tx_power(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(radio_get_tx_power_obj, radio_get_tx_power);

ox_obj_t radio_set_tx_power(ox_obj_t self_in, ox_obj_t value) {
    common_hal_wifi_radio_set_tx_power(self_of(self_in), ox_obj_get_float(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(radio_set_tx_power_obj, radio_set_tx_power);
OX_DEFINE_CONST_PROPERTY(radio_tx_power_obj, &radio_get_tx_power_obj, &radio_set_tx_power_obj);

ox_obj_t radio_start_scanning_networks(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_start_channel, OX_ARG_INT | OX_ARG_KW_ONLY, {.u_int = 1}},
        {OX_QSTR_stop_channel, OX_ARG_INT | OX_ARG_KW_ONLY, {.u_int = 11}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_int_t start = ox_arg_validate_int_range(vals[0].u_int, 1, 14, OX_QSTR_start_channel);
    ox_int_t stop = ox_arg_validate_int_range(vals[1].u_int, 1, 14, OX_QSTR_stop_channel);
    if (start > stop) {
        ox_int_t t = start;
        start = stop;
        stop = t;
    }
    return common_hal_wifi_radio_start_scanning_networks(self_of(args[0]), static_cast<uint8_t>(start),
                                                         static_cast<uint8_t>(stop));
}
OX_DEFINE_CONST_FUN_OBJ_KW(radio_start_scanning_networks_obj, 1, radio_start_scanning_networks);

RADIO_NO_ARG_METHOD(stop_scanning_networks, stop_scanning_networks)
RADIO_NO_ARG_METHOD(start_station, start_station)
RADIO_NO_ARG_METHOD(stop_station, stop_station)
RADIO_NO_ARG_METHOD(stop_ap, stop_ap)
RADIO_NO_ARG_METHOD(stop_dhcp, stop_dhcp_client)
RADIO_NO_ARG_METHOD(start_dhcp_ap, start_dhcp_server)
RADIO_NO_ARG_METHOD(stop_dhcp_ap, stop_dhcp_server)

ox_obj_t radio_start_ap(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_ssid, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_password, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_channel, OX_ARG_INT | OX_ARG_KW_ONLY, {.u_int = 1}},
        {OX_QSTR_authmode, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_max_connections, OX_ARG_INT | OX_ARG_KW_ONLY, {.u_int = 4}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    uint32_t authmode = 0;
    if (vals[3].u_obj != OX_OBJ_NULL) {
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t iter = ox_getiter(vals[3].u_obj, &iter_buf);
        ox_obj_t item;
        while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
            authmode |= static_cast<uint32_t>(lm_enum_value(&wifi_authmode_type, item, OX_QSTR_authmode));
        }
    }
    ox_buffer_info_t ssid;
    ox_get_buffer_raise(vals[0].u_obj, &ssid, OX_BUFFER_READ);
    ox_arg_validate_length_range(ssid.len, 1, 32, OX_QSTR_ssid);
    ox_buffer_info_t password = buffer_or_empty(vals[1].u_obj);
    if (authmode == 0) {
        authmode = password.len > 0 ? (AUTHMODE_WPA | AUTHMODE_WPA2 | AUTHMODE_PSK) : AUTHMODE_OPEN;
    }
    ox_int_t channel = ox_arg_validate_int_range(vals[2].u_int, 1, 13, OX_QSTR_channel);
    if (authmode != AUTHMODE_OPEN) {
        validate_password(password);
    } else if (password.len > 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("AuthMode.OPEN is not used with password"));
    }
    common_hal_wifi_radio_start_ap(self_of(args[0]), static_cast<const uint8_t *>(ssid.buf), ssid.len,
                                   static_cast<const uint8_t *>(password.buf), password.len,
                                   static_cast<uint8_t>(channel), authmode, static_cast<uint8_t>(vals[4].u_int));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(radio_start_ap_obj, 1, radio_start_ap);

ox_obj_t radio_get_ap_active(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_wifi_radio_get_ap_active(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(radio_get_ap_active_obj, radio_get_ap_active);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(radio_ap_active_obj, &radio_get_ap_active_obj);

RADIO_OBJ_GETTER(stations_ap)
OX_DEFINE_CONST_READ_ONLY_PROPERTY(radio_stations_ap_obj, &radio_get_stations_ap_obj);

ox_obj_t radio_start_dhcp(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_ipv4, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = true}},
        {OX_QSTR_ipv6, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    common_hal_wifi_radio_start_dhcp_client(self_of(args[0]), vals[0].u_bool, vals[1].u_bool);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(radio_start_dhcp_obj, 1, radio_start_dhcp);

ox_obj_t radio_connect(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_ssid, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_password, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_channel, OX_ARG_INT | OX_ARG_KW_ONLY, {.u_int = 0}},
        {OX_QSTR_bssid, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_timeout, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_buffer_info_t ssid;
    ox_get_buffer_raise(vals[0].u_obj, &ssid, OX_BUFFER_READ);
    ox_arg_validate_length_range(ssid.len, 1, 32, OX_QSTR_ssid);
    ox_buffer_info_t password = buffer_or_empty(vals[1].u_obj);
    if (password.len > 0) {
        validate_password(password);
    }
    ox_buffer_info_t bssid = buffer_or_empty(vals[3].u_obj);
    if (vals[3].u_obj != OX_OBJ_NULL && vals[3].u_obj != ox_const_none && bssid.len != 6) {
        ox_raise_ValueError(OX_ERROR_TEXT("Invalid BSSID"));
    }
    ox_float_t timeout = 0.0f;
    if (vals[4].u_obj != OX_OBJ_NULL && vals[4].u_obj != ox_const_none) {
        timeout = ox_obj_get_float(vals[4].u_obj);
    }
    wifi_radio_error_t error = common_hal_wifi_radio_connect(
        self_of(args[0]), static_cast<const uint8_t *>(ssid.buf), ssid.len, static_cast<const uint8_t *>(password.buf),
        password.len, static_cast<uint8_t>(vals[2].u_int), timeout, static_cast<const uint8_t *>(bssid.buf), bssid.len);
    if (error == WIFI_RADIO_ERROR_NO_AP_FOUND) {
        ox_raise_ConnectionError(OX_ERROR_TEXT("No network with that ssid"));
    }
    if (error == WIFI_RADIO_ERROR_AUTH_FAIL) {
        ox_raise_ConnectionError(OX_ERROR_TEXT("Authentication failure"));
    }
    if (error != WIFI_RADIO_ERROR_NONE) {
        ox_raise_msg_varg(&ox_type_ConnectionError, OX_ERROR_TEXT("Unknown failure %d"), static_cast<int>(error));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(radio_connect_obj, 1, radio_connect);

ox_obj_t radio_get_connected(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_wifi_radio_get_connected(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(radio_get_connected_obj, radio_get_connected);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(radio_connected_obj, &radio_get_connected_obj);

RADIO_OBJ_GETTER(ap_info)
OX_DEFINE_CONST_READ_ONLY_PROPERTY(radio_ap_info_obj, &radio_get_ap_info_obj);

RADIO_OBJ_GETTER(ipv4_dns)
ox_obj_t radio_set_ipv4_dns(ox_obj_t self_in, ox_obj_t value) {
    common_hal_wifi_radio_set_ipv4_dns(self_of(self_in), value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(radio_set_ipv4_dns_obj, radio_set_ipv4_dns);
OX_DEFINE_CONST_PROPERTY(radio_ipv4_dns_obj, &radio_get_ipv4_dns_obj, &radio_set_ipv4_dns_obj);

#define RADIO_READ_ONLY_OBJ_LIST(X) \
    X(ipv4_gateway) X(ipv4_gateway_ap) X(ipv4_subnet) X(ipv4_subnet_ap) X(ipv4_address) X(ipv4_address_ap) \
    X(addresses) X(addresses_ap)
#define RADIO_READ_ONLY_(name) \
    RADIO_OBJ_GETTER(name)     \
    OX_DEFINE_CONST_READ_ONLY_PROPERTY(radio_##name##_obj, &radio_get_##name##_obj);
RADIO_READ_ONLY_OBJ_LIST(RADIO_READ_ONLY_)
#undef RADIO_READ_ONLY_

ox_obj_t radio_get_power_management(ox_obj_t self_in) {
    return lm_enum_find(&wifi_power_management_type, common_hal_wifi_radio_get_power_management(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(radio_get_power_management_obj, radio_get_power_management);

ox_obj_t radio_set_power_management(ox_obj_t self_in, ox_obj_t value) {
    int v = lm_enum_value(&wifi_power_management_type, value, OX_QSTR_power_management);
    if (v == POWER_MANAGEMENT_UNKNOWN) {
        ox_arg_error_invalid(OX_QSTR_power_management);
    }
    common_hal_wifi_radio_set_power_management(self_of(self_in), static_cast<wifi_power_management_t>(v));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(radio_set_power_management_obj, radio_set_power_management);
OX_DEFINE_CONST_PROPERTY(radio_power_management_obj, &radio_get_power_management_obj,
                         &radio_set_power_management_obj);

ox_obj_t radio_set_ipv4_address(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_ipv4, OX_ARG_OBJ | OX_ARG_REQUIRED | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_netmask, OX_ARG_OBJ | OX_ARG_REQUIRED | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_gateway, OX_ARG_OBJ | OX_ARG_REQUIRED | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_ipv4_dns, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    common_hal_wifi_radio_set_ipv4_address(self_of(args[0]), vals[0].u_obj, vals[1].u_obj, vals[2].u_obj,
                                           vals[3].u_obj);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(radio_set_ipv4_address_obj, 1, radio_set_ipv4_address);

ox_obj_t radio_set_ipv4_address_ap(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_ipv4, OX_ARG_OBJ | OX_ARG_REQUIRED | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_netmask, OX_ARG_OBJ | OX_ARG_REQUIRED | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_gateway, OX_ARG_OBJ | OX_ARG_REQUIRED | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    common_hal_wifi_radio_set_ipv4_address_ap(self_of(args[0]), vals[0].u_obj, vals[1].u_obj, vals[2].u_obj);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(radio_set_ipv4_address_ap_obj, 1, radio_set_ipv4_address_ap);

RADIO_OBJ_GETTER(dns)
ox_obj_t radio_set_dns(ox_obj_t self_in, ox_obj_t value) {
    common_hal_wifi_radio_set_dns(self_of(self_in), value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(radio_set_dns_obj, radio_set_dns);
OX_DEFINE_CONST_PROPERTY(radio_dns_obj, &radio_get_dns_obj, &radio_set_dns_obj);

ox_obj_t radio_ping(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_ip, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_timeout, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_obj = OX_OBJ_NULL}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_float_t timeout = 0.5f;
    if (vals[1].u_obj != OX_OBJ_NULL && vals[1].u_obj != ox_const_none) {
        timeout = ox_obj_get_float(vals[1].u_obj);
    }
    ox_int_t ms = common_hal_wifi_radio_ping(self_of(args[0]), vals[0].u_obj, timeout);
    if (ms == -1) {
        return ox_const_none;
    }
    return ox_obj_new_float(static_cast<ox_float_t>(ms) / 1000.0f);
}
OX_DEFINE_CONST_FUN_OBJ_KW(radio_ping_obj, 1, radio_ping);

const ox_map_elem_t radio_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_enabled), OX_ROM_PTR(&radio_enabled_obj)},
    {OX_ROM_QSTR(OX_QSTR_hostname), OX_ROM_PTR(&radio_hostname_obj)},
    {OX_ROM_QSTR(OX_QSTR_mac_address), OX_ROM_PTR(&radio_mac_address_obj)},
    {OX_ROM_QSTR(OX_QSTR_mac_address_ap), OX_ROM_PTR(&radio_mac_address_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_tx_power), OX_ROM_PTR(&radio_tx_power_obj)},
    {OX_ROM_QSTR(OX_QSTR_start_scanning_networks), OX_ROM_PTR(&radio_start_scanning_networks_obj)},
    {OX_ROM_QSTR(OX_QSTR_stop_scanning_networks), OX_ROM_PTR(&radio_stop_scanning_networks_obj)},
    {OX_ROM_QSTR(OX_QSTR_start_station), OX_ROM_PTR(&radio_start_station_obj)},
    {OX_ROM_QSTR(OX_QSTR_stop_station), OX_ROM_PTR(&radio_stop_station_obj)},
    {OX_ROM_QSTR(OX_QSTR_start_ap), OX_ROM_PTR(&radio_start_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_stop_ap), OX_ROM_PTR(&radio_stop_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_ap_active), OX_ROM_PTR(&radio_ap_active_obj)},
    {OX_ROM_QSTR(OX_QSTR_stations_ap), OX_ROM_PTR(&radio_stations_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_start_dhcp), OX_ROM_PTR(&radio_start_dhcp_obj)},
    {OX_ROM_QSTR(OX_QSTR_stop_dhcp), OX_ROM_PTR(&radio_stop_dhcp_obj)},
    {OX_ROM_QSTR(OX_QSTR_start_dhcp_ap), OX_ROM_PTR(&radio_start_dhcp_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_stop_dhcp_ap), OX_ROM_PTR(&radio_stop_dhcp_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_connect), OX_ROM_PTR(&radio_connect_obj)},
    {OX_ROM_QSTR(OX_QSTR_connected), OX_ROM_PTR(&radio_connected_obj)},
    {OX_ROM_QSTR(OX_QSTR_ap_info), OX_ROM_PTR(&radio_ap_info_obj)},
    {OX_ROM_QSTR(OX_QSTR_ipv4_dns), OX_ROM_PTR(&radio_ipv4_dns_obj)},
    {OX_ROM_QSTR(OX_QSTR_ipv4_gateway), OX_ROM_PTR(&radio_ipv4_gateway_obj)},
    {OX_ROM_QSTR(OX_QSTR_ipv4_gateway_ap), OX_ROM_PTR(&radio_ipv4_gateway_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_ipv4_subnet), OX_ROM_PTR(&radio_ipv4_subnet_obj)},
    {OX_ROM_QSTR(OX_QSTR_ipv4_subnet_ap), OX_ROM_PTR(&radio_ipv4_subnet_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_ipv4_address), OX_ROM_PTR(&radio_ipv4_address_obj)},
    {OX_ROM_QSTR(OX_QSTR_ipv4_address_ap), OX_ROM_PTR(&radio_ipv4_address_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_power_management), OX_ROM_PTR(&radio_power_management_obj)},
    {OX_ROM_QSTR(OX_QSTR_set_ipv4_address), OX_ROM_PTR(&radio_set_ipv4_address_obj)},
    {OX_ROM_QSTR(OX_QSTR_set_ipv4_address_ap), OX_ROM_PTR(&radio_set_ipv4_address_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_addresses), OX_ROM_PTR(&radio_addresses_obj)},
    {OX_ROM_QSTR(OX_QSTR_addresses_ap), OX_ROM_PTR(&radio_addresses_ap_obj)},
    {OX_ROM_QSTR(OX_QSTR_dns), OX_ROM_PTR(&radio_dns_obj)},
    {OX_ROM_QSTR(OX_QSTR_ping), OX_ROM_PTR(&radio_ping_obj)},
};
OX_DEFINE_CONST_DICT(radio_locals_dict, radio_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(wifi_radio_type, OX_QSTR_Radio, OX_TYPE_FLAG_ACCESSORS,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&radio_locals_dict)));
