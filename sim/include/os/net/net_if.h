// Network interfaces of the Wi-Fi chip (the station and the soft access point) and the host
// name.
//
// An interface is down until net_if_up. Its link-layer address is the chip's MAC address for
// that interface. The station interface has an IPv4 address only where the network stack
// gives it one (a stack built with TCP serves this machine: it gives the station 127.0.0.1
// while the interface is up; the board's own stack configures none). Main thread only, except
// the flag and address queries, which any thread may make.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/net/net_errno.h"
#include "os/net/socket.h"

struct net_if;

struct net_linkaddr {
    uint8_t *addr;
    uint8_t len;
};

enum net_if_flag {
    NET_IF_UP = 0,        // brought up administratively
    NET_IF_LOWER_UP = 1,  // the driver reports a carrier
    NET_IF_DORMANT = 2,   // up but waiting (not associated)
};

// The interfaces, or null when the chip has none of that kind.
struct net_if *net_if_get_wifi_sta(void);
struct net_if *net_if_get_wifi_sap(void);
// 0, or -NET_EALREADY when it already was in that state; another negative error number on
// failure.
int net_if_up(struct net_if *iface);
int net_if_down(struct net_if *iface);
bool net_if_is_up(struct net_if *iface);
bool net_if_flag_is_set(struct net_if *iface, enum net_if_flag flag);
struct net_linkaddr *net_if_get_link_addr(struct net_if *iface);
// The interface's IPv4 address: true and *addr, or false when it has none.
bool net_if_ipv4_get_global_addr(struct net_if *iface, struct net_in_addr *addr);

// The largest host name net_hostname_set takes.
#define NET_HOSTNAME_MAX_LEN 253

// 0, or -NET_ENOMEM when len exceeds NET_HOSTNAME_MAX_LEN.
int net_hostname_set(const char *host, size_t len);
// The current host name, NUL-terminated ("" before the first set).
const char *net_hostname_get(void);
