// socketpool.Socket: the Python face of the socket layer (ports/zephyr-lm/common-hal/socketpool/
// Socket.h holds the record and the C++ interface).
#pragma once

#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"

// Reads an address argument, a (host, port) tuple or list: host a str, port 0..65535
// (ValueError "port must be >= 0" for a negative one).
void socketpool_socket_parse_address(ox_obj_t addr, const char **host, size_t *host_len, uint32_t *port);
