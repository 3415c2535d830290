// Service discovery on the local network: announcing a service a program offers.
#pragma once

#include <cstdint>

// Announces that name is served on this device's port (TCP). 0, or a negative error number.
// On the simulated network, which reaches only this computer, the announcement goes to the
// person at the terminal: the address to open.
int dns_sd_announce_tcp(const char *name, uint16_t port);
