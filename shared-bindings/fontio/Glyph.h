// fontio.Glyph: a named tuple describing one glyph of a font (bitmap, tile_index, width,
// height, dx, dy, shift_x, shift_y).
#pragma once

#include <cstdint>

#include "py/obj.h"

extern const ox_obj_type_t fontio_glyph_type;

ox_obj_t fontio_glyph_new(ox_obj_t bitmap, uint16_t tile_index, int16_t width, int16_t height, int16_t dx, int16_t dy,
                          int16_t shift_x, int16_t shift_y);
