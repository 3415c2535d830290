// wifi.Monitor: packet monitoring on one channel.
#pragma once

#include "ports/zephyr-lm/common-hal/wifi/Monitor.h"

extern const ox_obj_type_t wifi_monitor_type;
// wifi.Station: the named tuple (mac_address, rssi, ipv4_address) of a station on the access point.
extern const ox_obj_type_t wifi_radio_station_type;

void common_hal_wifi_monitor_construct(wifi_monitor_obj_t *self, uint8_t channel, size_t queue);
void common_hal_wifi_monitor_deinit(wifi_monitor_obj_t *self);
bool common_hal_wifi_monitor_deinited(wifi_monitor_obj_t *self);
uint8_t common_hal_wifi_monitor_get_channel(wifi_monitor_obj_t *self);
void common_hal_wifi_monitor_set_channel(wifi_monitor_obj_t *self, uint8_t channel);
size_t common_hal_wifi_monitor_get_queue(wifi_monitor_obj_t *self);
size_t common_hal_wifi_monitor_get_lost(wifi_monitor_obj_t *self);
size_t common_hal_wifi_monitor_get_queued(wifi_monitor_obj_t *self);
ox_obj_t common_hal_wifi_monitor_get_packet(wifi_monitor_obj_t *self);
