// A network heard by a scan: the driver's scan result, copied whole.
#pragma once

#include "os/net/wifi_mgmt.h"
#include "py/obj.h"

struct wifi_network_obj_t {
    ox_obj_base_t base;
    wifi_scan_result scan_result;  // lengths already clamped to the arrays
};
