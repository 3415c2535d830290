// TLS contexts: bundle mode, CA text or no verification, and the own certificate.
#include "py/oxconfig.h"
#if LUMORADRV_HAS_MBEDTLS
#include "ports/zephyr-lm/common-hal/ssl/SSLContext.h"

#include "ports/zephyr-lm/common-hal/ssl/SSLSocket.h"
#include "ports/zephyr-lm/common-hal/ssl/crt_bundle.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/ssl/SSLContext.h"
#include "shared-bindings/ssl/SSLSocket.h"

void common_hal_ssl_sslcontext_construct(ssl_sslcontext_obj_t *self) {
    common_hal_ssl_sslcontext_set_default_verify_paths(self);
}

void common_hal_ssl_sslcontext_set_default_verify_paths(ssl_sslcontext_obj_t *self) {
    self->crt_bundle_attach = crt_bundle_attach;
    self->use_global_ca_store = true;
    self->cacert_buf = nullptr;
    self->cacert_bytes = 0;
}

void common_hal_ssl_sslcontext_load_verify_locations(ssl_sslcontext_obj_t *self, ox_obj_t cadata) {
    self->crt_bundle_attach = nullptr;
    self->use_global_ca_store = false;
    size_t len;
    self->cacert_buf = ox_obj_str_get_data(cadata, &len);
    self->cacert_bytes = len == 0 ? 0 : len + 1;
}

void common_hal_ssl_sslcontext_load_cert_chain(ssl_sslcontext_obj_t *self, const ox_buffer_info_t *cert_buf,
                                               const ox_buffer_info_t *key_buf) {
    self->cert_buf = *cert_buf;
    self->key_buf = *key_buf;
}

bool common_hal_ssl_sslcontext_get_check_hostname(ssl_sslcontext_obj_t *self) {
    return self->check_name;
}

void common_hal_ssl_sslcontext_set_check_hostname(ssl_sslcontext_obj_t *self, bool value) {
    self->check_name = value;
}

ssl_sslsocket_obj_t *common_hal_ssl_sslcontext_wrap_socket(ssl_sslcontext_obj_t *self, ox_obj_t sock,
                                                           bool server_side, const char *server_hostname) {
    ox_obj_t type = ox_load_attr(sock, OX_QSTR_type);
    if (!ox_obj_is_small_int(type) || OX_OBJ_SMALL_INT_VALUE(type) != 1) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Invalid socket for TLS"));
    }
    // A client that verifies its peer must say whom it expects: without a name any trusted
    // certificate, issued for any host, would be accepted.
    bool verifies = self->crt_bundle_attach != nullptr || self->cacert_bytes > 0;
    if (!server_side && verifies && server_hostname == nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("check_hostname requires server_hostname"));
    }
    auto *ssl_sock = ox_obj_malloc_with_finaliser<ssl_sslsocket_obj_t>(&ssl_sslsocket_type);
    ssl_sock->sock_obj = sock;
    ssl_sock->ssl_context = self;
    ssl_sock->poll_mask = 0;
    // Closed until set up, so that the finaliser of a record whose set-up failed leaves the
    // caller's socket alone.
    ssl_sock->closed = true;
    ssl_sslsocket_setup(ssl_sock, server_side, server_hostname);
    ssl_sock->closed = false;
    return ssl_sock;
}

ssl_sslcontext_obj_t *common_hal_ssl_create_default_context(void) {
    auto *self = ox_obj_malloc<ssl_sslcontext_obj_t>(&ssl_sslcontext_type);
    common_hal_ssl_sslcontext_construct(self);
    return self;
}

#endif  // LUMORADRV_HAS_MBEDTLS
