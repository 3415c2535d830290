// The displayio.Palette class: colours by index (ints, 3- or 4-byte buffers, tuples),
// transparency and dithering.
#include "shared-module/displayio/Palette.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"

namespace {

// Gives scripts an indexable table of colours whose length is fixed at construction. A store
// through palette_subscr turns the value into one 24-bit RGB number with color_from_value before
// the shared module sees it, and a load returns that module's number as an int. Transparency is
// set per entry by separate methods, which bound their index with validate_index. Dithering is a
// single flag for the whole palette.
displayio_palette_t *palette_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<displayio_palette_t>(self_in);
}

ox_obj_t palette_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_color_count, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_dither, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    // The values are read by position, so vals[0] and vals[1] must follow the order of the entries
    // in allowed.
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // At least one entry is required, which keeps color_count - 1 in validate_index from going
    // below zero. The check runs before the allocation.
    uint32_t count = static_cast<uint32_t>(ox_arg_validate_int_range(vals[0].u_int, 1, 32767, OX_QSTR_color_count));
    auto *self = ox_obj_malloc<displayio_palette_t>(type);
    common_hal_displayio_palette_construct(self, count, vals[1].u_bool);
    return OX_OBJ_FROM_PTR(self);
}

// Raises unless the index lies in 0 to color_count - 1, so negative indices are refused here: a
// palette of 4 takes 0 to 3. The result can be passed straight to the shared module.
uint32_t validate_index(displayio_palette_t *self, ox_obj_t index) {
    ox_int_t i = ox_obj_get_int(index);
    return static_cast<uint32_t>(
        ox_arg_validate_int_range(i, 0, static_cast<ox_int_t>(self->color_count) - 1, OX_QSTR_palette_index));
}

ox_obj_t palette_make_transparent(ox_obj_t self_in, ox_obj_t index) {
    displayio_palette_t *self = palette_self(self_in);
    common_hal_displayio_palette_make_transparent(self, validate_index(self, index));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(palette_make_transparent_obj, palette_make_transparent);

ox_obj_t palette_make_opaque(ox_obj_t self_in, ox_obj_t index) {
    displayio_palette_t *self = palette_self(self_in);
    common_hal_displayio_palette_make_opaque(self, validate_index(self, index));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(palette_make_opaque_obj, palette_make_opaque);

ox_obj_t palette_is_transparent(ox_obj_t self_in, ox_obj_t index) {
    displayio_palette_t *self = palette_self(self_in);
    return ox_obj_new_bool(common_hal_displayio_palette_is_transparent(self, validate_index(self, index)));
}
OX_DEFINE_CONST_FUN_OBJ_2(palette_is_transparent_obj, palette_is_transparent);

ox_obj_t palette_get_dither(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_displayio_palette_get_dither(palette_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(palette_get_dither_obj, palette_get_dither);

ox_obj_t palette_set_dither(ox_obj_t self_in, ox_obj_t value) {
    // Takes the truth value of whatever object is assigned, so 1 or a non-empty list turns
    // dithering on just as True does.
    common_hal_displayio_palette_set_dither(palette_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(palette_set_dither_obj, palette_set_dither);
OX_DEFINE_CONST_PROPERTY(palette_dither_obj, &palette_get_dither_obj, &palette_set_dither_obj);

ox_obj_t palette_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    switch (op) {
        case OX_UNARY_OP_BOOL:
            // Answered without looking at the entries, and it agrees with the length, which is
            // never zero.
            return ox_const_true;
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(common_hal_displayio_palette_get_len(palette_self(self_in)));
        default:
            // A null object tells the runtime that the operator is not supported.
            return OX_OBJ_NULL;
    }
}

// Reduces each accepted form of colour to 0xRRGGBB or raises. Ints are tried first, then tuples
// and lists, and whatever is left has to offer a readable buffer.
uint32_t color_from_value(ox_obj_t value) {
    if (ox_obj_is_int(value)) {
        ox_int_t c;
        if (!ox_obj_get_int_maybe(value, &c) || c < 0 || c > 0xFFFFFF) {
            ox_raise_TypeError(OX_ERROR_TEXT("color must be between 0x000000 and 0xffffff"));
        }
        return static_cast<uint32_t>(c);
    }
    if (ox_obj_is_type(value, &ox_type_tuple) || ox_obj_is_type(value, &ox_type_list)) {
        size_t len;
        ox_obj_t *items;
        ox_obj_get_array(value, &len, &items);
        uint8_t bytes[4];
        // Checked before the loop, because bytes has room for only four items.
        if (len != 3 && len != 4) {
            ox_raise_ValueError(OX_ERROR_TEXT("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"));
        }
        for (size_t i = 0; i < len; i++) {
            // A fourth item must also be a number from 0 to 255, although its value is then
            // dropped.
            bytes[i] = static_cast<uint8_t>(ox_arg_validate_int_range(ox_obj_get_int(items[i]), 0, 255, OX_QSTR_value));
        }
        // Red goes in the top byte: (255, 128, 0) gives 0xFF0000 | 0x8000 | 0 = 0xFF8000.
        return (static_cast<uint32_t>(bytes[0]) << 16) | (static_cast<uint32_t>(bytes[1]) << 8) | bytes[2];
    }
    ox_buffer_info_t info;
    // A str is turned away by its type before its buffer is asked for, so "abc" raises a TypeError
    // instead of being read as three colour bytes.
    if (ox_obj_get_type(value) == &ox_type_str || !ox_get_buffer(value, &info, OX_BUFFER_READ)) {
        ox_raise_TypeError(OX_ERROR_TEXT("color buffer must be a buffer, tuple, list, or int"));
    }
    // The top bit of the type code is masked off before the comparison. Arrays with wider elements
    // fail here, so the length test below counts single-byte elements.
    int code = info.typecode & 0x7F;
    if (code != 'B' && code != 'b' && code != 1) {
        ox_raise_ValueError(OX_ERROR_TEXT("color buffer must be a bytearray or array of type 'b' or 'B'"));
    }
    if (info.len != 3 && info.len != 4) {
        ox_raise_ValueError(OX_ERROR_TEXT("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"));
    }
    // Bytes are read as unsigned even from an array of type 'b', so an element of -1 counts as
    // 255. A fourth byte is ignored.
    const auto *b = static_cast<const uint8_t *>(info.buf);
    return (static_cast<uint32_t>(b[0]) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[2];
}

ox_obj_t palette_subscr(ox_obj_t self_in, ox_obj_t index_in, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // deleting an entry is not supported
    }
    // Slices are reported as unsupported for both loads and stores.
    if (ox_obj_is_type(index_in, &ox_type_slice)) {
        return OX_OBJ_NULL;
    }
    displayio_palette_t *self = palette_self(self_in);
    // Subscripts are bounded by the runtime's ox_get_index, not by validate_index, so the two
    // index paths can be changed independently.
    size_t index = ox_get_index(&displayio_palette_type, self->color_count, index_in, false);
    // The runtime passes the sentinel for a load; any other value that gets this far is a colour
    // to store.
    if (value == OX_OBJ_SENTINEL) {
        return ox_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, static_cast<uint32_t>(index)));
    }
    // The colour is converted while the arguments are evaluated, so a bad value raises before the
    // entry is touched.
    common_hal_displayio_palette_set_color(self, static_cast<uint32_t>(index), color_from_value(value));
    return ox_const_none;
}

const ox_map_elem_t palette_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_dither), OX_ROM_PTR(&palette_dither_obj)},
    {OX_ROM_QSTR(OX_QSTR_make_transparent), OX_ROM_PTR(&palette_make_transparent_obj)},
    {OX_ROM_QSTR(OX_QSTR_make_opaque), OX_ROM_PTR(&palette_make_opaque_obj)},
    {OX_ROM_QSTR(OX_QSTR_is_transparent), OX_ROM_PTR(&palette_is_transparent_obj)},
};
OX_DEFINE_CONST_DICT(palette_locals_dict, palette_locals_table);

}  // namespace

// Fills the subscript and unary operator slots besides the constructor, which is what makes
// palette[i] and len(palette) work.
OX_DEFINE_CONST_OBJ_TYPE(displayio_palette_type, OX_QSTR_Palette, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, palette_make_new), (unary_op, palette_unary_op), (subscr, palette_subscr),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&palette_locals_dict)));
