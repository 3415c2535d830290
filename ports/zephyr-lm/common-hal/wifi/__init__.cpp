// Starting the radio once per boot, the network-management event handler, program-end
// teardown and operating-system errors.
#include "ports/zephyr-lm/common-hal/wifi/__init__.h"

#include <cstring>

#include "os/net/net_mgmt.h"
#include "os/printk.h"
#include "ports/zephyr-lm/common-hal/wifi/Monitor.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/wifi/Monitor.h"
#include "shared-bindings/wifi/Radio.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/workflow.h"

// Brings the Wi-Fi radio object up once per boot, routes network-management events to logs and to
// the running scan, and tears things down when a program ends. common_hal_wifi_init finds the
// interfaces, registers the callbacks, sets the host name and then starts and enables the station,
// in that order. From then on event_handler passes scan events to the radio's current_scan,
// sharing wifi_scan_lock with the code that starts and stops scans. wifi_user_reset runs at
// program end and calls wifi_reset only if a program did the full start. Failures reported by the
// operating system become exceptions in raise_zephyr_error.
ox_obj_t wifi_monitor_slot = OX_OBJ_NULL;

namespace {

// Stays true until reboot, since teardown does not clear it; a start after wifi_reset therefore
// takes the short path in common_hal_wifi_init.
bool wifi_inited;
// Taken from the init call that does the full start; while it is true, wifi_user_reset also runs
// wifi_reset.
bool wifi_user_initiated;

// The network stack links these structures into its own list, so they need static storage and must
// not be moved or reused while registered.
net_mgmt_event_callback wifi_event_cb;
net_mgmt_event_callback ipv4_event_cb;

// The address event is in another layer of the stack and has its own callback, so it is not part
// of this mask.
constexpr uint32_t WIFI_EVENTS = NET_EVENT_WIFI_SCAN_RESULT | NET_EVENT_WIFI_SCAN_DONE | NET_EVENT_WIFI_CONNECT_RESULT |
                                 NET_EVENT_WIFI_DISCONNECT_RESULT | NET_EVENT_WIFI_TWT |
                                 NET_EVENT_WIFI_RAW_SCAN_RESULT | NET_EVENT_WIFI_AP_ENABLE_RESULT |
                                 NET_EVENT_WIFI_AP_DISABLE_RESULT | NET_EVENT_WIFI_AP_STA_CONNECTED |
                                 NET_EVENT_WIFI_AP_STA_DISCONNECTED;

struct event_name_t {
    uint32_t event;
    const char *name;
};
// An event added to either callback needs an entry here too, or log_event prints it as a bare hex
// number.
constexpr event_name_t EVENT_NAMES[] = {
    {NET_EVENT_WIFI_SCAN_RESULT, "NET_EVENT_WIFI_SCAN_RESULT"},
    {NET_EVENT_WIFI_SCAN_DONE, "NET_EVENT_WIFI_SCAN_DONE"},
    {NET_EVENT_WIFI_CONNECT_RESULT, "NET_EVENT_WIFI_CONNECT_RESULT"},
    {NET_EVENT_WIFI_DISCONNECT_RESULT, "NET_EVENT_WIFI_DISCONNECT_RESULT"},
    {NET_EVENT_WIFI_TWT, "NET_EVENT_WIFI_TWT"},
    {NET_EVENT_WIFI_RAW_SCAN_RESULT, "NET_EVENT_WIFI_RAW_SCAN_RESULT"},
    {NET_EVENT_WIFI_AP_ENABLE_RESULT, "NET_EVENT_WIFI_AP_ENABLE_RESULT"},
    {NET_EVENT_WIFI_AP_DISABLE_RESULT, "NET_EVENT_WIFI_AP_DISABLE_RESULT"},
    {NET_EVENT_WIFI_AP_STA_CONNECTED, "NET_EVENT_WIFI_AP_STA_CONNECTED"},
    {NET_EVENT_WIFI_AP_STA_DISCONNECTED, "NET_EVENT_WIFI_AP_STA_DISCONNECTED"},
    {NET_EVENT_IPV4_ADDR_ADD, "NET_EVENT_IPV4_ADDR_ADD"},
};

void log_event(uint32_t event) {
    for (const event_name_t &e : EVENT_NAMES) {
        if (e.event == event) {
            printk("%s\n", e.name);
            return;
        }
    }
    printk("unhandled net event %x\n", static_cast<unsigned>(event));
}

// The network-management event thread. A scan is touched only under wifi_scan_lock and only
// while it is current, so a stopped (or freed) scan never receives an event.
void event_handler(net_mgmt_event_callback *cb, uint32_t event, net_if *iface) {
    (void)iface;
    // Scan results arrive once per network found, so they are left out of the log.
    if (event != NET_EVENT_WIFI_SCAN_RESULT) {
        log_event(event);
    }
    if (event != NET_EVENT_WIFI_SCAN_RESULT && event != NET_EVENT_WIFI_SCAN_DONE) {
        return;
    }
    k_mutex_lock(&wifi_scan_lock, K_FOREVER);
    wifi_scannednetworks_obj_t *scan = common_hal_wifi_radio_obj.current_scan;
    if (scan != nullptr) {
        if (event == NET_EVENT_WIFI_SCAN_DONE) {
            // Wakes whoever polls channel_done; the results themselves were already delivered by
            // earlier events.
            k_poll_signal_raise(&scan->channel_done, 0);
        } else if (cb->info != nullptr && cb->info_length >= sizeof(wifi_scan_result)) {
            // The length test above comes first because the payload is read as a whole
            // wifi_scan_result.
            wifi_scannednetworks_scan_result(scan, static_cast<const wifi_scan_result *>(cb->info));
        }
    }
    k_mutex_unlock(&wifi_scan_lock);
}

void log_iface(const char *which, net_if *iface) {
    if (iface == nullptr) {
        printk("%s: none\n", which);
        return;
    }
    printk("%s: up %d carrier %d dormant %d\n", which, net_if_is_up(iface), net_if_flag_is_set(iface, NET_IF_LOWER_UP),
           net_if_flag_is_set(iface, NET_IF_DORMANT));
}

// The board's id in the default host name.
constexpr const char BOARD_ID[] = "raspberrypi_rpi_pico_w_zephyr";

void set_initial_hostname(wifi_radio_obj_t *self) {
    char name[63];
    // Any result but SETTINGS_OK selects the generated name, which overwrites whatever the buffer
    // holds.
    if (settings_get_str("LUMORADRV_WIFI_HOSTNAME", name, sizeof name) != SETTINGS_OK) {
        // Zeroed so that missing bytes have a defined value: a four-byte address gives a name
        // ending in 0000, and no address at all gives twelve zeros.
        uint8_t mac[6] = {};
        net_linkaddr *link = self->sta_netif != nullptr ? net_if_get_link_addr(self->sta_netif) : nullptr;
        if (link == nullptr || link->len < 6) {
            printk("MAC address too short\n");
        }
        if (link != nullptr) {
            memcpy(mac, link->addr, link->len < 6 ? link->len : 6);
        }
        // "lmy-" BOARD_ID "-" and the six address bytes in lower-case hex: 46 characters.
        static const char HEX[] = "0123456789abcdef";
        size_t n = 0;
        for (const char *part : {"lmy-", BOARD_ID, "-"}) {
            size_t len = strlen(part);
            memcpy(name + n, part, len);
            n += len;
        }
        for (uint8_t b : mac) {
            // High digit first: 0x2C becomes "2c".
            name[n++] = HEX[b >> 4];
            name[n++] = HEX[b & 15];
        }
        name[n] = '\0';
    }
    // A refused name raises here, which leaves common_hal_wifi_init before the station is started.
    raise_zephyr_error(net_hostname_set(name, strlen(name)));
}

}  // namespace

void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    static const struct {
        int number;
        const char *name;
    } NAMES[] = {
        {NET_EIO, "EIO"},
        {NET_EINVAL, "EINVAL"},
        {NET_ENOSYS, "ENOSYS"},
        {NET_EADDRINUSE, "EADDRINUSE"},
        {NET_EALREADY, "EALREADY"},
        {NET_EDESTADDRREQ, "EDESTADDRREQ"},
        {NET_EMSGSIZE, "EMSGSIZE"},
        {NET_EPROTONOSUPPORT, "EPROTONOSUPPORT"},
        {NET_EADDRNOTAVAIL, "EADDRNOTAVAIL"},
        {NET_ENETRESET, "ENETRESET"},
        {NET_EISCONN, "EISCONN"},
        {NET_ENOTCONN, "ENOTCONN"},
        {NET_ENOTSUP, "ENOTSUP"},
    };
    // Both signs are accepted, so -5 and 5 each raise OSError with number 5, and the table is
    // matched against the positive value.
    int number = err < 0 ? -err : err;
    const char *name = nullptr;
    for (const auto &n : NAMES) {
        if (n.number == number) {
            name = n.name;
        }
    }
    if (name != nullptr) {
        printk("%s\n", name);
    } else {
        printk("Zephyr error %d\n", err);
    }
    ox_raise_OSError(number);
}

void common_hal_wifi_init(bool user_initiated) {
    printk("common_hal_wifi_init\n");
    wifi_radio_obj_t *self = &common_hal_wifi_radio_obj;
    if (wifi_inited) {
        // A repeated import by the program that started the radio does nothing, so a radio it has
        // since disabled stays disabled.
        if (user_initiated && !wifi_user_initiated) {
            common_hal_wifi_radio_set_enabled(self, true);
        }
        return;
    }
    wifi_inited = true;
    wifi_user_initiated = user_initiated;
    self->base.type = &wifi_radio_type;
    // Either interface may be null, and each is checked before use.
    self->sta_netif = net_if_get_wifi_sta();
    self->ap_netif = net_if_get_wifi_sap();
    printk("sta_netif %p ap_netif %p\n", static_cast<void *>(self->sta_netif), static_cast<void *>(self->ap_netif));
    wifi_iface_status status;
    if (self->sta_netif != nullptr) {
        memset(&status, 0, sizeof status);
        // Only the result code matters, as the status contents are not read; it is kept in rc so
        // the interface state is logged before an error is raised.
        int rc = net_mgmt(NET_REQUEST_WIFI_IFACE_STATUS, self->sta_netif, &status, sizeof status);
        log_iface("sta", self->sta_netif);
        raise_zephyr_error(rc < 0 ? rc : 0);
    }
    if (self->ap_netif != nullptr) {
        memset(&status, 0, sizeof status);
        int rc = net_mgmt(NET_REQUEST_WIFI_IFACE_STATUS, self->ap_netif, &status, sizeof status);
        // Unlike the station, an access point that cannot report its state is only logged, and the
        // start goes on.
        if (rc < 0) {
            printk("ap status request failed %d\n", rc);
        }
        log_iface("ap", self->ap_netif);
    }
    // Each callback is initialised before it is added, and both are in place before the station
    // starts, so events from that start reach event_handler.
    net_mgmt_init_event_callback(&wifi_event_cb, event_handler, WIFI_EVENTS);
    net_mgmt_add_event_callback(&wifi_event_cb);
    net_mgmt_init_event_callback(&ipv4_event_cb, event_handler, NET_EVENT_IPV4_ADDR_ADD);
    net_mgmt_add_event_callback(&ipv4_event_cb);
    set_initial_hostname(self);
    common_hal_wifi_radio_start_station(self);
    common_hal_wifi_radio_set_enabled(self, true);
    printk("common_hal_wifi_init done\n");
}

void common_hal_wifi_gc_collect(void) {
    // The radio object and the slot are globals outside the collected heap, so their pointers are
    // handed over as roots, one word each; otherwise a scan in progress could be freed.
    gc_collect_root(reinterpret_cast<void **>(&common_hal_wifi_radio_obj.current_scan), 1);
    gc_collect_root(reinterpret_cast<void **>(&wifi_monitor_slot), 1);
}

void wifi_reset(void) {
    printk("wifi_reset\n");
    if (wifi_monitor_slot != OX_OBJ_NULL) {
        common_hal_wifi_monitor_deinit(OX_OBJ_TO_PTR<wifi_monitor_obj_t>(wifi_monitor_slot));
    }
    wifi_radio_disable(&common_hal_wifi_radio_obj);
    supervisor_workflow_request_background();
}

void wifi_user_reset(void) {
    // The scan record lives on the program's heap, which is about to go: whoever started the
    // radio, no scan may outlive the program.
    common_hal_wifi_radio_stop_scanning_networks(&common_hal_wifi_radio_obj);
    if (wifi_user_initiated) {
        wifi_reset();
        wifi_user_initiated = false;
    }
    // Cleared last because wifi_reset still needs the Monitor; a pointer left here would lead the
    // next program's collection into the old heap.
    wifi_monitor_slot = OX_OBJ_NULL;
}
