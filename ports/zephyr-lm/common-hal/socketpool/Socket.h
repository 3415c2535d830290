// A socket of the pool over one operating-system socket, and the socket layer's C++ interface:
// the functions the Python binding, the supervisor's web workflow and the TLS layer call. None
// of them raises and none allocates on the collected heap, except where a comment says so, so
// a server running from the supervisor's background work can use them with or without an
// interpreter. All run on the main thread.
//
// The record. `num` is the operating-system descriptor, -1 while closed (a zero-filled or reset
// record is closed). The operating-system socket is always non-blocking; every wait (accept,
// connect, receive) is a loop of ours that runs background callbacks on each pass, watches the
// caller's time-out and ends early when an exception (Ctrl-C, reload) is pending for the
// interpreter. `timeout_ms`: SOCKETPOOL_NO_TIMEOUT waits without limit, 0 never waits,
// anything else is a limit in milliseconds.
//
// Results. Functions that return an int answer a count or 0 for success, or a negative error
// number of the network stack (-NET_EAGAIN, -NET_ETIMEDOUT, -NET_EBADF, ..., os/net/net_errno.h;
// these are the numbers Python's errno module shows). Operations that take a host name can also
// answer SOCKETPOOL_ERR_NAME: the host did not resolve. SOCKETPOOL_ERR_INTERRUPTED means the
// wait ended because an exception became pending.
//
// A program's sockets are objects on the collected heap with a finaliser that closes them, so a
// program's end closes what it left open. Records that outlive programs (the web workflow's)
// live in static storage: socketpool_socket_reset prepares one, socketpool_socket_move hands an
// open socket from one record to another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-lm/common-hal/socketpool/SocketPool.h"
#include "py/obj.h"

constexpr uint32_t SOCKETPOOL_NO_TIMEOUT = 0xFFFFFFFF;
constexpr int SOCKETPOOL_ERR_NAME = -1000;
constexpr int SOCKETPOOL_ERR_INTERRUPTED = -1001;
// The longest host text of an address: "255.255.255.255" and its NUL.
constexpr size_t SOCKETPOOL_ADDR_TEXT_LEN = 16;

struct socketpool_socket_obj_t {
    ox_obj_base_t base;
    int num;       // the operating-system descriptor; -1 when closed
    int type;      // SOCKETPOOL_SOCK_STREAM, _DGRAM or _RAW
    int family;    // the operating system's address family
    int ipproto;   // the protocol number as created
    bool connected;
    socketpool_socketpool_obj_t *pool;
    ox_obj_t ssl_socket;  // a TLS socket wrapped around this one, or null
    uint32_t timeout_ms;
};

extern const ox_obj_type_t socketpool_socket_type;

// Opens a socket into sock (whose fields are all overwritten): family must be
// SOCKETPOOL_AF_INET; a stream or datagram type keeps its value with protocol 0, any other type
// becomes a raw socket of protocol proto. The new socket has no time-out limit, allows address
// reuse and is not connected. False when the operating system has no socket to give (the
// stack's socket limit, or a type this stack does not offer).
bool socketpool_socket(socketpool_socketpool_obj_t *pool, int family, int type, int proto,
                       socketpool_socket_obj_t *sock);

// Accepts one connection into accepted (which must be closed beforehand): the new descriptor
// (> 0), or a negative error number: -NET_EAGAIN when none is waiting and the time-out is 0
// or an exception is pending, -NET_ETIMEDOUT when the time-out passed, -NET_EBADF on a closed
// socket. The accepted socket is non-blocking with no time-out limit, connected, of the
// listening socket's type. peer_text (SOCKETPOOL_ADDR_TEXT_LEN bytes) and peer_port receive the
// peer's address when not null.
int socketpool_socket_accept(socketpool_socket_obj_t *self, char *peer_text, uint32_t *peer_port,
                             socketpool_socket_obj_t *accepted);
// Receives up to len bytes: the count (0: the peer ended the stream, with a time-out other
// than 0), or a negative error number: -NET_EAGAIN when nothing is there and the time-out is 0
// or an exception is pending, -NET_ETIMEDOUT, -NET_ENOTCONN when a non-blocking stream found
// its end (connected is then cleared), -NET_EBADF.
int socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len);
// One send of up to len bytes on a connected socket: the count sent, or a negative error
// number (-NET_EAGAIN when the send buffer is full); a reset or unconnected peer also clears
// connected.
int socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, uint32_t len);
// Closes the socket (and a TLS socket wrapped around it); closing twice is harmless.
void socketpool_socket_close(socketpool_socket_obj_t *self);
// First use of a static record: gives it the Socket type and makes it closed, unless it has
// the type already.
void socketpool_socket_reset(socketpool_socket_obj_t *self);
// Copies every field into sock and leaves self closed, without closing the socket itself.
void socketpool_socket_move(socketpool_socket_obj_t *self, socketpool_socket_obj_t *sock);
// About 10 ms from now, asks the supervisor to run the workflow's background work
// (supervisor_workflow_request_background), from the system work queue.
void socketpool_socket_poll_resume(void);

// Whether a receive (readable) or a send (writable) would find something to do now.
bool common_hal_socketpool_readable(socketpool_socket_obj_t *self);
bool common_hal_socketpool_writable(socketpool_socket_obj_t *self);

// Closes every socket still open from a finished program. The supervisor calls it at the end
// of each program (a program's sockets are closed by their finalisers first).
void socketpool_user_reset(void);

// The port as decimal text in out (6 bytes), for the resolver.
void socketpool_format_port(uint32_t port, char *out);

// The pool.
void common_hal_socketpool_socketpool_construct(socketpool_socketpool_obj_t *self, ox_obj_t radio);

// The operations of the Python methods, also for C++ callers. host is text of host_len bytes:
// empty binds to every local address, "<broadcast>" means 255.255.255.255; port must be
// 0..65535 (callers check). Results as above.
int common_hal_socketpool_socket_bind(socketpool_socket_obj_t *self, const char *host, size_t host_len,
                                      uint32_t port);
// 0 when connected; also 0, without connecting, when an exception became pending while
// waiting (the caller raises it next). A socket with time-out 0 whose connect must wait fails
// with -NET_ETIMEDOUT.
int common_hal_socketpool_socket_connect(socketpool_socket_obj_t *self, const char *host, size_t host_len,
                                         uint32_t port);
// True when listening; socketpool_socket_listen answers 0 or the negative error number.
bool common_hal_socketpool_socket_listen(socketpool_socket_obj_t *self, int backlog);
int socketpool_socket_listen(socketpool_socket_obj_t *self, int backlog);
// Sends all bytes of a connected socket, running background callbacks after each partial send;
// stops early (returning 0) when an exception becomes pending. 0 or a negative error number.
int common_hal_socketpool_socket_sendall(socketpool_socket_obj_t *self, const uint8_t *buf, uint32_t len);
// One datagram to host:port: the count, or a negative error number.
int common_hal_socketpool_socket_sendto(socketpool_socket_obj_t *self, const char *host, size_t host_len,
                                        uint32_t port, const uint8_t *buf, uint32_t len);
// One datagram with its sender's address: the count, or a negative error number
// (SOCKETPOOL_ERR_INTERRUPTED when an exception is pending). peer_text holds
// SOCKETPOOL_ADDR_TEXT_LEN bytes.
int common_hal_socketpool_socket_recvfrom_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len,
                                               char *peer_text, uint32_t *peer_port);
// value is optlen bytes (an integer value is 4 bytes). The module's SOL_SOCKET and the operating
// system's both name the socket level, where the module's SO_REUSEADDR is translated.
int common_hal_socketpool_socket_setsockopt(socketpool_socket_obj_t *self, int level, int optname,
                                            const void *value, size_t optlen);
void common_hal_socketpool_socket_settimeout(socketpool_socket_obj_t *self, uint32_t timeout_ms);
void common_hal_socketpool_socket_close(socketpool_socket_obj_t *self);
bool common_hal_socketpool_socket_get_closed(socketpool_socket_obj_t *self);
bool common_hal_socketpool_socket_get_connected(socketpool_socket_obj_t *self);
int common_hal_socketpool_socket_get_type(socketpool_socket_obj_t *self);
uint32_t common_hal_socketpool_socket_get_timeout(socketpool_socket_obj_t *self);
