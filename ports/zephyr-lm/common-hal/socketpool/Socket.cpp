// Sockets over the operating system's non-blocking sockets, with waits of our own.
#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"

#include <cstring>

#include "os/kernel.h"
#include "os/net/socket.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/workflow.h"

namespace {

// How long one pass of a wait rests in the operating system's poll when nothing is ready. The
// pass then retries at once when something arrives; the rest only keeps an idle wait from
// holding the processor, and bounds how late background work and Ctrl-C are seen.
constexpr int WAIT_REST_MS = 1;
// The longest single poll of a connect in progress.
constexpr uint32_t CONNECT_POLL_MS = 100;

bool interrupted() {
    return ox_hal_is_interrupted();
}

// Whether a finite, non-zero time-out that started at start_ms has passed.
bool timed_out_since(const socketpool_socket_obj_t *self, uint64_t start_ms) {
    // SOCKETPOOL_NO_TIMEOUT needs its own test, since as a plain number it would be a limit of
    // about 49.7 days.
    return self->timeout_ms != 0 && self->timeout_ms != SOCKETPOOL_NO_TIMEOUT &&
           supervisor_ticks_ms64() - start_ms >= self->timeout_ms;
}

void rest_until_ready(int fd, short events) {
    // The poll's result is ignored: the caller retries its operation next, and that call reports
    // data or an error.
    zsock_pollfd pfd = {fd, events, 0};
    zvfs_poll(&pfd, 1, WAIT_REST_MS);
}

// Fills addr from host text: empty is every local address, "<broadcast>" 255.255.255.255,
// anything else is resolved. 0, or SOCKETPOOL_ERR_NAME.
int resolve(const socketpool_socket_obj_t *self, const char *host, size_t host_len, uint32_t port,
            net_sockaddr_in *addr, bool empty_is_any) {
    memset(addr, 0, sizeof *addr);
    addr->sin_family = static_cast<uint16_t>(self->family);
    addr->sin_port = net_htons(static_cast<uint16_t>(port));
    // Only bind passes empty_is_any. For connect and sendto an empty host goes on to the resolver.
    if (host_len == 0 && empty_is_any) {
        return 0;
    }
    static const char BROADCAST[] = "<broadcast>";
    if (host_len == sizeof BROADCAST - 1 && memcmp(host, BROADCAST, host_len) == 0) {
        memset(addr->sin_addr.s4_addr, 0xFF, 4);
        return 0;
    }
    char name[64];
    // The host text carries a length and no promised terminator, so it is copied, with room for 63
    // bytes and a NUL. A NUL inside it is refused, because the resolver would stop there and look
    // up a shorter name.
    if (host_len >= sizeof name || memchr(host, '\0', host_len) != nullptr) {
        return SOCKETPOOL_ERR_NAME;
    }
    memcpy(name, host, host_len);
    name[host_len] = '\0';
    char service[6];
    socketpool_format_port(port, service);
    zsock_addrinfo hints = {};
    hints.ai_family = self->family;
    hints.ai_socktype = self->type;
    zsock_addrinfo *res = nullptr;
    if (zsock_getaddrinfo(name, service, &hints, &res) != 0 || res == nullptr) {
        return SOCKETPOOL_ERR_NAME;
    }
    // Only the first result is used, and it is copied out before the list is freed.
    memcpy(addr, res->ai_addr, sizeof *addr);
    zsock_freeaddrinfo(res);
    return 0;
}

// Either output may be null. An address that cannot be turned into text gives an empty string.
void peer_of(const net_sockaddr_in *addr, char *text, uint32_t *port) {
    if (text != nullptr && net_addr_ntop(NET_AF_INET, &addr->sin_addr, text, SOCKETPOOL_ADDR_TEXT_LEN) == nullptr) {
        text[0] = '\0';
    }
    if (port != nullptr) {
        *port = net_ntohs(addr->sin_port);
    }
}

// Looks without waiting. A closed socket answers 0 and a failed poll a negative number, so callers
// test for more than 0.
int poll_now(socketpool_socket_obj_t *self, short events) {
    if (self->num < 0) {
        return 0;
    }
    zsock_pollfd pfd = {self->num, events, 0};
    return zvfs_poll(&pfd, 1, 0);
}

// Static because the kernel keeps using the work item after the call that scheduled it has
// returned.
k_work_delayable poll_resume_work;
bool poll_resume_work_ready;

void poll_resume_handler(k_work *) {
    supervisor_workflow_request_background();
}

}  // namespace

void socketpool_format_port(uint32_t port, char *out) {
    if (port > 65535) {
        port = 65535;  // callers keep ports within 0..65535; five digits is all out holds
    }
    char digits[5];
    int n = 0;
    // Digits come out lowest first and are reversed below: 1234 is stored as 4, 3, 2, 1. Testing
    // at the end of the loop makes port 0 give "0" rather than empty text.
    do {
        digits[n++] = static_cast<char>('0' + port % 10);
        port /= 10;
    } while (port != 0);
    for (int i = 0; i < n; i++) {
        out[i] = digits[n - 1 - i];
    }
    out[n] = '\0';
}

bool socketpool_socket(socketpool_socketpool_obj_t *pool, int family, int type, int proto,
                       socketpool_socket_obj_t *sock) {
    (void)family;  // the binding admits IPv4 only
    sock->base.type = &socketpool_socket_type;
    if (type == SOCKETPOOL_SOCK_STREAM || type == SOCKETPOOL_SOCK_DGRAM) {
        proto = 0;
    } else {
        type = SOCKETPOOL_SOCK_RAW;
    }
    // The fields are filled before the socket is opened, so a failed open still leaves a complete
    // record, with num -1 marking it closed.
    sock->type = type;
    sock->ipproto = proto;
    sock->family = NET_AF_INET;
    sock->pool = pool;
    sock->ssl_socket = OX_OBJ_NULL;
    sock->timeout_ms = SOCKETPOOL_NO_TIMEOUT;
    sock->connected = false;
    sock->num = zsock_socket(sock->family, sock->type, sock->ipproto);
    if (sock->num < 0) {
        sock->num = -1;
        return false;
    }
    int one = 1;
    zsock_setsockopt(sock->num, NET_SOL_SOCKET, NET_SO_REUSEADDR, &one, sizeof one);
    // The waiting loops depend on this: an operation that cannot proceed must return at once, or
    // background work and Ctrl-C would stall inside it.
    zsock_fcntl(sock->num, ZSOCK_F_SETFL, ZSOCK_O_NONBLOCK);
    return true;
}

int socketpool_socket_accept(socketpool_socket_obj_t *self, char *peer_text, uint32_t *peer_port,
                             socketpool_socket_obj_t *accepted) {
    if (self->num < 0) {
        return -NET_EBADF;
    }
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        // Taken before the attempt, so after the limit passes the socket is tried once more. Time
        // spent in this pass's callbacks counts only from the next pass.
        bool timed_out = timed_out_since(self, start);
        background_callback_run_all();
        net_sockaddr_in addr = {};
        net_socklen_t len = sizeof addr;
        int fd = zsock_accept(self->num, reinterpret_cast<net_sockaddr *>(&addr), &len);
        if (fd >= 0) {
            if (timed_out) {
                // The connection came in the pass in which the time-out ended: the caller sees
                // the time-out, so the connection must not stay open behind its back.
                zsock_close(fd);
                return -NET_ETIMEDOUT;
            }
            // The mode is set on the new descriptor itself, as socketpool_socket does for the ones
            // it opens.
            zsock_fcntl(fd, ZSOCK_F_SETFL, ZSOCK_O_NONBLOCK);
            accepted->base.type = &socketpool_socket_type;
            accepted->num = fd;
            accepted->type = self->type;
            accepted->family = self->family;
            accepted->ipproto = self->ipproto;
            accepted->pool = self->pool;
            accepted->ssl_socket = OX_OBJ_NULL;
            accepted->timeout_ms = SOCKETPOOL_NO_TIMEOUT;
            accepted->connected = true;
            peer_of(&addr, peer_text, peer_port);
            return fd;
        }
        // The error number is saved at once, before another call can replace it.
        int err = zsock_errno();
        // This test comes before the error is looked at, so with time-out 0 or a pending exception
        // every failure is answered as -NET_EAGAIN. The receive functions look at the error first.
        if (self->timeout_ms == 0 || interrupted()) {
            return -NET_EAGAIN;
        }
        if (err != NET_EAGAIN) {
            return -err;
        }
        if (timed_out) {
            return -NET_ETIMEDOUT;
        }
        rest_until_ready(self->num, ZSOCK_POLLIN);
    }
}

int socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len) {
    if (self->num < 0) {
        return -NET_EBADF;
    }
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        bool timed_out = timed_out_since(self, start);
        background_callback_run_all();
        int n = zsock_recvfrom(self->num, buf, len, ZSOCK_MSG_DONTWAIT, nullptr, nullptr);
        if (n < 0) {
            int err = zsock_errno();
            if (err != NET_EAGAIN) {
                // These two errors mean the connection is gone. Other errors leave connected as it
                // was.
                if (err == NET_ECONNRESET || err == NET_ENOTCONN) {
                    self->connected = false;
                }
                return -err;
            }
            // A pending exception is looked at only when nothing was received, so data already
            // waiting is still delivered.
            if (self->timeout_ms == 0 || interrupted()) {
                return -NET_EAGAIN;
            }
            if (timed_out) {
                return -NET_ETIMEDOUT;
            }
            rest_until_ready(self->num, ZSOCK_POLLIN);
            continue;
        }
        if (n == 0 && self->timeout_ms == 0) {
            self->connected = false;
            return -NET_ENOTCONN;
        }
        return timed_out ? -NET_ETIMEDOUT : n;
    }
}

int socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, uint32_t len) {
    if (self->num < 0) {
        return -NET_EBADF;
    }
    int n = zsock_sendto(self->num, buf, len, 0, nullptr, 0);
    if (n < 0) {
        int err = zsock_errno();
        // A full send buffer (NET_EAGAIN) is not among these: the connection is intact and the
        // caller may try again.
        if (err == NET_ECONNRESET || err == NET_ENOTCONN || err == NET_EPIPE) {
            self->connected = false;
        }
        return -err;
    }
    return n;
}

void socketpool_socket_close(socketpool_socket_obj_t *self) {
    if (self->ssl_socket != OX_OBJ_NULL) {
        // Closing the TLS socket closes this one through it; its failure is printed, not raised.
        ox_obj_t ssl = self->ssl_socket;
        // Cleared before the call, so that when the TLS socket's close comes back to this function
        // it skips this branch instead of recursing.
        self->ssl_socket = OX_OBJ_NULL;
        ox_obj_t dest[2];
        ox_load_method_maybe(ssl, OX_QSTR_close, dest);
        // dest holds the method and its self argument. Without both there is nothing to call.
        if (dest[0] != OX_OBJ_NULL && dest[1] != OX_OBJ_NULL) {
            ox_call_function_1_protected(dest[0], dest[1]);
        }
    }
    self->connected = false;
    // Tested only now because the TLS close may already have closed the descriptor and set num to
    // -1.
    if (self->num >= 0) {
        zsock_shutdown(self->num, ZSOCK_SHUT_RDWR);
        zsock_close(self->num);
    }
    self->num = -1;
}

void socketpool_socket_reset(socketpool_socket_obj_t *self) {
    // The type pointer doubles as the "already prepared" mark. A static record starts with num 0,
    // which the num < 0 tests take for open, so it must become -1 before first use. A record that
    // has the type is left alone, even if its socket is open.
    if (self->base.type != &socketpool_socket_type) {
        self->base.type = &socketpool_socket_type;
        self->connected = false;
        self->num = -1;
        self->ssl_socket = OX_OBJ_NULL;
        self->timeout_ms = SOCKETPOOL_NO_TIMEOUT;
    }
}

// The old contents of sock are overwritten without being closed, so sock must not hold an open
// socket.
void socketpool_socket_move(socketpool_socket_obj_t *self, socketpool_socket_obj_t *sock) {
    *sock = *self;
    // With num at -1, a later close of self cannot touch the descriptor that sock now owns.
    self->connected = false;
    self->num = -1;
    self->ssl_socket = OX_OBJ_NULL;
}

void socketpool_socket_poll_resume(void) {
    // Initialised once only, since initialising the item again while it is scheduled would upset
    // the kernel's bookkeeping.
    if (!poll_resume_work_ready) {
        k_work_init_delayable(&poll_resume_work, poll_resume_handler);
        poll_resume_work_ready = true;
    }
    // Scheduling an item that is already scheduled has no effect, so repeated calls keep the first
    // deadline. The delay is in kernel ticks: 100 ticks are 10 ms at 10,000 ticks a second.
    k_work_schedule(&poll_resume_work, K_TICKS(100));
}

bool common_hal_socketpool_readable(socketpool_socket_obj_t *self) {
    return poll_now(self, ZSOCK_POLLIN) > 0;
}

bool common_hal_socketpool_writable(socketpool_socket_obj_t *self) {
    return poll_now(self, ZSOCK_POLLOUT) > 0;
}

void socketpool_user_reset(void) {
    // A program's sockets are objects with finalisers: the final sweep of its heap closes them.
}

int common_hal_socketpool_socket_bind(socketpool_socket_obj_t *self, const char *host, size_t host_len,
                                      uint32_t port) {
    net_sockaddr_in addr;
    if (int rc = resolve(self, host, host_len, port, &addr, true)) {
        return rc;
    }
    if (zsock_bind(self->num, reinterpret_cast<net_sockaddr *>(&addr), sizeof addr) < 0) {
        return -zsock_errno();
    }
    return 0;
}

// Starts a non-blocking connect, then polls for writability in slices of at most CONNECT_POLL_MS,
// so that callbacks and Ctrl-C get a turn between slices.
int common_hal_socketpool_socket_connect(socketpool_socket_obj_t *self, const char *host, size_t host_len,
                                         uint32_t port) {
    net_sockaddr_in addr;
    if (int rc = resolve(self, host, host_len, port, &addr, false)) {
        return rc;
    }
    if (zsock_connect(self->num, reinterpret_cast<net_sockaddr *>(&addr), sizeof addr) == 0) {
        self->connected = true;
        return 0;
    }
    int err = zsock_errno();
    if (err != NET_EINPROGRESS) {
        return -err;
    }
    // The limit is a budget used up by empty polls, not a clock reading, so time spent in
    // callbacks is not charged to it.
    uint32_t left = self->timeout_ms;
    for (;;) {
        if (left == 0) {
            return -NET_ETIMEDOUT;
        }
        background_callback_run_all();
        if (interrupted()) {
            // connected is still false here, which is how this 0 differs from a finished connect.
            return 0;
        }
        int wait_ms = left == SOCKETPOOL_NO_TIMEOUT ? static_cast<int>(CONNECT_POLL_MS)
                                                    : static_cast<int>(left < CONNECT_POLL_MS ? left : CONNECT_POLL_MS);
        zsock_pollfd pfd = {self->num, ZSOCK_POLLOUT, 0};
        int ready = zvfs_poll(&pfd, 1, wait_ms);
        if (ready == 0) {
            if (left != SOCKETPOOL_NO_TIMEOUT) {
                // Raising left to at least one slice keeps the unsigned subtraction from wrapping.
                // A time-out of 250 polls for 100, 100 and 50 ms: left goes to 150, then 50, then
                // 0, and the next pass reports the time-out.
                left = (left > CONNECT_POLL_MS ? left : CONNECT_POLL_MS) - CONNECT_POLL_MS;
            }
            continue;
        }
        if (ready < 0) {
            return -zsock_errno();
        }
        // Writable only means that the attempt has ended. NET_SO_ERROR tells whether it succeeded,
        // and a non-zero value is the reason it failed.
        int pending = 0;
        net_socklen_t optlen = sizeof pending;
        int rc = zsock_getsockopt(self->num, NET_SOL_SOCKET, NET_SO_ERROR, &pending, &optlen);
        if (pending != 0) {
            return -pending;
        }
        if (rc < 0) {
            return -zsock_errno();
        }
        self->connected = true;
        return 0;
    }
}

int socketpool_socket_listen(socketpool_socket_obj_t *self, int backlog) {
    return zsock_listen(self->num, backlog) == 0 ? 0 : -zsock_errno();
}

// Drops the error number; callers that need it use socketpool_socket_listen.
bool common_hal_socketpool_socket_listen(socketpool_socket_obj_t *self, int backlog) {
    return socketpool_socket_listen(self, backlog) == 0;
}

// Of 1000 bytes, a first send of 600 moves buf on and leaves 400, which are tried again right
// after the callbacks. The loop rests only when a pass sent nothing. The socket's timeout_ms is
// not consulted here.
int common_hal_socketpool_socket_sendall(socketpool_socket_obj_t *self, const uint8_t *buf, uint32_t len) {
    while (len > 0) {
        int n = socketpool_socket_send(self, buf, len);
        if (n < 0 && n != -NET_EAGAIN) {
            return n;
        }
        if (n > 0) {
            buf += n;
            len -= static_cast<uint32_t>(n);
        }
        if (len > 0) {
            background_callback_run_all();
            if (interrupted()) {
                // The same 0 as for full success, so the caller has to check for the pending
                // exception before trusting that all bytes went out.
                return 0;
            }
            if (n <= 0) {
                rest_until_ready(self->num, ZSOCK_POLLOUT);
            }
        }
    }
    return 0;
}

// Makes a single attempt without waiting, so a full send buffer comes back as an error whatever
// the time-out is.
int common_hal_socketpool_socket_sendto(socketpool_socket_obj_t *self, const char *host, size_t host_len,
                                        uint32_t port, const uint8_t *buf, uint32_t len) {
    net_sockaddr_in addr;
    if (int rc = resolve(self, host, host_len, port, &addr, false)) {
        return rc;
    }
    int n = zsock_sendto(self->num, buf, len, 0, reinterpret_cast<net_sockaddr *>(&addr), sizeof addr);
    return n < 0 ? -zsock_errno() : n;
}

int common_hal_socketpool_socket_recvfrom_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len,
                                               char *peer_text, uint32_t *peer_port) {
    if (self->num < 0) {
        return -NET_EBADF;
    }
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        // Checked before the receive, so with an exception pending no datagram is taken from the
        // stack and lost.
        if (interrupted()) {
            return SOCKETPOOL_ERR_INTERRUPTED;
        }
        bool timed_out = timed_out_since(self, start);
        background_callback_run_all();
        net_sockaddr_in addr = {};
        net_socklen_t addr_len = sizeof addr;
        int n = zsock_recvfrom(self->num, buf, len, ZSOCK_MSG_DONTWAIT, reinterpret_cast<net_sockaddr *>(&addr),
                               &addr_len);
        // Zero is a valid count here: an empty datagram, not the end of a stream.
        if (n >= 0) {
            if (timed_out) {
                return -NET_ETIMEDOUT;
            }
            peer_of(&addr, peer_text, peer_port);
            return n;
        }
        int err = zsock_errno();
        if (err != NET_EAGAIN) {
            return -err;
        }
        if (self->timeout_ms == 0) {
            return -NET_EAGAIN;
        }
        if (timed_out) {
            return -NET_ETIMEDOUT;
        }
        rest_until_ready(self->num, ZSOCK_POLLIN);
    }
}

int common_hal_socketpool_socket_setsockopt(socketpool_socket_obj_t *self, int level, int optname,
                                            const void *value, size_t optlen) {
    if (level == SOCKETPOOL_SOL_SOCKET || level == NET_SOL_SOCKET) {
        level = NET_SOL_SOCKET;
        // Translated only at the socket level, because the same number may mean a different option
        // at another level. Other options pass through unchanged.
        if (optname == SOCKETPOOL_SO_REUSEADDR) {
            optname = NET_SO_REUSEADDR;
        }
    }
    if (zsock_setsockopt(self->num, level, optname, value, static_cast<net_socklen_t>(optlen)) < 0) {
        return -zsock_errno();
    }
    return 0;
}

// Accept and receive read the field on every pass, while connect copies it once when its wait
// begins.
void common_hal_socketpool_socket_settimeout(socketpool_socket_obj_t *self, uint32_t timeout_ms) {
    self->timeout_ms = timeout_ms;
}

void common_hal_socketpool_socket_close(socketpool_socket_obj_t *self) {
    socketpool_socket_close(self);
}

bool common_hal_socketpool_socket_get_closed(socketpool_socket_obj_t *self) {
    return self->num < 0;
}

// This is the last known state, not a fresh check: a peer that has gone shows only after a send or
// receive has noticed it.
bool common_hal_socketpool_socket_get_connected(socketpool_socket_obj_t *self) {
    return self->connected;
}

int common_hal_socketpool_socket_get_type(socketpool_socket_obj_t *self) {
    return self->type;
}

uint32_t common_hal_socketpool_socket_get_timeout(socketpool_socket_obj_t *self) {
    return self->timeout_ms;
}
