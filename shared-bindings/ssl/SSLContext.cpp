// The SSLContext class: argument checks over the context's implementation.
#include "py/oxconfig.h"
#if LUMORADRV_HAS_MBEDTLS
#include "shared-bindings/ssl/SSLContext.h"

#include "py/objfun.h"
#include "py/stream.h"
#include "shared-bindings/util.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "extmod/vfs.h"
#include "shared-bindings/ssl/SSLSocket.h"

namespace {

// Accepts at most one positional argument and no keywords. The argument is ignored, so whatever is
// passed has no effect on the new context.
ox_obj_t sslcontext_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)args;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    auto *self = ox_obj_malloc<ssl_sslcontext_obj_t>(type);
    common_hal_ssl_sslcontext_construct(self);
    return OX_OBJ_FROM_PTR(self);
}

// The whole contents of the file at path, as bytes (whose data ends in a zero byte).
ox_obj_t read_whole_file(ox_obj_t path) {
    // Opened in binary mode so that read returns bytes exactly as stored, with no decoding of
    // text.
    ox_obj_t file = ox_vfs_open(path, OX_OBJ_NEW_QSTR(OX_QSTR_rb));
    // ox_load_method fills the two slots with the method and the object it is bound to, which is
    // the layout that the call on the next line expects, here with no further arguments.
    ox_obj_t dest[2];
    ox_load_method(file, OX_QSTR_read, dest);
    ox_obj_t data = ox_call_method_n_kw(0, 0, dest);
    ox_stream_close(file);
    return data;
}

// Reads both files into memory and passes their contents on, so the context's implementation deals
// with buffers and never with paths. The files are read before the context is touched, so a
// missing file raises with the context unchanged.
ox_obj_t sslcontext_load_cert_chain(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_certfile, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_keyfile, OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    auto *self = OX_OBJ_TO_PTR<ssl_sslcontext_obj_t>(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t cert = read_whole_file(vals[0].u_obj);
    // Without a key file the key is looked for in the certificate file itself.
    ox_obj_t key = vals[1].u_obj == ox_const_none ? cert : read_whole_file(vals[1].u_obj);
    // When no key file was named, both describe the same bytes, and the implementation has to find
    // the key among the certificates. The bytes belong to cert and key, which therefore have to
    // stay referenced until the call returns.
    ox_buffer_info_t cert_buf, key_buf;
    ox_get_buffer_raise(cert, &cert_buf, OX_BUFFER_READ);
    ox_get_buffer_raise(key, &key_buf, OX_BUFFER_READ);
    common_hal_ssl_sslcontext_load_cert_chain(self, &cert_buf, &key_buf);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(ssl_sslcontext_load_cert_chain_obj, 2, sslcontext_load_cert_chain);

// Only cadata is supported. cafile and capath are in the table so that a program that passes them
// gets a NotImplementedError with the argument's name, not a complaint about an unknown keyword.
ox_obj_t sslcontext_load_verify_locations(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_cafile, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_capath, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_cadata, OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    auto *self = OX_OBJ_TO_PTR<ssl_sslcontext_obj_t>(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    if (vals[0].u_obj != ox_const_none) {
        ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q"), static_cast<qstr>(OX_QSTR_cafile));
    }
    if (vals[1].u_obj != ox_const_none) {
        ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q"), static_cast<qstr>(OX_QSTR_capath));
    }
    ox_obj_t cadata = vals[2].u_obj;
    // This also catches a call without any argument: cadata is then None, which is not a str, so
    // it raises TypeError.
    if (ox_obj_get_type(cadata) != &ox_type_str) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_cadata),
                                static_cast<qstr>(OX_QSTR_str), ox_obj_get_type_qstr(cadata));
    }
    common_hal_ssl_sslcontext_load_verify_locations(self, cadata);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(ssl_sslcontext_load_verify_locations_obj, 1, sslcontext_load_verify_locations);

ox_obj_t sslcontext_set_default_verify_paths(ox_obj_t self_in) {
    common_hal_ssl_sslcontext_set_default_verify_paths(OX_OBJ_TO_PTR<ssl_sslcontext_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ssl_sslcontext_set_default_verify_paths_obj, sslcontext_set_default_verify_paths);

ox_obj_t sslcontext_get_check_hostname(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_ssl_sslcontext_get_check_hostname(OX_OBJ_TO_PTR<ssl_sslcontext_obj_t>(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ssl_sslcontext_get_check_hostname_obj, sslcontext_get_check_hostname);

// Takes the truth value of any object, so 0 and None switch the check off just as False does.
ox_obj_t sslcontext_set_check_hostname(ox_obj_t self_in, ox_obj_t value) {
    common_hal_ssl_sslcontext_set_check_hostname(OX_OBJ_TO_PTR<ssl_sslcontext_obj_t>(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ssl_sslcontext_set_check_hostname_obj, sslcontext_set_check_hostname);
// Joins the getter and the setter into one attribute, so that a program reads and assigns
// context.check_hostname.
OX_DEFINE_CONST_PROPERTY(ssl_sslcontext_check_hostname_obj, &ssl_sslcontext_get_check_hostname_obj,
                         &ssl_sslcontext_set_check_hostname_obj);

// Checks the server side and hostname options, then leaves the making of the wrapped socket to the
// implementation. The type of sock is not tested here, so the implementation receives whatever
// object was passed.
ox_obj_t sslcontext_wrap_socket(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_sock, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_server_side, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_server_hostname, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    auto *self = OX_OBJ_TO_PTR<ssl_sslcontext_obj_t>(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Stays null when server_hostname is None, which is how the implementation is told that no
    // name was given.
    const char *server_hostname = nullptr;
    if (vals[2].u_obj != ox_const_none) {
        if (ox_obj_get_type(vals[2].u_obj) != &ox_type_str) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"),
                                    static_cast<qstr>(OX_QSTR_server_hostname), static_cast<qstr>(OX_QSTR_str),
                                    ox_obj_get_type_qstr(vals[2].u_obj));
        }
        server_hostname = ox_obj_str_get_str(vals[2].u_obj);
    }
    bool server_side = vals[1].u_bool;
    // A server has no peer name to ask for, so the two options exclude each other. The test comes
    // before the wrapping, so a refused call leaves the socket as it was.
    if (server_side && server_hostname != nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("Server side context cannot have hostname"));
    }
    return OX_OBJ_FROM_PTR(common_hal_ssl_sslcontext_wrap_socket(self, vals[0].u_obj, server_side, server_hostname));
}
// The minimum of 1 counts only the context, although sock is required: it may be given by keyword,
// and the argument parser reports it when it is absent.
OX_DEFINE_CONST_FUN_OBJ_KW(ssl_sslcontext_wrap_socket_obj, 1, sslcontext_wrap_socket);

const ox_map_elem_t sslcontext_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_wrap_socket), OX_ROM_PTR(&ssl_sslcontext_wrap_socket_obj)},
    {OX_ROM_QSTR(OX_QSTR_load_cert_chain), OX_ROM_PTR(&ssl_sslcontext_load_cert_chain_obj)},
    {OX_ROM_QSTR(OX_QSTR_load_verify_locations), OX_ROM_PTR(&ssl_sslcontext_load_verify_locations_obj)},
    {OX_ROM_QSTR(OX_QSTR_set_default_verify_paths), OX_ROM_PTR(&ssl_sslcontext_set_default_verify_paths_obj)},
    {OX_ROM_QSTR(OX_QSTR_check_hostname), OX_ROM_PTR(&ssl_sslcontext_check_hostname_obj)},
};
OX_DEFINE_CONST_DICT(sslcontext_locals_dict, sslcontext_locals_table);

}  // namespace

// The accessors flag goes with check_hostname, which is a property and not a plain method in the
// locals dictionary.
OX_DEFINE_CONST_OBJ_TYPE(ssl_sslcontext_type, OX_QSTR_SSLContext, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, sslcontext_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&sslcontext_locals_dict)));

#endif  // LUMORADRV_HAS_MBEDTLS
