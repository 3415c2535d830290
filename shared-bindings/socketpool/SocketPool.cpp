// The SocketPool class: its constants, socket() and getaddrinfo().
#include "shared-bindings/socketpool/SocketPool.h"

#include "ports/zephyr-lm/common-hal/wifi/Radio.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Takes exactly one positional argument and compares it by identity with the single radio object,
// so no other object is accepted, not even one of the same type.
ox_obj_t socketpool_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    if (args[0] != OX_OBJ_FROM_PTR(&common_hal_wifi_radio_obj)) {
        ox_raise_ValueError(OX_ERROR_TEXT("SocketPool can only be used with wifi.radio or hostnetwork.HostNetwork"));
    }
    auto *self = ox_obj_malloc_with_finaliser<socketpool_socketpool_obj_t>(type);
    common_hal_socketpool_socketpool_construct(self, args[0]);
    return OX_OBJ_FROM_PTR(self);
}

// Argument values are taken as 8 bits, as the socket record stores them.
ox_obj_t socketpool_socket(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // Gives a TCP-style stream socket over IPv4 when the program passes nothing. The values are
    // read by index below, so the order of this table matters.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_family, OX_ARG_INT, {.u_int = SOCKETPOOL_AF_INET}},
        {OX_QSTR_type, OX_ARG_INT, {.u_int = SOCKETPOOL_SOCK_STREAM}},
        {OX_QSTR_proto, OX_ARG_INT, {.u_int = 0}},
    };
    auto *self = OX_OBJ_TO_PTR<socketpool_socketpool_obj_t>(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    // args[0] is the pool itself, so parsing starts one argument later with a count that is one
    // lower.
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Masking happens before the layer below looks at the values, so 258 is taken as 2 and -1 as
    // 255, and a number over 255 is not reported as an error here.
    int family = static_cast<int>(vals[0].u_int & 0xFF);
    int type = static_cast<int>(vals[1].u_int & 0xFF);
    int proto = static_cast<int>(vals[2].u_int & 0xFF);
    return OX_OBJ_FROM_PTR(common_hal_socketpool_socket(self, family, type, proto));
}
OX_DEFINE_CONST_FUN_OBJ_KW(socketpool_socket_obj, 1, socketpool_socket);

// Checks the host and the port, then hands everything to the resolver. Family, type, proto and
// flags default to 0 and are passed on without a check.
ox_obj_t socketpool_getaddrinfo(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_host, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_port, OX_ARG_INT | OX_ARG_REQUIRED, {.u_int = 0}},
        {OX_QSTR_family, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_type, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_proto, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_flags, OX_ARG_INT, {.u_int = 0}},
    };
    auto *self = OX_OBJ_TO_PTR<socketpool_socketpool_obj_t>(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Short or common strings may be interned and held as a qstr, which is why two tests are
    // needed to recognise a str.
    if (!ox_obj_is_qstr(vals[0].u_obj) && !ox_obj_is_type(vals[0].u_obj, &ox_type_str)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_host),
                                static_cast<qstr>(OX_QSTR_str), ox_obj_get_type_qstr(vals[0].u_obj));
    }
    const char *host = ox_obj_str_get_str(vals[0].u_obj);
    ox_int_t port = vals[1].u_int;
    // Comes before the range check so that a negative port raises ValueError with this message and
    // not the general one.
    if (port < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("port must be >= 0"));
    }
    // Called only for the exception it raises above 65535; port is already the value to pass on,
    // so the result is not used.
    ox_arg_validate_int_range(port, 0, 65535, OX_QSTR_port);
    return common_hal_socketpool_getaddrinfo_raise(self, host, port, static_cast<int>(vals[2].u_int),
                                                   static_cast<int>(vals[3].u_int), static_cast<int>(vals[4].u_int),
                                                   static_cast<int>(vals[5].u_int));
}
// The minimum of 3 counts the pool, the host and the port.
OX_DEFINE_CONST_FUN_OBJ_KW(socketpool_getaddrinfo_obj, 3, socketpool_getaddrinfo);

// The constants sit on the class, so a program reads them from its pool, as in pool.SOCK_STREAM,
// and can catch pool.gaierror without another import. Entries with a macro share their value with
// the socket layer; the plain numbers, such as 17 for UDP, are the standard protocol numbers and
// must be kept right by hand.
const ox_map_elem_t socketpool_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_socket), OX_ROM_PTR(&socketpool_socket_obj)},
    {OX_ROM_QSTR(OX_QSTR_getaddrinfo), OX_ROM_PTR(&socketpool_getaddrinfo_obj)},
    {OX_ROM_QSTR(OX_QSTR_gaierror), OX_ROM_PTR(&ox_type_gaierror)},
    {OX_ROM_QSTR(OX_QSTR_AF_INET), OX_ROM_INT(SOCKETPOOL_AF_INET)},
    {OX_ROM_QSTR(OX_QSTR_AF_INET6), OX_ROM_INT(SOCKETPOOL_AF_INET6)},
    {OX_ROM_QSTR(OX_QSTR_SOCK_STREAM), OX_ROM_INT(SOCKETPOOL_SOCK_STREAM)},
    {OX_ROM_QSTR(OX_QSTR_SOCK_DGRAM), OX_ROM_INT(SOCKETPOOL_SOCK_DGRAM)},
    {OX_ROM_QSTR(OX_QSTR_SOCK_RAW), OX_ROM_INT(SOCKETPOOL_SOCK_RAW)},
    {OX_ROM_QSTR(OX_QSTR_SOL_SOCKET), OX_ROM_INT(SOCKETPOOL_SOL_SOCKET)},
    {OX_ROM_QSTR(OX_QSTR_SO_REUSEADDR), OX_ROM_INT(SOCKETPOOL_SO_REUSEADDR)},
    {OX_ROM_QSTR(OX_QSTR_TCP_NODELAY), OX_ROM_INT(SOCKETPOOL_TCP_NODELAY)},
    {OX_ROM_QSTR(OX_QSTR_IPPROTO_IP), OX_ROM_INT(0)},
    {OX_ROM_QSTR(OX_QSTR_IPPROTO_ICMP), OX_ROM_INT(1)},
    {OX_ROM_QSTR(OX_QSTR_IPPROTO_TCP), OX_ROM_INT(SOCKETPOOL_IPPROTO_TCP)},
    {OX_ROM_QSTR(OX_QSTR_IPPROTO_UDP), OX_ROM_INT(17)},
    {OX_ROM_QSTR(OX_QSTR_IPPROTO_IPV6), OX_ROM_INT(41)},
    {OX_ROM_QSTR(OX_QSTR_IPPROTO_RAW), OX_ROM_INT(255)},
    {OX_ROM_QSTR(OX_QSTR_IP_MULTICAST_TTL), OX_ROM_INT(5)},
    {OX_ROM_QSTR(OX_QSTR_EAI_NONAME), OX_ROM_INT(SOCKETPOOL_EAI_NONAME)},
};
OX_DEFINE_CONST_DICT(socketpool_locals_dict, socketpool_locals_table);

}  // namespace

// Unlike the Socket type, this one has no properties and so carries no accessors flag.
OX_DEFINE_CONST_OBJ_TYPE(socketpool_socketpool_type, OX_QSTR_SocketPool, OX_TYPE_FLAG_NONE,
                         (make_new, socketpool_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&socketpool_locals_dict)));
