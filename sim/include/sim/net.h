// The simulated network's services that the board has no counterpart of, for the simulator's
// command line and tests.
#pragma once

#include <cstddef>
#include <cstdio>

// Whether the network stack offers stream sockets (the default) or only datagrams as the
// board's own stack does (--net board).
bool sim_net_has_tcp(void);
// Sockets open now.
int sim_net_open_sockets(void);

struct wifi_scan_result;

// Replaces the built-in access points with those of the file at path (format in
// docs/simulator.md). 0, or 2 after explaining the problem on err.
int sim_wifi_load(const char *path, FILE *err);
size_t sim_wifi_access_point_count(void);
// The access point's scan result as the chip reports it.
void sim_wifi_access_point(size_t index, struct wifi_scan_result *result);
// How long scanning one channel takes.
unsigned sim_wifi_dwell_ms(void);
