// A TLS session over a socket object that is driven only through its Python methods.
//
// Each method of the underlying socket is loaded once when the socket is wrapped into a
// slot of [method, self, room for the arguments]; a call fills the room and calls the slot.
// mbedTLS's own memory comes from the port heap and is released by close (also run by the
// finaliser when a program's heap is swept). Interpreter thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "ports/zephyr-lm/common-hal/ssl/SSLContext.h"
#include "py/obj.h"

struct ssl_sslsocket_obj_t {
    ox_obj_base_t base;
    ox_obj_t sock_obj;
    ssl_sslcontext_obj_t *ssl_context;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;
    mbedtls_x509_crt cacert;
    mbedtls_x509_crt cert;
    mbedtls_pk_context pkey;
    uintptr_t poll_mask;  // what the last operation waited for: 0, OX_STREAM_POLL_RD or _WR
    bool closed;
    bool session_ready;  // the session is set up (at the first handshake)
    ox_obj_t accept_args[2];
    ox_obj_t bind_args[3];
    ox_obj_t close_args[2];
    ox_obj_t connect_args[3];
    ox_obj_t listen_args[3];
    ox_obj_t recv_into_args[3];
    ox_obj_t send_args[3];
    ox_obj_t setsockopt_args[5];
    ox_obj_t settimeout_args[3];
    // An exception other than an OSError (Ctrl-C, a reload) raised by the socket inside an
    // mbedTLS callback: mbedTLS only sees an error code, and the exception is raised again
    // once mbedTLS has returned, so it is never lost.
    ox_obj_t pending_exception;
};

// Connected sockets (and accepted ones) have completed their handshake.
ox_obj_t common_hal_ssl_sslsocket_accept(ssl_sslsocket_obj_t *self);  // (TLS socket, address)
void common_hal_ssl_sslsocket_bind(ssl_sslsocket_obj_t *self, ox_obj_t addr_in);
void common_hal_ssl_sslsocket_close(ssl_sslsocket_obj_t *self);
void common_hal_ssl_sslsocket_connect(ssl_sslsocket_obj_t *self, ox_obj_t addr_in);
void common_hal_ssl_sslsocket_listen(ssl_sslsocket_obj_t *self, int backlog);
// Counts of bytes moved; 0 from recv_into is the end of the stream. Errors raise OSError.
ox_int_t common_hal_ssl_sslsocket_recv_into(ssl_sslsocket_obj_t *self, uint8_t *buf, ox_int_t len);
ox_int_t common_hal_ssl_sslsocket_send(ssl_sslsocket_obj_t *self, const uint8_t *buf, ox_int_t len);
void common_hal_ssl_sslsocket_setsockopt(ssl_sslsocket_obj_t *self, ox_obj_t level, ox_obj_t optname, ox_obj_t optval);
void common_hal_ssl_sslsocket_settimeout(ssl_sslsocket_obj_t *self, ox_obj_t timeout_obj);
bool common_hal_ssl_sslsocket_get_closed(ssl_sslsocket_obj_t *self);
bool common_hal_ssl_sslsocket_get_connected(ssl_sslsocket_obj_t *self);
bool common_hal_ssl_sslsocket_readable(ssl_sslsocket_obj_t *self);
bool common_hal_ssl_sslsocket_writable(ssl_sslsocket_obj_t *self);

// Sets up the TLS session of a record whose sock_obj and ssl_context are filled in: the
// methods' slots, the configuration and the own certificate. Raises with everything released.
void ssl_sslsocket_setup(ssl_sslsocket_obj_t *self, bool server_side, const char *server_hostname);
// Raises the Python exception for an mbedTLS or socket error code.
OX_NORETURN void mbedtls_raise_error(int err);

// Drops what a program run left behind (the bundle index on its heap).
void ssl_reset(void);
