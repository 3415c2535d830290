// lvfontio.OnDiskFont: a bitmap font read glyph by glyph from a file of tagged tables ("head",
// "cmap", "loca", "glyf") on a FAT volume. Only the tables' positions and the code-point
// ranges stay in memory; a glyph is decoded when first asked for into a glyph cache, a
// one-row bitmap with one cell per slot, so a tile grid shows a cached glyph by its slot
// number. A glyph wider than the cell takes two neighbouring slots.
//
// Invariants of the cache (n = max_glyphs slots, n >= 1):
// - codepoints[s] is the code point drawn in cell s, or LVFONTIO_EMPTY_SLOT; a wide glyph
//   holds its code point in two neighbouring slots s, s + 1 (never wrapping past n - 1).
// - reference_counts[s] counts the users showing cell s; a slot with a non-zero count is
//   never evicted. Reusing a slot clears its cell first (and forgets the other half of a
//   wide glyph), so no pixel of an older glyph stays visible.
// - Every glyph is drawn inside its own cell(s): pixels outside them are dropped.
//
// Fonts made by Python code keep everything on the collected heap and raise; the
// supervisor's terminal font keeps everything on the port heap, fails quietly and comes out
// deinitialised instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/oofatfs/ff.h"
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

constexpr uint32_t LVFONTIO_EMPTY_SLOT = 0xFFFFFFFF;

struct lvfontio_header_t {
    uint16_t font_size;  // the line height, and the cache bitmap's height
    uint16_t ascent;
    uint16_t default_advance_width;  // after loading, the cell width
    uint8_t index_to_loc_format;     // 1: 32-bit glyph offsets, else 16-bit
    uint8_t bits_per_pixel;          // 1..4
    uint8_t glyph_bbox_xy_bits;
    uint8_t glyph_bbox_wh_bits;
    uint8_t glyph_advance_bits;
    uint16_t glyph_header_bits;  // advance + 2 x/y + 2 width/height
    uint8_t glyph_header_bytes;
};

struct lvfontio_cmap_range_t {
    uint32_t range_start;
    uint32_t range_end;  // exclusive
    uint16_t glyph_offset;  // the first glyph id of the range
    uint8_t format_type;  // 0, 2 or 3; any other never matches
    uint16_t entries_count;
    uint32_t data_offset;  // absolute file offset of the range's data
};

struct lvfontio_ondiskfont_t {
    ox_obj_base_t base;
    displayio_bitmap_t *bitmap;  // the glyph cache, or null
    const char *file_path;  // as given (not copied)
    uint32_t *codepoints;
    uint16_t *reference_counts;
    uint16_t max_glyphs;
    bool use_gc_allocator;
    uint8_t half_width_px;  // the cell width
    FIL file;
    bool file_is_open;  // false: deinitialised
    lvfontio_header_t header;
    lvfontio_cmap_range_t *cmap_ranges;
    uint16_t cmap_range_count;
    uint32_t loca_table_offset;
    uint32_t glyf_table_offset;
    uint32_t max_cid;
};

extern const ox_obj_type_t lvfontio_ondiskfont_type;

// What went wrong in a construction (use_gc_allocator false reports it here instead of
// raising).
enum lvfontio_load_result_t : uint8_t {
    LVFONTIO_LOADED = 0,
    LVFONTIO_FILE_NOT_FOUND,
    LVFONTIO_INVALID_FILE,  // a table missing, or values the cache cannot hold
    LVFONTIO_NO_MEMORY,
};

// Opens the font at path and builds a cache of at most max_glyphs slots (0 is refused as
// an invalid request). With use_gc_allocator, failures raise ValueError "File not found",
// ValueError "Invalid file" or MemoryError; otherwise the font is left deinitialised and the
// result says why.
lvfontio_load_result_t common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *path,
                                                                 uint16_t max_glyphs, bool use_gc_allocator);
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self);
bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self);
// The cell width and the line height.
void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height);
ox_obj_t common_hal_lvfontio_ondiskfont_get_bitmap(lvfontio_ondiskfont_t *self);
// The tuple (cell width, line height).
ox_obj_t common_hal_lvfontio_ondiskfont_get_bounding_box(lvfontio_ondiskfont_t *self);
// The slot of the codepoint's glyph (its first cell), loading it when it is not cached, with
// one reference counted; -1 when the font has no such glyph, the cache has no room, or the
// file cannot be read.
int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *is_full_width);
// Drops one reference of the slot (a wide glyph's user gives back both of its slots, one call
// each); nothing for a slot out of range or a count already 0.
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot);
