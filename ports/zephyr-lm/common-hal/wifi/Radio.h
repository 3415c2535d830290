// The board's one Wi-Fi radio over the operating system's station and soft-AP interfaces.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct net_if;
struct wifi_scannednetworks_obj_t;

struct wifi_radio_obj_t {
    ox_obj_base_t base;
    // The scan in progress or finished but not stopped, or null. Written on the main thread
    // under the scan lock (ScannedNetworks.h), which the network-management event handler
    // takes too, so the handler never writes into a scan that is being stopped or freed.
    wifi_scannednetworks_obj_t *current_scan;
    struct net_if *sta_netif;
    struct net_if *ap_netif;
    bool started;  // the station interface is up
    bool ap_mode;
    bool sta_mode;
    uint8_t retries_left;
    uint8_t starting_retries;
    uint8_t last_disconnect_reason;
};

extern wifi_radio_obj_t common_hal_wifi_radio_obj;

// Stops any scan and brings the station interface down without raising: 0 or the negative
// operating-system error (for teardown, where no exception may be raised).
int wifi_radio_disable(wifi_radio_obj_t *self);
