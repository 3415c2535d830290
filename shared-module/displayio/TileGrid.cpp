// Tile grids: tile map, position and orientation, change tracking and the pixel fill.
#include "shared-module/displayio/TileGrid.h"

#include "py/gc.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Draws a grid of tiles from a source bitmap into a display buffer and reports which screen areas
// need redrawing. Setters record changes as flags: moved for a new footprint, full_change for new
// content, partial_change with dirty_area for a part. On a refresh, get_refresh_areas turns the
// flags into a linked list of areas, fill_area renders pixels, and finish_refresh clears the flags
// and remembers where the grid was drawn. Nothing is drawn until update_transform supplies a
// transform. The map takes one byte per cell for up to 255 tiles and two bytes beyond that.
bool two_byte_tiles(const displayio_tilegrid_t *self) {
    return self->tiles_in_bitmap > 255;
}

// Equal x ends stand for "not on screen", the state mark_never_drawn sets. While it holds there is
// nothing to erase.
bool drawn_before(const displayio_tilegrid_t *self) {
    return self->previous_area.x1 != self->previous_area.x2;
}

void mark_never_drawn(displayio_tilegrid_t *self) {
    self->previous_area.x1 = self->previous_area.x2 = -1;
    self->previous_area.y1 = self->previous_area.y2 = -1;
}

// Grid pixels (x1..x2, y1..y2 relative to the grid) to display coordinates through the
// parent's transform: flips, then the grid's own transpose, then the parent's step.
void grid_to_display(const displayio_tilegrid_t *self, const displayio_area_t *in, displayio_area_t *out) {
    const displayio_buffer_transform_t *t = self->absolute_transform;
    int32_t x1 = in->x1, x2 = in->x2, y1 = in->y1, y2 = in->y2;
    // A flip mirrors the range inside the grid and exchanges its ends, so that x1 stays the lower
    // one: in a grid 32 wide, 0..8 becomes 24..32.
    if (self->flip_x) {
        int32_t a = self->pixel_width - x2, b = self->pixel_width - x1;
        x1 = a;
        x2 = b;
    }
    if (self->flip_y) {
        int32_t a = self->pixel_height - y2, b = self->pixel_height - y1;
        y1 = a;
        y2 = b;
    }
    if (self->transpose_xy) {
        int32_t a = x1, b = x2;
        x1 = y1;
        x2 = y2;
        y1 = a;
        y2 = b;
    }
    // The position is in the parent's units, so it is added before the parent's swap and step.
    // With t->x = 10, dx = 2 and x = 5, grid pixel 3 lands at 10 + 2 * (3 + 5) = 26.
    x1 += self->x;
    x2 += self->x;
    y1 += self->y;
    y2 += self->y;
    if (t->transpose_xy) {
        int32_t a = x1, b = x2;
        x1 = y1;
        x2 = y2;
        y1 = a;
        y2 = b;
    }
    out->x1 = static_cast<int16_t>(t->x + t->dx * x1);
    out->x2 = static_cast<int16_t>(t->x + t->dx * x2);
    out->y1 = static_cast<int16_t>(t->y + t->dy * y1);
    out->y2 = static_cast<int16_t>(t->y + t->dy * y2);
    // A negative dx or dy leaves the ends in reverse order; this sorts them again.
    displayio_area_canon(out);
}

// Recomputes the rectangle the grid covers on the display. Without a transform there is nothing to
// compute it from; update_transform calls this again when one arrives.
void update_current_area(displayio_tilegrid_t *self) {
    if (self->absolute_transform == nullptr) {
        return;
    }
    displayio_area_t whole = {0, 0, static_cast<int16_t>(self->pixel_width), static_cast<int16_t>(self->pixel_height),
                              nullptr};
    bool fx = self->flip_x, fy = self->flip_y;
    self->flip_x = self->flip_y = false;  // flips do not move the grid's footprint
    grid_to_display(self, &whole, &self->current_area);
    self->flip_x = fx;
    self->flip_y = fy;
}

// Flags a change of footprint. previous_area is left as it was drawn, so that get_refresh_areas
// can cover both the old and the new place. Without a transform the flag can wait, as
// update_transform sets it itself.
void mark_moved(displayio_tilegrid_t *self) {
    if (self->absolute_transform == nullptr) {
        return;
    }
    self->moved = true;
    update_current_area(self);
}

// Anything but an OnDiskBitmap is treated as a Bitmap, so self->bitmap must be one of the two.
uint32_t read_source(ox_obj_t bitmap, int16_t x, int16_t y) {
    if (ox_obj_is_type(bitmap, &displayio_ondiskbitmap_type)) {
        return common_hal_displayio_ondiskbitmap_get_pixel(OX_OBJ_TO_PTR<displayio_ondiskbitmap_t>(bitmap), x, y);
    }
    return common_hal_displayio_bitmap_get_pixel(OX_OBJ_TO_PTR<displayio_bitmap_t>(bitmap), x, y);
}

}  // namespace

// Sets up a visible grid outside any group, with default_tile in every cell. tiles_in_bitmap has
// to be stored before the map is sized and filled, because two_byte_tiles reads it.
void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, ox_obj_t bitmap, uint16_t bitmap_width_in_tiles,
                                             uint32_t tiles_in_bitmap, ox_obj_t pixel_shader, uint16_t width,
                                             uint16_t height, uint16_t tile_width, uint16_t tile_height, int16_t x,
                                             int16_t y, uint16_t default_tile) {
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->bitmap_width_in_tiles = bitmap_width_in_tiles;
    self->tiles_in_bitmap = tiles_in_bitmap;
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    self->pixel_width = static_cast<uint16_t>(width * tile_width);
    self->pixel_height = static_cast<uint16_t>(height * tile_height);
    self->x = x;
    self->y = y;
    self->top_left_x = 0;
    self->top_left_y = 0;
    uint32_t cells = static_cast<uint32_t>(width) * height;
    // A map that fits in inline_store needs no allocation. A 20 x 10 map takes 200 bytes for a
    // bitmap of 200 tiles, but 400 bytes for one of 300.
    uint32_t bytes = cells * (two_byte_tiles(self) ? 2 : 1);
    if (bytes <= sizeof(self->inline_store)) {
        self->tiles = self->inline_store;
        self->inline_tiles = true;
    } else {
        self->tiles = static_cast<uint8_t *>(m_malloc_without_collect(bytes));
        self->inline_tiles = false;
    }
    for (uint32_t i = 0; i < cells; i++) {
        if (two_byte_tiles(self)) {
            reinterpret_cast<uint16_t *>(self->tiles)[i] = default_tile;
        } else {
            self->tiles[i] = static_cast<uint8_t>(default_tile);
        }
    }
    self->absolute_transform = nullptr;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    // Without a previous area, the first refresh of a visible grid returns its whole current area,
    // whatever the flags say.
    mark_never_drawn(self);
    self->current_area = {0, 0, static_cast<int16_t>(self->pixel_width), static_cast<int16_t>(self->pixel_height),
                          nullptr};
    self->partial_change = false;
    self->full_change = true;
    self->moved = false;
    self->in_group = false;
    self->flip_x = self->flip_y = self->transpose_xy = false;
    self->hidden = self->hidden_by_parent = self->rendered_hidden = false;
}

// Gives the grid a new bitmap, size, position and map in one step; shader, flips, transpose and
// visibility stay. The tiles pointer is used as it is, not copied: it must hold width * height
// cells of the size that tiles_in_bitmap implies, or be null for a grid that draws nothing.
void displayio_tilegrid_reshape(displayio_tilegrid_t *self, ox_obj_t bitmap, uint16_t bitmap_width_in_tiles,
                                uint32_t tiles_in_bitmap, uint16_t width, uint16_t height, uint16_t tile_width,
                                uint16_t tile_height, int16_t x, int16_t y, uint8_t *tiles) {
    self->bitmap = bitmap;
    self->bitmap_width_in_tiles = bitmap_width_in_tiles;
    self->tiles_in_bitmap = tiles_in_bitmap;
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    self->pixel_width = static_cast<uint16_t>(width * tile_width);
    self->pixel_height = static_cast<uint16_t>(height * tile_height);
    self->x = x;
    self->y = y;
    self->top_left_x = 0;
    self->top_left_y = 0;
    self->tiles = tiles;
    self->inline_tiles = false;
    self->partial_change = false;
    self->full_change = true;
    // Comes last, because the new footprint is computed from the sizes and position stored above.
    mark_moved(self);
}

// Clearing rendered_hidden keeps finish_refresh from treating the grid as erased before
// get_refresh_areas has reported it as hidden. Showing it asks for a full redraw, since its pixels
// may be gone from the screen.
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    self->hidden = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

// Kept apart from the grid's own hidden flag, so that showing the parent again does not reveal a
// grid that was hidden itself. Either flag is enough to keep it off the screen.
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    self->hidden_by_parent = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    // An unchanged position must not set moved, which would redraw the grid for nothing.
    if (self->x == x) {
        return;
    }
    self->x = x;
    mark_moved(self);
}

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->y = y;
    mark_moved(self);
}

// A flip rearranges pixels inside the same rectangle, so full_change is enough and the footprint
// is not recomputed.
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip) {
    if (self->flip_x != flip) {
        self->flip_x = flip;
        self->full_change = true;
    }
}

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip) {
    if (self->flip_y != flip) {
        self->flip_y = flip;
        self->full_change = true;
    }
}

void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose) {
    if (self->transpose_xy == transpose) {
        return;
    }
    self->transpose_xy = transpose;
    // A square grid covers the same rectangle either way, so only its content is redrawn. A 32 x
    // 16 grid changes to 16 x 32, which also leaves old pixels to be painted over.
    if (self->pixel_width == self->pixel_height) {
        self->full_change = true;
        return;
    }
    mark_moved(self);
    self->full_change = true;
}

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, ox_obj_t shader) {
    self->pixel_shader = shader;
    self->full_change = true;
}

void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, ox_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

// Scrolls the map without touching its cells. The values are stored as given; fill_area and
// mark_tile_dirty wrap them to the map size.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    self->top_left_x = x;
    self->top_left_y = y;
    self->full_change = true;
}

// x and y name a cell of the stored map, not a place on screen, so the scroll plays no part. They
// must lie inside the map, as the index is used as computed.
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    if (self->tiles == nullptr) {
        return 0;  // a stopped terminal's grid
    }
    uint32_t i = static_cast<uint32_t>(y) * self->width_in_tiles + x;
    return two_byte_tiles(self) ? reinterpret_cast<uint16_t *>(self->tiles)[i] : self->tiles[i];
}

// Marks the cell for redrawing even when the tile is the same as before. The cell must lie inside
// the map; one-byte maps keep only the low 8 bits of tile.
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile) {
    if (self->tiles == nullptr) {
        return;
    }
    uint32_t i = static_cast<uint32_t>(y) * self->width_in_tiles + x;
    if (two_byte_tiles(self)) {
        reinterpret_cast<uint16_t *>(self->tiles)[i] = tile;
    } else {
        self->tiles[i] = static_cast<uint8_t>(tile);
    }
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    // The cell's pixels on screen, after the cyclic scroll of the map.
    int32_t cx = (x + self->width_in_tiles - self->top_left_x % self->width_in_tiles) % self->width_in_tiles;
    // Adding the size first keeps the difference from going negative. In a map 10 cells high with
    // top_left_y = 3, map row 1 shows at (1 + 10 - 3) % 10 = 8, and fill_area leads screen row 8
    // back to (8 + 3) % 10 = 1.
    int32_t cy = (y + self->height_in_tiles - self->top_left_y % self->height_in_tiles) % self->height_in_tiles;
    displayio_area_t cell = {static_cast<int16_t>(cx * self->tile_width), static_cast<int16_t>(cy * self->tile_height),
                             static_cast<int16_t>((cx + 1) * self->tile_width),
                             static_cast<int16_t>((cy + 1) * self->tile_height), nullptr};
    // Only one rectangle is kept, so changes in opposite corners make it cover everything between
    // them. dirty_area has meaning only while partial_change is set; otherwise its old content is
    // replaced, not joined.
    if (self->partial_change) {
        displayio_area_t u;
        displayio_area_union(&self->dirty_area, &cell, &u);
        displayio_area_copy(&u, &self->dirty_area);
    } else {
        displayio_area_copy(&cell, &self->dirty_area);
    }
    self->partial_change = true;
}

// A null transform takes the grid out of its group, and fill_area then draws nothing. The pointer
// itself is kept, so the transform must stay alive while the grid uses it. A new transform counts
// as a move only if the grid is already on screen.
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform) {
    self->in_group = transform != nullptr;
    self->absolute_transform = transform;
    if (transform != nullptr) {
        self->moved = drawn_before(self);
        update_current_area(self);
    }
}

// The result is a copy, so later refreshes of the grid do not alter it.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area) {
    if (!drawn_before(self)) {
        *area = {0, 0, 0, 0, nullptr};
        return false;
    }
    displayio_area_copy(&self->previous_area, area);
    return true;
}

// Puts the areas to redraw in front of tail and returns the new head, or tail itself when nothing
// changed. The links run through the grid's own area fields, so the list holds only until those
// change. The cases are tried in order: hidden, moved, whole area, part.
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail) {
    if (self->hidden || self->hidden_by_parent) {
        // Records that this refresh has seen the hidden state, which lets finish_refresh forget
        // the previous area. That area is reported once more so that whatever lies behind the grid
        // is painted there.
        self->rendered_hidden = true;
        if (drawn_before(self) && !displayio_area_empty(&self->previous_area)) {
            self->previous_area.next = tail;
            return &self->previous_area;
        }
        return tail;
    }
    if (self->moved && drawn_before(self)) {
        displayio_area_t u;
        displayio_area_union(&self->previous_area, &self->current_area, &u);
        // Old and new place are joined while the union stays within twice the grid's pixel count.
        // For a 16 x 16 grid at scale 1 the limit is 512: a move right by 4 gives 20 x 16 = 320
        // and one area, a move by 40 gives 56 x 16 = 896 and two.
        if (displayio_area_size(&u) > 2u * self->pixel_width * self->pixel_height) {
            self->previous_area.next = tail;
            self->current_area.next = &self->previous_area;
            return &self->current_area;
        }
        displayio_area_copy(&u, &self->dirty_area);
        self->dirty_area.next = tail;
        // The union is already in display coordinates: hand it over as it is.
        self->partial_change = false;
        self->full_change = false;
        return &self->dirty_area;
    }
    if (ox_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        auto *bitmap = OX_OBJ_TO_PTR<displayio_bitmap_t>(self->bitmap);
        if (!bitmap->read_only && !displayio_area_empty(&bitmap->dirty_area)) {
            // With one tile in one cell, bitmap pixels and grid pixels coincide, so the bitmap's
            // dirty area can be taken over directly. In other grids a tile may show in several
            // cells or in none, so everything is redrawn.
            if (self->tiles_in_bitmap == 1 && self->width_in_tiles == 1 && self->height_in_tiles == 1) {
                if (self->partial_change) {
                    displayio_area_t u;
                    displayio_area_union(&self->dirty_area, &bitmap->dirty_area, &u);
                    displayio_area_copy(&u, &self->dirty_area);
                } else {
                    displayio_area_copy(&bitmap->dirty_area, &self->dirty_area);
                }
                self->partial_change = true;
            } else {
                self->full_change = true;
            }
        }
    }
    // A local copy, because changes in a palette or mapper are recorded in those objects, not in
    // the grid's flag.
    bool full = self->full_change;
    if (ox_obj_is_type(self->pixel_shader, &displayio_palette_type) &&
        displayio_palette_needs_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader))) {
        full = true;
    }
    if (ox_obj_is_type(self->pixel_shader, &tilepalettemapper_tilepalettemapper_type) &&
        tilepalettemapper_tilepalettemapper_needs_refresh(
            OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(self->pixel_shader))) {
        full = true;
    }
    if (full || !drawn_before(self)) {
        self->current_area.next = tail;
        return &self->current_area;
    }
    // Here dirty_area changes from grid pixels to display coordinates and stays so until
    // finish_refresh clears partial_change. Run this once per finish_refresh.
    if (self->partial_change) {
        displayio_area_t grid_area = self->dirty_area;
        grid_to_display(self, &grid_area, &self->dirty_area);
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    return tail;
}

// Renders the part of the grid that lies inside area. A set bit in mask means the pixel is already
// supplied and is skipped, so layers must be filled from front to back. Returns true only if the
// grid covers all of area and no pixel examined here was transparent; pixels already set in mask
// do not count against it.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    if (self->tiles == nullptr || self->hidden || self->hidden_by_parent || self->absolute_transform == nullptr) {
        return false;
    }
    displayio_area_t overlap;
    if (!displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    if (ox_obj_is_type(self->bitmap, &displayio_bitmap_type) &&
        common_hal_displayio_bitmap_deinited(OX_OBJ_TO_PTR<displayio_bitmap_t>(self->bitmap))) {
        return false;
    }
    const displayio_buffer_transform_t *t = self->absolute_transform;
    bool full_coverage = displayio_area_equal(&overlap, area);
    uint16_t area_width = displayio_area_width(area);
    uint16_t cur_w = displayio_area_width(&self->current_area);
    uint16_t cur_h = displayio_area_height(&self->current_area);
    // A scale of 0 counts as 1, as it is a divisor below.
    uint16_t scale = t->scale == 0 ? 1 : t->scale;
    bool is_palette = ox_obj_is_type(self->pixel_shader, &displayio_palette_type);
    bool is_converter = ox_obj_is_type(self->pixel_shader, &displayio_colorconverter_type);
    bool is_mapper = ox_obj_is_type(self->pixel_shader, &tilepalettemapper_tilepalettemapper_type);
    for (int16_t py = overlap.y1; py < overlap.y2; py++) {
        for (int16_t px = overlap.x1; px < overlap.x2; px++) {
            // Row-major index within area, shared by mask and buffer. In an area 100 wide, row 2
            // and column 5 give 205, which is bit 13 of mask word 6.
            uint32_t i = static_cast<uint32_t>(py - area->y1) * area_width + static_cast<uint32_t>(px - area->x1);
            if (mask[i / 32] & (1u << (i % 32))) {
                continue;
            }
            // From here the display pixel is traced back to a grid pixel by undoing
            // grid_to_display from its last step to its first: mirror, parent's transpose, scale,
            // own transpose, flips. A change of order in one function has to be matched in the
            // other.
            int32_t rx = px - self->current_area.x1;
            int32_t ry = py - self->current_area.y1;
            if (t->mirror_x) {
                rx = cur_w - 1 - rx;
            }
            if (t->mirror_y) {
                ry = cur_h - 1 - ry;
            }
            if (t->transpose_xy) {
                int32_t s = rx;
                rx = ry;
                ry = s;
            }
            // At scale 2, display pixels 4 and 5 both come from grid pixel 2.
            rx /= scale;
            ry /= scale;
            if (self->transpose_xy) {
                int32_t s = rx;
                rx = ry;
                ry = s;
            }
            // pixel_width and pixel_height are the untransposed sizes, so the flips must follow
            // the swap above.
            if (self->flip_x) {
                rx = self->pixel_width - 1 - rx;
            }
            if (self->flip_y) {
                ry = self->pixel_height - 1 - ry;
            }
            // The cell on screen plus the scroll, wrapped around the map, is the stored cell.
            uint32_t col = (static_cast<uint32_t>(rx) / self->tile_width + self->top_left_x) % self->width_in_tiles;
            uint32_t row = (static_cast<uint32_t>(ry) / self->tile_height + self->top_left_y) % self->height_in_tiles;
            uint32_t cell = row * self->width_in_tiles + col;
            uint32_t tile = two_byte_tiles(self) ? reinterpret_cast<uint16_t *>(self->tiles)[cell] : self->tiles[cell];
            displayio_input_pixel_t in = {};
            in.x = static_cast<uint16_t>(px);
            in.y = static_cast<uint16_t>(py);
            in.tile_x = static_cast<uint16_t>(static_cast<uint32_t>(rx) % self->tile_width);
            in.tile_y = static_cast<uint16_t>(static_cast<uint32_t>(ry) % self->tile_height);
            // Tiles are numbered row by row through the bitmap. With 16 tiles per row of 8 x 8
            // pixels, tile 35 starts at x = 3 * 8 = 24 and y = 2 * 8 = 16.
            int16_t sx = static_cast<int16_t>((tile % self->bitmap_width_in_tiles) * self->tile_width + in.tile_x);
            int16_t sy = static_cast<int16_t>((tile / self->bitmap_width_in_tiles) * self->tile_height + in.tile_y);
            in.pixel = read_source(self->bitmap, sx, sy);
            // Starts as not opaque: the palette lookup's return value is ignored, so a value
            // without an opaque colour has to leave this as it is.
            displayio_output_pixel_t out = {0, false};
            if (is_palette) {
                displayio_palette_get_color(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader), colorspace, &in,
                                            &out);
            } else if (is_converter) {
                displayio_colorconverter_convert(OX_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader),
                                                 colorspace, &in, &out);
            } else if (is_mapper) {
                // col and row name the stored map cell, so scrolling does not change the cell
                // under which a tile's pixels are looked up.
                tilepalettemapper_tilepalettemapper_get_color(
                    OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(self->pixel_shader), colorspace, &in, &out,
                    static_cast<uint16_t>(col), static_cast<uint16_t>(row));
            } else {
                // Without one of the three shader types the source value is stored unconverted and
                // counts as opaque.
                out.pixel = in.pixel;
                out.opaque = true;
            }
            if (!out.opaque) {
                // The mask bit stays clear, so a layer filled later can supply this pixel.
                full_coverage = false;
                continue;
            }
            mask[i / 32] |= 1u << (i % 32);
            displayio_area_store_pixel(colorspace, area, buffer, i, px, py, out.pixel);
        }
    }
    return full_coverage;
}

// Writes one converted pixel in the layout for the colour space's depth. i is the row-major index
// within area; px and py matter only below 8 bits when the pixels of a byte come from different
// rows.
void displayio_area_store_pixel(const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                                uint32_t *buffer, uint32_t i, int16_t px, int16_t py, uint32_t pixel) {
    uint8_t depth = colorspace->depth;
    uint16_t area_width = displayio_area_width(area);
    if (depth == 16) {
        reinterpret_cast<uint16_t *>(buffer)[i] = static_cast<uint16_t>(pixel);
    } else if (depth == 32) {
        buffer[i] = pixel;
    } else if (depth == 24) {
        // Pixels are packed without padding, low byte first: pixel 5 takes bytes 15 to 17.
        uint8_t *b = reinterpret_cast<uint8_t *>(buffer) + 3 * i;
        b[0] = static_cast<uint8_t>(pixel);
        b[1] = static_cast<uint8_t>(pixel >> 8);
        b[2] = static_cast<uint8_t>(pixel >> 16);
    } else if (depth == 8) {
        reinterpret_cast<uint8_t *>(buffer)[i] = static_cast<uint8_t>(pixel);
    } else if (depth < 8 && depth > 0) {
        uint32_t p = 8u / depth;
        uint32_t idx = i;
        // The pixels of a byte lie below one another, in bands of p rows. At depth 1 and width
        // 128, row 10 and column 5 give idx = 2 + 8 * (128 * 1 + 5) = 1066, which is pixel 2 of
        // byte 133.
        if (!colorspace->pixels_in_byte_share_row) {
            uint32_t r = static_cast<uint32_t>(py - area->y1), c = static_cast<uint32_t>(px - area->x1);
            idx = (r % p) + p * (area_width * (r / p) + c);
        }
        uint32_t k = idx % p;
        // At depth 2 the first pixel of a byte is shifted by 0, or by 2 * 3 = 6 in reverse order.
        uint32_t shift = colorspace->reverse_pixels_in_byte ? depth * (p - 1 - k) : depth * k;
        // Neighbouring pixels share the byte, so bits are only added. The buffer must therefore be
        // zeroed before the first pixel is stored.
        reinterpret_cast<uint8_t *>(buffer)[idx / p] |= static_cast<uint8_t>(pixel << shift);
    }
}

// Ends a refresh. It must follow the last fill for it, because it clears the change state that
// get_refresh_areas reads and sets the previous area for the next move.
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    bool first_draw = !drawn_before(self);
    // If the grid was hidden only after get_refresh_areas ran, rendered_hidden is still false. The
    // previous area then stays valid, and the next refresh paints over the grid.
    if ((self->hidden || self->hidden_by_parent) && self->rendered_hidden) {
        mark_never_drawn(self);
    } else if (self->moved || first_draw) {
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    self->partial_change = false;
    self->full_change = false;
    self->moved = false;
    // Shader and bitmap track their own changes, so they have to be told as well; otherwise they
    // would go on reporting the same change at the next refresh.
    if (ox_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader));
    }
    if (ox_obj_is_type(self->pixel_shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_finish_refresh(
            OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(self->pixel_shader));
    }
    if (ox_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_finish_refresh(OX_OBJ_TO_PTR<displayio_bitmap_t>(self->bitmap));
    }
}
