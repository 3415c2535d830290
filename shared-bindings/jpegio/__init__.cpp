// The jpegio module: JpegDecoder, with open(source) and decode(bitmap, ...).
#include "py/oxconfig.h"
#if LUMORADRV_HAS_JPEGLIB
#include "extmod/vfs.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/jpegio/JpegDecoder.h"

namespace {

// Gives Python a decoder object that is used in two steps. open() settles what kind of source it
// was given, hands it to the native decoder and returns the image size, which lets a script create
// a fitting bitmap. decode() then checks the bitmap and the placement arguments, packs them into
// one jpegio_placement_t and passes that on. The decoder object carries the state between the two
// calls, so decode() raises an error unless a source is open.
ox_obj_t jpegdecoder_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)args;
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    auto *self = ox_obj_malloc<jpegio_jpegdecoder_t>(type);
    common_hal_jpegio_jpegdecoder_construct(self);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t jpegdecoder_open(ox_obj_t self_in, ox_obj_t source) {
    auto *self = OX_OBJ_TO_PTR<jpegio_jpegdecoder_t>(self_in);
    bool own_file = false;
    bool is_buffer = false;
    // A str is taken as a path and opened here in binary mode. own_file tells the native decoder
    // that the stream was opened on its behalf and does not belong to the caller.
    if (ox_obj_get_type(source) == &ox_type_str) {
        source = ox_vfs_open(source, OX_OBJ_NEW_QSTR(OX_QSTR_rb));
        own_file = true;
    } else {
        const ox_stream_p_t *proto = ox_get_stream(source);
        // Only a binary stream with a read function is used as a stream. A text stream or a
        // write-only one falls through to the buffer test, and is refused if it offers no readable
        // buffer either.
        if (proto == nullptr || proto->is_text || proto->read == nullptr) {
            ox_buffer_info_t info;
            if (!ox_get_buffer(source, &info, OX_BUFFER_READ) || ox_obj_get_type(source) == &ox_type_str) {
                ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, %q, or %q, not %q"),
                                        static_cast<qstr>(OX_QSTR_source), static_cast<qstr>(OX_QSTR_str),
                                        static_cast<qstr>(OX_QSTR_BytesIO), static_cast<qstr>(OX_QSTR_ReadableBuffer),
                                        static_cast<qstr>(ox_obj_get_type(source)->name));
            }
            is_buffer = true;
        }
    }
    // The native open fills in both sizes, which become the (width, height) tuple returned to
    // Python.
    int width, height;
    common_hal_jpegio_jpegdecoder_open(self, source, own_file, is_buffer, &width, &height);
    ox_obj_t size[2] = {OX_OBJ_NEW_SMALL_INT(width), OX_OBJ_NEW_SMALL_INT(height)};
    return ox_obj_new_tuple(2, size);
}
OX_DEFINE_CONST_FUN_OBJ_2(jpegdecoder_open_obj, jpegdecoder_open);

// A coordinate pair of the clip rectangle as the bitmap tools check it: 0 <= lo <= limit and
// lo <= hi <= limit, hi None meaning limit.
void validate_span(ox_int_t lo, ox_obj_t hi_in, int limit, qstr lo_name, qstr hi_name, int *lo_out, int *hi_out) {
    *lo_out = static_cast<int>(ox_arg_validate_int_range(lo, 0, limit, lo_name));
    *hi_out = hi_in == ox_const_none
                  ? limit
                  : static_cast<int>(ox_arg_validate_int_range(ox_obj_get_int(hi_in), *lo_out, limit, hi_name));
}

ox_obj_t jpegdecoder_decode(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_bitmap, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_scale, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x1, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y1, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x2, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_y2, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_skip_source_index, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_skip_dest_index, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    // args[0] is the decoder itself, so the parser is given the arguments from args + 1 and a
    // count one lower.
    auto *self = OX_OBJ_TO_PTR<jpegio_jpegdecoder_t>(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // This runs after parsing, so a call with malformed arguments reports those first. It comes
    // before any use of the bitmap.
    if (!common_hal_jpegio_jpegdecoder_is_open(self)) {
        ox_raise_RuntimeError_varg(OX_ERROR_TEXT("%q() without %q()"), static_cast<qstr>(OX_QSTR_decode),
                                   static_cast<qstr>(OX_QSTR_open));
    }
    auto *bitmap = OX_OBJ_TO_PTR<displayio_bitmap_t>(
        ox_arg_validate_type(vals[0].u_obj, &displayio_bitmap_type, OX_QSTR_bitmap));
    // The decoder needs at least 16 bits for a pixel, so an 8-bit palette bitmap is refused here.
    if (bitmap->bits_per_value < 16) {
        ox_raise_ValueError(OX_ERROR_TEXT("source palette too large"));
    }
    if (bitmap->read_only) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Read-only"));
    }
    jpegio_placement_t p;
    // Both ends of these ranges are accepted. On a bitmap 320 wide, x may be 320, one past the
    // last column.
    p.scale = static_cast<int>(ox_arg_validate_int_range(vals[1].u_int, 0, 3, OX_QSTR_scale));
    p.x = static_cast<int>(ox_arg_validate_int_range(vals[2].u_int, 0, bitmap->width, OX_QSTR_x));
    p.y = static_cast<int>(ox_arg_validate_int_range(vals[3].u_int, 0, bitmap->height, OX_QSTR_y));
    // The clip rectangle defaults to the whole bitmap. With width 320, x1=10 and x2=None give 10
    // to 320, while x1=10 and x2=5 raise an error, because x1 is the lower bound for x2.
    validate_span(vals[4].u_int, vals[6].u_obj, bitmap->width, OX_QSTR_x1, OX_QSTR_x2, &p.x1, &p.x2);
    validate_span(vals[5].u_int, vals[7].u_obj, bitmap->height, OX_QSTR_y1, OX_QSTR_y2, &p.y1, &p.y2);
    // The flag is kept apart from the index because 0 is a valid index: None means no skipping,
    // while 0 means skip the value 0. The index is set to 0 when the flag is false.
    p.skip_source = vals[8].u_obj != ox_const_none;
    p.skip_source_index = p.skip_source ? static_cast<uint32_t>(ox_obj_get_int(vals[8].u_obj)) : 0;
    p.skip_dest = vals[9].u_obj != ox_const_none;
    p.skip_dest_index = p.skip_dest ? static_cast<uint32_t>(ox_obj_get_int(vals[9].u_obj)) : 0;
    common_hal_jpegio_jpegdecoder_decode(self, bitmap, &p);
    return ox_const_none;
}
// The 1 counts only the decoder itself as a required positional argument. A missing bitmap is
// caught by the parser's required flag instead.
OX_DEFINE_CONST_FUN_OBJ_KW(jpegdecoder_decode_obj, 1, jpegdecoder_decode);

const ox_map_elem_t jpegdecoder_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&jpegdecoder_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_decode), OX_ROM_PTR(&jpegdecoder_decode_obj)},
};
OX_DEFINE_CONST_DICT(jpegdecoder_locals_dict, jpegdecoder_locals_table);

const ox_map_elem_t jpegio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_jpegio)},
    {OX_ROM_QSTR(OX_QSTR_JpegDecoder), OX_ROM_PTR(&jpegio_jpegdecoder_type)},
};
OX_DEFINE_CONST_DICT(jpegio_module_globals, jpegio_module_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(jpegio_jpegdecoder_type, OX_QSTR_JpegDecoder, OX_TYPE_FLAG_NONE,
                         (make_new, jpegdecoder_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&jpegdecoder_locals_dict)));

const ox_obj_module_t ox_module_jpegio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&jpegio_module_globals)};

#endif  // LUMORADRV_HAS_JPEGLIB
