// The aesio module: AES encryption and decryption in ECB, CBC and CTR modes.
#include <cstring>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/aesio/aes.h"

// Exposes AES to Python as a class that pairs a cipher context with a mode. Construction and
// rekeying both go through set_key, which checks the key and IV and then loads the context.
// encrypt_into and decrypt_into both go through prepare, which applies the length rule of the
// current mode, copies the source into the destination and returns the destination's bytes for the
// cipher routine to change in place. The mode can be switched between calls without reloading the
// key, so lengths are checked on each operation and not at construction.
struct aesio_aes_obj_t {
    ox_obj_base_t base;
    aes_context_t ctx;
    uint8_t mode;
    ox_obj_t counter;  // kept as given; the counter block comes from IV
};

extern const ox_obj_type_t aesio_aes_type;

namespace {

aesio_aes_obj_t *aes_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<aesio_aes_obj_t>(self_in);
}

// The comparison is made on the full-width integer, before the cast. Narrowing first would let 257
// pass as 1. Both the constructor and the mode setter store a mode only after this check, which is
// what lets the cipher switches treat their default branch as CTR.
uint8_t validate_mode(ox_int_t mode) {
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return static_cast<uint8_t>(mode);
}

// Checks both arguments before touching the context, so a refused rekey keeps the old key.
void set_key(aesio_aes_obj_t *self, ox_obj_t key, ox_obj_t iv) {
    ox_buffer_info_t key_info;
    ox_get_buffer_raise(key, &key_info, OX_BUFFER_READ);
    // Length is counted in bytes: 16, 24 and 32 are the AES-128, AES-192 and AES-256 key sizes.
    if (key_info.len != 16 && key_info.len != 24 && key_info.len != 32) {
        ox_raise_ValueError(OX_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
    // Stays null when the IV is None, and that null is what aes_init then receives.
    const uint8_t *iv_bytes = nullptr;
    if (iv != ox_const_none) {
        ox_buffer_info_t iv_info;
        ox_get_buffer_raise(iv, &iv_info, OX_BUFFER_READ);
        if (iv_info.len != AES_BLOCK_SIZE) {
            ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), static_cast<qstr>(OX_QSTR_IV),
                                     static_cast<int>(AES_BLOCK_SIZE));
        }
        iv_bytes = static_cast<const uint8_t *>(iv_info.buf);
    }
    // Both raw pointers refer to the callers' buffers, so aes_init runs here while the key and IV
    // objects are still held as arguments.
    aes_init(&self->ctx, static_cast<const uint8_t *>(key_info.buf), key_info.len, iv_bytes);
}

ox_obj_t aesio_aes_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The order of this table fixes the indexes into vals below: 0 is the key, 1 the mode, 2 the
    // IV and 3 the counter. Inserting an entry in the middle means renumbering those reads.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_key, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_mode, OX_ARG_INT, {.u_int = AES_MODE_ECB}},
        {OX_QSTR_IV, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_counter, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_segment_size, OX_ARG_INT, {.u_int = 8}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    auto *self = ox_obj_malloc<aesio_aes_obj_t>(type);
    // The key and IV are checked before the mode, so a call with both a bad key and a bad mode
    // reports the key. If either check raises, the new object is never returned.
    set_key(self, vals[0].u_obj, vals[2].u_obj);
    self->mode = validate_mode(vals[1].u_int);
    self->counter = vals[3].u_obj;
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t aesio_aes_rekey(size_t n_args, const ox_obj_t *args) {
    // Leaving out the IV is the same as passing None; the previous IV is not carried over by this
    // call. The mode and counter fields are left as they are.
    set_key(aes_self(args[0]), args[1], n_args > 2 ? args[2] : ox_const_none);
    return ox_const_none;
}
// The counts include self, so Python callers pass a key and optionally an IV.
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aesio_aes_rekey_obj, 2, 3, aesio_aes_rekey);

// Copies src into dest (which may overlap it) after the length checks of the mode; dest's
// bytes are then transformed in place.
uint8_t *prepare(aesio_aes_obj_t *self, ox_obj_t src, ox_obj_t dest, size_t *len) {
    ox_buffer_info_t src_info, dest_info;
    ox_get_buffer_raise(src, &src_info, OX_BUFFER_READ);
    ox_get_buffer_raise(dest, &dest_info, OX_BUFFER_WRITE);
    // Equal lengths are required, not just enough room, because the one length reported back
    // covers both buffers.
    if (src_info.len != dest_info.len) {
        ox_raise_ValueError(OX_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    // ECB takes exactly one block per call, so an empty buffer is refused here, while CBC accepts
    // it because 0 % 16 is 0. CTR has no length rule: 5 bytes pass both mode checks.
    if (self->mode == AES_MODE_ECB && src_info.len != AES_BLOCK_SIZE) {
        ox_raise_ValueError(OX_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    if (self->mode == AES_MODE_CBC && src_info.len % AES_BLOCK_SIZE != 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("CBC blocks must be multiples of %d bytes"),
                                 static_cast<int>(AES_BLOCK_SIZE));
    }
    // The copy comes after all the checks, so a refused call leaves dest unchanged. memmove is
    // needed because src and dest may be the same buffer or overlap.
    std::memmove(dest_info.buf, src_info.buf, src_info.len);
    *len = src_info.len;
    return static_cast<uint8_t *>(dest_info.buf);
}

ox_obj_t aesio_aes_encrypt_into(ox_obj_t self_in, ox_obj_t src, ox_obj_t dest) {
    aesio_aes_obj_t *self = aes_self(self_in);
    size_t len;
    uint8_t *data = prepare(self, src, dest, &len);
    switch (self->mode) {
        case AES_MODE_ECB:
            aes_encrypt_block(&self->ctx, data);
            break;
        case AES_MODE_CBC:
            aes_cbc_encrypt(&self->ctx, data, len);
            break;
        default:
            // CTR combines the data with a keystream by XOR, so encryption and decryption use this
            // same routine.
            aes_ctr_xcrypt(&self->ctx, data, len);
            break;
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(aesio_aes_encrypt_into_obj, aesio_aes_encrypt_into);

ox_obj_t aesio_aes_decrypt_into(ox_obj_t self_in, ox_obj_t src, ox_obj_t dest) {
    aesio_aes_obj_t *self = aes_self(self_in);
    size_t len;
    uint8_t *data = prepare(self, src, dest, &len);
    switch (self->mode) {
        case AES_MODE_ECB:
            aes_decrypt_block(&self->ctx, data);
            break;
        case AES_MODE_CBC:
            aes_cbc_decrypt(&self->ctx, data, len);
            break;
        default:
            aes_ctr_xcrypt(&self->ctx, data, len);
            break;
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(aesio_aes_decrypt_into_obj, aesio_aes_decrypt_into);

ox_obj_t aesio_aes_get_mode(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(aes_self(self_in)->mode);
}
OX_DEFINE_CONST_FUN_OBJ_1(aesio_aes_get_mode_obj, aesio_aes_get_mode);

ox_obj_t aesio_aes_set_mode(ox_obj_t self_in, ox_obj_t mode) {
    // Changes only the mode byte; the context keeps its key and IV state. The next operation is
    // held to the new mode's length rule.
    aes_self(self_in)->mode = validate_mode(ox_obj_get_int(mode));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(aesio_aes_set_mode_obj, aesio_aes_set_mode);
OX_DEFINE_CONST_PROPERTY(aesio_aes_mode_obj, &aesio_aes_get_mode_obj, &aesio_aes_set_mode_obj);

const ox_map_elem_t aesio_aes_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_AES)},
    {OX_ROM_QSTR(OX_QSTR_encrypt_into), OX_ROM_PTR(&aesio_aes_encrypt_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_decrypt_into), OX_ROM_PTR(&aesio_aes_decrypt_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_rekey), OX_ROM_PTR(&aesio_aes_rekey_obj)},
    {OX_ROM_QSTR(OX_QSTR_mode), OX_ROM_PTR(&aesio_aes_mode_obj)},
};
OX_DEFINE_CONST_DICT(aesio_aes_locals_dict, aesio_aes_locals_table);

// A constant tuple laid out as the tuple record with its three items.
struct aesio_key_sizes_t {
    ox_obj_base_t base;
    size_t len;
    ox_obj_t items[3];
};
// The stored length must agree with the number of items, since tuple code reads it from the
// record.
const aesio_key_sizes_t aesio_key_size_obj = {{&ox_type_tuple}, 3, {OX_ROM_INT(16), OX_ROM_INT(24), OX_ROM_INT(32)}};

const ox_map_elem_t aesio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_aesio)},
    {OX_ROM_QSTR(OX_QSTR_AES), OX_ROM_PTR(&aesio_aes_type)},
    {OX_ROM_QSTR(OX_QSTR_MODE_ECB), OX_ROM_INT(AES_MODE_ECB)},
    {OX_ROM_QSTR(OX_QSTR_MODE_CBC), OX_ROM_INT(AES_MODE_CBC)},
    {OX_ROM_QSTR(OX_QSTR_MODE_CTR), OX_ROM_INT(AES_MODE_CTR)},
    {OX_ROM_QSTR(OX_QSTR_block_size), OX_ROM_INT(AES_BLOCK_SIZE)},
    {OX_ROM_QSTR(OX_QSTR_key_size), OX_ROM_PTR(&aesio_key_size_obj)},
};
OX_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, OX_QSTR_AES, OX_TYPE_FLAG_ACCESSORS, (make_new, aesio_aes_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&aesio_aes_locals_dict)));

const ox_obj_module_t ox_module_aesio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&aesio_module_globals)};
