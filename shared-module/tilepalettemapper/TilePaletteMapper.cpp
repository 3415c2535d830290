// Per-tile value tables, binding to a grid, and the colour lookup through the wrapped shader.
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

// Recolours pixels per tile: a pixel's value is replaced through its tile's table, then passed to
// the wrapped palette or colour converter. This test picks between the two throughout, and
// whatever is not a palette is treated as a converter. Tables exist only after binding to a grid,
// so binding must come before mappings are read or set.
bool wraps_palette(const tilepalettemapper_tilepalettemapper_t *self) {
    return ox_obj_is_type(self->pixel_shader, &displayio_palette_type);
}

// Tables lie row by row in one flat array, input_color_count entries each. With 10 tiles across
// and 4 colours, tile (3, 2) is number 23 and starts at entry 92. Nothing is range-checked here,
// so callers must pass a tile inside the grid.
uint32_t *table_of(tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y) {
    size_t tile = static_cast<size_t>(y) * self->width_in_tiles + x;
    return self->tile_mappings + tile * self->input_color_count;
}

}  // namespace

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              ox_obj_t pixel_shader, uint16_t input_color_count) {
    self->pixel_shader = pixel_shader;
    // None marks the mapper as unbound; bind tests for it.
    self->tilegrid = ox_const_none;
    self->width_in_tiles = 0;
    self->height_in_tiles = 0;
    self->input_color_count = input_color_count;
    self->tile_mappings = nullptr;
}

// The largest value a table entry may hold: the last palette index, or a full 24-bit colour for a
// converter.
uint32_t tilepalettemapper_tilepalettemapper_max_value(tilepalettemapper_tilepalettemapper_t *self) {
    if (wraps_palette(self)) {
        return common_hal_displayio_palette_get_len(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader)) - 1;
    }
    return 0xFFFFFF;
}

uint32_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                     uint16_t x, uint16_t y, uint16_t index) {
    return table_of(self, x, y)[index];
}

// Writes entries 0 to len - 1 and leaves the rest of the tile's table alone. Neither len nor the
// values are checked here, so len must not exceed input_color_count.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, const uint32_t *values,
                                                                size_t len) {
    uint32_t *table = table_of(self, x, y);
    for (size_t i = 0; i < len; i++) {
        table[i] = values[i];
    }
    // Without this mark the grid would not learn that the tile's colours changed.
    displayio_tilegrid_mark_tile_dirty(OX_OBJ_TO_PTR<displayio_tilegrid_t>(self->tilegrid), x, y);
}

void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, ox_obj_t tilegrid) {
    if (self->tilegrid != ox_const_none) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("TilePaletteMapper may only be bound to a TileGrid once"));
    }
    auto *grid = OX_OBJ_TO_PTR<displayio_tilegrid_t>(tilegrid);
    // Multiplied in 64 bits so that the size check below sees the full product, even where size_t
    // is 32 bits.
    uint64_t entries = static_cast<uint64_t>(grid->width_in_tiles) * grid->height_in_tiles * self->input_color_count;
    if (entries > SIZE_MAX / sizeof(uint32_t)) {
        m_malloc_fail(SIZE_MAX);
    }
    auto *tables = static_cast<uint32_t *>(m_malloc_without_collect(static_cast<size_t>(entries) * sizeof(uint32_t)));
    bool identity = wraps_palette(self);
    for (size_t i = 0; i < entries; i++) {
        // With a palette each table starts as identity, so 4 colours give 0, 1, 2, 3, 0, 1 and so
        // on, and pixels look unmapped. With a converter all entries start at 0.
        tables[i] = identity ? static_cast<uint32_t>(i % self->input_color_count) : 0;
    }
    // The fields are set once the tables are filled, so an exception raised earlier leaves the
    // mapper unbound.
    self->tile_mappings = tables;
    self->width_in_tiles = grid->width_in_tiles;
    self->height_in_tiles = grid->height_in_tiles;
    self->tilegrid = tilegrid;
}

void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output, uint16_t tile_x, uint16_t tile_y) {
    // Works on a copy, leaving the caller's pixel unchanged.
    displayio_input_pixel_t in = *input;
    // A tile or pixel value outside the tables passes through unmapped. Before binding both sizes
    // are 0, so the null table is never read.
    if (tile_x < self->width_in_tiles && tile_y < self->height_in_tiles && in.pixel < self->input_color_count) {
        in.pixel = table_of(self, tile_x, tile_y)[in.pixel];
    }
    if (wraps_palette(self)) {
        displayio_palette_get_color(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader), colorspace, &in, output);
    } else {
        displayio_colorconverter_convert(OX_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader), colorspace,
                                         &in, output);
    }
}

// Reports changes in the wrapped palette; a converter gives false, and mapping edits are marked on
// the grid instead.
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    return wraps_palette(self) && displayio_palette_needs_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader));
}

void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    if (wraps_palette(self)) {
        displayio_palette_finish_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader));
    }
}
