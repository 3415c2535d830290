// The built-in font: glyph lookup and the font protocol.
#include "shared-module/fontio/BuiltinFont.h"

#include "py/objtuple.h"
#include "shared-bindings/fontio/Glyph.h"
#include "shared-module/fontio/font.h"

namespace {

constexpr uint8_t NO_INDEX = 255;

// Decodes one UTF-8 sequence at *p (stopping at end); the text is the firmware's own, so a
// malformed byte is taken as a codepoint of its own.
uint32_t next_codepoint(const uint8_t **p, const uint8_t *end) {
    uint32_t c = *(*p)++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more > 0) {
        c &= 0x3F >> more;
    }
    for (; more > 0 && *p < end && (**p & 0xC0) == 0x80; more--) {
        c = (c << 6) | (*(*p)++ & 0x3F);
    }
    return c;
}

}  // namespace

uint8_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint) {
    if (codepoint >= 32 && codepoint <= 126) {
        return static_cast<uint8_t>(codepoint - 32);
    }
    const uint8_t *p = self->unicode_characters;
    const uint8_t *end = p + self->unicode_characters_len;
    for (uint32_t n = 1; p < end && 94 + n < NO_INDEX; n++) {
        if (next_codepoint(&p, end) == codepoint) {
            return static_cast<uint8_t>(94 + n);
        }
    }
    return NO_INDEX;
}

ox_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, uint32_t codepoint) {
    uint8_t index = fontio_builtinfont_get_glyph_index(self, codepoint);
    if (index == NO_INDEX) {
        return ox_const_none;
    }
    return fontio_glyph_new(OX_OBJ_FROM_PTR(self->bitmap), index, self->width, self->height, 0, 0, self->width, 0);
}

ox_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self) {
    return OX_OBJ_FROM_PTR(self->bitmap);
}

ox_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self) {
    ox_obj_t items[2] = {OX_OBJ_NEW_SMALL_INT(self->width), OX_OBJ_NEW_SMALL_INT(self->height)};
    return ox_obj_new_tuple(2, items);
}

// The font protocol of built-in fonts: every glyph is always in the bitmap.
namespace {

const fontio_builtinfont_t *font_of(ox_obj_t font) {
    return OX_OBJ_TO_PTR<fontio_builtinfont_t>(font);
}

void builtin_get_dimensions(ox_obj_t font, uint16_t *width, uint16_t *height) {
    *width = font_of(font)->width;
    *height = font_of(font)->height;
}

ox_obj_t builtin_get_bitmap(ox_obj_t font) {
    return OX_OBJ_FROM_PTR(font_of(font)->bitmap);
}

uint16_t builtin_cache_glyph(ox_obj_t font, uint32_t codepoint, bool *is_full_width) {
    *is_full_width = false;
    uint8_t index = fontio_builtinfont_get_glyph_index(font_of(font), codepoint);
    return index == NO_INDEX ? FONTIO_NO_GLYPH : index;
}

}  // namespace

const fontio_font_p_t fontio_builtinfont_font_p = {
    OX_QSTR_fontio, builtin_get_dimensions, builtin_get_bitmap, builtin_cache_glyph, nullptr,
};
