// The fontio module: the built-in font class and the glyph record.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared-bindings/fontio/Glyph.h"
#include "shared-bindings/util.h"
#include "shared-module/fontio/BuiltinFont.h"
#include "shared-module/fontio/font.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Glyph: a tuple of eight items that can also be read by field name.

constexpr size_t GLYPH_FIELDS = 8;

// Python code and firmware code both end up with the same glyph object here, an eight-item tuple
// whose type pointer is switched to the glyph type. The Python constructor and the C++ factory
// each fill an item array and pass it to glyph_from_items; printing and attribute reads then pair
// items with this table by index. The order of this table, of the argument table in glyph_make_new
// and of the array in fontio_glyph_new must therefore agree. The font methods below are thin
// wrappers that check a Python argument where needed and forward to the common_hal functions.
const qstr glyph_fields[GLYPH_FIELDS] = {
    OX_QSTR_bitmap, OX_QSTR_tile_index, OX_QSTR_width,   OX_QSTR_height,
    OX_QSTR_dx,     OX_QSTR_dy,         OX_QSTR_shift_x, OX_QSTR_shift_y,
};

// Copies the items into a fresh tuple and then retags it, which keeps the plain tuple layout. That
// is why the tuple operators in the type definition and the items[i] access in glyph_attr work on
// a glyph.
ox_obj_t glyph_from_items(const ox_obj_t *items) {
    ox_obj_t tuple = ox_obj_new_tuple(GLYPH_FIELDS, items);
    OX_OBJ_TO_PTR<ox_obj_tuple_t>(tuple)->base.type = &fontio_glyph_type;
    return tuple;
}

// Takes the eight values by position or by keyword, each of them required. The objects are stored
// as given, without type or range checks, unlike fontio_glyph_new, whose parameters are already
// 16-bit numbers.
ox_obj_t glyph_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[GLYPH_FIELDS] = {
        {OX_QSTR_bitmap, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},  {OX_QSTR_tile_index, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_width, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},   {OX_QSTR_height, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_dx, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},      {OX_QSTR_dy, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_shift_x, OX_ARG_REQUIRED | OX_ARG_OBJ, {}}, {OX_QSTR_shift_y, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
    };
    ox_arg_val_t vals[GLYPH_FIELDS];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, GLYPH_FIELDS, allowed, vals);
    ox_obj_t items[GLYPH_FIELDS];
    for (size_t i = 0; i < GLYPH_FIELDS; i++) {
        items[i] = vals[i].u_obj;
    }
    return glyph_from_items(items);
}

void glyph_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "%q", static_cast<qstr>(OX_QSTR_Glyph));
    ox_obj_attrtuple_print_helper(print, glyph_fields, OX_OBJ_TO_PTR<ox_obj_tuple_t>(self));
}

void glyph_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    // A null dest[0] asks for a read; anything else is an attempt to store or delete, which a
    // glyph refuses because its fields are fixed.
    if (dest[0] != OX_OBJ_NULL) {
        ox_raise_AttributeError(OX_ERROR_TEXT("can't set attribute"));
    }
    // Linear search by interned name: width is found at index 2, so items[2] is returned. An
    // unknown name leaves dest[0] null, which tells the caller that nothing was found.
    for (size_t i = 0; i < GLYPH_FIELDS; i++) {
        if (glyph_fields[i] == attr) {
            dest[0] = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self)->items[i];
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// BuiltinFont: made only by the firmware (terminalio.FONT).

const fontio_builtinfont_t *font_of(ox_obj_t self) {
    // A bare pointer cast with no type check, so self must already be a BuiltinFont object.
    return OX_OBJ_TO_PTR<fontio_builtinfont_t>(self);
}

ox_obj_t builtinfont_get_bitmap(ox_obj_t self) {
    return common_hal_fontio_builtinfont_get_bitmap(font_of(self));
}
OX_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bitmap_obj, builtinfont_get_bitmap);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(builtinfont_bitmap_obj, &builtinfont_get_bitmap_obj);

ox_obj_t builtinfont_get_bounding_box(ox_obj_t self) {
    return common_hal_fontio_builtinfont_get_bounding_box(font_of(self));
}
OX_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bounding_box_obj, builtinfont_get_bounding_box);

ox_obj_t builtinfont_get_glyph(ox_obj_t self, ox_obj_t codepoint) {
    // Checked before the conversion so that a wrong type is reported with the argument's name,
    // such as a str where an int is wanted.
    if (!ox_obj_is_int(codepoint)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_codepoint),
                                static_cast<qstr>(OX_QSTR_int), ox_obj_get_type_qstr(codepoint));
    }
    ox_int_t c = ox_obj_get_int(codepoint);
    // A negative code point means "no such glyph" rather than an error. The test has to precede
    // the cast, since -1 would turn into 4294967295 as a uint32_t.
    if (c < 0) {
        return ox_const_none;
    }
    return common_hal_fontio_builtinfont_get_glyph(font_of(self), static_cast<uint32_t>(c));
}
OX_DEFINE_CONST_FUN_OBJ_2(builtinfont_get_glyph_obj, builtinfont_get_glyph);

const ox_map_elem_t builtinfont_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_bitmap), OX_ROM_PTR(&builtinfont_bitmap_obj)},
    {OX_ROM_QSTR(OX_QSTR_get_bounding_box), OX_ROM_PTR(&builtinfont_get_bounding_box_obj)},
    {OX_ROM_QSTR(OX_QSTR_get_glyph), OX_ROM_PTR(&builtinfont_get_glyph_obj)},
};
OX_DEFINE_CONST_DICT(builtinfont_locals_dict, builtinfont_locals_table);

const ox_map_elem_t fontio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_fontio)},
    {OX_ROM_QSTR(OX_QSTR_BuiltinFont), OX_ROM_PTR(&fontio_builtinfont_type)},
    {OX_ROM_QSTR(OX_QSTR_Glyph), OX_ROM_PTR(&fontio_glyph_type)},
};
OX_DEFINE_CONST_DICT(fontio_module_globals, fontio_module_globals_table);

}  // namespace

ox_obj_t fontio_glyph_new(ox_obj_t bitmap, uint16_t tile_index, int16_t width, int16_t height, int16_t dx, int16_t dy,
                          int16_t shift_x, int16_t shift_y) {
    // Each number is at most 16 bits wide, so it fits in a small int and needs no heap object of
    // its own; only the tuple is allocated.
    ox_obj_t items[GLYPH_FIELDS] = {
        bitmap,
        OX_OBJ_NEW_SMALL_INT(tile_index),
        OX_OBJ_NEW_SMALL_INT(width),
        OX_OBJ_NEW_SMALL_INT(height),
        OX_OBJ_NEW_SMALL_INT(dx),
        OX_OBJ_NEW_SMALL_INT(dy),
        OX_OBJ_NEW_SMALL_INT(shift_x),
        OX_OBJ_NEW_SMALL_INT(shift_y),
    };
    return glyph_from_items(items);
}

// Borrows the tuple's operators, indexing and iteration, and names tuple as parent, so a glyph
// also unpacks and compares like a tuple. Only construction, printing and attribute reads are its
// own.
OX_DEFINE_CONST_OBJ_TYPE(fontio_glyph_type, OX_QSTR_Glyph, OX_TYPE_FLAG_EQ_ANY_TYPE, (make_new, glyph_make_new),
                         (print, glyph_print), (unary_op, ox_obj_tuple_unary_op),
                         (binary_op, ox_obj_tuple_binary_op), (attr, glyph_attr), (subscr, ox_obj_tuple_subscr),
                         (getiter, ox_obj_tuple_getiter), (parent, &ox_type_tuple));

// There is no make_new slot, so Python code can't construct a font by calling the type. The
// protocol slot lets C++ code reach the font's functions without going through the Python methods.
OX_DEFINE_CONST_OBJ_TYPE(fontio_builtinfont_type, OX_QSTR_BuiltinFont, OX_TYPE_FLAG_ACCESSORS,
                         (protocol, &fontio_builtinfont_font_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&builtinfont_locals_dict)));

const ox_obj_module_t ox_module_fontio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&fontio_module_globals)};
