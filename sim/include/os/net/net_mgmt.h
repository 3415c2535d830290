// Network management: requests to the Wi-Fi driver and the events it answers with.
//
// Requests run on the caller's thread and return at once; what they start (a scan) reports
// its results as events. Events are delivered on the network-management event thread, one at
// a time, to every registered callback whose mask names them: an event is a layer bit and a
// code bit, and a callback's mask is the OR of events of one layer. While a handler runs, its
// callback's `info` and `info_length` describe the event's payload (a wifi_scan_result for
// scan results, nothing otherwise); the payload lives only until the handler returns.
// net_mgmt_del_event_callback waits for a delivery in progress to end, so after it returns
// the handler is not running and will not run again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/net/net_errno.h"
#include "os/net/net_if.h"

#define NET_MGMT_LAYER_WIFI 0x10000000u
#define NET_MGMT_LAYER_IPV4 0x20000000u
#define NET_MGMT_LAYER_MASK 0xF0000000u

// Requests.
#define NET_REQUEST_WIFI_SCAN (NET_MGMT_LAYER_WIFI | 0x0001u)
#define NET_REQUEST_WIFI_IFACE_STATUS (NET_MGMT_LAYER_WIFI | 0x0002u)

// Events.
#define NET_EVENT_WIFI_SCAN_RESULT (NET_MGMT_LAYER_WIFI | (1u << 0))
#define NET_EVENT_WIFI_SCAN_DONE (NET_MGMT_LAYER_WIFI | (1u << 1))
#define NET_EVENT_WIFI_CONNECT_RESULT (NET_MGMT_LAYER_WIFI | (1u << 2))
#define NET_EVENT_WIFI_DISCONNECT_RESULT (NET_MGMT_LAYER_WIFI | (1u << 3))
#define NET_EVENT_WIFI_TWT (NET_MGMT_LAYER_WIFI | (1u << 4))
#define NET_EVENT_WIFI_RAW_SCAN_RESULT (NET_MGMT_LAYER_WIFI | (1u << 5))
#define NET_EVENT_WIFI_AP_ENABLE_RESULT (NET_MGMT_LAYER_WIFI | (1u << 6))
#define NET_EVENT_WIFI_AP_DISABLE_RESULT (NET_MGMT_LAYER_WIFI | (1u << 7))
#define NET_EVENT_WIFI_AP_STA_CONNECTED (NET_MGMT_LAYER_WIFI | (1u << 8))
#define NET_EVENT_WIFI_AP_STA_DISCONNECTED (NET_MGMT_LAYER_WIFI | (1u << 9))
#define NET_EVENT_IPV4_ADDR_ADD (NET_MGMT_LAYER_IPV4 | (1u << 0))

// Calls a request: 0 or a negative error number. NET_REQUEST_WIFI_SCAN takes a
// wifi_scan_params of sizeof(wifi_scan_params) bytes on the station interface (-NET_ENETDOWN
// while it is down, -NET_EINPROGRESS while a scan runs, -NET_EINVAL for a channel the chip
// does not have); NET_REQUEST_WIFI_IFACE_STATUS fills a wifi_iface_status.
int net_mgmt(uint32_t request, struct net_if *iface, void *data, size_t len);

struct net_mgmt_event_callback;
typedef void (*net_mgmt_event_handler_t)(struct net_mgmt_event_callback *cb, uint32_t mgmt_event,
                                         struct net_if *iface);

struct net_mgmt_event_callback {
    net_mgmt_event_handler_t handler;
    uint32_t event_mask;
    const void *info;
    size_t info_length;
    struct net_mgmt_event_callback *next;  // the stack's
};

void net_mgmt_init_event_callback(struct net_mgmt_event_callback *cb, net_mgmt_event_handler_t handler,
                                  uint32_t event_mask);
void net_mgmt_add_event_callback(struct net_mgmt_event_callback *cb);
void net_mgmt_del_event_callback(struct net_mgmt_event_callback *cb);
