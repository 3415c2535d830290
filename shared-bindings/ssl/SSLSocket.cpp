// The SSLSocket class: argument checks, the stream protocol and the closed-socket rule.
#include "py/oxconfig.h"
#if LUMORADRV_HAS_MBEDTLS
#include "shared-bindings/ssl/SSLSocket.h"

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util.h"

namespace {

// Python-facing methods and a stream protocol for TLS sockets, both resting on the same
// common_hal_ssl_sslsocket calls. A method called from Python unwraps the object, checks or
// converts what it must, and lets exceptions travel up to the caller. The stream functions serve
// native code that reads, writes or polls through the type's protocol slot, so they catch
// exceptions and hand back an error number instead. The socket state lives in the common-hal
// object; nothing is kept here. The locals table and the type definition at the end tie both
// routes to the class.
constexpr int EBADF_ = 9;
// Fallback for errno_of, so a failed stream call still reports some error number when the
// exception carries none.
constexpr int EIO_ = 5;

ssl_sslsocket_obj_t *self_of(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<ssl_sslsocket_obj_t>(self_in);
}

// Registered as both close and __del__, while __exit__ makes the same common-hal call. One object
// can therefore be closed more than once, for example by a with block and later by its finalizer,
// and the common-hal close has to accept that.
ox_obj_t sslsocket_close(ox_obj_t self_in) {
    common_hal_ssl_sslsocket_close(self_of(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ssl_sslsocket_close_obj, sslsocket_close);

// Takes self plus the three exception arguments of the with protocol, hence exactly four. The
// exception details are ignored, and returning None, which is falsy, lets an exception raised
// inside the with block carry on after the socket is closed.
ox_obj_t sslsocket_exit(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    common_hal_ssl_sslsocket_close(self_of(args[0]));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ssl_sslsocket_exit_obj, 4, 4, sslsocket_exit);

ox_obj_t sslsocket_accept(ox_obj_t self_in) {
    return common_hal_ssl_sslsocket_accept(self_of(self_in));
}
OX_DEFINE_CONST_FUN_OBJ_1(ssl_sslsocket_accept_obj, sslsocket_accept);

ox_obj_t sslsocket_bind(ox_obj_t self_in, ox_obj_t addr_in) {
    size_t len;
    ox_obj_t *items;
    // Unpacked only to check the shape: the items are not used, and the original address object is
    // what goes to the common-hal call. A three-item tuple raises ValueError before the socket is
    // touched.
    ox_obj_get_array(addr_in, &len, &items);
    if (len != 2) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), static_cast<qstr>(OX_QSTR_address), 2);
    }
    common_hal_ssl_sslsocket_bind(self_of(self_in), addr_in);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_bind_obj, sslsocket_bind);

ox_obj_t sslsocket_connect(ox_obj_t self_in, ox_obj_t addr_in) {
    common_hal_ssl_sslsocket_connect(self_of(self_in), addr_in);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_connect_obj, sslsocket_connect);

ox_obj_t sslsocket_listen(ox_obj_t self_in, ox_obj_t backlog_in) {
    common_hal_ssl_sslsocket_listen(self_of(self_in), static_cast<int>(ox_obj_get_int(backlog_in)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_listen_obj, sslsocket_listen);

ox_obj_t sslsocket_recv_into(size_t n_args, const ox_obj_t *args) {
    ssl_sslsocket_obj_t *self = self_of(args[0]);
    // Tested before the buffer is looked at, so a closed socket raises OSError 9 even when the
    // buffer is empty or the requested size is wrong.
    if (common_hal_ssl_sslsocket_get_closed(self)) {
        ox_raise_OSError(EBADF_);
    }
    ox_buffer_info_t bufinfo;
    ox_get_buffer_raise(args[1], &bufinfo, OX_BUFFER_WRITE);
    // With no room to store anything, the answer is 0 at once and the socket is not read.
    if (bufinfo.len == 0) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    ox_int_t len = static_cast<ox_int_t>(bufinfo.len);
    // The optional size may shrink the read but not enlarge it past the buffer. With a 64-byte
    // buffer, 16 reads at most 16 bytes, 100 raises ValueError, and 0 or a negative number leaves
    // the limit at the full 64.
    if (n_args == 3) {
        ox_int_t given = ox_obj_get_int(args[2]);
        if (given > len) {
            ox_raise_ValueError(OX_ERROR_TEXT("buffer too small for requested bytes"));
        }
        if (given > 0) {
            len = given;
        }
    }
    return ox_obj_new_int(common_hal_ssl_sslsocket_recv_into(self, static_cast<uint8_t *>(bufinfo.buf), len));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ssl_sslsocket_recv_into_obj, 2, 3, sslsocket_recv_into);

ox_obj_t sslsocket_send(ox_obj_t self_in, ox_obj_t buf_in) {
    ssl_sslsocket_obj_t *self = self_of(self_in);
    // Same rule as in recv_into: the closed check comes before the buffer is fetched.
    if (common_hal_ssl_sslsocket_get_closed(self)) {
        ox_raise_OSError(EBADF_);
    }
    ox_buffer_info_t bufinfo;
    ox_get_buffer_raise(buf_in, &bufinfo, OX_BUFFER_READ);
    // There is no loop here. The count from the common-hal call goes back to Python, so a caller
    // that gets less than the buffer length has to send the rest itself.
    ox_int_t sent = common_hal_ssl_sslsocket_send(self, static_cast<const uint8_t *>(bufinfo.buf),
                                                  static_cast<ox_int_t>(bufinfo.len));
    return ox_obj_new_int(sent);
}
OX_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_send_obj, sslsocket_send);

ox_obj_t sslsocket_setblocking(ox_obj_t self_in, ox_obj_t flag) {
    // Blocking mode is expressed as a timeout: a true flag becomes None and a false one becomes 0.
    // It therefore shares its setting with settimeout, and whichever of the two is called last
    // wins.
    common_hal_ssl_sslsocket_settimeout(self_of(self_in),
                                        ox_obj_is_true(flag) ? ox_const_none : OX_OBJ_NEW_SMALL_INT(0));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_setblocking_obj, sslsocket_setblocking);

ox_obj_t sslsocket_setsockopt(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    common_hal_ssl_sslsocket_setsockopt(self_of(args[0]), args[1], args[2], args[3]);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ssl_sslsocket_setsockopt_obj, 4, 4, sslsocket_setsockopt);

ox_obj_t sslsocket_settimeout(ox_obj_t self_in, ox_obj_t timeout_in) {
    common_hal_ssl_sslsocket_settimeout(self_of(self_in), timeout_in);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_settimeout_obj, sslsocket_settimeout);

// The error number of an exception caught in a stream operation (5 when it has none).
int errno_of(ox_obj_t exc) {
    nlr_buf_t nlr;
    // Reading errno can itself raise, when the attribute is absent or is not an integer. The inner
    // nlr frame catches that, so no second exception escapes from the error path of a stream call.
    if (nlr_push(&nlr) == 0) {
        int err = static_cast<int>(ox_obj_get_int(ox_load_attr(exc, OX_QSTR_errno)));
        nlr_pop();
        return err;
    }
    return EIO_;
}

// Stream form of recv_into. An exception becomes OX_STREAM_ERROR with its number in errcode, as
// the protocol reports failure by return value; errcode is left untouched on success.
uintptr_t sslsocket_read(ox_obj_t self_in, void *buf, uintptr_t size, int *errcode) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_int_t count = common_hal_ssl_sslsocket_recv_into(self_of(self_in), static_cast<uint8_t *>(buf),
                                                            static_cast<ox_int_t>(size));
        // The frame must be popped before returning, since nlr lives on this stack and a later
        // raise would otherwise jump into a dead frame.
        nlr_pop();
        return static_cast<uintptr_t>(count);
    }
    *errcode = errno_of(OX_OBJ_FROM_PTR(nlr.ret_val));
    return OX_STREAM_ERROR;
}

// Mirrors sslsocket_read for the sending direction, including the pop on success and the
// translation of exceptions. A short count is returned as it is.
uintptr_t sslsocket_write(ox_obj_t self_in, const void *buf, uintptr_t size, int *errcode) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_int_t count = common_hal_ssl_sslsocket_send(self_of(self_in), static_cast<const uint8_t *>(buf),
                                                       static_cast<ox_int_t>(size));
        nlr_pop();
        return static_cast<uintptr_t>(count);
    }
    *errcode = errno_of(OX_OBJ_FROM_PTR(nlr.ret_val));
    return OX_STREAM_ERROR;
}

uintptr_t sslsocket_ioctl(ox_obj_t self_in, uintptr_t request, uintptr_t arg, int *errcode) {
    ssl_sslsocket_obj_t *self = self_of(self_in);
    // Polling is the one request handled; others fail with OX_EINVAL.
    if (request != OX_STREAM_POLL) {
        *errcode = OX_EINVAL;
        return OX_STREAM_ERROR;
    }
    uintptr_t ready = 0;
    // Each direction is queried only if the caller asked for it, and the result holds only
    // requested bits. Polling for reading alone thus gives OX_STREAM_POLL_RD or 0, even if the
    // socket could also be written.
    if ((arg & OX_STREAM_POLL_RD) && common_hal_ssl_sslsocket_readable(self)) {
        ready |= OX_STREAM_POLL_RD;
    }
    if ((arg & OX_STREAM_POLL_WR) && common_hal_ssl_sslsocket_writable(self)) {
        ready |= OX_STREAM_POLL_WR;
    }
    return ready;
}

const ox_stream_p_t sslsocket_stream_p = {
    .name = 0, .is_text = 0, .read = sslsocket_read, .write = sslsocket_write, .ioctl = sslsocket_ioctl,
};

const ox_map_elem_t sslsocket_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ssl_sslsocket_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&ssl_sslsocket_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_accept), OX_ROM_PTR(&ssl_sslsocket_accept_obj)},
    {OX_ROM_QSTR(OX_QSTR_bind), OX_ROM_PTR(&ssl_sslsocket_bind_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ssl_sslsocket_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_connect), OX_ROM_PTR(&ssl_sslsocket_connect_obj)},
    {OX_ROM_QSTR(OX_QSTR_listen), OX_ROM_PTR(&ssl_sslsocket_listen_obj)},
    {OX_ROM_QSTR(OX_QSTR_recv_into), OX_ROM_PTR(&ssl_sslsocket_recv_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&ssl_sslsocket_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_setblocking), OX_ROM_PTR(&ssl_sslsocket_setblocking_obj)},
    {OX_ROM_QSTR(OX_QSTR_setsockopt), OX_ROM_PTR(&ssl_sslsocket_setsockopt_obj)},
    {OX_ROM_QSTR(OX_QSTR_settimeout), OX_ROM_PTR(&ssl_sslsocket_settimeout_obj)},
};
OX_DEFINE_CONST_DICT(sslsocket_locals_dict, sslsocket_locals_table);

}  // namespace

// No constructor slot is filled in, so sockets come from native code and not from calling the
// class. The const_cast only fits the slot's type; the dictionary is constant and must not be
// written.
OX_DEFINE_CONST_OBJ_TYPE(ssl_sslsocket_type, OX_QSTR_SSLSocket, OX_TYPE_FLAG_NONE, (protocol, &sslsocket_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&sslsocket_locals_dict)));

#endif  // LUMORADRV_HAS_MBEDTLS
