// The bitmapfilter module: argument checks for the filters, the lookup-table builders that
// call back into Python, and the four weight classes of mix (tuples of floats).
#include "shared-module/bitmapfilter/__init__.h"

#include "py/gc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared-module/displayio/Palette.h"

// Turns Python arguments into the bitmaps, weights and lookup tables that the common_hal pixel
// routines work on. Each filter parses its arguments, insists on a 16-bit bitmap, builds its
// numeric input, runs the routine and returns the bitmap object it was given. Filters that take
// Python functions sample them into tables first, so no callback runs per pixel. The weight
// classes used by mix are tuples with a different type pointer, and the weight_kinds table drives
// their construction, printing, attribute lookup and conversion.
extern const ox_obj_type_t bitmapfilter_channel_scale_type;
extern const ox_obj_type_t bitmapfilter_channel_scale_offset_type;
extern const ox_obj_type_t bitmapfilter_channel_mixer_type;
extern const ox_obj_type_t bitmapfilter_channel_mixer_offset_type;

namespace {

// One entry for each pair of 6-bit levels, 4096 bytes in all.
constexpr size_t BLEND_TABLE_SIZE = 64 * 64;

// A weight class: its field names and where each field goes in the twelve mix weights (red's
// r, g, b weights and offset, then green's, then blue's).
struct weight_kind_t {
    const ox_obj_type_t *type;
    uint8_t n;
    qstr fields[12];
    uint8_t positions[12];
};

// Position is 4 * output channel + input channel, with the offset in the fourth slot. Green scaled
// by green is 4 * 1 + 1 = 5 and blue by blue is 4 * 2 + 2 = 10, which gives the {0, 5, 10} of the
// first entry. The count, the names and the positions of an entry must stay in step, because the
// code walks them with one index.
const weight_kind_t weight_kinds[] = {
    {&bitmapfilter_channel_scale_type, 3, {OX_QSTR_r, OX_QSTR_g, OX_QSTR_b}, {0, 5, 10}},
    {&bitmapfilter_channel_scale_offset_type,
     6,
     {OX_QSTR_r, OX_QSTR_r_add, OX_QSTR_g, OX_QSTR_g_add, OX_QSTR_b, OX_QSTR_b_add},
     {0, 3, 5, 7, 10, 11}},
    {&bitmapfilter_channel_mixer_type,
     9,
     {OX_QSTR_rr, OX_QSTR_rg, OX_QSTR_rb, OX_QSTR_gr, OX_QSTR_gg, OX_QSTR_gb, OX_QSTR_br, OX_QSTR_bg, OX_QSTR_bb},
     {0, 1, 2, 4, 5, 6, 8, 9, 10}},
    {&bitmapfilter_channel_mixer_offset_type,
     12,
     {OX_QSTR_rr, OX_QSTR_rg, OX_QSTR_rb, OX_QSTR_r_add, OX_QSTR_gr, OX_QSTR_gg, OX_QSTR_gb, OX_QSTR_g_add,
      OX_QSTR_br, OX_QSTR_bg, OX_QSTR_bb, OX_QSTR_b_add},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
};

// Matches by type pointer identity and returns null for any other type. mix uses that null to
// reject a wrong argument, while the class methods dereference the result directly and so depend
// on their type being listed in weight_kinds.
const weight_kind_t *weight_kind_of(const ox_obj_type_t *type) {
    for (const weight_kind_t &k : weight_kinds) {
        if (k.type == type) {
            return &k;
        }
    }
    return nullptr;
}

ox_obj_t weights_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const weight_kind_t *kind = weight_kind_of(type);
    if (n_kw != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // All fields of a class are mandatory and positional, so the accepted count is exact: 3, 6, 9
    // or 12 depending on the class.
    if (n_args != kind->n) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(kind->n), static_cast<int>(n_args));
    }
    ox_obj_t items[12];
    for (size_t i = 0; i < n_args; i++) {
        // Converting here means the tuple holds floats even when integers were passed, and a value
        // that is not a number is refused at construction rather than when mix runs.
        items[i] = ox_obj_new_float(ox_obj_get_float(args[i]));
    }
    ox_obj_t tuple = ox_obj_new_tuple(n_args, items);
    // Retagging an ordinary tuple gives the object its class while keeping the tuple layout. The
    // tuple operations installed in the type definitions, and the casts to ox_obj_tuple_t in this
    // file, rely on that layout.
    OX_OBJ_TO_PTR<ox_obj_tuple_t>(tuple)->base.type = type;
    return tuple;
}

void weights_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    const auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(o);
    ox_printf(print, "%q", static_cast<qstr>(t->base.type->name));
    // The helper gets the field names from the kind table, in the same order as the tuple items.
    ox_obj_attrtuple_print_helper(print, weight_kind_of(t->base.type)->fields, t);
}

void weights_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    // Only a request that arrives with an empty dest[0] is answered. Anything else returns with
    // dest untouched, so the fields are not assignable through this handler.
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    const auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self);
    const weight_kind_t *kind = weight_kind_of(t->base.type);
    // A linear search over at most 12 names. If none matches, dest[0] stays null, which leaves the
    // attribute unresolved.
    for (size_t i = 0; i < kind->n; i++) {
        if (kind->fields[i] == attr) {
            dest[0] = t->items[i];
            return;
        }
    }
}

// The filters work on 16-bit pixels, so a bitmap of another depth is refused before its data is
// read. The type check comes first because the cast is valid only for a real bitmap object.
displayio_bitmap_t *bitmap16_arg(ox_obj_t o, qstr name) {
    auto *b = OX_OBJ_TO_PTR<displayio_bitmap_t>(ox_arg_validate_type(o, &displayio_bitmap_type, name));
    if (b->bits_per_value != 16) {
        ox_raise_ValueError(OX_ERROR_TEXT("unsupported bitmap depth"));
    }
    return b;
}

// None becomes a null pointer, which is how the pixel routines are told that there is no mask.
displayio_bitmap_t *mask_arg(ox_obj_t o) {
    if (o == ox_const_none) {
        return nullptr;
    }
    return OX_OBJ_TO_PTR<displayio_bitmap_t>(ox_arg_validate_type(o, &displayio_bitmap_type, OX_QSTR_mask));
}

// Boxes the sample as a Python float, calls the function and converts its result back. An
// exception in the callback, or a result that is not a number, propagates out of the filter that
// is building its table.
ox_float_t call_float(ox_obj_t fun, ox_float_t v) {
    return ox_obj_get_float(ox_call_function_1(fun, ox_obj_new_float(v)));
}

// OX_OBJ_NULL is only a placeholder here, since a required argument has to be supplied by the
// caller.
#define REQ_OBJ(q) {(q), OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}}
#define OPT_OBJ(q, def) {(q), OX_ARG_OBJ, {.u_obj = (def)}}

ox_obj_t bitmapfilter_morph(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {
        REQ_OBJ(OX_QSTR_bitmap),
        REQ_OBJ(OX_QSTR_weights),
        OPT_OBJ(OX_QSTR_mul, ox_const_none),
        OPT_OBJ(OX_QSTR_add, OX_OBJ_NEW_SMALL_INT(0)),
        {OX_QSTR_threshold, OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_offset, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_invert, OX_ARG_BOOL, {.u_bool = false}},
        OPT_OBJ(OX_QSTR_mask, ox_const_none),
    };
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *bitmap = bitmap16_arg(a[0].u_obj, OX_QSTR_bitmap);
    size_t n;
    ox_obj_t *items;
    ox_obj_get_array(a[1].u_obj, &n, &items);
    // Finds the smallest odd side whose square reaches n. For n = 9 it stops at 3 and the test
    // below passes; for n = 16 it goes 1, 3, 5 and 25 differs from 16, so the call is refused. An
    // empty sequence fails too, because side starts at 1.
    size_t side = 1;
    while (side * side < n) {
        side += 2;
    }
    if (side * side != n) {
        ox_raise_ValueError(
            OX_ERROR_TEXT("weights must be a sequence with an odd square number of elements (usually 9 or 25)"));
    }
    auto *weights = m_new<int32_t>(n);
    int32_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        weights[i] = static_cast<int32_t>(ox_obj_get_int(items[i]));
        sum += weights[i];
    }
    ox_float_t mul;
    if (a[2].u_obj != ox_const_none) {
        mul = ox_obj_get_float(a[2].u_obj);
    } else {
        // Without an explicit mul the weights are normalised so that they add up to one: nine
        // weights of 1 give a sum of 9 and a mul of 1/9, which keeps overall brightness.
        // Edge-detecting kernels often sum to 0, for example eight times -1 and one 8, and these
        // use 1 to avoid a division by zero.
        mul = sum == 0 ? 1.0f : 1.0f / static_cast<ox_float_t>(sum);
    }
    common_hal_bitmapfilter_morph(bitmap, mask_arg(a[7].u_obj), weights, n, mul, ox_obj_get_float(a[3].u_obj),
                                  a[4].u_bool, static_cast<int32_t>(a[5].u_int), a[6].u_bool);
    // The weights array is temporary and is released once the routine has returned.
    m_free(weights);
    return a[0].u_obj;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_morph_obj, 0, bitmapfilter_morph);

ox_obj_t bitmapfilter_mix(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_bitmap), REQ_OBJ(OX_QSTR_weights), OPT_OBJ(OX_QSTR_mask, ox_const_none)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *bitmap = bitmap16_arg(a[0].u_obj, OX_QSTR_bitmap);
    // The ox_obj_is_obj test guards the type lookup; a value that fails it is treated like an
    // unknown type and rejected as an invalid weights argument.
    const weight_kind_t *kind = ox_obj_is_obj(a[1].u_obj) ? weight_kind_of(ox_obj_get_type(a[1].u_obj)) : nullptr;
    if (kind == nullptr) {
        ox_arg_error_invalid(OX_QSTR_weights);
    }
    const auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(a[1].u_obj);
    // Starts at zero so that terms a class lacks contribute nothing. ChannelScale fills slots 0, 5
    // and 10, leaving the cross-channel weights and the offsets at 0.
    ox_float_t weights[12] = {};
    for (size_t i = 0; i < kind->n; i++) {
        // Scatters the fields into the full set of twelve. For ChannelScaleOffset, field 1 is
        // r_add and lands in slot 3, the offset of red.
        weights[kind->positions[i]] = ox_obj_get_float(t->items[i]);
    }
    common_hal_bitmapfilter_mix(bitmap, mask_arg(a[2].u_obj), weights);
    return a[0].u_obj;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_mix_obj, 0, bitmapfilter_mix);

ox_obj_t bitmapfilter_solarize(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_bitmap), OPT_OBJ(OX_QSTR_threshold, OX_OBJ_NULL), OPT_OBJ(OX_QSTR_mask, ox_const_none)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *bitmap = bitmap16_arg(a[0].u_obj, OX_QSTR_bitmap);
    // A null object marks an omitted threshold and selects 0.5. An explicit None is not treated as
    // omitted and goes to the float conversion.
    ox_float_t threshold = a[1].u_obj == OX_OBJ_NULL ? 0.5f : ox_obj_get_float(a[1].u_obj);
    common_hal_bitmapfilter_solarize(bitmap, mask_arg(a[2].u_obj), threshold);
    return a[0].u_obj;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_solarize_obj, 0, bitmapfilter_solarize);

ox_obj_t bitmapfilter_lookup(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_bitmap), REQ_OBJ(OX_QSTR_lookup), OPT_OBJ(OX_QSTR_mask, ox_const_none)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *bitmap = bitmap16_arg(a[0].u_obj, OX_QSTR_bitmap);
    // A single function serves all three channels; a tuple overrides it with separate functions in
    // red, green, blue order.
    ox_obj_t funs[3] = {a[1].u_obj, a[1].u_obj, a[1].u_obj};
    if (ox_obj_is_type(a[1].u_obj, &ox_type_tuple)) {
        size_t n;
        ox_obj_t *items;
        ox_obj_tuple_get(a[1].u_obj, &n, &items);
        ox_arg_validate_length(n, 3, OX_QSTR_lookup);
        funs[0] = items[0];
        funs[1] = items[1];
        funs[2] = items[2];
    }
    // Sizes follow the RGB565 pixel layout: 5 bits for red and blue give 32 levels, 6 bits for
    // green give 64.
    uint8_t red[32], green[64], blue[32];
    for (int i = 0; i < 32; i++) {
        // Each level is scaled to the range 0 to 1 before the call, so level 31 is passed as 1.0,
        // and the second argument gives the highest level of the channel. The tables take 128
        // calls in total, all made before the filter routine starts, so a callback that raises
        // stops the operation before that routine touches the bitmap.
        red[i] = bitmapfilter_table_entry(call_float(funs[0], static_cast<ox_float_t>(i) / 31.0f), 31);
        blue[i] = bitmapfilter_table_entry(call_float(funs[2], static_cast<ox_float_t>(i) / 31.0f), 31);
    }
    for (int i = 0; i < 64; i++) {
        green[i] = bitmapfilter_table_entry(call_float(funs[1], static_cast<ox_float_t>(i) / 63.0f), 63);
    }
    common_hal_bitmapfilter_lookup(bitmap, mask_arg(a[2].u_obj), red, green, blue);
    return a[0].u_obj;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_lookup_obj, 0, bitmapfilter_lookup);

ox_obj_t bitmapfilter_false_color(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_bitmap), REQ_OBJ(OX_QSTR_palette), OPT_OBJ(OX_QSTR_mask, ox_const_none)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    displayio_bitmap_t *bitmap = bitmap16_arg(a[0].u_obj, OX_QSTR_bitmap);
    auto *palette = OX_OBJ_TO_PTR<displayio_palette_t>(
        ox_arg_validate_type(a[1].u_obj, &displayio_palette_type, OX_QSTR_palette));
    // Exactly 256 entries are required because the loop below reads every index from 0 to 255.
    ox_arg_validate_length(common_hal_displayio_palette_get_len(palette), 256, OX_QSTR_palette);
    uint16_t colours[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = common_hal_displayio_palette_get_color(palette, i);
        // Packs 0xRRGGBB into RGB565 by keeping the top 5, 6 and 5 bits. For 0xFF8040 red gives 31
        // << 11 = 0xF800, green 32 << 5 = 0x400 and blue 8, together 0xFC08. Red needs no mask,
        // since bits above the 24-bit colour end up at bit 16 or higher and the cast drops them.
        colours[i] = static_cast<uint16_t>((c >> 19) << 11 | ((c >> 10 << 5) & 0x7E0) | ((c >> 3) & 0x1F));
    }
    common_hal_bitmapfilter_false_color(bitmap, mask_arg(a[2].u_obj), colours);
    return a[0].u_obj;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_false_color_obj, 0, bitmapfilter_false_color);

// Samples fun on a 64 by 64 grid, which costs 4096 Python calls. The first argument selects the
// row and the second the column, so the result for levels i = 63 and j = 0 goes to index 4032.
// Swapping the two would exchange the roles of the sources in blend. The table must have room for
// BLEND_TABLE_SIZE bytes, which both callers ensure.
void fill_blend_table(ox_obj_t fun, uint8_t *table) {
    const ox_float_t step = 1.0f / 63.0f;
    for (int i = 0; i < 64; i++) {
        for (int j = 0; j < 64; j++) {
            ox_obj_t v = ox_call_function_2(fun, ox_obj_new_float(static_cast<ox_float_t>(i) * step),
                                            ox_obj_new_float(static_cast<ox_float_t>(j) * step));
            table[64 * i + j] = bitmapfilter_table_entry(ox_obj_get_float(v), 63);
        }
    }
}

OX_NORETURN void raise_table_type() {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be a writable buffer of %d bytes"),
                            static_cast<qstr>(OX_QSTR_table), static_cast<int>(BLEND_TABLE_SIZE));
}

ox_obj_t bitmapfilter_blend_precompute(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_lookup), OPT_OBJ(OX_QSTR_table, ox_const_none)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    ox_obj_t table = a[1].u_obj;
    // A missing table is allocated at the exact size, and then passes through the same buffer
    // check as one from the caller.
    if (table == ox_const_none) {
        table = ox_obj_new_bytearray(BLEND_TABLE_SIZE, nullptr);
    }
    ox_buffer_info_t info;
    // The length must match exactly; a larger buffer is refused as well. Objects that offer no
    // writable buffer end in the same TypeError.
    if (!ox_get_buffer(table, &info, OX_BUFFER_WRITE) || info.len != BLEND_TABLE_SIZE) {
        raise_table_type();
    }
    fill_blend_table(a[0].u_obj, static_cast<uint8_t *>(info.buf));
    // Returns the caller's own object when one was given, so the result can be passed straight to
    // blend as its lookup argument.
    return table;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_precompute_obj, 0, bitmapfilter_blend_precompute);

ox_obj_t bitmapfilter_blend(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {REQ_OBJ(OX_QSTR_dest), REQ_OBJ(OX_QSTR_src1), REQ_OBJ(OX_QSTR_src2), REQ_OBJ(OX_QSTR_lookup),
                                       OPT_OBJ(OX_QSTR_mask, ox_const_none)};
    ox_arg_val_t a[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos, kw, OX_ARRAY_SIZE(allowed), allowed, a);
    auto *dest = OX_OBJ_TO_PTR<displayio_bitmap_t>(ox_arg_validate_type(a[0].u_obj, &displayio_bitmap_type, OX_QSTR_dest));
    auto *src1 = OX_OBJ_TO_PTR<displayio_bitmap_t>(ox_arg_validate_type(a[1].u_obj, &displayio_bitmap_type, OX_QSTR_src1));
    auto *src2 = OX_OBJ_TO_PTR<displayio_bitmap_t>(ox_arg_validate_type(a[2].u_obj, &displayio_bitmap_type, OX_QSTR_src2));
    // The pixel routine gets no separate sizes, so all three bitmaps must agree in width, height
    // and depth.
    if (src1->width != dest->width || src1->height != dest->height || src2->width != dest->width ||
        src2->height != dest->height || src1->bits_per_value != dest->bits_per_value ||
        src2->bits_per_value != dest->bits_per_value) {
        ox_raise_ValueError(OX_ERROR_TEXT("bitmap size and depth must match"));
    }
    // Called for its depth check alone. The sources were just found to have the same depth as
    // dest, so this covers all three bitmaps.
    bitmap16_arg(a[0].u_obj, OX_QSTR_dest);
    const uint8_t *table;
    ox_buffer_info_t info;
    // A function is sampled anew on each call, at 4096 Python calls a time. Passing a table from
    // blend_precompute skips that cost, because its bytes are used directly.
    if (ox_obj_is_callable(a[3].u_obj)) {
        auto *made = m_new<uint8_t>(BLEND_TABLE_SIZE);
        fill_blend_table(a[3].u_obj, made);
        table = made;
    } else if (ox_get_buffer(a[3].u_obj, &info, OX_BUFFER_READ) && info.len == BLEND_TABLE_SIZE) {
        table = static_cast<const uint8_t *>(info.buf);
    } else {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be a function or a buffer of %d bytes"),
                                static_cast<qstr>(OX_QSTR_lookup), static_cast<int>(BLEND_TABLE_SIZE));
    }
    common_hal_bitmapfilter_blend(dest, src1, src2, mask_arg(a[4].u_obj), table);
    return a[0].u_obj;
}
OX_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_obj, 0, bitmapfilter_blend);

const ox_map_elem_t bitmapfilter_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_bitmapfilter)},
    {OX_ROM_QSTR(OX_QSTR_morph), OX_ROM_PTR(&bitmapfilter_morph_obj)},
    {OX_ROM_QSTR(OX_QSTR_mix), OX_ROM_PTR(&bitmapfilter_mix_obj)},
    {OX_ROM_QSTR(OX_QSTR_solarize), OX_ROM_PTR(&bitmapfilter_solarize_obj)},
    {OX_ROM_QSTR(OX_QSTR_false_color), OX_ROM_PTR(&bitmapfilter_false_color_obj)},
    {OX_ROM_QSTR(OX_QSTR_lookup), OX_ROM_PTR(&bitmapfilter_lookup_obj)},
    {OX_ROM_QSTR(OX_QSTR_ChannelScale), OX_ROM_PTR(&bitmapfilter_channel_scale_type)},
    {OX_ROM_QSTR(OX_QSTR_ChannelScaleOffset), OX_ROM_PTR(&bitmapfilter_channel_scale_offset_type)},
    {OX_ROM_QSTR(OX_QSTR_ChannelMixer), OX_ROM_PTR(&bitmapfilter_channel_mixer_type)},
    {OX_ROM_QSTR(OX_QSTR_ChannelMixerOffset), OX_ROM_PTR(&bitmapfilter_channel_mixer_offset_type)},
    {OX_ROM_QSTR(OX_QSTR_blend), OX_ROM_PTR(&bitmapfilter_blend_obj)},
    {OX_ROM_QSTR(OX_QSTR_blend_precompute), OX_ROM_PTR(&bitmapfilter_blend_precompute_obj)},
};
OX_DEFINE_CONST_DICT(bitmapfilter_module_globals, bitmapfilter_module_globals_table);

}  // namespace

// The four classes share these handlers and differ only in symbol and name; the kind table
// supplies the rest. Naming tuple as the parent and borrowing its operators works because the
// instances have the tuple layout.
#define BITMAPFILTER_WEIGHT_TYPE(sym, name)                                                                      \
    OX_DEFINE_CONST_OBJ_TYPE(sym, name, OX_TYPE_FLAG_NONE, (make_new, weights_make_new), (print, weights_print), \
                             (unary_op, ox_obj_tuple_unary_op), (binary_op, ox_obj_tuple_binary_op),             \
                             (attr, weights_attr), (subscr, ox_obj_tuple_subscr),                                \
                             (getiter, ox_obj_tuple_getiter), (parent, &ox_type_tuple))
BITMAPFILTER_WEIGHT_TYPE(bitmapfilter_channel_scale_type, OX_QSTR_ChannelScale);
BITMAPFILTER_WEIGHT_TYPE(bitmapfilter_channel_scale_offset_type, OX_QSTR_ChannelScaleOffset);
BITMAPFILTER_WEIGHT_TYPE(bitmapfilter_channel_mixer_type, OX_QSTR_ChannelMixer);
BITMAPFILTER_WEIGHT_TYPE(bitmapfilter_channel_mixer_offset_type, OX_QSTR_ChannelMixerOffset);

const ox_obj_module_t ox_module_bitmapfilter = {{&ox_type_module},
                                                const_cast<ox_obj_dict_t *>(&bitmapfilter_module_globals)};
