// memoryview: making a view over any buffer, and its methods cast and hex.
#include <cstring>

#include "py/binary.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

ox_obj_t ox_memoryview_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_obj_t obj = args[0];
    auto *self = ox_obj_malloc<ox_obj_array_t>(&ox_type_memoryview);
    if (ox_obj_is_type(obj, &ox_type_memoryview)) {
        // Share the storage start and offset: the view must hold the start of the block.
        *self = *OX_OBJ_TO_PTR<ox_obj_array_t>(obj);
        return OX_OBJ_FROM_PTR(self);
    }
    ox_buffer_info_t info;
    ox_get_buffer_raise(obj, &info, OX_BUFFER_READ);
    unsigned code = static_cast<unsigned>(info.typecode) & 0x7F;
    size_t size = ox_binary_get_size('@', code, nullptr);
    ox_buffer_info_t winfo;
    bool writable = ox_get_buffer(obj, &winfo, OX_BUFFER_WRITE);
    self->typecode = code | (writable ? OX_MEMORYVIEW_WRITABLE : 0);
    self->free = 0;
    self->len = info.len / size;
    self->items = info.buf;
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t memoryview_cast(ox_obj_t self_in, ox_obj_t format) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_array_t>(self_in);
    size_t flen;
    const char *f = ox_obj_str_get_data(format, &flen);
    unsigned code = flen > 0 ? static_cast<uint8_t>(f[0]) : 0;
    if (code == 'x' || code == OX_BYTEARRAY_ELEMENT_CODE) {
        ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));
    }
    size_t new_size = ox_binary_get_size('@', code, nullptr);
    size_t old_size = ox_array_item_size(self);
    size_t bytes = old_size * self->len;
    if (bytes % new_size != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    // The offset counts elements of the new size, so the view's first byte must fall on one.
    size_t offset_bytes = old_size * self->free;
    if (offset_bytes % new_size != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("memoryview: offset is not a multiple of itemsize"));
    }
    size_t offset = offset_bytes / new_size;
    if (offset > OX_ARRAY_FREE_MAX) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("memoryview offset too large"));
    }
    auto *res = ox_obj_malloc<ox_obj_array_t>(&ox_type_memoryview);
    res->typecode = code | (self->typecode & OX_MEMORYVIEW_WRITABLE);
    res->free = offset;
    res->len = bytes / new_size;
    res->items = self->items;
    return OX_OBJ_FROM_PTR(res);
}
static OX_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(memoryview_hex_obj, 1, 2, ox_obj_bytes_hex);

static const ox_map_elem_t memoryview_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_cast), OX_ROM_PTR(&memoryview_cast_obj)},
    {OX_ROM_QSTR(OX_QSTR_hex), OX_ROM_PTR(&memoryview_hex_obj)},
};
OX_DEFINE_CONST_DICT(ox_memoryview_locals_dict, memoryview_locals_dict_table);
