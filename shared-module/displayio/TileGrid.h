// displayio.TileGrid: a grid of tiles cut from one bitmap, coloured by a pixel shader, with
// the change tracking and the pixel fill the refresh uses.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_tilegrid_t {
    ox_obj_base_t base;
    ox_obj_t bitmap;
    ox_obj_t pixel_shader;
    int16_t x;
    int16_t y;
    uint16_t pixel_width;
    uint16_t pixel_height;
    uint16_t bitmap_width_in_tiles;
    uint32_t tiles_in_bitmap;
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t tile_width;
    uint16_t tile_height;
    uint16_t top_left_x;
    uint16_t top_left_y;
    uint8_t *tiles;  // one byte per tile below 256 tiles in the bitmap, else two
    uint8_t inline_store[4];
    const displayio_buffer_transform_t *absolute_transform;
    displayio_area_t dirty_area;  // in grid pixels
    displayio_area_t previous_area;  // x1 == x2: never drawn
    displayio_area_t current_area;
    bool partial_change;
    bool full_change;
    bool moved;
    bool inline_tiles;
    bool in_group;
    bool flip_x;
    bool flip_y;
    bool transpose_xy;
    bool hidden;
    bool hidden_by_parent;
    bool rendered_hidden;
};

extern const ox_obj_type_t displayio_tilegrid_type;

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, ox_obj_t bitmap, uint16_t bitmap_width_in_tiles,
                                             uint32_t tiles_in_bitmap, ox_obj_t pixel_shader, uint16_t width,
                                             uint16_t height, uint16_t tile_width, uint16_t tile_height, int16_t x,
                                             int16_t y, uint16_t default_tile);
// Gives a grid (typically a static one of the supervisor's) a new shape over tile-map memory
// the caller owns (null: nothing drawn), keeping its shader and its place in a group; the
// next refresh draws it anew and clears where it was.
void displayio_tilegrid_reshape(displayio_tilegrid_t *self, ox_obj_t bitmap, uint16_t bitmap_width_in_tiles,
                                uint32_t tiles_in_bitmap, uint16_t width, uint16_t height, uint16_t tile_width,
                                uint16_t tile_height, int16_t x, int16_t y, uint8_t *tiles);
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden);
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden);
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x);
void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y);
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip);
void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip);
void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose);
void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, ox_obj_t shader);
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, ox_obj_t bitmap);
// Scrolls the tile map cyclically: map cell (x, y) is drawn in the grid's top-left corner.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile);
// Has the cell (x, y) of the tile map redrawn at the next refresh.
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform);
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail);
// Fills the pixels of area the grid covers whose mask bit is clear; true when it covered all
// of area with opaque pixels.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self);
// Stores the colour of display pixel (px, py), index i of area's buffer, in the colour
// space's pixel layout; a 24-bit colour space keeps three bytes a pixel.
void displayio_area_store_pixel(const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                                uint32_t *buffer, uint32_t i, int16_t px, int16_t py, uint32_t pixel);
// The area last drawn (empty when none), for a group that loses the grid.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area);
