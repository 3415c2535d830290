// The network stack's sockets over the host's, on the loopback network only.
//
// The simulated board's network is this machine's loopback: every socket is bound to a
// 127.0.0.0/8 address (binding to "any" or to the broadcast address binds 127.0.0.1), and
// datagrams and connections go only to loopback addresses (the broadcast address reaches
// 127.0.0.1); anything else is unreachable. So nothing outside the machine can reach the board.
// Numbers cross the boundary in both directions here: the stack's families, types, levels,
// options and flags become the host's, and the host's error numbers and address records
// become the stack's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/net/socket.h"
#include "sim/net.h"
#include "sim/options.h"

namespace {

// Descriptors 0..2 are the console's in the stack's descriptor table, so sockets start at 3
// (callers take a result of 0 for "nothing").
constexpr int FIRST_FD = 3;

// used alone tells whether an entry is taken: a cleared slot has host_fd 0, which is a valid host
// descriptor.
struct slot_t {
    bool used;
    int host_fd;
    int type;
};

pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
slot_t slots[NET_MAX_CONTEXTS];  // guarded by table_lock

// Per thread, so a failure in one thread doesn't replace the number another is about to read
// through zsock_errno.
thread_local int last_errno;

// Returns -1 so that callers can set the error number and leave in one statement.
int fail(int net_errno) {
    last_errno = net_errno;
    return -1;
}

struct errno_pair_t {
    int host;
    int net;
};
constexpr errno_pair_t ERRNO_MAP[] = {
    {EPERM, NET_EPERM},
    {ENOENT, NET_ENOENT},
    {EINTR, NET_EINTR},
    {EIO, NET_EIO},
    {EBADF, NET_EBADF},
    {EAGAIN, NET_EAGAIN},
    {ENOMEM, NET_ENOMEM},
    {EACCES, NET_EACCES},
    {EFAULT, NET_EFAULT},
    {EBUSY, NET_EBUSY},
    {EINVAL, NET_EINVAL},
    {ENFILE, NET_ENFILE},
    {EMFILE, NET_EMFILE},
    {EPIPE, NET_EPIPE},
    {ENOSYS, NET_ENOSYS},
    {EOPNOTSUPP, NET_EOPNOTSUPP},
    {ECONNRESET, NET_ECONNRESET},
    {ENOBUFS, NET_ENOBUFS},
    {EAFNOSUPPORT, NET_EAFNOSUPPORT},
    {EPROTOTYPE, NET_EPROTOTYPE},
    {ENOTSOCK, NET_ENOTSOCK},
    {ENOPROTOOPT, NET_ENOPROTOOPT},
    {ECONNREFUSED, NET_ECONNREFUSED},
    {EADDRINUSE, NET_EADDRINUSE},
    {ECONNABORTED, NET_ECONNABORTED},
    {ENETUNREACH, NET_ENETUNREACH},
    {ENETDOWN, NET_ENETDOWN},
    {ETIMEDOUT, NET_ETIMEDOUT},
    {EHOSTUNREACH, NET_EHOSTUNREACH},
    {EHOSTDOWN, NET_EHOSTUNREACH},
    {EINPROGRESS, NET_EINPROGRESS},
    {EALREADY, NET_EALREADY},
    {EDESTADDRREQ, NET_EDESTADDRREQ},
    {EMSGSIZE, NET_EMSGSIZE},
    {EPROTONOSUPPORT, NET_EPROTONOSUPPORT},
    {EADDRNOTAVAIL, NET_EADDRNOTAVAIL},
    {ENETRESET, NET_ENETRESET},
    {EISCONN, NET_EISCONN},
    {ENOTCONN, NET_ENOTCONN},
};

// An error missing from the table becomes NET_EIO, so the host's own numbering never reaches the
// stack's callers.
int net_errno_of(int host_errno) {
    for (const errno_pair_t &p : ERRNO_MAP) {
        if (p.host == host_errno) {
            return p.net;
        }
    }
    return NET_EIO;
}

// Must directly follow the failed host call, before anything else can change errno.
int fail_host() {
    return fail(net_errno_of(errno));
}

// The host descriptor of fd, or -1 (error number set). release also frees the slot.
int host_fd_of(int fd, bool release = false) {
    // Descriptor 3 is slot 0. Descriptors 0 to 2 give a negative index and fail with NET_EBADF, as
    // does one past the table.
    int index = fd - FIRST_FD;
    if (index < 0 || index >= NET_MAX_CONTEXTS) {
        return fail(NET_EBADF);
    }
    pthread_mutex_lock(&table_lock);
    int host_fd = slots[index].used ? slots[index].host_fd : -1;
    // Read and cleared under one hold of the lock, so of two threads closing the same descriptor
    // only one gets the host descriptor. Clearing a slot that was already free changes nothing.
    if (release) {
        slots[index] = {};
    }
    pthread_mutex_unlock(&table_lock);
    if (host_fd < 0) {
        return fail(NET_EBADF);
    }
    return host_fd;
}

// Enters host_fd into a free slot: its descriptor, or -1 (the host descriptor then closed).
int take_slot(int host_fd, int type) {
    // Takes the lowest free slot, so a closed descriptor number is soon handed out again. The
    // search and the entry share one hold of the lock, so two threads can't take the same slot.
    pthread_mutex_lock(&table_lock);
    for (int i = 0; i < NET_MAX_CONTEXTS; i++) {
        if (!slots[i].used) {
            slots[i] = {true, host_fd, type};
            pthread_mutex_unlock(&table_lock);
            return FIRST_FD + i;
        }
    }
    pthread_mutex_unlock(&table_lock);
    // The caller has no other record of host_fd, so it would leak if it stayed open here.
    close(host_fd);
    return fail(NET_ENOMEM);
}

// Just a snapshot: another thread may take the last slot right after it, which is why take_slot
// can still fail after this returned false.
bool table_full() {
    pthread_mutex_lock(&table_lock);
    bool full = true;
    for (const slot_t &s : slots) {
        full = full && s.used;
    }
    pthread_mutex_unlock(&table_lock);
    return full;
}

bool is_loopback(const uint8_t a[4]) {
    return a[0] == 127;
}
bool is_any(const uint8_t a[4]) {
    return a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
}
bool is_broadcast(const uint8_t a[4]) {
    return a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255;
}

// The host record for a stack record. local: an address to bind to; else a destination.
// False with the error number set when the address is not on the loopback network.
bool host_addr_of(const net_sockaddr *addr, net_socklen_t len, bool local, sockaddr_in *out) {
    if (addr == nullptr || len < 8) {
        fail(NET_EINVAL);
        return false;
    }
    const auto *in = reinterpret_cast<const net_sockaddr_in *>(addr);
    if (in->sin_family != NET_AF_INET) {
        fail(NET_EAFNOSUPPORT);
        return false;
    }
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    // Copied without swapping: the port is in network byte order on both sides.
    out->sin_port = in->sin_port;
    const uint8_t *a = in->sin_addr.s4_addr;
    uint8_t host[4] = {127, 0, 0, 1};
    if (is_loopback(a)) {
        memcpy(host, a, 4);
    } else if (!is_any(a) && !is_broadcast(a)) {
        fail(local ? NET_EADDRNOTAVAIL : NET_ENETUNREACH);
        return false;
    }
    memcpy(&out->sin_addr, host, 4);
    return true;
}

// Does nothing unless both addr and len are given, so callers can pass on a peer that nobody asked
// for. A host record that isn't IPv4 comes out zeroed.
void net_addr_of(const sockaddr_storage *host, net_sockaddr *addr, net_socklen_t *len) {
    if (addr == nullptr || len == nullptr) {
        return;
    }
    net_sockaddr_in in = {};
    if (host->ss_family == AF_INET) {
        const auto *h = reinterpret_cast<const sockaddr_in *>(host);
        in.sin_family = NET_AF_INET;
        in.sin_port = h->sin_port;
        memcpy(in.sin_addr.s4_addr, &h->sin_addr, 4);
    }
    // Copies no more than the caller's buffer holds but reports the full size, so a caller can
    // tell that its record was cut short.
    size_t n = *len < sizeof in ? *len : sizeof in;
    memcpy(addr, &in, n);
    *len = sizeof in;
}

struct option_map_t {
    int net_level, net_name, host_level, host_name;
};
// An option works only if it is listed here; others fail with NET_ENOPROTOOPT. Values pass through
// unconverted, except for the one of NET_SO_ERROR, so a new entry needs the same value format on
// both sides.
constexpr option_map_t OPTION_MAP[] = {
    {NET_SOL_SOCKET, NET_SO_REUSEADDR, SOL_SOCKET, SO_REUSEADDR},
    {NET_SOL_SOCKET, NET_SO_ERROR, SOL_SOCKET, SO_ERROR},
    {NET_SOL_SOCKET, NET_SO_BROADCAST, SOL_SOCKET, SO_BROADCAST},
    {NET_SOL_SOCKET, NET_SO_KEEPALIVE, SOL_SOCKET, SO_KEEPALIVE},
    {NET_SOL_SOCKET, NET_SO_RCVBUF, SOL_SOCKET, SO_RCVBUF},
    {NET_SOL_SOCKET, NET_SO_SNDBUF, SOL_SOCKET, SO_SNDBUF},
    {NET_IPPROTO_TCP, NET_TCP_NODELAY, IPPROTO_TCP, TCP_NODELAY},
    {NET_IPPROTO_IP, NET_IP_TOS, IPPROTO_IP, IP_TOS},
    {NET_IPPROTO_IP, NET_IP_TTL, IPPROTO_IP, IP_TTL},
    {NET_IPPROTO_IP, NET_IP_MULTICAST_TTL, IPPROTO_IP, IP_MULTICAST_TTL},
};

const option_map_t *option_of(int level, int name) {
    for (const option_map_t &o : OPTION_MAP) {
        if (o.net_level == level && o.net_name == name) {
            return &o;
        }
    }
    return nullptr;
}

// Flags other than these two are dropped without an error.
int host_msg_flags(int flags) {
    int host = MSG_NOSIGNAL;  // a peer that went away is an error number, never a signal
    if (flags & ZSOCK_MSG_DONTWAIT) {
        host |= MSG_DONTWAIT;
    }
    if (flags & ZSOCK_MSG_PEEK) {
        host |= MSG_PEEK;
    }
    return host;
}

// Parses a dotted quad with each part 0..255 and nothing else around it.
bool parse_dotted_quad(const char *text, uint8_t out[4]) {
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (*text != '.') {
                return false;
            }
            text++;
        }
        if (*text < '0' || *text > '9') {
            return false;
        }
        unsigned value = 0;
        int digits = 0;
        while (*text >= '0' && *text <= '9') {
            value = value * 10 + static_cast<unsigned>(*text - '0');
            // Tested at each digit, so value can't overflow. "256" fails on its value and "0001"
            // on its fourth digit; "010" is decimal 10, not octal.
            if (++digits > 3 || value > 255) {
                return false;
            }
            text++;
        }
        out[part] = static_cast<uint8_t>(value);
    }
    // Text left after the fourth part fails here, when out has already been written; callers must
    // not use out after false.
    return *text == '\0';
}

}  // namespace

// Gates stream sockets in zsock_socket and the name "localhost" in zsock_getaddrinfo.
bool sim_net_has_tcp(void) {
    return sim_options.net == sim_net_kind::stack;
}

// Not cleared by a successful call, so it means something only right after a failure in the same
// thread.
int zsock_errno(void) {
    return last_errno;
}

int zsock_socket(int family, int type, int proto) {
    if (family != NET_AF_INET) {
        return fail(NET_EAFNOSUPPORT);
    }
    int host_type;
    if (type == NET_SOCK_DGRAM && (proto == 0 || proto == NET_IPPROTO_UDP)) {
        host_type = SOCK_DGRAM;
    } else if (type == NET_SOCK_STREAM && (proto == 0 || proto == NET_IPPROTO_TCP) && sim_net_has_tcp()) {
        host_type = SOCK_STREAM;
    } else {
        return fail(NET_EPROTONOSUPPORT);
    }
    // Spares creating a host socket that take_slot would have to close again.
    if (table_full()) {
        return fail(NET_ENOMEM);
    }
    int host_fd = socket(AF_INET, host_type | SOCK_CLOEXEC, 0);
    if (host_fd < 0) {
        return fail_host();
    }
    return take_slot(host_fd, type);
}

int zsock_close(int fd) {
    // The slot is freed before the host descriptor is closed. The other way round, the host could
    // give the same number to a new socket while this slot still pointed to it.
    int host_fd = host_fd_of(fd, true);
    if (host_fd < 0) {
        return -1;
    }
    close(host_fd);
    return 0;
}

int zsock_shutdown(int fd, int how) {
    int host_fd = host_fd_of(fd);
    if (host_fd < 0) {
        return -1;
    }
    // A how outside the range lands on SHUT_RDWR here, but the check below refuses it before the
    // value is used.
    int host_how = how == ZSOCK_SHUT_RD ? SHUT_RD : how == ZSOCK_SHUT_WR ? SHUT_WR : SHUT_RDWR;
    if (how < ZSOCK_SHUT_RD || how > ZSOCK_SHUT_RDWR) {
        return fail(NET_EINVAL);
    }
    // Datagram sockets and streams never connected answer ENOTCONN, which the stack ignores.
    if (shutdown(host_fd, host_how) < 0 && errno != ENOTCONN) {
        return fail_host();
    }
    return 0;
}

int zsock_bind(int fd, const net_sockaddr *addr, net_socklen_t addrlen) {
    int host_fd = host_fd_of(fd);
    sockaddr_in host;
    if (host_fd < 0 || !host_addr_of(addr, addrlen, true, &host)) {
        return -1;
    }
    return bind(host_fd, reinterpret_cast<sockaddr *>(&host), sizeof host) < 0 ? fail_host() : 0;
}

// On a non-blocking stream a connection under way is reported as a failure with NET_EINPROGRESS;
// its outcome is then read with NET_SO_ERROR.
int zsock_connect(int fd, const net_sockaddr *addr, net_socklen_t addrlen) {
    int host_fd = host_fd_of(fd);
    sockaddr_in host;
    if (host_fd < 0 || !host_addr_of(addr, addrlen, false, &host)) {
        return -1;
    }
    return connect(host_fd, reinterpret_cast<sockaddr *>(&host), sizeof host) < 0 ? fail_host() : 0;
}

int zsock_listen(int fd, int backlog) {
    int host_fd = host_fd_of(fd);
    if (host_fd < 0) {
        return -1;
    }
    return listen(host_fd, backlog) < 0 ? fail_host() : 0;
}

// Blocks or not as the listening socket's host flags say, unless the table is full: then it
// returns at once. addr and addrlen are filled only when the new connection got a slot.
int zsock_accept(int fd, net_sockaddr *addr, net_socklen_t *addrlen) {
    int host_fd = host_fd_of(fd);
    if (host_fd < 0) {
        return -1;
    }
    // With every context taken a waiting connection stays queued on the host until one is free.
    if (table_full()) {
        // A timeout of 0 just asks whether a connection is queued and never blocks.
        pollfd p = {host_fd, POLLIN, 0};
        bool waiting = poll(&p, 1, 0) > 0;
        int flags = fcntl(host_fd, F_GETFL);
        // NET_EAGAIN is kept for a non-blocking socket with nothing queued, the answer it would
        // get with free slots too. A queued connection or a blocking socket gives NET_ENOMEM.
        return fail(waiting || (flags >= 0 && !(flags & O_NONBLOCK)) ? NET_ENOMEM : NET_EAGAIN);
    }
    sockaddr_storage peer;
    socklen_t peer_len = sizeof peer;
    int conn = accept4(host_fd, reinterpret_cast<sockaddr *>(&peer), &peer_len, SOCK_CLOEXEC);
    if (conn < 0) {
        return fail_host();
    }
    // May still fail if another thread took the last slot during accept4; the connection is then
    // closed, not left queued.
    int new_fd = take_slot(conn, NET_SOCK_STREAM);
    if (new_fd >= 0) {
        net_addr_of(&peer, addr, addrlen);
    }
    return new_fd;
}

int zsock_sendto(int fd, const void *buf, size_t len, int flags, const net_sockaddr *dest, net_socklen_t addrlen) {
    int host_fd = host_fd_of(fd);
    if (host_fd < 0) {
        return -1;
    }
    ssize_t n;
    // Without a destination the socket must already be connected; the host reports an error
    // otherwise. With one, the address is checked again on every call.
    if (dest != nullptr) {
        sockaddr_in host;
        if (!host_addr_of(dest, addrlen, false, &host)) {
            return -1;
        }
        n = sendto(host_fd, buf, len, host_msg_flags(flags), reinterpret_cast<sockaddr *>(&host), sizeof host);
    } else {
        n = send(host_fd, buf, len, host_msg_flags(flags));
    }
    return n < 0 ? fail_host() : static_cast<int>(n);
}

int zsock_recvfrom(int fd, void *buf, size_t max_len, int flags, net_sockaddr *src, net_socklen_t *addrlen) {
    int host_fd = host_fd_of(fd);
    if (host_fd < 0) {
        return -1;
    }
    // Zeroed because the host may leave it untouched for a stream; ss_family is then 0 and the
    // test below notices.
    sockaddr_storage peer = {};
    socklen_t peer_len = sizeof peer;
    ssize_t n = recvfrom(host_fd, buf, max_len, host_msg_flags(flags), reinterpret_cast<sockaddr *>(&peer), &peer_len);
    if (n < 0) {
        return fail_host();
    }
    if (src != nullptr && addrlen != nullptr) {
        // A stream reports its peer.
        if (peer_len == 0 || peer.ss_family != AF_INET) {
            // recvfrom may have set the length to 0, so it has to be restored before getpeername
            // can fill the record.
            peer_len = sizeof peer;
            getpeername(host_fd, reinterpret_cast<sockaddr *>(&peer), &peer_len);
        }
        net_addr_of(&peer, src, addrlen);
    }
    return static_cast<int>(n);
}

int zsock_setsockopt(int fd, int level, int optname, const void *optval, net_socklen_t optlen) {
    int host_fd = host_fd_of(fd);
    if (host_fd < 0) {
        return -1;
    }
    const option_map_t *o = option_of(level, optname);
    if (o == nullptr) {
        return fail(NET_ENOPROTOOPT);
    }
    return setsockopt(host_fd, o->host_level, o->host_name, optval, optlen) < 0 ? fail_host() : 0;
}

// optlen is read as the size of optval and set to the size written, so it must not be null.
int zsock_getsockopt(int fd, int level, int optname, void *optval, net_socklen_t *optlen) {
    int host_fd = host_fd_of(fd);
    if (host_fd < 0) {
        return -1;
    }
    const option_map_t *o = option_of(level, optname);
    if (o == nullptr) {
        return fail(NET_ENOPROTOOPT);
    }
    socklen_t len = *optlen;
    if (getsockopt(host_fd, o->host_level, o->host_name, optval, &len) < 0) {
        return fail_host();
    }
    *optlen = len;
    // The value of this option is itself a host error number, so it needs the same translation as
    // errno. 0 means no error and is kept, since net_errno_of would turn it into NET_EIO.
    if (o->host_name == SO_ERROR && o->host_level == SOL_SOCKET && len == sizeof(int)) {
        int e;
        memcpy(&e, optval, sizeof e);
        e = e == 0 ? 0 : net_errno_of(e);
        memcpy(optval, &e, sizeof e);
    }
    return 0;
}

// Non-blocking mode is the only flag that crosses: reading reports nothing else, and setting
// ignores the other bits of flags.
int zsock_fcntl(int fd, int cmd, int flags) {
    int host_fd = host_fd_of(fd);
    if (host_fd < 0) {
        return -1;
    }
    int host_flags = fcntl(host_fd, F_GETFL);
    if (host_flags < 0) {
        return fail_host();
    }
    if (cmd == ZSOCK_F_GETFL) {
        return (host_flags & O_NONBLOCK) ? ZSOCK_O_NONBLOCK : 0;
    }
    if (cmd != ZSOCK_F_SETFL) {
        return fail(NET_EINVAL);
    }
    // Built on the flags just read, because F_SETFL replaces the whole set and would clear the
    // host's other ones.
    host_flags = (flags & ZSOCK_O_NONBLOCK) ? (host_flags | O_NONBLOCK) : (host_flags & ~O_NONBLOCK);
    return fcntl(host_fd, F_SETFL, host_flags) < 0 ? fail_host() : 0;
}

// Returns the number of entries with a non-zero revents, counting invalid descriptors, or 0 on a
// timeout. More than MAX_POLL entries are refused, as the host array has a fixed size.
int zvfs_poll(zsock_pollfd *fds, int nfds, int timeout_ms) {
    constexpr int MAX_POLL = 2 * NET_MAX_CONTEXTS;
    if (nfds < 0 || nfds > MAX_POLL) {
        return fail(NET_EINVAL);
    }
    pollfd host[MAX_POLL];
    int invalid = 0;
    for (int i = 0; i < nfds; i++) {
        int host_fd = host_fd_of(fds[i].fd);
        // A negative host descriptor is skipped by poll; its entry reports POLLNVAL below.
        host[i] = {host_fd, static_cast<short>(((fds[i].events & ZSOCK_POLLIN) ? POLLIN : 0) |
                                               ((fds[i].events & ZSOCK_POLLOUT) ? POLLOUT : 0)),
                   0};
        invalid += host_fd < 0;
    }
    // An invalid descriptor is already a result, so poll must not sleep: it just collects what is
    // ready now.
    int n = poll(host, static_cast<nfds_t>(nfds), invalid > 0 ? 0 : timeout_ms);
    if (n < 0) {
        return errno == EINTR ? 0 : fail_host();
    }
    int ready = 0;
    for (int i = 0; i < nfds; i++) {
        short r = host[i].revents;
        // Errors and hang-ups are reported even if the caller didn't ask for them, as poll itself
        // does.
        fds[i].revents = static_cast<short>(((r & POLLIN) ? ZSOCK_POLLIN : 0) | ((r & POLLOUT) ? ZSOCK_POLLOUT : 0) |
                                            ((r & POLLERR) ? ZSOCK_POLLERR : 0) | ((r & POLLHUP) ? ZSOCK_POLLHUP : 0));
        if (host[i].fd < 0) {
            fds[i].revents = ZSOCK_POLLNVAL;
        }
        ready += fds[i].revents != 0;
    }
    return ready;
}

// Resolves without any name server: host is null, a dotted quad or, with TCP, "localhost"; service
// is null or a decimal port. On success *res holds a single record, which the caller releases with
// zsock_freeaddrinfo.
int zsock_getaddrinfo(const char *host, const char *service, const zsock_addrinfo *hints, zsock_addrinfo **res) {
    int family = hints != nullptr ? hints->ai_family : NET_AF_UNSPEC;
    if (family != NET_AF_UNSPEC && family != NET_AF_INET) {
        return ZSOCK_EAI_FAMILY;
    }
    uint8_t addr[4] = {0, 0, 0, 0};
    if (host == nullptr) {
        if (hints == nullptr || !(hints->ai_flags & ZSOCK_AI_PASSIVE)) {
            addr[0] = 127;
            addr[3] = 1;
        }
    } else if (!parse_dotted_quad(host, addr)) {
        if (!sim_net_has_tcp() || strcmp(host, "localhost") != 0) {
            return ZSOCK_EAI_NONAME;
        }
        addr[0] = 127;
        addr[3] = 1;
    }
    unsigned port = 0;
    if (service != nullptr) {
        const char *p = service;
        if (*p == '\0') {
            return ZSOCK_EAI_SERVICE;
        }
        for (; *p != '\0'; p++) {
            // The limit is tested at each digit, so port can't wrap: "65536" reaches 6553, then
            // 65536, and is refused. Service names such as "http" fail at their first letter.
            if (*p < '0' || *p > '9' || (port = port * 10 + static_cast<unsigned>(*p - '0')) > 65535) {
                return ZSOCK_EAI_SERVICE;
            }
        }
    }
    // calloc leaves ai_next null, which ends the list for zsock_freeaddrinfo.
    auto *ai = static_cast<zsock_addrinfo *>(calloc(1, sizeof(zsock_addrinfo)));
    if (ai == nullptr) {
        return ZSOCK_EAI_MEMORY;
    }
    auto *in = reinterpret_cast<net_sockaddr_in *>(&ai->_ai_addr);
    in->sin_family = NET_AF_INET;
    in->sin_port = net_htons(static_cast<uint16_t>(port));
    memcpy(in->sin_addr.s4_addr, addr, 4);
    ai->ai_family = NET_AF_INET;
    ai->ai_socktype = hints != nullptr ? hints->ai_socktype : 0;
    ai->ai_protocol = hints != nullptr ? hints->ai_protocol : 0;
    ai->ai_flags = hints != nullptr ? hints->ai_flags : 0;
    ai->ai_addrlen = sizeof(net_sockaddr_in);
    // The address lies inside the record, so one free releases both, and ai_addr must not be used
    // after that.
    ai->ai_addr = &ai->_ai_addr;
    *res = ai;
    return 0;
}

// next is read before the free, as the record is gone afterwards. Null is accepted and does
// nothing.
void zsock_freeaddrinfo(zsock_addrinfo *ai) {
    while (ai != nullptr) {
        zsock_addrinfo *next = ai->ai_next;
        free(ai);
        ai = next;
    }
}

char *net_addr_ntop(int family, const void *src, char *dst, size_t size) {
    if (family != NET_AF_INET) {
        return nullptr;
    }
    const uint8_t *a = static_cast<const net_in_addr *>(src)->s4_addr;
    int n = snprintf(dst, size, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return n < 0 || static_cast<size_t>(n) >= size ? nullptr : dst;
}

// Returns the negative error number itself and leaves zsock_errno alone, unlike the socket calls.
// dst may be partly written on failure.
int net_addr_pton(int family, const char *src, void *dst) {
    if (family != NET_AF_INET || !parse_dotted_quad(src, static_cast<net_in_addr *>(dst)->s4_addr)) {
        return -NET_EINVAL;
    }
    return 0;
}

// Counts used slots, so accepted connections are included along with sockets from zsock_socket.
int sim_net_open_sockets(void) {
    pthread_mutex_lock(&table_lock);
    int n = 0;
    for (const slot_t &s : slots) {
        n += s.used;
    }
    pthread_mutex_unlock(&table_lock);
    return n;
}
