// socketpool.SocketPool: sockets of the Wi-Fi radio's network stack, and name resolution.
#pragma once

#include "ports/zephyr-lm/common-hal/socketpool/SocketPool.h"
#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"

extern const ox_obj_type_t socketpool_socketpool_type;

// A new program socket (a heap object with a finaliser): NotImplementedError for a family
// other than AF_INET, RuntimeError "Out of sockets" when none can be opened.
socketpool_socket_obj_t *common_hal_socketpool_socket(socketpool_socketpool_obj_t *self, int family, int type,
                                                      int proto);
// The getaddrinfo list of 5-tuples; gaierror when the host does not resolve.
ox_obj_t common_hal_socketpool_getaddrinfo_raise(socketpool_socketpool_obj_t *self, const char *host, ox_int_t port,
                                                 int family, int type, int proto, int flags);
// Raises gaierror(-2, "Name or service not known").
OX_NORETURN void socketpool_raise_gaierror_noname(void);
