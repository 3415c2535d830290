// BSD-style sockets of the network stack, numeric address resolution, readiness polling and
// address-to-text conversion.
//
// Every number here is the stack's own: address families, socket types, protocol levels,
// options, flags and error numbers (os/net/net_errno.h). Calls that fail return -1 (or a
// non-zero code for getaddrinfo) and leave the error in the calling thread's error number,
// zsock_errno().
//
// The stack holds at most NET_MAX_CONTEXTS sockets at once, accepted connections included;
// creating or accepting one more fails with NET_ENOMEM. Which socket types exist depends on the
// build of the stack: it always offers datagram sockets; stream sockets only where it was built
// with TCP (zsock_socket then fails with NET_EPROTONOSUPPORT); raw sockets never.
//
// A descriptor is blocking until F_SETFL sets O_NONBLOCK; a non-blocking call that would have
// to wait fails with NET_EAGAIN (connect: NET_EINPROGRESS, completed later as seen by polling
// for output and reading SO_ERROR). Any thread may call; one descriptor is used by one thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/net/net_errno.h"

#define NET_MAX_CONTEXTS 6

// Address families.
#define NET_AF_UNSPEC 0
#define NET_AF_INET 1
#define NET_AF_INET6 2

// Socket types.
#define NET_SOCK_STREAM 1
#define NET_SOCK_DGRAM 2
#define NET_SOCK_RAW 3

// Protocols, which are also the option levels of their protocol.
#define NET_IPPROTO_IP 0
#define NET_IPPROTO_ICMP 1
#define NET_IPPROTO_TCP 6
#define NET_IPPROTO_UDP 17
#define NET_IPPROTO_IPV6 41
#define NET_IPPROTO_RAW 255

// Options. Socket level:
#define NET_SOL_SOCKET 1
#define NET_SO_REUSEADDR 2
#define NET_SO_ERROR 4
#define NET_SO_BROADCAST 6
#define NET_SO_KEEPALIVE 9
#define NET_SO_RCVBUF 8
#define NET_SO_SNDBUF 7
// Level NET_IPPROTO_TCP:
#define NET_TCP_NODELAY 1
// Level NET_IPPROTO_IP:
#define NET_IP_TOS 1
#define NET_IP_TTL 2
#define NET_IP_MULTICAST_TTL 33

// zsock_fcntl.
#define ZSOCK_F_GETFL 3
#define ZSOCK_F_SETFL 4
#define ZSOCK_O_NONBLOCK 0x4000

// Flags of zsock_recvfrom and zsock_sendto.
#define ZSOCK_MSG_PEEK 0x02
#define ZSOCK_MSG_DONTWAIT 0x40

// zsock_shutdown.
#define ZSOCK_SHUT_RD 0
#define ZSOCK_SHUT_WR 1
#define ZSOCK_SHUT_RDWR 2

// Poll events.
#define ZSOCK_POLLIN 0x01
#define ZSOCK_POLLOUT 0x04
#define ZSOCK_POLLERR 0x08
#define ZSOCK_POLLHUP 0x10
#define ZSOCK_POLLNVAL 0x20

typedef uint32_t net_socklen_t;

// An IPv4 address: its four bytes in network order.
struct net_in_addr {
    uint8_t s4_addr[4];
};

// Any address record: 24 bytes, the family first. Callers pass the record and its length.
struct net_sockaddr {
    uint16_t sa_family;
    uint8_t data[22];
};

// An IPv4 address record: family NET_AF_INET, port and address in network byte order.
struct net_sockaddr_in {
    uint16_t sin_family;
    uint16_t sin_port;
    struct net_in_addr sin_addr;
    uint8_t unused[16];
};
static_assert(sizeof(net_sockaddr) == 24 && sizeof(net_sockaddr_in) == 24);

inline uint16_t net_htons(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    uint16_t out;
    __builtin_memcpy(&out, b, 2);
    return out;
}
inline uint16_t net_ntohs(uint16_t v) {
    uint8_t b[2];
    __builtin_memcpy(b, &v, 2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

// The calling thread's error number from its last failed socket call.
int zsock_errno(void);

// A new descriptor (>= 0) or -1.
int zsock_socket(int family, int type, int proto);
int zsock_close(int fd);
int zsock_shutdown(int fd, int how);
int zsock_bind(int fd, const struct net_sockaddr *addr, net_socklen_t addrlen);
int zsock_connect(int fd, const struct net_sockaddr *addr, net_socklen_t addrlen);
int zsock_listen(int fd, int backlog);
// The new connection's descriptor, or -1. addr and addrlen may be null.
int zsock_accept(int fd, struct net_sockaddr *addr, net_socklen_t *addrlen);
// Bytes sent, or -1. dest null: the connected peer.
int zsock_sendto(int fd, const void *buf, size_t len, int flags, const struct net_sockaddr *dest,
                 net_socklen_t addrlen);
// Bytes received (0: the peer ended a stream), or -1. src and addrlen may be null.
int zsock_recvfrom(int fd, void *buf, size_t max_len, int flags, struct net_sockaddr *src,
                   net_socklen_t *addrlen);
int zsock_setsockopt(int fd, int level, int optname, const void *optval, net_socklen_t optlen);
int zsock_getsockopt(int fd, int level, int optname, void *optval, net_socklen_t *optlen);
// ZSOCK_F_GETFL answers the flags; ZSOCK_F_SETFL takes them (only ZSOCK_O_NONBLOCK counts).
int zsock_fcntl(int fd, int cmd, int flags);

struct zsock_pollfd {
    int fd;
    short events;
    short revents;
};
// Waits until one of the descriptors is ready for its events or timeout_ms passes (-1: no
// limit, 0: look only). The number of descriptors with revents set, 0 on time-out, -1.
int zvfs_poll(struct zsock_pollfd *fds, int nfds, int timeout_ms);

// Resolution. Hosts are numeric IPv4 addresses (dotted quads, each part 0..255); a stack built
// with TCP also knows "localhost". service is a decimal port. Hints may be null; their
// family, socket type and protocol (0 for any) are copied into the one result.
#define ZSOCK_AI_PASSIVE 0x1
#define ZSOCK_AI_NUMERICHOST 0x4
#define ZSOCK_EAI_NONAME (-2)
#define ZSOCK_EAI_SERVICE (-8)
#define ZSOCK_EAI_FAMILY (-6)
#define ZSOCK_EAI_MEMORY (-10)

struct zsock_addrinfo {
    struct zsock_addrinfo *ai_next;
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    net_socklen_t ai_addrlen;
    struct net_sockaddr *ai_addr;
    char *ai_canonname;
    struct net_sockaddr _ai_addr;  // storage of ai_addr
};
// 0 and a list in *res, to be freed with zsock_freeaddrinfo; else a ZSOCK_EAI_ code.
int zsock_getaddrinfo(const char *host, const char *service, const struct zsock_addrinfo *hints,
                      struct zsock_addrinfo **res);
void zsock_freeaddrinfo(struct zsock_addrinfo *ai);

// The address (a net_in_addr for NET_AF_INET) as text in dst; dst, or null when it does not
// fit or the family is unknown.
char *net_addr_ntop(int family, const void *src, char *dst, size_t size);
// Parses a dotted quad into a net_in_addr: 0, or -NET_EINVAL.
int net_addr_pton(int family, const char *src, void *dst);
