// tilepalettemapper.TilePaletteMapper: a pixel shader for one tile grid that remaps the
// bitmap's values tile by tile before a wrapped Palette or ColorConverter colours them.
//
// Until a grid binds it the mapper has no tiles (width and height 0). Binding sizes it to the
// grid, once. Each tile position has input_color_count entries, stored row after row of tiles
// in one flat table the collector does not scan.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct tilepalettemapper_tilepalettemapper_t {
    ox_obj_base_t base;
    ox_obj_t pixel_shader;
    ox_obj_t tilegrid;  // None until bound
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t input_color_count;
    uint32_t *tile_mappings;  // entry v of tile (x, y): [(x + y * width) * input_color_count + v]
};

extern const ox_obj_type_t tilepalettemapper_tilepalettemapper_type;

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              ox_obj_t pixel_shader, uint16_t input_color_count);
// The largest value a mapping may hold: the palette's last index, or 0xFFFFFF for a converter.
uint32_t tilepalettemapper_tilepalettemapper_max_value(tilepalettemapper_tilepalettemapper_t *self);
uint32_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                     uint16_t x, uint16_t y, uint16_t index);
// Sets the first len entries of the tile's table (values already checked) and has the grid
// redraw the tile.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, const uint32_t *values,
                                                                size_t len);
// RuntimeError when already bound; the grid calls this when the mapper becomes its shader.
void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, ox_obj_t tilegrid);
// Remaps input->pixel through the table of the tile at (tile_x, tile_y) of the grid's map
// (values past the table and positions past the size pass unchanged), then colours it.
void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output, uint16_t tile_x, uint16_t tile_y);
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self);
void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self);
