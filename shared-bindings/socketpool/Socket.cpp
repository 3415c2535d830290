// The Socket class: argument checks and exceptions over the socket layer, and the stream
// protocol.
#include "shared-bindings/socketpool/Socket.h"

#include "os/net/net_errno.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/socketpool/SocketPool.h"
#include "shared-bindings/util.h"

namespace {

// Does not ask whether the socket is open. Methods that must refuse a closed socket go through
// open_self or connected_self instead.
socketpool_socket_obj_t *self_of(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<socketpool_socket_obj_t>(self_in);
}

// Turns a result code of the socket layer into an exception: a failed name lookup becomes
// gaierror, and any other negative code an OSError with the sign removed, so -NET_EBADF raises
// OSError(NET_EBADF). Zero and positive results, such as byte counts, return normally. The name
// code has to be tested first, since it is no errno to be negated.
void raise_for(int rc) {
    if (rc == SOCKETPOOL_ERR_NAME) {
        socketpool_raise_gaierror_noname();
    }
    if (rc < 0) {
        ox_raise_OSError(-rc);
    }
}

// The gate for methods that need an open socket: a closed one raises OSError with EBADF before the
// layer below is called.
socketpool_socket_obj_t *open_self(ox_obj_t self_in) {
    socketpool_socket_obj_t *self = self_of(self_in);
    if (common_hal_socketpool_socket_get_closed(self)) {
        ox_raise_OSError(NET_EBADF);
    }
    return self;
}

// Tests for closed first, so a closed socket gives EBADF and one that is open but has no
// connection gives BrokenPipeError.
socketpool_socket_obj_t *connected_self(ox_obj_t self_in) {
    socketpool_socket_obj_t *self = open_self(self_in);
    if (!common_hal_socketpool_socket_get_connected(self)) {
        ox_raise_BrokenPipeError();
    }
    return self;
}

// text must end in a zero byte, as its length is measured here. Callers start with an empty text
// and port 0, so an address that was never filled in comes out as an empty str and 0.
ox_obj_t peer_tuple(const char *text, uint32_t port) {
    ox_obj_t items[2] = {ox_obj_new_str(text, strlen(text)), ox_obj_new_int_from_uint(port)};
    return ox_obj_new_tuple(2, items);
}

// Serves both close() and the finaliser, so it can run a second time on a socket that the program
// has already closed. That is why it makes no check for an open socket.
ox_obj_t socket_close(ox_obj_t self_in) {
    common_hal_socketpool_socket_close(self_of(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(socket_close_obj, socket_close);

// Takes exactly four arguments: the socket and the three that describe an exception. They are
// ignored, and returning None lets an exception from the with block carry on after the socket is
// closed.
ox_obj_t socket___exit__(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    common_hal_socketpool_socket_close(self_of(args[0]));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(socket___exit___obj, 4, 4, socket___exit__);

ox_obj_t socket_accept(ox_obj_t self_in) {
    socketpool_socket_obj_t *self = self_of(self_in);
    // The record exists before the connection does, so a full heap cannot lose a connection.
    auto *accepted = ox_obj_malloc_with_finaliser<socketpool_socket_obj_t>(&socketpool_socket_type);
    // Set before the accept can fail: the finaliser will also see a record that never received a
    // connection, and must not find a stray socket number in it.
    accepted->num = -1;
    char peer[SOCKETPOOL_ADDR_TEXT_LEN] = "";
    uint32_t port = 0;
    int rc = socketpool_socket_accept(self, peer, &port, accepted);
    // Only a positive result is a connection. Zero has no errno to report, so it is raised as EIO;
    // a negative one is raised with its sign removed.
    if (rc <= 0) {
        ox_raise_OSError(rc < 0 ? -rc : NET_EIO);
    }
    ox_obj_t items[2] = {OX_OBJ_FROM_PTR(accepted), peer_tuple(peer, port)};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_1(socket_accept_obj, socket_accept);

// Calls op with the socket and the (host, port) address argument; raises its failure.
ox_obj_t call_with_address(ox_obj_t self_in, ox_obj_t addr,
                           int (*op)(socketpool_socket_obj_t *, const char *, size_t, uint32_t)) {
    const char *host;
    size_t host_len;
    uint32_t port;
    // The address is parsed before the socket is checked, so a malformed address raises its own
    // error even on a closed socket.
    socketpool_socket_parse_address(addr, &host, &host_len, &port);
    raise_for(op(open_self(self_in), host, host_len, port));
    return ox_const_none;
}

ox_obj_t socket_bind(ox_obj_t self_in, ox_obj_t addr) {
    return call_with_address(self_in, addr, common_hal_socketpool_socket_bind);
}
OX_DEFINE_CONST_FUN_OBJ_2(socket_bind_obj, socket_bind);

ox_obj_t socket_connect(ox_obj_t self_in, ox_obj_t addr) {
    return call_with_address(self_in, addr, common_hal_socketpool_socket_connect);
}
OX_DEFINE_CONST_FUN_OBJ_2(socket_connect_obj, socket_connect);

ox_obj_t socket_listen(ox_obj_t self_in, ox_obj_t backlog) {
    raise_for(socketpool_socket_listen(open_self(self_in), static_cast<int>(ox_obj_get_int(backlog))));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(socket_listen_obj, socket_listen);

// Needs an open socket but no connection, and returns the byte count together with the sender's
// (host, port). The buffer must be writable, and its full length is offered to the layer below.
ox_obj_t socket_recvfrom_into(ox_obj_t self_in, ox_obj_t buffer) {
    socketpool_socket_obj_t *self = open_self(self_in);
    ox_buffer_info_t info;
    ox_get_buffer_raise(buffer, &info, OX_BUFFER_WRITE);
    char peer[SOCKETPOOL_ADDR_TEXT_LEN] = "";
    uint32_t port = 0;
    int rc = common_hal_socketpool_socket_recvfrom_into(self, static_cast<uint8_t *>(info.buf),
                                                        static_cast<uint32_t>(info.len), peer, &port);
    // Has to come before raise_for, which knows nothing of this code and would not give a
    // BrokenPipeError for it.
    if (rc == SOCKETPOOL_ERR_INTERRUPTED) {
        ox_raise_BrokenPipeError();
    }
    raise_for(rc);
    ox_obj_t items[2] = {OX_OBJ_NEW_SMALL_INT(rc), peer_tuple(peer, port)};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_2(socket_recvfrom_into_obj, socket_recvfrom_into);

// Receives into the buffer, limited by the optional third argument. With a buffer of 100 bytes, a
// bufsize of 50 reads at most 50, 200 raises ValueError, and 0 or a negative number means the
// whole buffer.
ox_obj_t socket_recv_into(size_t n_args, const ox_obj_t *args) {
    socketpool_socket_obj_t *self = open_self(args[0]);
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1], &info, OX_BUFFER_WRITE);
    size_t len = info.len;
    if (n_args > 2) {
        ox_int_t bufsize = ox_obj_get_int(args[2]);
        // The length is cast to the signed type so that a negative bufsize compares as small. In
        // an unsigned comparison it would look huge and raise.
        if (bufsize > static_cast<ox_int_t>(len)) {
            ox_raise_ValueError(OX_ERROR_TEXT("buffer too small for requested bytes"));
        }
        if (bufsize > 0) {
            len = static_cast<size_t>(bufsize);
        }
    }
    // With no room for data the answer is 0 at once, and the socket is not asked, so an empty
    // buffer cannot make the call wait.
    if (len == 0) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    int rc = socketpool_socket_recv_into(self, static_cast<uint8_t *>(info.buf), static_cast<uint32_t>(len));
    raise_for(rc);
    return OX_OBJ_NEW_SMALL_INT(rc);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(socket_recv_into_obj, 2, 3, socket_recv_into);

// Requires a connection and returns the count the layer reports, which the caller should compare
// with the length of its data. socket_sendall returns None instead and leaves no count to check.
ox_obj_t socket_send(ox_obj_t self_in, ox_obj_t data) {
    socketpool_socket_obj_t *self = connected_self(self_in);
    ox_buffer_info_t info;
    ox_get_buffer_raise(data, &info, OX_BUFFER_READ);
    int rc = socketpool_socket_send(self, static_cast<const uint8_t *>(info.buf), static_cast<uint32_t>(info.len));
    raise_for(rc);
    return OX_OBJ_NEW_SMALL_INT(rc);
}
OX_DEFINE_CONST_FUN_OBJ_2(socket_send_obj, socket_send);

ox_obj_t socket_sendall(ox_obj_t self_in, ox_obj_t data) {
    socketpool_socket_obj_t *self = connected_self(self_in);
    ox_buffer_info_t info;
    ox_get_buffer_raise(data, &info, OX_BUFFER_READ);
    raise_for(common_hal_socketpool_socket_sendall(self, static_cast<const uint8_t *>(info.buf),
                                                   static_cast<uint32_t>(info.len)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(socket_sendall_obj, socket_sendall);

// Asks only for an open socket, not a connected one, because the destination comes with the call.
ox_obj_t socket_sendto(ox_obj_t self_in, ox_obj_t data, ox_obj_t addr) {
    socketpool_socket_obj_t *self = open_self(self_in);
    ox_buffer_info_t info;
    ox_get_buffer_raise(data, &info, OX_BUFFER_READ);
    const char *host;
    size_t host_len;
    uint32_t port;
    socketpool_socket_parse_address(addr, &host, &host_len, &port);
    int rc = common_hal_socketpool_socket_sendto(self, host, host_len, port, static_cast<const uint8_t *>(info.buf),
                                                 static_cast<uint32_t>(info.len));
    // These tests stand in place of raise_for: a name that does not resolve is still a gaierror,
    // but every other failure becomes BrokenPipeError and its number is dropped.
    if (rc == SOCKETPOOL_ERR_NAME) {
        socketpool_raise_gaierror_noname();
    }
    if (rc < 0) {
        ox_raise_BrokenPipeError();
    }
    return OX_OBJ_NEW_SMALL_INT(rc);
}
OX_DEFINE_CONST_FUN_OBJ_3(socket_sendto_obj, socket_sendto);

// Writes the same setting as socket_settimeout, so the later call wins: a true flag equals
// settimeout(None), a false one settimeout(0).
ox_obj_t socket_setblocking(ox_obj_t self_in, ox_obj_t flag) {
    common_hal_socketpool_socket_settimeout(self_of(self_in), ox_obj_is_true(flag) ? SOCKETPOOL_NO_TIMEOUT : 0);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(socket_setblocking_obj, socket_setblocking);

ox_obj_t socket_setsockopt(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    socketpool_socket_obj_t *self = open_self(args[0]);
    int level = static_cast<int>(ox_obj_get_int(args[1]));
    int optname = static_cast<int>(ox_obj_get_int(args[2]));
    // Declared outside the branch because value may point at it until the call at the end has
    // returned.
    int32_t int_value;
    const void *value;
    size_t len;
    // An int or a bool is passed as four bytes, so True arrives as a 32-bit 1, and bits of a
    // larger int beyond 32 are cut off. Anything else must offer a readable buffer, whose bytes go
    // through unchanged.
    if (ox_obj_is_int(args[3]) || ox_obj_is_type(args[3], &ox_type_bool)) {
        int_value = static_cast<int32_t>(ox_obj_get_int_truncated(args[3]));
        value = &int_value;
        len = sizeof int_value;
    } else {
        ox_buffer_info_t info;
        ox_get_buffer_raise(args[3], &info, OX_BUFFER_READ);
        value = info.buf;
        len = info.len;
    }
    raise_for(common_hal_socketpool_socket_setsockopt(self, level, optname, value, len));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(socket_setsockopt_obj, 4, 4, socket_setsockopt);

// Converts seconds to whole milliseconds, dropping the fraction: 1.5 gives 1500, and 0.0004 gives
// 0, which is the same as not waiting. None keeps the value that stands for no limit.
ox_obj_t socket_settimeout(ox_obj_t self_in, ox_obj_t value) {
    uint32_t timeout_ms = SOCKETPOOL_NO_TIMEOUT;
    if (value != ox_const_none) {
        ox_float_t seconds = ox_obj_get_float(value);
        // A negative time-out means "never wait"; a huge one saturates below "no limit".
        ox_float_t ms = seconds * 1000;
        // Written as !(ms > 0) so that a NaN also ends up as 0. The bound is the largest
        // single-precision float below 2 to the 32nd, and testing it first keeps the cast within
        // range: 5000000 seconds would be 5000000000 ms, which does not fit, and becomes the
        // longest finite time-out.
        timeout_ms = !(ms > 0) ? 0 : ms >= 4294967040.0f ? SOCKETPOOL_NO_TIMEOUT - 1 : static_cast<uint32_t>(ms);
    }
    common_hal_socketpool_socket_settimeout(self_of(self_in), timeout_ms);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(socket_settimeout_obj, socket_settimeout);

ox_obj_t socket_get_type(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_socketpool_socket_get_type(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(socket_get_type_obj, socket_get_type);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(socket_type_obj, &socket_get_type_obj);

// Since __enter__ returns the socket itself and __exit__ closes it, a socket can be used in a with
// statement. __del__ is the name under which the finaliser finds the close function, so removing
// it would leave dropped sockets open.
const ox_map_elem_t socket_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&socket___exit___obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&socket_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_accept), OX_ROM_PTR(&socket_accept_obj)},
    {OX_ROM_QSTR(OX_QSTR_bind), OX_ROM_PTR(&socket_bind_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&socket_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_connect), OX_ROM_PTR(&socket_connect_obj)},
    {OX_ROM_QSTR(OX_QSTR_listen), OX_ROM_PTR(&socket_listen_obj)},
    {OX_ROM_QSTR(OX_QSTR_recvfrom_into), OX_ROM_PTR(&socket_recvfrom_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_recv_into), OX_ROM_PTR(&socket_recv_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_sendall), OX_ROM_PTR(&socket_sendall_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&socket_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_sendto), OX_ROM_PTR(&socket_sendto_obj)},
    {OX_ROM_QSTR(OX_QSTR_setblocking), OX_ROM_PTR(&socket_setblocking_obj)},
    {OX_ROM_QSTR(OX_QSTR_setsockopt), OX_ROM_PTR(&socket_setsockopt_obj)},
    {OX_ROM_QSTR(OX_QSTR_settimeout), OX_ROM_PTR(&socket_settimeout_obj)},
    {OX_ROM_QSTR(OX_QSTR_type), OX_ROM_PTR(&socket_type_obj)},
};
OX_DEFINE_CONST_DICT(socket_locals_dict, socket_locals_table);

// Stream functions report failure through errcode and OX_STREAM_ERROR and do not raise. The sign
// is tested before the cast, because a negative code turned unsigned would pass for an enormous
// byte count.
uintptr_t socket_stream_read(ox_obj_t self_in, void *buf, uintptr_t size, int *errcode) {
    int rc = socketpool_socket_recv_into(self_of(self_in), static_cast<uint8_t *>(buf), static_cast<uint32_t>(size));
    if (rc < 0) {
        *errcode = -rc;
        return OX_STREAM_ERROR;
    }
    return static_cast<uintptr_t>(rc);
}

// Follows the same error convention as the read function. The count returned is what the layer
// accepted, which may be less than size.
uintptr_t socket_stream_write(ox_obj_t self_in, const void *buf, uintptr_t size, int *errcode) {
    int rc = socketpool_socket_send(self_of(self_in), static_cast<const uint8_t *>(buf), static_cast<uint32_t>(size));
    if (rc < 0) {
        *errcode = -rc;
        return OX_STREAM_ERROR;
    }
    return static_cast<uintptr_t>(rc);
}

// Answers only the poll request; any other gives EINVAL. Just the directions set in arg are
// tested, so a caller that asks for both on a socket that can only be written gets
// OX_STREAM_POLL_WR alone.
uintptr_t socket_stream_ioctl(ox_obj_t self_in, uintptr_t request, uintptr_t arg, int *errcode) {
    socketpool_socket_obj_t *self = self_of(self_in);
    if (request == OX_STREAM_POLL) {
        uintptr_t ready = 0;
        if ((arg & OX_STREAM_POLL_RD) && common_hal_socketpool_readable(self)) {
            ready |= OX_STREAM_POLL_RD;
        }
        if ((arg & OX_STREAM_POLL_WR) && common_hal_socketpool_writable(self)) {
            ready |= OX_STREAM_POLL_WR;
        }
        return ready;
    }
    *errcode = OX_EINVAL;
    return OX_STREAM_ERROR;
}

// The locals table has no read or write method, so these functions serve code that works on any
// stream object. With is_text false, the data is treated as bytes.
const ox_stream_p_t socket_stream_p = {
    .name = 0,
    .is_text = false,
    .pyserial_readinto_compatibility = false,
    .pyserial_read_compatibility = false,
    .pyserial_dont_return_none_compatibility = false,
    .read = socket_stream_read,
    .write = socket_stream_write,
    .ioctl = socket_stream_ioctl,
};

}  // namespace

// There is no make_new entry: sockets are made by the pool's socket() and by accept(). The
// accessors flag goes with the type property in the locals dictionary.
OX_DEFINE_CONST_OBJ_TYPE(socketpool_socket_type, OX_QSTR_Socket, OX_TYPE_FLAG_ACCESSORS, (protocol, &socket_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&socket_locals_dict)));

// addr must hold exactly two items. The host is stored before the port is checked, so the outputs
// may only be used after a normal return.
void socketpool_socket_parse_address(ox_obj_t addr, const char **host, size_t *host_len, uint32_t *port) {
    ox_obj_t *items;
    ox_obj_get_array_fixed_n(addr, 2, &items);
    // An interned string is held as a qstr and not as a pointer to a str object, so both forms
    // have to be accepted.
    if (!ox_obj_is_qstr(items[0]) && !ox_obj_is_type(items[0], &ox_type_str)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_host),
                                static_cast<qstr>(OX_QSTR_str), ox_obj_get_type_qstr(items[0]));
    }
    *host = ox_obj_str_get_data(items[0], host_len);
    ox_int_t p = ox_obj_get_int(items[1]);
    // Tested apart from the range check so that a negative port gets its own message. The check
    // after it stops a number such as 65616, which would become port 80 if cut to 16 bits.
    if (p < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("port must be >= 0"));
    }
    // A port is 16 bits: a larger number must not wrap into another port.
    *port = static_cast<uint32_t>(ox_arg_validate_int_range(p, 0, 65535, OX_QSTR_port));
}
