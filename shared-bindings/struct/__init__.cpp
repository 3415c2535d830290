// The struct module: packed binary records described by format strings.
#include <cstring>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-module/struct/__init__.h"

namespace {

// Connects Python's struct functions to the shared packing and unpacking routines. The functions
// here turn buffers and offsets into start and end pointers, and the shared code interprets the
// format and works between those pointers. Offsets pass through one helper, followed by an upper
// bound check, before any pointer is formed from them.
ox_obj_t struct_calcsize(ox_obj_t fmt) {
    return ox_obj_new_int_from_uint(shared_modules_struct_calcsize(fmt));
}
OX_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

ox_obj_t struct_pack(size_t n_args, const ox_obj_t *args) {
    // The size is worked out from the format first, so the result buffer is allocated once at its
    // final length.
    size_t size = shared_modules_struct_calcsize(args[0]);
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    uint8_t *p = reinterpret_cast<uint8_t *>(vstr.buf);
    // Fresh vstr memory has no defined content. Clearing it keeps bytes the packer does not write,
    // such as padding, at zero.
    std::memset(p, 0, size);
    // The format is args[0], so the values start one further on and number n_args - 1.
    shared_modules_struct_pack_into(args[0], p, p + size, n_args - 1, args + 1);
    return ox_obj_new_bytes_from_vstr(&vstr);
}
OX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// buffer + offset, a negative offset counting from the end; before the start is an error.
ox_int_t resolve_offset(ox_obj_t offset_obj, size_t len) {
    ox_int_t offset = ox_obj_get_int(offset_obj);
    if (offset < 0) {
        // For a 10-byte buffer, -4 becomes 6, while -12 becomes -2 and raises. Only the lower
        // bound is settled here; callers must still compare the result with the length.
        offset += static_cast<ox_int_t>(len);
        if (offset < 0) {
            ox_raise_RuntimeError(OX_ERROR_TEXT("Buffer too small"));
        }
    }
    return offset;
}

ox_obj_t struct_pack_into(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1], &info, OX_BUFFER_WRITE);
    ox_int_t offset = resolve_offset(args[2], info.len);
    uint8_t *start = static_cast<uint8_t *>(info.buf);
    uint8_t *end = start + info.len;
    // The offset is no longer negative, so the cast keeps its value. An offset equal to the length
    // passes and leaves an empty range: with 8 bytes, 8 is accepted here and 9 raises.
    if (static_cast<size_t>(offset) > info.len) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Buffer too small"));
    }
    shared_modules_struct_pack_into(args[0], start + offset, end, n_args - 3, args + 3);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

ox_obj_t struct_unpack(size_t, const ox_obj_t *args) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1], &info, OX_BUFFER_READ);
    const uint8_t *p = static_cast<const uint8_t *>(info.buf);
    // The whole buffer is passed with the last argument true, where unpack_from passes false and a
    // range that starts at its offset.
    return shared_modules_struct_unpack_from(args[0], p, p + info.len, true);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(struct_unpack_obj, 2, 3, struct_unpack);

ox_obj_t struct_unpack_from(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_format, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_rom_obj = nullptr}},
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_rom_obj = nullptr}},
        {OX_QSTR_offset, OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t args[3];
    ox_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[1].u_obj, &info, OX_BUFFER_READ);
    // The parser has already produced a plain integer; it is wrapped again because resolve_offset
    // expects an object.
    ox_int_t offset = resolve_offset(OX_OBJ_NEW_SMALL_INT(args[2].u_int), info.len);
    const uint8_t *p = static_cast<const uint8_t *>(info.buf);
    // Same upper bound as in pack_into, checked before the offset is added to the pointer.
    if (static_cast<size_t>(offset) > info.len) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer too small"));
    }
    return shared_modules_struct_unpack_from(args[0].u_obj, p + offset, p + info.len, false);
}
OX_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

const ox_map_elem_t struct_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_struct)},
    {OX_ROM_QSTR(OX_QSTR_calcsize), OX_ROM_PTR(&struct_calcsize_obj)},
    {OX_ROM_QSTR(OX_QSTR_pack), OX_ROM_PTR(&struct_pack_obj)},
    {OX_ROM_QSTR(OX_QSTR_pack_into), OX_ROM_PTR(&struct_pack_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_unpack), OX_ROM_PTR(&struct_unpack_obj)},
    {OX_ROM_QSTR(OX_QSTR_unpack_from), OX_ROM_PTR(&struct_unpack_from_obj)},
};
OX_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_struct = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&struct_module_globals)};
