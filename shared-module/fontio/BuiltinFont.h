// fontio.BuiltinFont: a font compiled into the firmware. Its glyphs sit side by side in one
// row of a 1-bit bitmap: the printable ASCII characters 32..126 in order, then the extra
// characters listed (as UTF-8) in unicode_characters.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/fontio/font.h"

struct fontio_builtinfont_t {
    ox_obj_base_t base;
    displayio_bitmap_t *bitmap;
    uint8_t width;
    uint8_t height;
    const uint8_t *unicode_characters;
    uint16_t unicode_characters_len;
};

extern const ox_obj_type_t fontio_builtinfont_type;
// The font protocol of built-in fonts (the type's protocol slot).
extern const fontio_font_p_t fontio_builtinfont_font_p;

// 0..254, or 255 when the font has no glyph for the codepoint.
uint8_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint);
// A fontio.Glyph, or None.
ox_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, uint32_t codepoint);
ox_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self);
// The tuple (width, height) of a glyph cell.
ox_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self);
