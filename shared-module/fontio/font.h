// What a text drawer (the terminal, label libraries) needs of a font object, whatever kind of
// font it is: the cell size, the bitmap the glyphs are tiles of, and a tile for a codepoint.
//
// A font type offers this by pointing its type record's protocol slot at a fontio_font_p_t
// whose name is OX_QSTR_fontio. Fonts that keep every glyph in their bitmap (the built-in
// font) answer tile lookups directly; fonts that load glyphs on demand into a cache (fonts on
// the drive) count a reference per lookup, and the drawer gives each one back with
// release_glyph when the cell is overwritten. Glyph tiles are tile indices into get_bitmap's
// bitmap, in cells of get_dimensions' size; a full-width glyph takes two consecutive tiles.
#pragma once

#include <cstdint>

#include "py/obj.h"

// No glyph for the codepoint.
constexpr uint16_t FONTIO_NO_GLYPH = 0xFFFF;

struct fontio_font_p_t {
    uint16_t name;  // OX_QSTR_fontio
    void (*get_dimensions)(ox_obj_t font, uint16_t *width, uint16_t *height);
    ox_obj_t (*get_bitmap)(ox_obj_t font);
    // The tile of the codepoint's glyph, or FONTIO_NO_GLYPH; *is_full_width tells whether the
    // glyph also takes the next tile. May load the glyph and count a reference to its tile.
    uint16_t (*cache_glyph)(ox_obj_t font, uint32_t codepoint, bool *is_full_width);
    // Gives back one reference taken by cache_glyph; null for fonts that hold every glyph.
    void (*release_glyph)(ox_obj_t font, uint16_t tile);
};

// The font protocol of obj, or null when obj is not a font.
const fontio_font_p_t *fontio_font_protocol(ox_obj_t obj);
