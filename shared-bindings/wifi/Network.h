// wifi.Network: one network a scan heard.
#pragma once

#include "ports/zephyr-lm/common-hal/wifi/Network.h"

extern const ox_obj_type_t wifi_network_type;

ox_obj_t common_hal_wifi_network_get_ssid(wifi_network_obj_t *self);
ox_obj_t common_hal_wifi_network_get_bssid(wifi_network_obj_t *self);
ox_obj_t common_hal_wifi_network_get_rssi(wifi_network_obj_t *self);
ox_obj_t common_hal_wifi_network_get_channel(wifi_network_obj_t *self);
ox_obj_t common_hal_wifi_network_get_country(wifi_network_obj_t *self);
// A list of AuthMode members.
ox_obj_t common_hal_wifi_network_get_authmode(wifi_network_obj_t *self);
