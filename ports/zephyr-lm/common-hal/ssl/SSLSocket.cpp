// TLS sockets: the session's set-up, its handshake, and the byte path between mbedTLS and the
#include "py/oxconfig.h"
#if LUMORADRV_HAS_MBEDTLS
// underlying socket object.
#include "ports/zephyr-lm/common-hal/ssl/SSLSocket.h"

#include <cstring>

#include <mbedtls/bignum.h>
#include <mbedtls/error.h>
#include <mbedtls/pem.h>

#include "os/random.h"
#include "ports/zephyr-lm/common-hal/ssl/crt_bundle.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Codes from -1 to -255 are treated as negated error numbers, the form in which the socket
// callbacks report failures.
constexpr int ERR_OS_MIN = -255;
constexpr int EAGAIN_ = 11;
constexpr int EINVAL_ = 22;

// mbedTLS may add a low-level code, held in the lowest seven bits, to a module's code above them.
// This keeps the module's part: -0x28EA gives -0x2880.
int high_level(int err) {
    return -((-err) & 0xFF80);
}

// Looks at both parts of a combined code, since a shortage of memory may be reported by the parser
// underneath: -0x21EA counts because its low part is -0x6A, the ASN.1 allocation failure. Callers
// use this to raise MemoryError instead of blaming the certificate or key.
bool is_alloc_failure(int err) {
    int high = high_level(err);
    int low = -((-err) & 0x7F);
    return high == MBEDTLS_ERR_X509_ALLOC_FAILED || high == MBEDTLS_ERR_PK_ALLOC_FAILED ||
           high == MBEDTLS_ERR_SSL_ALLOC_FAILED || high == MBEDTLS_ERR_PEM_ALLOC_FAILED ||
           low == MBEDTLS_ERR_ASN1_ALLOC_FAILED || high == MBEDTLS_ERR_MPI_ALLOC_FAILED ||
           err == MBEDTLS_ERR_MPI_ALLOC_FAILED;
}

// The operating system's random source, for the session's key material.
int rng(void *context, unsigned char *out, size_t len) {
    (void)context;
    // A failure must come back as nonzero: on 0 mbedTLS would go on with whatever bytes out
    // happened to hold.
    return sys_csrand_get(out, len) == 0 ? 0 : MBEDTLS_ERR_SSL_INTERNAL_ERROR;
}

// Frees the mbedTLS state and leaves the underlying socket alone. Structures that were initialised
// but never filled may be freed too, so a set-up that stopped halfway can end here. The record is
// marked closed before each call, which keeps close from releasing it a second time.
void release(ssl_sslsocket_obj_t *self) {
    mbedtls_pk_free(&self->pkey);
    mbedtls_x509_crt_free(&self->cert);
    mbedtls_x509_crt_free(&self->cacert);
    mbedtls_ssl_free(&self->ssl);
    mbedtls_ssl_config_free(&self->conf);
}

// Raises what interrupted the socket inside an mbedTLS callback, or an interrupt (Ctrl-C, a
// reload) still pending: a TLS error that such an interruption caused is not the news.
void raise_pending(ssl_sslsocket_obj_t *self) {
    ox_obj_t exc = self->pending_exception;
    if (exc != OX_OBJ_NULL) {
        // Cleared before the jump, otherwise the next operation would raise the same exception
        // again.
        self->pending_exception = OX_OBJ_NULL;
        nlr_jump(OX_OBJ_TO_PTR<void>(exc));
    }
    ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

// Calls one pre-loaded socket method from inside an mbedTLS callback, where no exception may
// pass: the method's integer result (None is 0), or minus the error number of what it raised.
int call_from_callback(ssl_sslsocket_obj_t *self, ox_obj_t *slot, size_t n_args) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t result = ox_call_method_n_kw(n_args, 0, slot);
        // The conversion stays inside the protected stretch, so an exception from it is caught
        // like one from the method.
        int count = result == ox_const_none ? 0 : static_cast<int>(ox_obj_get_int(result));
        nlr_pop();
        return count;
    }
    ox_obj_t exc = OX_OBJ_FROM_PTR(nlr.ret_val);
    if (!ox_obj_exception_match(exc, &ox_type_OSError)) {
        // The -22 only makes mbedTLS stop. Code that called into mbedTLS must run raise_pending
        // before it judges the result, or the program would see a plain TLS error instead of this
        // exception.
        self->pending_exception = exc;
        return -EINVAL_;
    }
    // Reading errno can raise as well, hence a second frame. An errno of 11 returns -11; one that
    // is unreadable, zero or negative returns -22, because mbedTLS would take 0 or more as a count
    // of bytes.
    nlr_buf_t inner;
    if (nlr_push(&inner) == 0) {
        int err = static_cast<int>(ox_obj_get_int(ox_load_attr(exc, OX_QSTR_errno)));
        nlr_pop();
        return err > 0 ? -err : -EINVAL_;
    }
    return -EINVAL_;
}

// Hands mbedTLS's outgoing bytes to the socket's send method. A short count is passed back as it
// is, and mbedTLS calls again for the rest. Only -11 is translated, so that mbedTLS treats a full
// socket as a pause and not as a failure.
int send_callback(void *ctx, const unsigned char *buf, size_t len) {
    auto *self = static_cast<ssl_sslsocket_obj_t *>(ctx);
    self->send_args[2] = ox_obj_new_memoryview('B', len, const_cast<unsigned char *>(buf));
    int result = call_from_callback(self, self->send_args, 1);
    // The view points into mbedTLS's own buffer, so the slot must not keep it beyond this call.
    self->send_args[2] = OX_OBJ_NULL;
    return result == -EAGAIN_ ? MBEDTLS_ERR_SSL_WANT_WRITE : result;
}

int recv_callback(void *ctx, unsigned char *buf, size_t len) {
    auto *self = static_cast<ssl_sslsocket_obj_t *>(ctx);
    ox_obj_t view = ox_obj_new_memoryview('B', len, buf);
    // Without the writable flag recv_into could not store into the buffer.
    OX_OBJ_TO_PTR<ox_obj_array_t>(view)->typecode |= OX_MEMORYVIEW_WRITABLE;
    self->recv_into_args[2] = view;
    int result = call_from_callback(self, self->recv_into_args, 1);
    self->recv_into_args[2] = OX_OBJ_NULL;
    // A result of 0 passes through and tells mbedTLS that the connection has ended; -11 becomes a
    // pause that a later call can resume.
    return result == -EAGAIN_ ? MBEDTLS_ERR_SSL_WANT_READ : result;
}

OX_NORETURN void raise_setup_error(int err) {
    if (is_alloc_failure(err)) {
        ox_raise_msg(&ox_type_MemoryError, nullptr);
    }
    mbedtls_raise_error(err);
}

// Does the part of the set-up that ssl_sslsocket_setup leaves out, on the first handshake, read or
// write. It has to come after the configuration is complete, since the session is built from conf.
// On failure the record is closed and released before the raise, so a later close does nothing.
void ensure_session(ssl_sslsocket_obj_t *self) {
    if (self->session_ready) {
        return;
    }
    int ret = mbedtls_ssl_setup(&self->ssl, &self->conf);
    if (ret != 0) {
        self->closed = true;
        release(self);
        raise_setup_error(ret);
    }
    self->session_ready = true;
}

void do_handshake(ssl_sslsocket_obj_t *self) {
    ensure_session(self);
    for (;;) {
        int ret = mbedtls_ssl_handshake(&self->ssl);
        if (ret == 0) {
            return;
        }
        // Comes before the result is examined, because a parked exception reaches this point only
        // as an error code. If it raises, the record is still open, and close remains responsible
        // for the socket and the mbedTLS memory.
        raise_pending(self);
        if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
            // A non-blocking socket returns at once, so each round runs background work, lets an
            // interrupt through and waits 1 ms. The next mbedtls_ssl_handshake call resumes where
            // the last one stopped.
            background_callback_run_all();
            ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
            ox_hal_delay_ms(1);
            continue;
        }
        self->closed = true;
        release(self);
        raise_setup_error(ret);
    }
}

// A slot's first two words are the method and its object, so arguments start at index 2 and n_args
// counts only those: 3 for setsockopt, filling indexes 2 to 4. The method's result is dropped.
void call_method(ox_obj_t *slot, size_t n_args) {
    ox_call_method_n_kw(n_args, 0, slot);
}

}  // namespace

// A socket error of -104 raises OSError 104, and both want codes raise OSError 11, the usual sign
// of an operation that would block. Other mbedTLS codes keep their negative value: -0x2700 raises
// OSError -9984.
OX_NORETURN void mbedtls_raise_error(int err) {
    if (err < 0 && err >= ERR_OS_MIN) {
        ox_raise_OSError(-err);
    }
    if (err == MBEDTLS_ERR_SSL_WANT_READ || err == MBEDTLS_ERR_SSL_WANT_WRITE) {
        ox_raise_OSError(EAGAIN_);
    }
    ox_raise_OSError(err);
}

void ssl_sslsocket_setup(ssl_sslsocket_obj_t *self, bool server_side, const char *server_hostname) {
    ox_obj_t sock = self->sock_obj;
    // The methods are loaded first, so an object that lacks one raises before there is any mbedTLS
    // state to release.
    ox_load_method(sock, OX_QSTR_accept, self->accept_args);
    ox_load_method(sock, OX_QSTR_bind, self->bind_args);
    ox_load_method(sock, OX_QSTR_close, self->close_args);
    ox_load_method(sock, OX_QSTR_connect, self->connect_args);
    ox_load_method(sock, OX_QSTR_listen, self->listen_args);
    ox_load_method(sock, OX_QSTR_recv_into, self->recv_into_args);
    ox_load_method(sock, OX_QSTR_send, self->send_args);
    ox_load_method(sock, OX_QSTR_settimeout, self->settimeout_args);
    ox_load_method(sock, OX_QSTR_setsockopt, self->setsockopt_args);

    ssl_sslcontext_obj_t *context = self->ssl_context;
    // All five structures are initialised before the first step that can fail, since every failure
    // path below releases all five.
    mbedtls_ssl_init(&self->ssl);
    mbedtls_ssl_config_init(&self->conf);
    mbedtls_x509_crt_init(&self->cacert);
    mbedtls_x509_crt_init(&self->cert);
    mbedtls_pk_init(&self->pkey);

    // The defaults must be loaded before the settings below, which replace some of them, such as
    // the verification mode.
    int ret = mbedtls_ssl_config_defaults(&self->conf, server_side ? MBEDTLS_SSL_IS_SERVER : MBEDTLS_SSL_IS_CLIENT,
                                          MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
    if (ret != 0) {
        goto fail;
    }
    mbedtls_ssl_conf_rng(&self->conf, rng, nullptr);

    // Bundle mode wins over CA text, and with neither the peer is not verified. Loading "" as CA
    // text leaves cacert_bytes at 0 and so ends in the last branch.
    if (context->crt_bundle_attach != nullptr) {
        mbedtls_ssl_conf_authmode(&self->conf, MBEDTLS_SSL_VERIFY_REQUIRED);
        context->crt_bundle_attach(&self->conf);
    } else if (context->cacert_buf != nullptr && context->cacert_bytes > 0) {
        ret = mbedtls_x509_crt_parse(&self->cacert, reinterpret_cast<const unsigned char *>(context->cacert_buf),
                                     context->cacert_bytes);
        // The parser returns a positive count when only some of the certificates could be read;
        // that is refused too, so a partly read text is never used.
        if (ret != 0) {
            goto fail_cert;
        }
        mbedtls_ssl_conf_authmode(&self->conf, MBEDTLS_SSL_VERIFY_REQUIRED);
        mbedtls_ssl_conf_ca_chain(&self->conf, &self->cacert, nullptr);
    } else {
        mbedtls_ssl_conf_authmode(&self->conf, MBEDTLS_SSL_VERIFY_NONE);
    }

    // The session's record buffers (most of its memory) are taken at the first handshake, so
    // a listening socket, which never speaks TLS itself, holds none.
    if (server_hostname != nullptr) {
        // mbedTLS copies the name, sends it to the server and compares it with the certificate the
        // server shows.
        ret = mbedtls_ssl_set_hostname(&self->ssl, server_hostname);
        if (ret != 0) {
            goto fail;
        }
    }
    // The record itself is the callbacks' context. No callback with a timeout is given, so waiting
    // is left to the socket's own timeout.
    mbedtls_ssl_set_bio(&self->ssl, self, send_callback, recv_callback, nullptr);

    // PEM parsing wants the terminating zero counted, which len leaves out: a key of 1700 bytes is
    // passed as 1701. The configuration keeps pointers to cert and pkey, so both must stay in the
    // record until release.
    if (context->cert_buf.buf != nullptr) {
        ret = mbedtls_pk_parse_key(&self->pkey, static_cast<const unsigned char *>(context->key_buf.buf),
                                   context->key_buf.len + 1, nullptr, 0);
        if (ret != 0) {
            goto fail_key;
        }
        ret = mbedtls_x509_crt_parse(&self->cert, static_cast<const unsigned char *>(context->cert_buf.buf),
                                     context->cert_buf.len + 1);
        if (ret != 0) {
            goto fail_cert;
        }
        ret = mbedtls_ssl_conf_own_cert(&self->conf, &self->cert, &self->pkey);
        if (ret != 0) {
            goto fail;
        }
    }
    return;

fail_cert:
    release(self);
    if (is_alloc_failure(ret)) {
        ox_raise_msg(&ox_type_MemoryError, nullptr);
    }
    ox_raise_ValueError(OX_ERROR_TEXT("invalid cert"));
fail_key:
    release(self);
    if (is_alloc_failure(ret)) {
        ox_raise_msg(&ox_type_MemoryError, nullptr);
    }
    ox_raise_ValueError(OX_ERROR_TEXT("invalid private key"));
fail:
    release(self);
    raise_setup_error(ret);
}

ox_obj_t common_hal_ssl_sslsocket_accept(ssl_sslsocket_obj_t *self) {
    ox_obj_t pair = ox_call_method_n_kw(0, 0, self->accept_args);
    size_t len;
    ox_obj_t *items;
    ox_obj_tuple_get(pair, &len, &items);
    if (len < 2) {
        ox_raise_OSError(EINVAL_);
    }
    // Copied out before anything allocates: only these words keep the socket and the peer's
    // address alive (a pointer into the tuple's items does not keep the tuple).
    ox_obj_t result_items[2] = {items[0], items[1]};
    // The child shares the listening socket's context, and so its certificate and verification
    // settings. As the server side it expects no host name.
    ssl_sslsocket_obj_t *child =
        common_hal_ssl_sslcontext_wrap_socket(self->ssl_context, result_items[0], true, nullptr);
    // The accepted socket stays reachable through the child's sock_obj, so the TLS socket can take
    // its place in the pair.
    result_items[0] = OX_OBJ_FROM_PTR(child);
    ox_obj_t result = ox_obj_new_tuple(2, result_items);
    do_handshake(child);
    return result;
}

void common_hal_ssl_sslsocket_bind(ssl_sslsocket_obj_t *self, ox_obj_t addr_in) {
    self->bind_args[2] = addr_in;
    call_method(self->bind_args, 1);
}

void common_hal_ssl_sslsocket_close(ssl_sslsocket_obj_t *self) {
    if (self->closed) {
        return;
    }
    // Set first, so that a second close arriving meanwhile returns at once. An exception from the
    // socket's own close is dropped, and the mbedTLS memory is released either way.
    self->closed = true;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        call_method(self->close_args, 0);
        nlr_pop();
    }
    release(self);
}

// The underlying connection must exist before the handshake can exchange bytes; if connect raises,
// no handshake is tried.
void common_hal_ssl_sslsocket_connect(ssl_sslsocket_obj_t *self, ox_obj_t addr_in) {
    self->connect_args[2] = addr_in;
    call_method(self->connect_args, 1);
    do_handshake(self);
}

void common_hal_ssl_sslsocket_listen(ssl_sslsocket_obj_t *self, int backlog) {
    self->listen_args[2] = OX_OBJ_NEW_SMALL_INT(backlog);
    call_method(self->listen_args, 1);
}

// A TLS read may have to send first, and poll_mask then records that the socket must become
// writable. A plain wait for data leaves it 0, which the readable check takes as waiting to read.
ox_int_t common_hal_ssl_sslsocket_recv_into(ssl_sslsocket_obj_t *self, uint8_t *buf, ox_int_t len) {
    self->poll_mask = 0;
    ensure_session(self);
    int ret = mbedtls_ssl_read(&self->ssl, buf, static_cast<size_t>(len));
    raise_pending(self);
    // The peer's orderly close is an error code to mbedTLS but the normal end of the stream to the
    // caller.
    if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
        return 0;
    }
    if (ret >= 0) {
        return ret;
    }
    if (ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
        self->poll_mask = OX_STREAM_POLL_WR;
    }
    mbedtls_raise_error(ret);
}

// May take fewer than len bytes, and the caller then sends the rest. After an OSError 11 mbedTLS
// expects the same data and length again, as part of it may already be under way.
ox_int_t common_hal_ssl_sslsocket_send(ssl_sslsocket_obj_t *self, const uint8_t *buf, ox_int_t len) {
    self->poll_mask = 0;
    ensure_session(self);
    int ret = mbedtls_ssl_write(&self->ssl, buf, static_cast<size_t>(len));
    raise_pending(self);
    if (ret >= 0) {
        return ret;
    }
    if (ret == MBEDTLS_ERR_SSL_WANT_READ) {
        self->poll_mask = OX_STREAM_POLL_RD;
    }
    mbedtls_raise_error(ret);
}

void common_hal_ssl_sslsocket_setsockopt(ssl_sslsocket_obj_t *self, ox_obj_t level, ox_obj_t optname,
                                         ox_obj_t optval) {
    self->setsockopt_args[2] = level;
    self->setsockopt_args[3] = optname;
    self->setsockopt_args[4] = optval;
    call_method(self->setsockopt_args, 3);
}

void common_hal_ssl_sslsocket_settimeout(ssl_sslsocket_obj_t *self, ox_obj_t timeout_obj) {
    self->settimeout_args[2] = timeout_obj;
    call_method(self->settimeout_args, 1);
}

bool common_hal_ssl_sslsocket_get_closed(ssl_sslsocket_obj_t *self) {
    return self->closed;
}

bool common_hal_ssl_sslsocket_get_connected(ssl_sslsocket_obj_t *self) {
    return !self->closed;
}

namespace {

// The underlying socket's own poll for the condition the last operation waited on.
bool socket_polls(ssl_sslsocket_obj_t *self, uintptr_t condition) {
    const ox_stream_p_t *stream = ox_get_stream(self->sock_obj);
    if (stream == nullptr || stream->ioctl == nullptr) {
        return false;
    }
    int errcode = 0;
    uintptr_t ready = stream->ioctl(self->sock_obj, OX_STREAM_POLL, condition, &errcode);
    // An error result is ruled out before the bit test, because its bits could look like
    // readiness.
    return ready != OX_STREAM_ERROR && (ready & condition) != 0;
}

}  // namespace

bool common_hal_ssl_sslsocket_readable(ssl_sslsocket_obj_t *self) {
    // Data already inside mbedTLS is invisible to the socket: after 100 bytes are read from a
    // 1000-byte record, 900 wait here while the socket may have nothing.
    if (mbedtls_ssl_check_pending(&self->ssl)) {
        return true;
    }
    return socket_polls(self, self->poll_mask == 0 ? OX_STREAM_POLL_RD : self->poll_mask);
}

bool common_hal_ssl_sslsocket_writable(ssl_sslsocket_obj_t *self) {
    // After a send that stalled on reading, this polls the socket for incoming data, since that is
    // what lets the send go on.
    return socket_polls(self, self->poll_mask == 0 ? OX_STREAM_POLL_WR : self->poll_mask);
}

void ssl_reset(void) {
    crt_bundle_reset();
}

#endif  // LUMORADRV_HAS_MBEDTLS
