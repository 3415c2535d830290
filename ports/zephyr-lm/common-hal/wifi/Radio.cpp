// The radio: interface up and down, host name, addresses, scans. Joining a network and the
// address, access-point and monitoring operations are the board's fixed answers.
#include <cstring>

#include "os/net/net_if.h"
#include "os/printk.h"
#include "ports/zephyr-lm/common-hal/wifi/__init__.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/ipaddress/IPv4Address.h"
#include "shared-bindings/wifi/Radio.h"

wifi_radio_obj_t common_hal_wifi_radio_obj = {{&wifi_radio_type}, nullptr, nullptr, nullptr, false, false, false, 0, 0, 0};

namespace {

// -EALREADY means the interface already is where it was asked to go.
int accept_already(int rc) {
    return rc == -NET_EALREADY ? 0 : rc;
}

ox_obj_t mac_of(net_if *iface) {
    uint8_t mac[6] = {};
    if (iface != nullptr) {
        net_linkaddr *link = net_if_get_link_addr(iface);
        if (link != nullptr) {
            memcpy(mac, link->addr, link->len < 6 ? link->len : 6);
        }
    }
    return ox_obj_new_bytes(mac, sizeof mac);
}

bool station_address(wifi_radio_obj_t *self, net_in_addr *addr) {
    return self->sta_netif != nullptr && self->started && net_if_ipv4_get_global_addr(self->sta_netif, addr);
}

OX_NORETURN void raise_not_enabled() {
    printk("WiFi is not enabled\n");
    ox_raise_RuntimeError(OX_ERROR_TEXT("WiFi is not enabled"));
}

}  // namespace

bool common_hal_wifi_radio_get_enabled(wifi_radio_obj_t *self) {
    return self->started;
}

int wifi_radio_disable(wifi_radio_obj_t *self) {
    if (!self->started) {
        return 0;
    }
    common_hal_wifi_radio_stop_scanning_networks(self);
    printk("net_if_down\n");
    int rc = accept_already(net_if_down(self->sta_netif));
    if (rc == 0) {
        self->started = false;
    }
    return rc;
}

void common_hal_wifi_radio_set_enabled(wifi_radio_obj_t *self, bool enabled) {
    if (enabled && !self->started) {
        printk("net_if_up\n");
        raise_zephyr_error(accept_already(net_if_up(self->sta_netif)));
        self->started = true;
        self->current_scan = nullptr;
    } else if (!enabled && self->started) {
        raise_zephyr_error(wifi_radio_disable(self));
    }
}

ox_obj_t common_hal_wifi_radio_get_hostname(wifi_radio_obj_t *self) {
    (void)self;
    const char *name = net_hostname_get();
    return ox_obj_new_str(name, strlen(name));
}

void common_hal_wifi_radio_set_hostname(wifi_radio_obj_t *self, const char *hostname) {
    (void)self;
    if (net_hostname_set(hostname, strlen(hostname)) != 0) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Failed to set hostname"));
    }
}

ox_obj_t common_hal_wifi_radio_get_mac_address(wifi_radio_obj_t *self) {
    return mac_of(self->sta_netif);
}

ox_obj_t common_hal_wifi_radio_get_mac_address_ap(wifi_radio_obj_t *self) {
    return mac_of(self->ap_netif);
}

ox_float_t common_hal_wifi_radio_get_tx_power(wifi_radio_obj_t *self) {
    (void)self;
    return 0.0f;
}

void common_hal_wifi_radio_set_tx_power(wifi_radio_obj_t *self, ox_float_t power) {
    (void)self;
    (void)power;
}

wifi_power_management_t common_hal_wifi_radio_get_power_management(wifi_radio_obj_t *self) {
    (void)self;
    return POWER_MANAGEMENT_UNKNOWN;
}

void common_hal_wifi_radio_set_power_management(wifi_radio_obj_t *self, wifi_power_management_t value) {
    (void)self;
    (void)value;
}

ox_obj_t common_hal_wifi_radio_start_scanning_networks(wifi_radio_obj_t *self, uint8_t start_channel,
                                                       uint8_t end_channel) {
    if (self->current_scan != nullptr) {
        printk("Already scanning for wifi networks\n");
        ox_raise_RuntimeError(OX_ERROR_TEXT("Already scanning for wifi networks"));
    }
    if (!self->started) {
        raise_not_enabled();
    }
    auto *scan = ox_obj_malloc<wifi_scannednetworks_obj_t>(&wifi_scannednetworks_type);
    scan->current_channel_index = 0;
    scan->start_channel = start_channel;
    scan->end_channel = end_channel;
    scan->netif = self->sta_netif;
    k_msgq_init(&scan->msgq, scan->msgq_buffer, sizeof(wifi_scan_result), WIFI_SCAN_QUEUE_LEN);
    scan->fifo_head = nullptr;
    scan->fifo_tail = nullptr;
    k_poll_event_init(&scan->events[0], K_POLL_TYPE_SEM_AVAILABLE, K_POLL_MODE_NOTIFY_ONLY, &ox_interrupt_sem);
    k_poll_event_init(&scan->events[1], K_POLL_TYPE_MSGQ_DATA_AVAILABLE, K_POLL_MODE_NOTIFY_ONLY, &scan->msgq);
    k_mutex_lock(&wifi_scan_lock, K_FOREVER);
    self->current_scan = scan;
    k_mutex_unlock(&wifi_scan_lock);
    wifi_scannednetworks_scan_next_channel(scan);
    return OX_OBJ_FROM_PTR(scan);
}

void common_hal_wifi_radio_stop_scanning_networks(wifi_radio_obj_t *self) {
    k_mutex_lock(&wifi_scan_lock, K_FOREVER);
    wifi_scannednetworks_obj_t *scan = self->current_scan;
    self->current_scan = nullptr;
    k_mutex_unlock(&wifi_scan_lock);
    if (scan != nullptr) {
        wifi_scannednetworks_deinit(scan);
    }
}

void common_hal_wifi_radio_start_station(wifi_radio_obj_t *self) {
    (void)self;
}

void common_hal_wifi_radio_stop_station(wifi_radio_obj_t *self) {
    (void)self;
}

void common_hal_wifi_radio_start_ap(wifi_radio_obj_t *self, const uint8_t *ssid, size_t ssid_len,
                                    const uint8_t *password, size_t password_len, uint8_t channel, uint32_t authmode,
                                    uint8_t max_connections) {
    (void)self, (void)ssid, (void)ssid_len, (void)password, (void)password_len;
    (void)channel, (void)authmode, (void)max_connections;
}

void common_hal_wifi_radio_stop_ap(wifi_radio_obj_t *self) {
    (void)self;
}

bool common_hal_wifi_radio_get_ap_active(wifi_radio_obj_t *self) {
    (void)self;
    return false;
}

ox_obj_t common_hal_wifi_radio_get_stations_ap(wifi_radio_obj_t *self) {
    (void)self;
    return ox_obj_new_list(0, nullptr);
}

wifi_radio_error_t common_hal_wifi_radio_connect(wifi_radio_obj_t *self, const uint8_t *ssid, size_t ssid_len,
                                                 const uint8_t *password, size_t password_len, uint8_t channel,
                                                 ox_float_t timeout, const uint8_t *bssid, size_t bssid_len) {
    (void)ssid, (void)ssid_len, (void)password, (void)password_len;
    (void)channel, (void)timeout, (void)bssid, (void)bssid_len;
    if (!self->started) {
        raise_not_enabled();
    }
    return WIFI_RADIO_ERROR_NONE;
}

bool common_hal_wifi_radio_get_connected(wifi_radio_obj_t *self) {
    net_in_addr addr;
    return station_address(self, &addr);
}

ox_obj_t common_hal_wifi_radio_get_ap_info(wifi_radio_obj_t *self) {
    (void)self;
    return ox_const_none;
}

ox_obj_t common_hal_wifi_radio_get_ipv4_gateway(wifi_radio_obj_t *self) {
    (void)self;
    return ox_const_none;
}

ox_obj_t common_hal_wifi_radio_get_ipv4_gateway_ap(wifi_radio_obj_t *self) {
    (void)self;
    return ox_const_none;
}

ox_obj_t common_hal_wifi_radio_get_ipv4_subnet(wifi_radio_obj_t *self) {
    (void)self;
    return ox_const_none;
}

ox_obj_t common_hal_wifi_radio_get_ipv4_subnet_ap(wifi_radio_obj_t *self) {
    (void)self;
    return ox_const_none;
}

ox_obj_t common_hal_wifi_radio_get_ipv4_address(wifi_radio_obj_t *self) {
    net_in_addr addr;
    if (!station_address(self, &addr)) {
        return ox_const_none;
    }
    return OX_OBJ_FROM_PTR(common_hal_ipaddress_new_ipv4address(addr.s4_addr));
}

ox_obj_t common_hal_wifi_radio_get_ipv4_address_ap(wifi_radio_obj_t *self) {
    (void)self;
    return ox_const_none;
}

ox_obj_t common_hal_wifi_radio_get_addresses(wifi_radio_obj_t *self) {
    net_in_addr addr;
    if (!station_address(self, &addr)) {
        return ox_const_none;
    }
    char text[16];
    net_addr_ntop(NET_AF_INET, &addr, text, sizeof text);
    ox_obj_t item = ox_obj_new_str(text, strlen(text));
    return ox_obj_new_tuple(1, &item);
}

ox_obj_t common_hal_wifi_radio_get_addresses_ap(wifi_radio_obj_t *self) {
    (void)self;
    return ox_const_none;
}

void common_hal_wifi_radio_set_ipv4_address(wifi_radio_obj_t *self, ox_obj_t ipv4, ox_obj_t netmask, ox_obj_t gateway,
                                            ox_obj_t ipv4_dns) {
    (void)self, (void)ipv4, (void)netmask, (void)gateway, (void)ipv4_dns;
}

void common_hal_wifi_radio_set_ipv4_address_ap(wifi_radio_obj_t *self, ox_obj_t ipv4, ox_obj_t netmask,
                                               ox_obj_t gateway) {
    (void)self, (void)ipv4, (void)netmask, (void)gateway;
}

void common_hal_wifi_radio_start_dhcp_client(wifi_radio_obj_t *self, bool ipv4, bool ipv6) {
    (void)self, (void)ipv4, (void)ipv6;
}

void common_hal_wifi_radio_stop_dhcp_client(wifi_radio_obj_t *self) {
    (void)self;
}

void common_hal_wifi_radio_start_dhcp_server(wifi_radio_obj_t *self) {
    (void)self;
}

void common_hal_wifi_radio_stop_dhcp_server(wifi_radio_obj_t *self) {
    (void)self;
}

ox_obj_t common_hal_wifi_radio_get_dns(wifi_radio_obj_t *self) {
    (void)self;
    return ox_obj_new_tuple(0, nullptr);
}

void common_hal_wifi_radio_set_dns(wifi_radio_obj_t *self, ox_obj_t dns) {
    (void)self, (void)dns;
}

ox_obj_t common_hal_wifi_radio_get_ipv4_dns(wifi_radio_obj_t *self) {
    (void)self;
    return ox_const_none;
}

void common_hal_wifi_radio_set_ipv4_dns(wifi_radio_obj_t *self, ox_obj_t ipv4_dns) {
    (void)self, (void)ipv4_dns;
}

ox_int_t common_hal_wifi_radio_ping(wifi_radio_obj_t *self, ox_obj_t ip, ox_float_t timeout) {
    (void)self, (void)ip, (void)timeout;
    return 0;
}

uint32_t wifi_radio_get_ipv4_address(wifi_radio_obj_t *self) {
    net_in_addr addr;
    if (!station_address(self, &addr)) {
        return 0;
    }
    const uint8_t *b = addr.s4_addr;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}
