// The hashlib module: hashlib.new(name, data=None) and the hash objects it makes
// (digest_size, update, digest, hexdigest, copy).
#include "py/oxconfig.h"

#if LUMORADRV_HAS_MBEDTLS

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/hashlib/Hash.h"

// Binds the shared hash code to Python. hashlib.new finds the algorithm by name, makes a Hash
// object and feeds it the optional first data; update feeds more, and digest and hexdigest read
// the result out through a stack buffer sized for the largest digest. The Hash type has no
// make_new, so Python code gets its objects from new or copy. It is declared ahead of its
// definition because both of those allocate it.
extern const ox_obj_type_t hashlib_hash_type;

namespace {

hashlib_hash_obj_t *hash_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<hashlib_hash_obj_t>(self_in);
}

// Shared by new and update, so both accept the same kinds of data. An object that can't give a
// readable buffer raises here, before the hash state is touched.
void update_from(hashlib_hash_obj_t *self, ox_obj_t data) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(data, &info, OX_BUFFER_READ);
    shared_module_hashlib_hash_update(self, static_cast<const uint8_t *>(info.buf), info.len);
}

ox_obj_t hashlib_new(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_name, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_data, OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    size_t len;
    const char *name = ox_obj_str_get_data(vals[0].u_obj, &len);
    uint32_t alg = shared_module_hashlib_algorithm(name, len);
    // 0 stands for a name that is not supported, so no real algorithm may use it as its value.
    if (alg == 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("Unsupported hash algorithm"));
    }
    auto *self = ox_obj_malloc<hashlib_hash_obj_t>(&hashlib_hash_type);
    // A known name can still fail to start. That gives the same ValueError, and the object just
    // allocated is left to the garbage collector.
    if (!shared_module_hashlib_hash_init(self, alg)) {
        ox_raise_ValueError(OX_ERROR_TEXT("Unsupported hash algorithm"));
    }
    // Passing None is the same as leaving data out; an empty buffer, by contrast, still goes
    // through update_from.
    if (vals[1].u_obj != ox_const_none) {
        update_from(self, vals[1].u_obj);
    }
    return OX_OBJ_FROM_PTR(self);
}
// The minimum of 0 positional arguments lets name come as a keyword; a missing name is caught by
// the argument parser through OX_ARG_REQUIRED.
OX_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 0, hashlib_new);

ox_obj_t hashlib_hash_update(ox_obj_t self_in, ox_obj_t data) {
    update_from(hash_self(self_in), data);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(hashlib_hash_update_obj, hashlib_hash_update);

ox_obj_t hashlib_hash_digest(ox_obj_t self_in) {
    uint8_t out[HASHLIB_MAX_DIGEST_SIZE];
    hashlib_hash_obj_t *self = hash_self(self_in);
    shared_module_hashlib_hash_digest(self, out);
    // The buffer has room for the largest digest, so the length must come from the object: an
    // algorithm with a 32-byte digest returns 32 bytes.
    return ox_obj_new_bytes(out, shared_module_hashlib_hash_digest_size(self));
}
OX_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_digest_obj, hashlib_hash_digest);

ox_obj_t hashlib_hash_hexdigest(ox_obj_t self_in) {
    uint8_t out[HASHLIB_MAX_DIGEST_SIZE];
    // Two characters for each byte and no room for a terminating zero; the string is made from an
    // explicit length instead.
    char text[2 * HASHLIB_MAX_DIGEST_SIZE];
    hashlib_hash_obj_t *self = hash_self(self_in);
    shared_module_hashlib_hash_digest(self, out);
    size_t n = shared_module_hashlib_hash_digest_size(self);
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        // The high half comes first: byte 0xAF gives digits[10] and digits[15], the text "af".
        text[2 * i] = digits[out[i] >> 4];
        text[2 * i + 1] = digits[out[i] & 15];
    }
    return ox_obj_new_str(text, 2 * n);
}
OX_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_hexdigest_obj, hashlib_hash_hexdigest);

ox_obj_t hashlib_hash_copy(ox_obj_t self_in) {
    auto *copy = ox_obj_malloc<hashlib_hash_obj_t>(&hashlib_hash_type);
    // The source comes first and the new object second. The copy carries on from the data hashed
    // so far, so the two can then be fed different endings.
    if (!shared_module_hashlib_hash_copy(hash_self(self_in), copy)) {
        ox_raise_ValueError(OX_ERROR_TEXT("Unsupported hash algorithm"));
    }
    return OX_OBJ_FROM_PTR(copy);
}
OX_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_copy_obj, hashlib_hash_copy);

ox_obj_t hashlib_hash_get_digest_size(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(shared_module_hashlib_hash_digest_size(hash_self(self_in))));
}
OX_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_get_digest_size_obj, hashlib_hash_get_digest_size);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(hashlib_hash_digest_size_obj, &hashlib_hash_get_digest_size_obj);

const ox_map_elem_t hashlib_hash_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_digest_size), OX_ROM_PTR(&hashlib_hash_digest_size_obj)},
    {OX_ROM_QSTR(OX_QSTR_update), OX_ROM_PTR(&hashlib_hash_update_obj)},
    {OX_ROM_QSTR(OX_QSTR_digest), OX_ROM_PTR(&hashlib_hash_digest_obj)},
    {OX_ROM_QSTR(OX_QSTR_hexdigest), OX_ROM_PTR(&hashlib_hash_hexdigest_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&hashlib_hash_copy_obj)},
};
OX_DEFINE_CONST_DICT(hashlib_hash_locals_dict, hashlib_hash_locals_table);

const ox_map_elem_t hashlib_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_hashlib)},
    {OX_ROM_QSTR(OX_QSTR_new), OX_ROM_PTR(&hashlib_new_obj)},
};
OX_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, OX_QSTR_Hash, OX_TYPE_FLAG_ACCESSORS,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&hashlib_hash_locals_dict)));

const ox_obj_module_t ox_module_hashlib = {{&ox_type_module},
                                           const_cast<ox_obj_dict_t *>(&hashlib_module_globals)};

#endif
