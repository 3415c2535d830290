// The socket pool record: sockets of the Wi-Fi radio's network stack. It holds no resources;
// its type word alone says that it has been constructed.
#pragma once

#include "py/obj.h"

struct socketpool_socketpool_obj_t {
    ox_obj_base_t base;
};

// The module's address families and socket types (not the operating system's numbers).
enum socketpool_socketpool_addressfamily_t {
    SOCKETPOOL_AF_INET = 2,
    SOCKETPOOL_AF_INET6 = 10,
};

enum socketpool_socketpool_sock_t {
    SOCKETPOOL_SOCK_STREAM = 1,
    SOCKETPOOL_SOCK_DGRAM = 2,
    SOCKETPOOL_SOCK_RAW = 3,
};

// The module's option level and option numbers that differ from the operating system's.
constexpr int SOCKETPOOL_SOL_SOCKET = 0xFFF;
constexpr int SOCKETPOOL_SO_REUSEADDR = 4;
constexpr int SOCKETPOOL_TCP_NODELAY = 1;
constexpr int SOCKETPOOL_IPPROTO_TCP = 6;
constexpr int SOCKETPOOL_EAI_NONAME = -2;
