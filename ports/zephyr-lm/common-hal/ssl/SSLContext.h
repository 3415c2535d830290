// The TLS context: how sockets it wraps verify their peer and which certificate they show.
#pragma once

#include <cstddef>

#include <mbedtls/ssl.h>

#include "py/obj.h"

struct ssl_sslcontext_obj_t {
    ox_obj_base_t base;
    bool check_name;            // the check_hostname property; false at creation
    bool use_global_ca_store;   // peers are verified against the certificate bundle
    const char *cacert_buf;     // CA certificates given as text, or null
    size_t cacert_bytes;        // that text's size with its terminating zero, 0 for ""
    int (*crt_bundle_attach)(mbedtls_ssl_config *conf);  // null unless in bundle mode
    ox_buffer_info_t cert_buf;  // own certificate chain (len 0: none)
    ox_buffer_info_t key_buf;   // own private key
};

void common_hal_ssl_sslcontext_construct(ssl_sslcontext_obj_t *self);
// Back to the certificate bundle; CA text given earlier is forgotten.
void common_hal_ssl_sslcontext_set_default_verify_paths(ssl_sslcontext_obj_t *self);
// Leaves bundle mode for the CA certificates in cadata (a str); "" turns verification off.
void common_hal_ssl_sslcontext_load_verify_locations(ssl_sslcontext_obj_t *self, ox_obj_t cadata);
// Keeps the two buffers (bytes whose data ends in a zero byte) for the sockets it wraps.
void common_hal_ssl_sslcontext_load_cert_chain(ssl_sslcontext_obj_t *self, const ox_buffer_info_t *cert_buf,
                                               const ox_buffer_info_t *key_buf);
bool common_hal_ssl_sslcontext_get_check_hostname(ssl_sslcontext_obj_t *self);
void common_hal_ssl_sslcontext_set_check_hostname(ssl_sslcontext_obj_t *self, bool value);

struct ssl_sslsocket_obj_t;
// A TLS socket over sock (any object with the socket methods whose type is 1, a stream);
// server_hostname is null for none. Raises on failure, with nothing left allocated.
ssl_sslsocket_obj_t *common_hal_ssl_sslcontext_wrap_socket(ssl_sslcontext_obj_t *self, ox_obj_t sock,
                                                           bool server_side, const char *server_hostname);
ssl_sslcontext_obj_t *common_hal_ssl_create_default_context(void);
