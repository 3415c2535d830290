// The displayio.Bitmap class: size, depth, pixel access by index or (x, y), fill, dirty
// marking and the raw store as a buffer.
#include "shared-module/displayio/Bitmap.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"

namespace {

// Exposes displayio_bitmap_t to scripts: arguments are checked and narrowed here, then the
// common_hal functions work on the pixels. Apart from construction, deinit and the buffer hook,
// the entry points go through checked_self, which raises once the bitmap has been deinited. Pixel
// access first resolves the index with position_of, then either reads or stores a value that
// validate_value has accepted.
displayio_bitmap_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<displayio_bitmap_t>(self_in);
    if (common_hal_displayio_bitmap_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

uint32_t validate_value(const displayio_bitmap_t *self, ox_obj_t value_in) {
    // Full-width values skip the range check, since every 32-bit pattern is valid and the shift
    // below would not fit a 32-bit ox_int_t. The constructor here stops at 16 bits.
    if (self->bits_per_value >= 32) {
        return static_cast<uint32_t>(ox_obj_get_int_truncated(value_in));
    }
    // The largest value is all ones at this depth: 4 bits give (1 << 4) - 1 = 15, so 16 is
    // refused.
    ox_int_t max = (static_cast<ox_int_t>(1) << self->bits_per_value) - 1;
    return static_cast<uint32_t>(ox_arg_validate_int_range(ox_obj_get_int(value_in), 0, max, OX_QSTR_value));
}

// Takes the highest valid index, not the size, because the message prints an inclusive range. It
// does not return, so callers need no exit path after it.
OX_NORETURN void raise_index(qstr name, ox_int_t max) {
    ox_raise_IndexError_varg(OX_ERROR_TEXT("%q must be %d-%d"), name, 0, static_cast<int>(max));
}

ox_obj_t bitmap_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(3, 3, false));
    // The upper limit of 32767 keeps each coordinate within the int16_t that the pixel functions
    // are given.
    uint32_t width = static_cast<uint32_t>(ox_arg_validate_int_range(ox_obj_get_int(args[0]), 0, 32767, OX_QSTR_width));
    uint32_t height =
        static_cast<uint32_t>(ox_arg_validate_int_range(ox_obj_get_int(args[1]), 0, 32767, OX_QSTR_height));
    uint32_t value_count =
        static_cast<uint32_t>(ox_arg_validate_int_range(ox_obj_get_int(args[2]), 1, 65536, OX_QSTR_value_count));
    // Picks the smallest depth of 1, 2, 4, 8 or 16 bits that holds value_count - 1, the largest
    // pixel value. For value_count 5 the largest is 4: 4 >= 2 moves to 2 bits, 4 >= 4 moves to 4
    // bits, and 4 < 16 stops there. A count of 65536 ends at 16 through the bits < 16 test.
    uint32_t bits = 1;
    while (bits < 16 && (value_count - 1) >= (1u << bits)) {
        bits <<= 1;
    }
    // Allocation waits until the arguments have passed, so a bad one raises before an object
    // exists.
    auto *self = ox_obj_malloc<displayio_bitmap_t>(type);
    common_hal_displayio_bitmap_construct(self, width, height, bits);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t bitmap_get_width(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(checked_self(self_in)->width);
}
OX_DEFINE_CONST_FUN_OBJ_1(bitmap_get_width_obj, bitmap_get_width);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(bitmap_width_obj, &bitmap_get_width_obj);

ox_obj_t bitmap_get_height(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(checked_self(self_in)->height);
}
OX_DEFINE_CONST_FUN_OBJ_1(bitmap_get_height_obj, bitmap_get_height);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(bitmap_height_obj, &bitmap_get_height_obj);

ox_obj_t bitmap_get_bits_per_value(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(checked_self(self_in)->bits_per_value);
}
OX_DEFINE_CONST_FUN_OBJ_1(bitmap_get_bits_per_value_obj, bitmap_get_bits_per_value);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(bitmap_bits_per_value_obj, &bitmap_get_bits_per_value_obj);

ox_obj_t bitmap_fill(ox_obj_t self_in, ox_obj_t value) {
    displayio_bitmap_t *self = checked_self(self_in);
    // The value is validated before the fill is called, so one that is too large raises with the
    // pixels unchanged.
    common_hal_displayio_bitmap_fill(self, validate_value(self, value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(bitmap_fill_obj, bitmap_fill);

ox_obj_t bitmap_dirty(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_x1, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y1, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x2, OX_ARG_INT, {.u_int = -1}},
        {OX_QSTR_y2, OX_ARG_INT, {.u_int = -1}},
    };
    displayio_bitmap_t *self = checked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // -1 stands for the far edge, whether it was passed or left out, so dirty() with no arguments
    // covers the whole bitmap from (0, 0) to (width, height).
    ox_int_t x2 = vals[2].u_int == -1 ? self->width : vals[2].u_int;
    ox_int_t y2 = vals[3].u_int == -1 ? self->height : vals[3].u_int;
    // Clamping comes before the cast because a plain cast could wrap: 40000 becomes 32767 here
    // rather than a negative coordinate.
    auto clamp = [](ox_int_t v) -> int16_t {
        return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    };
    displayio_area_t a = {clamp(vals[0].u_int), clamp(vals[1].u_int), clamp(x2), clamp(y2), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmap_dirty_obj, 1, bitmap_dirty);

ox_obj_t bitmap_deinit(ox_obj_t self_in) {
    // Skips checked_self, so calling deinit a second time does not raise the deinited error from
    // this wrapper.
    common_hal_displayio_bitmap_deinit(OX_OBJ_TO_PTR<displayio_bitmap_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(bitmap_deinit_obj, bitmap_deinit);

// Turns a script index into x and y, from either an (x, y) pair or a single int. It raises for
// anything out of range, so the pixel functions get coordinates inside the bitmap. Negative
// indexes are refused, not counted from the end.
void position_of(displayio_bitmap_t *self, ox_obj_t index, int16_t *x, int16_t *y) {
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Slices not supported"));
    }
    if (ox_obj_is_type(index, &ox_type_tuple) || ox_obj_is_type(index, &ox_type_list)) {
        size_t len;
        ox_obj_t *items;
        ox_obj_get_array(index, &len, &items);
        if (len != 2) {
            ox_raise_TypeError(OX_ERROR_TEXT("index must be an int or an (x, y) pair"));
        }
        ox_int_t xi = ox_obj_get_int(items[0]);
        ox_int_t yi = ox_obj_get_int(items[1]);
        if (xi < 0 || xi >= self->width) {
            raise_index(OX_QSTR_x, static_cast<ox_int_t>(self->width) - 1);
        }
        if (yi < 0 || yi >= self->height) {
            raise_index(OX_QSTR_y, static_cast<ox_int_t>(self->height) - 1);
        }
        *x = static_cast<int16_t>(xi);
        *y = static_cast<int16_t>(yi);
        return;
    }
    ox_int_t i = ox_obj_get_int(index);
    // At the constructor's limits this is 32767 * 32767 = 1073676289, which still fits a signed
    // 32-bit integer. An empty bitmap has a count of 0, so every index raises before the division
    // by width below.
    ox_int_t count = static_cast<ox_int_t>(self->width) * self->height;
    if (i < 0 || i >= count) {
        raise_index(OX_QSTR_index, count - 1);
    }
    *x = static_cast<int16_t>(i % self->width);
    *y = static_cast<int16_t>(i / self->width);
}

// Handles reading, storing and deleting in one hook, told apart by `value`: OX_OBJ_SENTINEL asks
// for a read, OX_OBJ_NULL for a delete, and anything else is the value to store.
ox_obj_t bitmap_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // deleting a pixel is not supported
    }
    if (value == ox_const_none) {
        ox_raise_AttributeError(OX_ERROR_TEXT("Cannot delete values"));
    }
    displayio_bitmap_t *self = checked_self(self_in);
    int16_t x, y;
    position_of(self, index, &x, &y);
    if (value == OX_OBJ_SENTINEL) {
        return ox_obj_new_int_from_uint(common_hal_displayio_bitmap_get_pixel(self, x, y));
    }
    common_hal_displayio_bitmap_set_pixel(self, x, y, validate_value(self, value));
    return ox_const_none;
}

// Returns 0 on success and 1 when no buffer can be given, which is the case without pixel data or
// when a writable view of a read-only bitmap is asked for.
int bitmap_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, unsigned flags) {
    auto *self = OX_OBJ_TO_PTR<displayio_bitmap_t>(self_in);
    if (self->data == nullptr || ((flags & OX_BUFFER_WRITE) && self->read_only)) {
        return 1;
    }
    bufinfo->buf = self->data;
    // `stride` counts 32-bit words per row, hence the factor 4: a stride of 2 and a height of 3
    // give 24 bytes.
    bufinfo->len = static_cast<size_t>(self->stride) * self->height * 4;
    // Depths below 16 bits are exposed as bytes, so at 1, 2 or 4 bits one element holds several
    // packed pixels.
    bufinfo->typecode = self->bits_per_value == 16 ? 'H' : (self->bits_per_value == 32 ? 'I' : 'B');
    return 0;
}

const ox_map_elem_t bitmap_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&bitmap_width_obj)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&bitmap_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_bits_per_value), OX_ROM_PTR(&bitmap_bits_per_value_obj)},
    {OX_ROM_QSTR(OX_QSTR_fill), OX_ROM_PTR(&bitmap_fill_obj)},
    {OX_ROM_QSTR(OX_QSTR_dirty), OX_ROM_PTR(&bitmap_dirty_obj)},
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&bitmap_deinit_obj)},
};
OX_DEFINE_CONST_DICT(bitmap_locals_dict, bitmap_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(displayio_bitmap_type, OX_QSTR_Bitmap, OX_TYPE_FLAG_ACCESSORS, (make_new, bitmap_make_new),
                         (subscr, bitmap_subscr), (buffer, bitmap_get_buffer),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&bitmap_locals_dict)));
