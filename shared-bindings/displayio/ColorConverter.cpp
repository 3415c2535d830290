// The displayio.ColorConverter class and the Colorspace enum.
#include "shared-module/displayio/ColorConverter.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/enum.h"
#include "shared-bindings/util.h"

// Wraps the colour converter for scripts and defines the Colorspace members it accepts. One macro
// list drives both the member objects and the class table, so the two cannot drift apart. The
// constructor turns a Colorspace object into its enum value, and the methods turn colours into
// 32-bit integers with color_arg before calling the common_hal functions. A new name in the list
// also needs a DISPLAYIO_COLORSPACE_ constant and a qstr of the same name.
#define DISPLAYIO_COLORSPACE_LIST(X) \
    X(RGB888) X(RGB565) X(RGB555) X(RGB565_SWAPPED) X(RGB555_SWAPPED) X(BGR565) X(BGR555) X(BGR565_SWAPPED) \
    X(BGR555_SWAPPED) X(L8)

namespace {

// Expands once per name: RGB565 becomes colorspace_RGB565_obj, tied to DISPLAYIO_COLORSPACE_RGB565
// and OX_QSTR_RGB565. The objects must come before the table below, which takes their addresses.
#define COLORSPACE_MEMBER_(name) \
    LM_ENUM_MEMBER(colorspace_##name##_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_##name, OX_QSTR_##name);
DISPLAYIO_COLORSPACE_LIST(COLORSPACE_MEMBER_)
#undef COLORSPACE_MEMBER_

const ox_map_elem_t colorspace_locals_table[] = {
#define COLORSPACE_ENTRY_(name) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&colorspace_##name##_obj)},
    DISPLAYIO_COLORSPACE_LIST(COLORSPACE_ENTRY_)
#undef COLORSPACE_ENTRY_
};
OX_DEFINE_CONST_DICT(colorspace_locals_dict, colorspace_locals_table);

void colorspace_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t kind) {
    // Supplies the module name, which the shared helper gets separately from the object.
    lm_enum_obj_print_helper(OX_QSTR_displayio, print, self, kind);
}

displayio_colorconverter_t *cc_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<displayio_colorconverter_t>(self_in);
}

ox_obj_t colorconverter_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Both arguments are keyword only. The default input colorspace is the member object and not
    // its number, so a default and a passed argument go through the same lm_enum_value lookup.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_dither, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_input_colorspace, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = OX_ROM_PTR(&colorspace_RGB888_obj)}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // The lookup happens before allocation, so an unsuitable colorspace raises without creating a
    // converter.
    int cs = lm_enum_value(&displayio_colorspace_type, vals[1].u_obj, OX_QSTR_input_colorspace);
    auto *self = ox_obj_malloc<displayio_colorconverter_t>(type);
    common_hal_displayio_colorconverter_construct(self, vals[0].u_bool, static_cast<displayio_colorspace_t>(cs));
    return OX_OBJ_FROM_PTR(self);
}

// Shared by convert, make_transparent and make_opaque, so all three accept the same colours.
// Non-integers, None included, raise a TypeError naming `color`.
uint32_t color_arg(ox_obj_t color) {
    if (!ox_obj_is_int(color)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_color),
                                static_cast<qstr>(OX_QSTR_int), ox_obj_get_type_qstr(color));
    }
    // There is no range check; the cast keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(ox_obj_get_int_truncated(color));
}

ox_obj_t colorconverter_convert(ox_obj_t self_in, ox_obj_t color) {
    return ox_obj_new_int_from_uint(common_hal_displayio_colorconverter_convert(cc_self(self_in), color_arg(color)));
}
OX_DEFINE_CONST_FUN_OBJ_2(colorconverter_convert_obj, colorconverter_convert);

ox_obj_t colorconverter_get_dither(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_displayio_colorconverter_get_dither(cc_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(colorconverter_get_dither_obj, colorconverter_get_dither);

ox_obj_t colorconverter_set_dither(ox_obj_t self_in, ox_obj_t value) {
    // Takes the truth value of any object, so 0 and None switch dithering off.
    common_hal_displayio_colorconverter_set_dither(cc_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(colorconverter_set_dither_obj, colorconverter_set_dither);
OX_DEFINE_CONST_PROPERTY(colorconverter_dither_obj, &colorconverter_get_dither_obj, &colorconverter_set_dither_obj);

ox_obj_t colorconverter_make_transparent(ox_obj_t self_in, ox_obj_t color) {
    // The common_hal function reports refusal as false instead of raising, so the exception has to
    // be made here.
    if (!common_hal_displayio_colorconverter_make_transparent(cc_self(self_in), color_arg(color))) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Only one color can be transparent at a time"));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_transparent_obj, colorconverter_make_transparent);

ox_obj_t colorconverter_make_opaque(ox_obj_t self_in, ox_obj_t color) {
    common_hal_displayio_colorconverter_make_opaque(cc_self(self_in), color_arg(color));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_opaque_obj, colorconverter_make_opaque);

const ox_map_elem_t colorconverter_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_convert), OX_ROM_PTR(&colorconverter_convert_obj)},
    {OX_ROM_QSTR(OX_QSTR_dither), OX_ROM_PTR(&colorconverter_dither_obj)},
    {OX_ROM_QSTR(OX_QSTR_make_transparent), OX_ROM_PTR(&colorconverter_make_transparent_obj)},
    {OX_ROM_QSTR(OX_QSTR_make_opaque), OX_ROM_PTR(&colorconverter_make_opaque_obj)},
};
OX_DEFINE_CONST_DICT(colorconverter_locals_dict, colorconverter_locals_table);

}  // namespace

// Sits outside the unnamed namespace because ColorConverter.h declares it for other sources. That
// earlier declaration also lets the member objects above refer to the type before this definition.
OX_DEFINE_CONST_OBJ_TYPE(displayio_colorspace_type, OX_QSTR_Colorspace, OX_TYPE_FLAG_NONE, (print, colorspace_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&colorspace_locals_dict)));

// The accessors flag accompanies the `dither` property in the locals table; Colorspace has no
// properties and goes without it.
OX_DEFINE_CONST_OBJ_TYPE(displayio_colorconverter_type, OX_QSTR_ColorConverter, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, colorconverter_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&colorconverter_locals_dict)));
