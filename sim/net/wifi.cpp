// The Wi-Fi chip's interfaces, the host name and network management: scans answer with the
// simulated access points (sim/net/access_points.cpp) on the network-management event thread.
//
// A scan request for one channel waits the access points' dwell time, then reports every
// access point on that channel as a scan-result event and ends with a scan-done event.
// Requests made while one runs wait their turn, in order.
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "os/hwinfo.h"
#include "os/net/net_mgmt.h"
#include "os/net/wifi_mgmt.h"
#include "sim/net.h"

// Station and access point are two static interfaces, and one background thread does the scanning.
// A caller takes an interface, brings it up, registers callbacks and asks for a scan through
// net_mgmt; request_scan only queues the channel, and event_thread later runs scan_channel, whose
// events reach the callbacks through deliver. The thread lets go of mgmt_lock, which covers the
// queue, before it takes deliver_lock, which covers the callback list. Other requests are answered
// on the caller's own thread.
struct net_if {
    bool up;
    uint8_t mac[WIFI_MAC_ADDR_LEN];
    net_linkaddr link;
};

namespace {

net_if sta_if;
net_if sap_if;
pthread_once_t ifaces_once = PTHREAD_ONCE_INIT;

char hostname[NET_HOSTNAME_MAX_LEN + 1];
pthread_mutex_t hostname_lock = PTHREAD_MUTEX_INITIALIZER;

// The event thread's state, guarded by mgmt_lock; callbacks are delivered under deliver_lock,
// which net_mgmt_del_event_callback takes to wait for a delivery to end.
pthread_mutex_t mgmt_lock = PTHREAD_MUTEX_INITIALIZER;
// Has no static initialiser: request_scan sets it up just before creating the thread that waits on
// it.
pthread_cond_t mgmt_cond;
pthread_mutex_t deliver_lock = PTHREAD_MUTEX_INITIALIZER;
net_mgmt_event_callback *callbacks;  // guarded by deliver_lock
constexpr int MAX_PENDING = 32;
// The channel being scanned stays at index 0 until its scan ends, so it counts too: one running
// and 31 waiting fill the queue.
uint8_t pending[MAX_PENDING];  // channels asked for, oldest first
int pending_count;
bool thread_started;

// Locally administered addresses made from the board's id, one per interface.
void init_ifaces() {
    uint8_t id[HWINFO_DEVICE_ID_LENGTH] = {};
    hwinfo_get_device_id(id, sizeof id);
    uint32_t h = 0x811C9DC5u;
    for (uint8_t b : id) {
        h = (h ^ b) * 0x01000193u;
    }
    // 0x02 in the first byte marks a unicast, locally administered address. The last byte's lowest
    // bit is cleared to tell the two interfaces apart: with h = 0x12345679 the station ends in
    // 56:78 and the access point in 56:79.
    const uint8_t base[WIFI_MAC_ADDR_LEN] = {0x02, 0x4C, static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16),
                                             static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h & 0xFE)};
    memcpy(sta_if.mac, base, sizeof base);
    memcpy(sap_if.mac, base, sizeof base);
    sap_if.mac[5] |= 1;
    sta_if.link = {sta_if.mac, WIFI_MAC_ADDR_LEN};
    sap_if.link = {sap_if.mac, WIFI_MAC_ADDR_LEN};
}

net_if *iface_checked(net_if *iface) {
    pthread_once(&ifaces_once, init_ifaces);
    return iface;
}

// The layer bits must be equal, but one common bit among the rest is enough, so one callback can
// ask for several events of a layer.
bool event_matches(const net_mgmt_event_callback *cb, uint32_t event) {
    return (cb->event_mask & NET_MGMT_LAYER_MASK) == (event & NET_MGMT_LAYER_MASK) &&
           (cb->event_mask & event & ~NET_MGMT_LAYER_MASK) != 0;
}

// The lock is held for the whole walk and is not recursive, so a handler must not add or remove
// callbacks.
void deliver(uint32_t event, const void *info, size_t info_length) {
    pthread_mutex_lock(&deliver_lock);
    for (net_mgmt_event_callback *cb = callbacks; cb != nullptr; cb = cb->next) {
        if (event_matches(cb, event)) {
            // Valid only while the handler runs: a scan result is a local of scan_channel's loop,
            // so a handler must copy what it keeps.
            cb->info = info;
            cb->info_length = info_length;
            cb->handler(cb, event, &sta_if);
            cb->info = nullptr;
            cb->info_length = 0;
        }
    }
    pthread_mutex_unlock(&deliver_lock);
}

void sleep_ms(unsigned ms) {
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the time left back into ts, so an
    // interrupted sleep resumes instead of starting over.
    timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void scan_channel(uint8_t channel) {
    sleep_ms(sim_wifi_dwell_ms());
    size_t n = sim_wifi_access_point_count();
    for (size_t i = 0; i < n; i++) {
        wifi_scan_result result;
        sim_wifi_access_point(i, &result);
        if (result.channel == channel) {
            deliver(NET_EVENT_WIFI_SCAN_RESULT, &result, sizeof result);
        }
    }
    deliver(NET_EVENT_WIFI_SCAN_DONE, nullptr, 0);
}

void *event_thread(void *) {
    pthread_mutex_lock(&mgmt_lock);
    for (;;) {
        while (pending_count == 0) {
            pthread_cond_wait(&mgmt_cond, &mgmt_lock);
        }
        uint8_t channel = pending[0];
        // Unlocked during the slow part, so that requests can still be queued, even by a handler
        // running on this thread.
        pthread_mutex_unlock(&mgmt_lock);
        scan_channel(channel);
        pthread_mutex_lock(&mgmt_lock);
        // Only this thread removes entries, so the count is still at least 1 here; requests that
        // came in during the scan move up one place.
        memmove(pending, pending + 1, static_cast<size_t>(pending_count - 1));
        pending_count--;
    }
    return nullptr;
}

int request_scan(net_if *iface, const wifi_scan_params *params, size_t len) {
    if (iface != &sta_if || params == nullptr || len != sizeof *params) {
        return -NET_EINVAL;
    }
    if (!iface->up) {
        return -NET_ENETDOWN;
    }
    const wifi_band_channel &bc = params->band_chan[0];
    if (bc.band != WIFI_FREQ_BAND_2_4_GHZ || bc.channel < 1 || bc.channel > WIFI_CHANNEL_MAX) {
        return -NET_EINVAL;
    }
    pthread_mutex_lock(&mgmt_lock);
    // Checked and started under mgmt_lock, so two first requests at the same time cannot create
    // two threads.
    if (!thread_started) {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_cond_init(&mgmt_cond, &attr);
        pthread_condattr_destroy(&attr);
        pthread_t thread;
        if (pthread_create(&thread, nullptr, event_thread, nullptr) != 0) {
            pthread_mutex_unlock(&mgmt_lock);
            return -NET_ENOMEM;
        }
        pthread_detach(thread);
        thread_started = true;
    }
    int rc = 0;
    if (pending_count == MAX_PENDING) {
        rc = -NET_EBUSY;
    } else {
        pending[pending_count++] = bc.channel;
        pthread_cond_signal(&mgmt_cond);
    }
    pthread_mutex_unlock(&mgmt_lock);
    return rc;
}

int iface_status(net_if *iface, wifi_iface_status *status, size_t len) {
    if ((iface != &sta_if && iface != &sap_if) || status == nullptr || len != sizeof *status) {
        return -NET_EINVAL;
    }
    memset(status, 0, sizeof *status);
    status->state = iface->up ? WIFI_STATE_INACTIVE : WIFI_STATE_INTERFACE_DISABLED;
    return 0;
}

}  // namespace

net_if *net_if_get_wifi_sta(void) {
    return iface_checked(&sta_if);
}

net_if *net_if_get_wifi_sap(void) {
    return iface_checked(&sap_if);
}

int net_if_up(net_if *iface) {
    if (iface->up) {
        return -NET_EALREADY;
    }
    iface->up = true;
    return 0;
}

int net_if_down(net_if *iface) {
    if (!iface->up) {
        return -NET_EALREADY;
    }
    iface->up = false;
    return 0;
}

bool net_if_is_up(net_if *iface) {
    return iface->up;
}

bool net_if_flag_is_set(net_if *iface, net_if_flag flag) {
    switch (flag) {
        case NET_IF_UP:
        case NET_IF_LOWER_UP:
            return iface->up;
        // The same TCP condition withholds the address in net_if_ipv4_get_global_addr: without
        // TCP, an interface that is up is dormant.
        case NET_IF_DORMANT:
            return iface->up && !sim_net_has_tcp();
    }
    return false;
}

net_linkaddr *net_if_get_link_addr(net_if *iface) {
    return &iface_checked(iface)->link;
}

bool net_if_ipv4_get_global_addr(net_if *iface, net_in_addr *addr) {
    if (iface != &sta_if || !iface->up || !sim_net_has_tcp()) {
        return false;
    }
    *addr = {{127, 0, 0, 1}};
    return true;
}

// len leaves out the terminator, and host needs none. A name that is too long leaves the old one
// in place.
int net_hostname_set(const char *host, size_t len) {
    if (len > NET_HOSTNAME_MAX_LEN) {
        return -NET_ENOMEM;
    }
    pthread_mutex_lock(&hostname_lock);
    memcpy(hostname, host, len);
    hostname[len] = '\0';
    pthread_mutex_unlock(&hostname_lock);
    return 0;
}

const char *net_hostname_get(void) {
    return hostname;
}

int net_mgmt(uint32_t request, net_if *iface, void *data, size_t len) {
    if (iface == nullptr) {
        return -NET_EINVAL;
    }
    switch (request) {
        case NET_REQUEST_WIFI_SCAN:
            return request_scan(iface, static_cast<const wifi_scan_params *>(data), len);
        case NET_REQUEST_WIFI_IFACE_STATUS:
            return iface_status(iface, static_cast<wifi_iface_status *>(data), len);
        default:
            return -NET_ENOTSUP;
    }
}

void net_mgmt_init_event_callback(net_mgmt_event_callback *cb, net_mgmt_event_handler_t handler,
                                  uint32_t event_mask) {
    cb->handler = handler;
    cb->event_mask = event_mask;
    cb->info = nullptr;
    cb->info_length = 0;
    cb->next = nullptr;
}

// The newest callback hears an event first. cb is linked in place, not copied, so it must be
// initialised, not yet in the list, and stay alive until it is removed.
void net_mgmt_add_event_callback(net_mgmt_event_callback *cb) {
    pthread_mutex_lock(&deliver_lock);
    cb->next = callbacks;
    callbacks = cb;
    pthread_mutex_unlock(&deliver_lock);
}

// Once this returns, no handler call for cb is running, so its owner may free it. A cb not in the
// list is ignored.
void net_mgmt_del_event_callback(net_mgmt_event_callback *cb) {
    pthread_mutex_lock(&deliver_lock);
    for (net_mgmt_event_callback **link = &callbacks; *link != nullptr; link = &(*link)->next) {
        if (*link == cb) {
            *link = cb->next;
            break;
        }
    }
    pthread_mutex_unlock(&deliver_lock);
}
