// The bitmaptools module: argument checks for the drawing, copying, reading, dithering and
// blending operations on displayio bitmaps, and the BlendMode and DitherAlgorithm enums.
#include "shared-module/bitmaptools/__init__.h"

#include "py/binary.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/enum.h"

// Checks and converts Python arguments for bitmap operations, then hands plain integers, pointers
// and flags to the common_hal routines that do the pixel work. Each function follows the same
// path: parse into an array indexed by its argument table, validate types, depths and ranges
// through the small helpers near the top, call its routine and return None. Results appear in the
// destination bitmap, which is passed to the routine only after validation. BlendMode and
// DitherAlgorithm are enum types whose members are constant objects, and these are converted back
// to integers before the call.
extern const ox_obj_type_t bitmaptools_blendmode_type;
extern const ox_obj_type_t bitmaptools_dither_algorithm_type;

namespace {

// Each member ties a constant object to its enum type, its integer value and its printed name. The
// types are declared above and defined at the end because members and types refer to each other.
LM_ENUM_MEMBER(blendmode_normal_obj, bitmaptools_blendmode_type, BITMAPTOOLS_BLENDMODE_NORMAL, OX_QSTR_Normal);
LM_ENUM_MEMBER(blendmode_screen_obj, bitmaptools_blendmode_type, BITMAPTOOLS_BLENDMODE_SCREEN, OX_QSTR_Screen);
LM_ENUM_MEMBER(dither_atkinson_obj, bitmaptools_dither_algorithm_type, BITMAPTOOLS_DITHER_ATKINSON,
               OX_QSTR_Atkinson);
LM_ENUM_MEMBER(dither_floyd_stenberg_obj, bitmaptools_dither_algorithm_type, BITMAPTOOLS_DITHER_FLOYD_STENBERG,
               OX_QSTR_FloydStenberg);

// These tables make the members reachable as class attributes, such as BlendMode.Normal. A new
// member needs both an object above and a row here.
const ox_map_elem_t blendmode_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_Normal), OX_ROM_PTR(&blendmode_normal_obj)},
    {OX_ROM_QSTR(OX_QSTR_Screen), OX_ROM_PTR(&blendmode_screen_obj)},
};
OX_DEFINE_CONST_DICT(blendmode_locals_dict, blendmode_locals_table);

const ox_map_elem_t dither_algorithm_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_Atkinson), OX_ROM_PTR(&dither_atkinson_obj)},
    {OX_ROM_QSTR(OX_QSTR_FloydStenberg), OX_ROM_PTR(&dither_floyd_stenberg_obj)},
};
OX_DEFINE_CONST_DICT(dither_algorithm_locals_dict, dither_algorithm_locals_table);

// Shared by both enum types; the helper is given the module name to print along with the member.
void bitmaptools_enum_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t kind) {
    lm_enum_obj_print_helper(OX_QSTR_bitmaptools, print, self, kind);
}

// The type check has to precede the cast, since the callers go on to read width, height and depth
// through the pointer.
displayio_bitmap_t *bitmap_arg(ox_obj_t o, qstr name) {
    return OX_OBJ_TO_PTR<displayio_bitmap_t>(ox_arg_validate_type(o, &displayio_bitmap_type, name));
}

// Lets an optional bitmap be None, which becomes a null pointer that the caller must test before
// using it.
displayio_bitmap_t *bitmap_or_none_arg(ox_obj_t o, qstr name) {
    if (o == ox_const_none) {
        return nullptr;
    }
    return bitmap_arg(o, name);
}

// A value that must fit the bitmap: 0 <= value < 2 ** bits_per_value.
uint32_t fitting_value(const displayio_bitmap_t *b, ox_obj_t o, ox_rom_error_text_t msg) {
    // At 32 bits any 32-bit pattern fits, so no range is tested and the integer is reduced to its
    // low 32 bits. Handling this first also keeps the shift below from being asked for 32 places
    // or more.
    if (b->bits_per_value >= 32) {
        return static_cast<uint32_t>(ox_obj_get_int_truncated(o));
    }
    ox_int_t v = ox_obj_get_int(o);
    // With 8 bits per value the limit is 1 << 8 = 256, so 255 is accepted while 256 and -1 raise
    // the caller's message.
    if (v < 0 || v >= (static_cast<ox_int_t>(1) << b->bits_per_value)) {
        ox_raise_ValueError(msg);
    }
    return static_cast<uint32_t>(v);
}

// An optional index to skip: -1 when None.
int64_t skip_arg(ox_obj_t o) {
    // The wider signed result keeps "no index" apart from every 32-bit pixel value. Going through
    // uint32_t makes a given index non-negative, so 0xFFFFFFFF becomes 4294967295 and is not
    // mistaken for -1.
    if (o == ox_const_none) {
        return -1;
    }
    return static_cast<int64_t>(static_cast<uint32_t>(ox_obj_get_int_truncated(o)));
}

// Corners of a rectangle; x2 and y2 are exclusive, so the width is x2 - x1 and equal corners
// describe an empty area.
struct rect_t {
    int32_t x1, y1, x2, y2;
};

// A rectangle of b given as x1, y1 and optional (None) x2, y2: 0 <= x1 <= x2 <= width, and
// likewise for y.
rect_t rect_arg(const displayio_bitmap_t *b, ox_obj_t x1, ox_obj_t y1, ox_obj_t x2, ox_obj_t y2) {
    rect_t r;
    r.x1 = ox_arg_validate_int_range(ox_obj_get_int(x1), 0, b->width, OX_QSTR_x1);
    r.y1 = ox_arg_validate_int_range(ox_obj_get_int(y1), 0, b->height, OX_QSTR_y1);
    // x1 has to be settled before x2 because it is the lower bound for x2. On a bitmap 10 wide, x1
    // = 4 allows x2 from 4 to 10, and None stands for 10. The y axis below works the same way.
    r.x2 = x2 == ox_const_none ? b->width : ox_arg_validate_int_range(ox_obj_get_int(x2), r.x1, b->width, OX_QSTR_x2);
    r.y2 = y2 == ox_const_none ? b->height
                                : ox_arg_validate_int_range(ox_obj_get_int(y2), r.y1, b->height, OX_QSTR_y2);
    return r;
}

// Converts without a range check, for operations whose coordinates may lie outside the bitmap.
// Functions that need a bound test the integer themselves.
int32_t coord(ox_obj_t o) {
    return static_cast<int32_t>(ox_obj_get_int(o));
}

// Bytes per element of an array-like buffer (1, 2 or 4).
size_t element_size_of(const ox_buffer_info_t *info, qstr name) {
    // The typecode comes from the buffer object, and '@' selects native sizes. An array of 16-bit
    // integers gives 2, while one of 8-byte doubles is refused under the argument's name.
    size_t size = ox_binary_get_size('@', static_cast<unsigned>(info->typecode), nullptr);
    if (size != 1 && size != 2 && size != 4) {
        ox_arg_error_invalid(name);
    }
    return size;
}

// The null default is a placeholder, because a required argument must be supplied.
#define REQ_OBJ(q) {(q), OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}}
// Takes extra flags so that an argument can be made keyword-only; 0 leaves it usable by position
// as well.
#define OPT_OBJ(q, flags, def) {(q), (flags) | OX_ARG_OBJ, {.u_obj = (def)}}

ox_obj_t bitmaptools_fill_region(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    // The position of an entry here is its index in a, in this and the following functions. Adding
    // an argument anywhere but at the end shifts the reads below.
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_dest_bitmap), REQ_OBJ(OX_QSTR_x1), REQ_OBJ(OX_QSTR_y1),
                                       REQ_OBJ(OX_QSTR_x2), REQ_OBJ(OX_QSTR_y2), REQ_OBJ(OX_QSTR_value)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    // The value is checked against the depth of this particular bitmap, so dest must be resolved
    // first. The corner coordinates pass through unchecked and may be negative.
    uint32_t value = fitting_value(dest, a[5].u_obj, OX_ERROR_TEXT("out of range of target"));
    common_hal_bitmaptools_fill_region(dest, coord(a[1].u_obj), coord(a[2].u_obj), coord(a[3].u_obj),
                                       coord(a[4].u_obj), value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_fill_region_obj, 0, bitmaptools_fill_region);

ox_obj_t bitmaptools_replace_color(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_dest_bitmap), REQ_OBJ(OX_QSTR_old_color), REQ_OBJ(OX_QSTR_new_color)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    // Old and new colour go through one loop and share one error text. Unlike fitting_value, this
    // refuses a negative number even for a 32-bit bitmap.
    uint32_t colors[2];
    for (int i = 0; i < 2; i++) {
        ox_int_t v = ox_obj_get_int(a[1 + i].u_obj);
        // The depth test comes before the shift and cuts it off for 32-bit bitmaps, where shifting
        // by the full depth could exceed the integer's width.
        if (v < 0 || (dest->bits_per_value < 32 && v >= (static_cast<ox_int_t>(1) << dest->bits_per_value))) {
            ox_raise_ValueError_varg(OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_color));
        }
        colors[i] = static_cast<uint32_t>(v);
    }
    common_hal_bitmaptools_replace_color(dest, colors[0], colors[1]);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_replace_color_obj, 0, bitmaptools_replace_color);

ox_obj_t bitmaptools_draw_line(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_dest_bitmap), REQ_OBJ(OX_QSTR_x1), REQ_OBJ(OX_QSTR_y1),
                                       REQ_OBJ(OX_QSTR_x2), REQ_OBJ(OX_QSTR_y2), REQ_OBJ(OX_QSTR_value)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    // Same value rule as fill_region: the pixel must fit the target's depth, while the end points
    // are handed on as given.
    uint32_t value = fitting_value(dest, a[5].u_obj, OX_ERROR_TEXT("out of range of target"));
    common_hal_bitmaptools_draw_line(dest, coord(a[1].u_obj), coord(a[2].u_obj), coord(a[3].u_obj),
                                     coord(a[4].u_obj), value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_line_obj, 0, bitmaptools_draw_line);

ox_obj_t bitmaptools_draw_polygon(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    // close defaults to true, so an outline is joined from its last point back to the first unless
    // the caller says otherwise.
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_dest_bitmap), REQ_OBJ(OX_QSTR_xs), REQ_OBJ(OX_QSTR_ys), REQ_OBJ(OX_QSTR_value),
                                       {OX_QSTR_close, OX_ARG_BOOL, {.u_bool = true}}};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    ox_buffer_info_t xs, ys;
    ox_get_buffer_raise(a[1].u_obj, &xs, OX_BUFFER_READ);
    ox_get_buffer_raise(a[2].u_obj, &ys, OX_BUFFER_READ);
    size_t x_size = element_size_of(&xs, OX_QSTR_xs);
    size_t y_size = element_size_of(&ys, OX_QSTR_ys);
    // The routine receives one element size for both arrays, so the two must match. This also has
    // to be settled before the lengths are compared.
    if (x_size != y_size) {
        ox_raise_ValueError(OX_ERROR_TEXT("Coordinate arrays types have different sizes"));
    }
    // Lengths are in bytes. With the element sizes already known to be equal, equal byte lengths
    // mean equal numbers of points.
    if (xs.len != ys.len) {
        ox_raise_ValueError(OX_ERROR_TEXT("Coordinate arrays have different lengths"));
    }
    uint32_t value = fitting_value(dest, a[3].u_obj, OX_ERROR_TEXT("out of range of target"));
    // Dividing bytes by element size gives the point count: 12 bytes of 2-byte coordinates are 6
    // points.
    common_hal_bitmaptools_draw_polygon(dest, xs.buf, ys.buf, x_size, xs.len / x_size, value, a[4].u_bool);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_polygon_obj, 0, bitmaptools_draw_polygon);

ox_obj_t bitmaptools_draw_circle(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_dest_bitmap), REQ_OBJ(OX_QSTR_x), REQ_OBJ(OX_QSTR_y), REQ_OBJ(OX_QSTR_radius),
                                       REQ_OBJ(OX_QSTR_value)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    uint32_t value = fitting_value(dest, a[4].u_obj, OX_ERROR_TEXT("out of range of target"));
    // The centre is held to the bitmap's range, but the radius has only a lower limit of 0. A
    // circle may therefore extend past the edges.
    int32_t x = ox_arg_validate_int_range(ox_obj_get_int(a[1].u_obj), 0, dest->width, OX_QSTR_x);
    int32_t y = ox_arg_validate_int_range(ox_obj_get_int(a[2].u_obj), 0, dest->height, OX_QSTR_y);
    int32_t r = ox_arg_validate_int_min(ox_obj_get_int(a[3].u_obj), 0, OX_QSTR_radius);
    common_hal_bitmaptools_draw_circle(dest, x, y, r, value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_circle_obj, 0, bitmaptools_draw_circle);

ox_obj_t bitmaptools_boundary_fill(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_dest_bitmap), REQ_OBJ(OX_QSTR_x), REQ_OBJ(OX_QSTR_y), REQ_OBJ(OX_QSTR_fill_color_value),
                                       OPT_OBJ(OX_QSTR_replaced_color_value, 0, ox_const_none)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    uint32_t fill = fitting_value(dest, a[3].u_obj, OX_ERROR_TEXT("value out of range of target"));
    // A separate flag is needed because 0 is a valid pixel value, so replaced alone could not show
    // that the argument was left out.
    bool has_replaced = a[4].u_obj != ox_const_none;
    uint32_t replaced = 0;
    if (has_replaced) {
        replaced = fitting_value(dest, a[4].u_obj, OX_ERROR_TEXT("background value out of range of target"));
    }
    ox_int_t x = ox_obj_get_int(a[1].u_obj), y = ox_obj_get_int(a[2].u_obj);
    // The start must be an existing pixel, so x equal to the width is refused. The comparison uses
    // the full-width integers, before the casts below narrow them to 32 bits.
    if (x < 0 || y < 0 || x >= dest->width || y >= dest->height) {
        ox_raise_ValueError(OX_ERROR_TEXT("out of range of target"));
    }
    common_hal_bitmaptools_boundary_fill(dest, static_cast<int32_t>(x), static_cast<int32_t>(y), fill, has_replaced,
                                         replaced);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_boundary_fill_obj, 0, bitmaptools_boundary_fill);

ox_obj_t bitmaptools_blit(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    // The first four arguments may be positional; the source rectangle and the skip indexes are
    // keyword-only. The rectangle defaults to the whole source, since x1 and y1 are 0 and None for
    // x2 and y2 means the far edge.
    static const ox_arg_t allowed[] = {
        REQ_OBJ(OX_QSTR_dest_bitmap),
        REQ_OBJ(OX_QSTR_source_bitmap),
        REQ_OBJ(OX_QSTR_x),
        REQ_OBJ(OX_QSTR_y),
        OPT_OBJ(OX_QSTR_x1, OX_ARG_KW_ONLY, OX_OBJ_NEW_SMALL_INT(0)),
        OPT_OBJ(OX_QSTR_y1, OX_ARG_KW_ONLY, OX_OBJ_NEW_SMALL_INT(0)),
        OPT_OBJ(OX_QSTR_x2, OX_ARG_KW_ONLY, ox_const_none),
        OPT_OBJ(OX_QSTR_y2, OX_ARG_KW_ONLY, ox_const_none),
        OPT_OBJ(OX_QSTR_skip_source_index, OX_ARG_KW_ONLY, ox_const_none),
        OPT_OBJ(OX_QSTR_skip_dest_index, OX_ARG_KW_ONLY, ox_const_none),
    };
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(a[1].u_obj, OX_QSTR_source_bitmap);
    int32_t x = ox_arg_validate_int_range(ox_obj_get_int(a[2].u_obj), 0, dest->width, OX_QSTR_x);
    int32_t y = ox_arg_validate_int_range(ox_obj_get_int(a[3].u_obj), 0, dest->height, OX_QSTR_y);
    // The rectangle is checked against the source, while x and y above are checked against the
    // destination. Nothing here requires the copied area to fit the destination, so a 10 wide
    // rectangle may be placed at x = width - 3.
    rect_t r = rect_arg(source, a[4].u_obj, a[5].u_obj, a[6].u_obj, a[7].u_obj);
    // Compares depths, so that any source value can be held by a destination pixel. A 4-bit source
    // into an 8-bit destination passes; the reverse is refused.
    if (source->bits_per_value > dest->bits_per_value) {
        ox_raise_ValueError(OX_ERROR_TEXT("source palette too large"));
    }
    // The skip indexes are converted last; None turns into -1, which tells the routine to skip
    // nothing.
    common_hal_bitmaptools_blit(dest, source, x, y, r.x1, r.y1, r.x2, r.y2, skip_arg(a[8].u_obj),
                                skip_arg(a[9].u_obj));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_blit_obj, 0, bitmaptools_blit);

ox_obj_t bitmaptools_arrayblit(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {
        REQ_OBJ(OX_QSTR_bitmap),
        REQ_OBJ(OX_QSTR_data),
        OPT_OBJ(OX_QSTR_x1, 0, OX_OBJ_NEW_SMALL_INT(0)),
        OPT_OBJ(OX_QSTR_y1, 0, OX_OBJ_NEW_SMALL_INT(0)),
        OPT_OBJ(OX_QSTR_x2, 0, ox_const_none),
        OPT_OBJ(OX_QSTR_y2, 0, ox_const_none),
        OPT_OBJ(OX_QSTR_skip_index, 0, ox_const_none),
    };
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_bitmap);
    ox_buffer_info_t data;
    ox_get_buffer_raise(a[1].u_obj, &data, OX_BUFFER_READ);
    // The element size comes from the buffer's own type, so a bytes-like source supplies one pixel
    // per byte and a 16-bit array one pixel per two bytes.
    size_t size = element_size_of(&data, OX_QSTR_data);
    rect_t r = rect_arg(dest, a[2].u_obj, a[3].u_obj, a[4].u_obj, a[5].u_obj);
    // The subtractions cannot go negative, because rect_arg guarantees ordered corners; without
    // that, the casts to size_t would produce huge numbers.
    size_t needed = static_cast<size_t>(r.x2 - r.x1) * static_cast<size_t>(r.y2 - r.y1);
    // Counts whole elements: a 10 by 4 area needs 40, which is 80 bytes at 2 bytes each. Surplus
    // data is accepted, and an empty rectangle needs none.
    if (data.len / size < needed) {
        ox_raise_IndexError(OX_ERROR_TEXT("index out of range"));
    }
    common_hal_bitmaptools_arrayblit(dest, data.buf, size, r.x1, r.y1, r.x2, r.y2, skip_arg(a[6].u_obj));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_arrayblit_obj, 0, bitmaptools_arrayblit);

ox_obj_t bitmaptools_readinto(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    // Only the pixel depth of the file data is mandatory besides the bitmap and the file. By
    // default elements are single bytes and no reordering of pixels, bytes or rows takes place.
    static const ox_arg_t allowed[] = {
        REQ_OBJ(OX_QSTR_bitmap),
        REQ_OBJ(OX_QSTR_file),
        {OX_QSTR_bits_per_pixel, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_element_size, OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_reverse_pixels_in_element, OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_swap_bytes_in_element, OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_reverse_rows, OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_bitmap);
    // Called for its check alone: the object must support reading as a stream. The object itself
    // is what the routine receives further down.
    ox_get_stream_raise(a[1].u_obj, OX_STREAM_OP_READ);
    ox_int_t element_size = a[3].u_int;
    if (element_size != 1 && element_size != 2 && element_size != 4) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("invalid element_size %d, must be, 1, 2, or 4"),
                                 static_cast<int>(element_size));
    }
    ox_int_t bpp = a[2].u_int;
    // Restricts the depth to the listed values, so the routine never sees something like 3 or 12.
    switch (bpp) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            ox_raise_ValueError_varg(OX_ERROR_TEXT("invalid bits_per_pixel %d, must be, 1, 2, 4, 8, 16, 24, or 32"),
                                     static_cast<int>(bpp));
    }
    // A 24-bit pixel takes three bytes, which does not divide into 2-byte or 4-byte elements, so
    // only byte elements are allowed at this depth.
    if (bpp == 24 && element_size != 1) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("invalid element size %d for bits_per_pixel %d\n"),
                                 static_cast<int>(element_size), static_cast<int>(bpp));
    }
    common_hal_bitmaptools_readinto(dest, a[1].u_obj, static_cast<int>(bpp), static_cast<int>(element_size),
                                    a[4].u_bool, a[5].u_bool, a[6].u_bool);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_readinto_obj, 0, bitmaptools_readinto);

// An (x, y) pair, or the default when not given.
void point_arg(ox_obj_t o, int32_t dx, int32_t dy, int32_t *x, int32_t *y) {
    // An omitted argument arrives as null and an explicit None is treated the same way. The
    // defaults come from the caller because the two clip corners need different ones.
    if (o == OX_OBJ_NULL || o == ox_const_none) {
        *x = dx;
        *y = dy;
        return;
    }
    size_t len;
    ox_obj_t *items;
    // Accepts what ox_obj_get_array can unpack, and then insists on exactly two items before
    // either is read.
    ox_obj_get_array(o, &len, &items);
    if (len != 2) {
        ox_raise_ValueError(OX_ERROR_TEXT("clip point must be (x,y) tuple"));
    }
    *x = coord(items[0]);
    *y = coord(items[1]);
}

// A clip rectangle: each axis put in order and clamped to 0..limit.
void order_clip(int32_t *lo, int32_t *hi, int32_t limit) {
    // Swapping before clamping gives 0 <= lo <= hi <= limit. With a limit of 32, the pair 50 and
    // -5 becomes -5 and 50, then 0 and 32. A pair wholly outside, such as 40 and 60, collapses to
    // 32 and 32, an empty span.
    if (*lo > *hi) {
        int32_t t = *lo;
        *lo = *hi;
        *hi = t;
    }
    *lo = *lo < 0 ? 0 : (*lo > limit ? limit : *lo);
    *hi = *hi < 0 ? 0 : (*hi > limit ? limit : *hi);
}

ox_obj_t bitmaptools_rotozoom(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    // Everything after the two bitmaps is keyword-only. Null defaults mark omitted values, because
    // the real defaults depend on the sizes of the bitmaps and are worked out below.
    static const ox_arg_t allowed[] = {
        REQ_OBJ(OX_QSTR_dest_bitmap),
        REQ_OBJ(OX_QSTR_source_bitmap),
        OPT_OBJ(OX_QSTR_ox, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_oy, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_dest_clip0, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_dest_clip1, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_px, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_py, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_source_clip0, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_source_clip1, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_angle, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_scale, OX_ARG_KW_ONLY, OX_OBJ_NULL),
        OPT_OBJ(OX_QSTR_skip_index, OX_ARG_KW_ONLY, ox_const_none),
    };
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(a[1].u_obj, OX_QSTR_source_bitmap);
    // The same depth rule as in blit: a source value must be able to fit a destination pixel.
    if (source->bits_per_value > dest->bits_per_value) {
        ox_raise_ValueError(OX_ERROR_TEXT("source palette too large"));
    }
    // Treats null and None alike and otherwise converts the integer without a range check, so
    // anchor points may lie outside their bitmap.
    auto int_or = [](ox_obj_t o, int32_t def) {
        return o == OX_OBJ_NULL || o == ox_const_none ? def : coord(o);
    };
    bitmaptools_rotozoom_args_t r;
    // The anchor points default to the centres of both bitmaps, by integer division: a width of 5
    // gives 2.
    r.ox = int_or(a[2].u_obj, dest->width / 2);
    r.oy = int_or(a[3].u_obj, dest->height / 2);
    // The first corner defaults to the origin and the second to the far edge, so leaving out both
    // clips selects the whole bitmap.
    point_arg(a[4].u_obj, 0, 0, &r.dest_clip0_x, &r.dest_clip0_y);
    point_arg(a[5].u_obj, dest->width, dest->height, &r.dest_clip1_x, &r.dest_clip1_y);
    // Each axis is ordered on its own, so any two opposite corners describe the same rectangle.
    // Both points must be filled in before this step.
    order_clip(&r.dest_clip0_x, &r.dest_clip1_x, dest->width);
    order_clip(&r.dest_clip0_y, &r.dest_clip1_y, dest->height);
    r.px = int_or(a[6].u_obj, source->width / 2);
    r.py = int_or(a[7].u_obj, source->height / 2);
    point_arg(a[8].u_obj, 0, 0, &r.source_clip0_x, &r.source_clip0_y);
    point_arg(a[9].u_obj, source->width, source->height, &r.source_clip1_x, &r.source_clip1_y);
    // The source clip gets the same treatment, but against the source's own dimensions.
    order_clip(&r.source_clip0_x, &r.source_clip1_x, source->width);
    order_clip(&r.source_clip0_y, &r.source_clip1_y, source->height);
    r.angle = a[10].u_obj == OX_OBJ_NULL || a[10].u_obj == ox_const_none ? 0.0f : ox_obj_get_float(a[10].u_obj);
    // The scale defaults to 1, and the angle above to 0, so a call without either leaves size and
    // orientation unchanged.
    r.scale = a[11].u_obj == OX_OBJ_NULL || a[11].u_obj == ox_const_none ? 1.0f : ox_obj_get_float(a[11].u_obj);
    r.skip_index = skip_arg(a[12].u_obj);
    common_hal_bitmaptools_rotozoom(dest, source, &r);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_rotozoom_obj, 0, bitmaptools_rotozoom);

// Groups the four 565 layouts, in either channel order and either byte order, which share the
// requirement of 16-bit pixels. dither and alphablend both use it to choose their depth check.
bool is_16bit_colorspace(int cs) {
    return cs == DISPLAYIO_COLORSPACE_RGB565 || cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
           cs == DISPLAYIO_COLORSPACE_BGR565 || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

ox_obj_t bitmaptools_dither(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    // The default algorithm is the enum object and not its number, so that it passes through the
    // same lm_enum_value conversion as a value from the caller.
    static const ox_arg_t allowed[] = {
        REQ_OBJ(OX_QSTR_dest_bitmap),
        REQ_OBJ(OX_QSTR_source_bitmap),
        REQ_OBJ(OX_QSTR_source_colorspace),
        OPT_OBJ(OX_QSTR_algorithm, 0, OX_ROM_PTR(&dither_atkinson_obj)),
    };
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(a[1].u_obj, OX_QSTR_source_bitmap);
    int cs = lm_enum_value(&displayio_colorspace_type, a[2].u_obj, OX_QSTR_source_colorspace);
    int algorithm = lm_enum_value(&bitmaptools_dither_algorithm_type, a[3].u_obj, OX_QSTR_algorithm);
    // Source and destination must have the same dimensions, as no offset or rectangle is passed to
    // the routine.
    if (source->width != dest->width || source->height != dest->height) {
        ox_raise_TypeError(OX_ERROR_TEXT("bitmap sizes must match"));
    }
    // Output is either two-level, at 1 bit per pixel, or 16-bit colour; other destination depths
    // are refused.
    if (dest->bits_per_value != 1 && dest->bits_per_value != 16) {
        ox_raise_TypeError(OX_ERROR_TEXT("source_bitmap must have value_count of 2 or 65536"));
    }
    // The colour space states how source pixels are to be read, so the source depth has to agree
    // with it: 16 bits for the 565 layouts and 8 for L8. Any other colour space ends in the error
    // below.
    if (is_16bit_colorspace(cs)) {
        if (source->bits_per_value != 16) {
            ox_raise_TypeError(OX_ERROR_TEXT("source_bitmap must have value_count of 65536"));
        }
    } else if (cs == DISPLAYIO_COLORSPACE_L8) {
        if (source->bits_per_value != 8) {
            ox_raise_TypeError(OX_ERROR_TEXT("source_bitmap must have value_count of 256"));
        }
    } else {
        ox_raise_TypeError(OX_ERROR_TEXT("unsupported colorspace for dither"));
    }
    common_hal_bitmaptools_dither(dest, source, static_cast<displayio_colorspace_t>(cs),
                                  static_cast<bitmaptools_dither_algorithm_t>(algorithm));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_dither_obj, 0, bitmaptools_dither);

ox_obj_t bitmaptools_alphablend(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    // The factors default to None and not to numbers, because the second one is derived from the
    // first. The blend mode, skip indexes and mask are keyword-only.
    static const ox_arg_t allowed[] = {
        REQ_OBJ(OX_QSTR_dest_bitmap),
        REQ_OBJ(OX_QSTR_source_bitmap_1),
        REQ_OBJ(OX_QSTR_source_bitmap_2),
        REQ_OBJ(OX_QSTR_colorspace),
        OPT_OBJ(OX_QSTR_factor_1, 0, ox_const_none),
        OPT_OBJ(OX_QSTR_factor_2, 0, ox_const_none),
        OPT_OBJ(OX_QSTR_blendmode, OX_ARG_KW_ONLY, OX_ROM_PTR(&blendmode_normal_obj)),
        OPT_OBJ(OX_QSTR_skip_source1_index, OX_ARG_KW_ONLY, ox_const_none),
        OPT_OBJ(OX_QSTR_skip_source2_index, OX_ARG_KW_ONLY, ox_const_none),
        OPT_OBJ(OX_QSTR_mask, OX_ARG_KW_ONLY, ox_const_none),
    };
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[0].u_obj, OX_QSTR_dest_bitmap);
    displayio_bitmap_t *s1 = bitmap_arg(a[1].u_obj, OX_QSTR_source_bitmap_1);
    displayio_bitmap_t *s2 = bitmap_arg(a[2].u_obj, OX_QSTR_source_bitmap_2);
    int cs = lm_enum_value(&displayio_colorspace_type, a[3].u_obj, OX_QSTR_colorspace);
    int mode = lm_enum_value(&bitmaptools_blendmode_type, a[6].u_obj, OX_QSTR_blendmode);
    displayio_bitmap_t *mask = bitmap_or_none_arg(a[9].u_obj, OX_QSTR_mask);
    // Checked before the colour space, so that the later depth test on dest alone holds for both
    // sources as well.
    if (s1->width != dest->width || s1->height != dest->height || s2->width != dest->width ||
        s2->height != dest->height || s1->bits_per_value != dest->bits_per_value ||
        s2->bits_per_value != dest->bits_per_value) {
        ox_raise_ValueError(OX_ERROR_TEXT("Bitmap size and bits per value must match"));
    }
    if (cs == DISPLAYIO_COLORSPACE_L8) {
        if (dest->bits_per_value != 8) {
            ox_raise_ValueError(OX_ERROR_TEXT("For L8 colorspace, input bitmap must have 8 bits per pixel"));
        }
    } else if (is_16bit_colorspace(cs)) {
        if (dest->bits_per_value != 16) {
            ox_raise_ValueError(OX_ERROR_TEXT("For RGB colorspaces, input bitmap must have 16 bits per pixel"));
        }
    } else {
        ox_raise_ValueError(OX_ERROR_TEXT("Unsupported colorspace"));
    }
    // The mask is optional, hence the null test before its fields are read. It must match the
    // other bitmaps in size but always has 8 bits per pixel, whatever their depth.
    if (mask != nullptr) {
        if (mask->width != dest->width || mask->height != dest->height) {
            ox_raise_ValueError(OX_ERROR_TEXT("Mask bitmap size must match the other bitmaps"));
        }
        if (mask->bits_per_value != 8) {
            ox_raise_ValueError(OX_ERROR_TEXT("Mask bitmap must have 8 bits per pixel"));
        }
    }
    ox_float_t f1 = a[4].u_obj == ox_const_none ? 0.5f : ox_obj_get_float(a[4].u_obj);
    // The second factor complements the first by default: 0.25 gives 0.75, and leaving out both
    // gives an even 0.5 and 0.5. Factors given explicitly need not add up to 1. f1 has to be
    // computed first.
    ox_float_t f2 = a[5].u_obj == ox_const_none ? 1.0f - f1 : ox_obj_get_float(a[5].u_obj);
    common_hal_bitmaptools_alphablend(dest, s1, s2, static_cast<displayio_colorspace_t>(cs), f1, f2,
                                      static_cast<bitmaptools_blendmode_t>(mode), skip_arg(a[7].u_obj),
                                      skip_arg(a[8].u_obj), mask);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_alphablend_obj, 0, bitmaptools_alphablend);

// Maps the Python-visible names to the function objects and the two enum types; a new operation
// becomes reachable from Python through a row here.
const ox_map_elem_t bitmaptools_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_bitmaptools)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&bitmaptools_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_rotozoom), OX_ROM_PTR(&bitmaptools_rotozoom_obj)},
    {OX_ROM_QSTR(OX_QSTR_arrayblit), OX_ROM_PTR(&bitmaptools_arrayblit_obj)},
    {OX_ROM_QSTR(OX_QSTR_alphablend), OX_ROM_PTR(&bitmaptools_alphablend_obj)},
    {OX_ROM_QSTR(OX_QSTR_replace_color), OX_ROM_PTR(&bitmaptools_replace_color_obj)},
    {OX_ROM_QSTR(OX_QSTR_fill_region), OX_ROM_PTR(&bitmaptools_fill_region_obj)},
    {OX_ROM_QSTR(OX_QSTR_boundary_fill), OX_ROM_PTR(&bitmaptools_boundary_fill_obj)},
    {OX_ROM_QSTR(OX_QSTR_draw_line), OX_ROM_PTR(&bitmaptools_draw_line_obj)},
    {OX_ROM_QSTR(OX_QSTR_draw_polygon), OX_ROM_PTR(&bitmaptools_draw_polygon_obj)},
    {OX_ROM_QSTR(OX_QSTR_draw_circle), OX_ROM_PTR(&bitmaptools_draw_circle_obj)},
    {OX_ROM_QSTR(OX_QSTR_blit), OX_ROM_PTR(&bitmaptools_blit_obj)},
    {OX_ROM_QSTR(OX_QSTR_dither), OX_ROM_PTR(&bitmaptools_dither_obj)},
    {OX_ROM_QSTR(OX_QSTR_BlendMode), OX_ROM_PTR(&bitmaptools_blendmode_type)},
    {OX_ROM_QSTR(OX_QSTR_DitherAlgorithm), OX_ROM_PTR(&bitmaptools_dither_algorithm_type)},
};
OX_DEFINE_CONST_DICT(bitmaptools_module_globals, bitmaptools_module_globals_table);

}  // namespace

// The enum types define no constructor here, so the members in their locals tables are the
// instances this module supplies.
OX_DEFINE_CONST_OBJ_TYPE(bitmaptools_blendmode_type, OX_QSTR_BlendMode, OX_TYPE_FLAG_NONE,
                         (print, bitmaptools_enum_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&blendmode_locals_dict)));
OX_DEFINE_CONST_OBJ_TYPE(bitmaptools_dither_algorithm_type, OX_QSTR_DitherAlgorithm, OX_TYPE_FLAG_NONE,
                         (print, bitmaptools_enum_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&dither_algorithm_locals_dict)));

const ox_obj_module_t ox_module_bitmaptools = {{&ox_type_module},
                                               const_cast<ox_obj_dict_t *>(&bitmaptools_module_globals)};
