// The lvfontio module: OnDiskFont, a bitmap font read from a file on the drive glyph by glyph
// into a glyph cache.
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/fontio/Glyph.h"
#include "shared-bindings/util.h"
#include "shared-module/fontio/font.h"
#include "shared-module/lvfontio/OnDiskFont.h"

namespace {

lvfontio_ondiskfont_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<lvfontio_ondiskfont_t>(self_in);
    if (common_hal_lvfontio_ondiskfont_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

ox_obj_t ondiskfont_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_file_path, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_max_glyphs, OX_ARG_INT, {.u_int = 100}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // The path stays referenced by the font (its text is not copied).
    const char *path = ox_obj_str_get_str(vals[0].u_obj);
    // A cache needs at least one slot: with none, every lookup would divide by zero.
    ox_int_t max_glyphs = ox_arg_validate_int_range(vals[1].u_int, 1, 0xFFFF, OX_QSTR_max_glyphs);
    auto *self = ox_obj_malloc_with_finaliser<lvfontio_ondiskfont_t>(type);
    self->file_is_open = false;
    common_hal_lvfontio_ondiskfont_construct(self, path, static_cast<uint16_t>(max_glyphs), true);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t ondiskfont_get_bitmap(ox_obj_t self_in) {
    return common_hal_lvfontio_ondiskfont_get_bitmap(checked_self(self_in));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bitmap_obj, ondiskfont_get_bitmap);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskfont_bitmap_obj, &ondiskfont_get_bitmap_obj);

ox_obj_t ondiskfont_get_bounding_box(ox_obj_t self_in) {
    return common_hal_lvfontio_ondiskfont_get_bounding_box(checked_self(self_in));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bounding_box_obj, ondiskfont_get_bounding_box);

// The glyph as a fontio.Glyph (a tile of the cache bitmap, as wide as the glyph's cells), or
// None. Python code has no way to say when it stops showing a glyph, so the glyph keeps its
// slot for the font's life: a tile grid showing it can never see another glyph appear there.
// Once every slot is taken, new glyphs give None.
ox_obj_t ondiskfont_get_glyph(ox_obj_t self_in, ox_obj_t codepoint) {
    lvfontio_ondiskfont_t *self = checked_self(self_in);
    if (!ox_obj_is_int(codepoint)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_codepoint),
                                static_cast<qstr>(OX_QSTR_int), ox_obj_get_type_qstr(codepoint));
    }
    ox_int_t c = ox_obj_get_int(codepoint);
    bool wide = false;
    int16_t slot = c < 0 ? -1 : common_hal_lvfontio_ondiskfont_cache_glyph(self, static_cast<uint32_t>(c), &wide);
    if (slot < 0) {
        return ox_const_none;
    }
    int16_t width = static_cast<int16_t>(self->half_width_px * (wide ? 2 : 1));
    return fontio_glyph_new(OX_OBJ_FROM_PTR(self->bitmap), static_cast<uint16_t>(slot), width,
                            static_cast<int16_t>(self->header.font_size), 0, 0, width, 0);
}
OX_DEFINE_CONST_FUN_OBJ_2(ondiskfont_get_glyph_obj, ondiskfont_get_glyph);

// Closes the file when the font is collected; a font can only be read while it is open.
ox_obj_t ondiskfont_del(ox_obj_t self_in) {
    common_hal_lvfontio_ondiskfont_deinit(OX_OBJ_TO_PTR<lvfontio_ondiskfont_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskfont_del_obj, ondiskfont_del);

const ox_map_elem_t ondiskfont_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_bitmap), OX_ROM_PTR(&ondiskfont_bitmap_obj)},
    {OX_ROM_QSTR(OX_QSTR_get_bounding_box), OX_ROM_PTR(&ondiskfont_get_bounding_box_obj)},
    {OX_ROM_QSTR(OX_QSTR_get_glyph), OX_ROM_PTR(&ondiskfont_get_glyph_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&ondiskfont_del_obj)},
};
OX_DEFINE_CONST_DICT(ondiskfont_locals_dict, ondiskfont_locals_table);

const ox_map_elem_t lvfontio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_lvfontio)},
    {OX_ROM_QSTR(OX_QSTR_OnDiskFont), OX_ROM_PTR(&lvfontio_ondiskfont_type)},
};
OX_DEFINE_CONST_DICT(lvfontio_module_globals, lvfontio_module_globals_table);

// What text drawers (a terminal, labels) use: tiles of the cache with a reference each.
lvfontio_ondiskfont_t *font_of(ox_obj_t font) {
    return OX_OBJ_TO_PTR<lvfontio_ondiskfont_t>(font);
}

void ondisk_get_dimensions(ox_obj_t font, uint16_t *width, uint16_t *height) {
    common_hal_lvfontio_ondiskfont_get_dimensions(font_of(font), width, height);
}

ox_obj_t ondisk_get_bitmap(ox_obj_t font) {
    return common_hal_lvfontio_ondiskfont_get_bitmap(font_of(font));
}

uint16_t ondisk_cache_glyph(ox_obj_t font, uint32_t codepoint, bool *is_full_width) {
    int16_t slot = common_hal_lvfontio_ondiskfont_cache_glyph(font_of(font), codepoint, is_full_width);
    return slot < 0 ? FONTIO_NO_GLYPH : static_cast<uint16_t>(slot);
}

void ondisk_release_glyph(ox_obj_t font, uint16_t tile) {
    common_hal_lvfontio_ondiskfont_release_glyph(font_of(font), tile);
}

const fontio_font_p_t ondiskfont_font_p = {OX_QSTR_fontio, ondisk_get_dimensions, ondisk_get_bitmap,
                                           ondisk_cache_glyph, ondisk_release_glyph};

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(lvfontio_ondiskfont_type, OX_QSTR_OnDiskFont, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, ondiskfont_make_new), (protocol, &ondiskfont_font_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ondiskfont_locals_dict)));

const ox_obj_module_t ox_module_lvfontio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&lvfontio_module_globals)};
