// A scanned network's properties from its scan result.
#include "shared-bindings/wifi/Network.h"

#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "shared-bindings/wifi/AuthMode.h"
#include "shared-bindings/wifi/Radio.h"

ox_obj_t common_hal_wifi_network_get_ssid(wifi_network_obj_t *self) {
    const wifi_scan_result &r = self->scan_result;
    size_t len = r.ssid_length > WIFI_SSID_MAX_LEN ? WIFI_SSID_MAX_LEN : r.ssid_length;
    if (utf8_check(r.ssid, len)) {
        return ox_obj_new_str(reinterpret_cast<const char *>(r.ssid), len);
    }
    // An SSID is any 32 bytes; those that are not text show as '?'.
    char text[WIFI_SSID_MAX_LEN];
    for (size_t i = 0; i < len; i++) {
        text[i] = r.ssid[i] < 0x80 ? static_cast<char>(r.ssid[i]) : '?';
    }
    return ox_obj_new_str(text, len);
}

ox_obj_t common_hal_wifi_network_get_bssid(wifi_network_obj_t *self) {
    const wifi_scan_result &r = self->scan_result;
    return ox_obj_new_bytes(r.mac, r.mac_length > WIFI_MAC_ADDR_LEN ? WIFI_MAC_ADDR_LEN : r.mac_length);
}

ox_obj_t common_hal_wifi_network_get_rssi(wifi_network_obj_t *self) {
    return OX_OBJ_NEW_SMALL_INT(self->scan_result.rssi);
}

ox_obj_t common_hal_wifi_network_get_channel(wifi_network_obj_t *self) {
    return OX_OBJ_NEW_SMALL_INT(self->scan_result.channel);
}

ox_obj_t common_hal_wifi_network_get_country(wifi_network_obj_t *self) {
    (void)self;
    return ox_const_none;
}

ox_obj_t common_hal_wifi_network_get_authmode(wifi_network_obj_t *self) {
    uint32_t modes;
    switch (self->scan_result.security) {
        case WIFI_SECURITY_TYPE_NONE:
            modes = AUTHMODE_OPEN;
            break;
        case WIFI_SECURITY_TYPE_WEP:
            modes = AUTHMODE_WEP;
            break;
        case WIFI_SECURITY_TYPE_WPA_PSK:
            modes = AUTHMODE_WPA | AUTHMODE_PSK;
            break;
        case WIFI_SECURITY_TYPE_PSK:
        case WIFI_SECURITY_TYPE_PSK_SHA256:
            modes = AUTHMODE_WPA2 | AUTHMODE_PSK;
            break;
        case WIFI_SECURITY_TYPE_SAE:
            modes = AUTHMODE_WPA3 | AUTHMODE_PSK;
            break;
        case WIFI_SECURITY_TYPE_EAP:
            modes = AUTHMODE_WPA2 | AUTHMODE_ENTERPRISE;
            break;
        default:
            modes = 0;
            break;
    }
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (uint32_t bit = AUTHMODE_OPEN; bit <= AUTHMODE_ENTERPRISE; bit <<= 1) {
        if (modes & bit) {
            ox_obj_list_append(list, lm_enum_find(&wifi_authmode_type, static_cast<int>(bit)));
        }
    }
    return list;
}
