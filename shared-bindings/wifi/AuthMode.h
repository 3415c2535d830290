// wifi.AuthMode, wifi.PowerManagement and wifi.Packet: enum classes of the wifi module.
#pragma once

#include "shared-bindings/enum.h"

extern const ox_obj_type_t wifi_authmode_type;
extern const ox_obj_type_t wifi_power_management_type;
extern const ox_obj_type_t wifi_packet_type;
