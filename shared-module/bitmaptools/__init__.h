// bitmaptools: shapes, fills, copies, rotation and scaling, raw reads, dithering and alpha
// blending over displayio bitmaps. Every operation refuses a read-only bitmap (RuntimeError
// "Read-only") before it changes anything, writes through displayio_bitmap_write_pixel (which
// skips positions outside the bitmap) and records the area it changed, so the display
// refresh redraws it. Arguments arrive validated by the binding layer.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/colorspace.h"

enum bitmaptools_blendmode_t : uint8_t {
    BITMAPTOOLS_BLENDMODE_NORMAL = 0,
    BITMAPTOOLS_BLENDMODE_SCREEN = 1,
};

enum bitmaptools_dither_algorithm_t : uint8_t {
    BITMAPTOOLS_DITHER_ATKINSON = 0,
    BITMAPTOOLS_DITHER_FLOYD_STENBERG = 1,
};

// Raises RuntimeError "Read-only" for a bitmap that may not be written.
void bitmaptools_require_writable(const displayio_bitmap_t *bitmap);

// x1 <= x < x2, y1 <= y < y2 after putting the corners in order and clipping to the bitmap.
void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        uint32_t value);
// Every pixel holding old_color becomes new_color; the changed pixels' bounding box is dirty.
void common_hal_bitmaptools_replace_color(displayio_bitmap_t *bitmap, uint32_t old_color, uint32_t new_color);
// A line between two points (both included) that may lie partly or wholly outside.
void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      uint32_t value);
// Lines through n points read from xs and ys (elements of element_size bytes, signed), closed
// back to the first point when close is set. Nothing happens for n == 0.
void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const void *xs, const void *ys,
                                         size_t element_size, size_t n, uint32_t value, bool close);
void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int32_t x, int32_t y, int32_t radius,
                                        uint32_t value);
// Four-connected flood fill from (x, y) over the pixels holding replaced (the start pixel's
// value when has_replaced is false). Runs background work between pixels and stops early when
// an exception is pending, leaving it to be raised.
void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int32_t x, int32_t y, uint32_t fill,
                                          bool has_replaced, uint32_t replaced);
// Copies the source rectangle x1 <= xs < x2, y1 <= ys < y2 to (x, y); safe within one bitmap.
// A negative skip index means "none".
void common_hal_bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int32_t x, int32_t y,
                                 int32_t x1, int32_t y1, int32_t x2, int32_t y2, int64_t skip_source_index,
                                 int64_t skip_dest_index);
// Writes element_size-byte elements of data row by row over the rectangle.
void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *dest, const void *data, size_t element_size, int32_t x1,
                                      int32_t y1, int32_t x2, int32_t y2, int64_t skip_index);
// Reads every row of the bitmap from a stream; raises EOFError on a short read and OSError on
// a stream error.
void common_hal_bitmaptools_readinto(displayio_bitmap_t *dest, ox_obj_t file, int bits_per_pixel, int element_size,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows);

struct bitmaptools_rotozoom_args_t {
    int32_t ox, oy;
    int32_t dest_clip0_x, dest_clip0_y, dest_clip1_x, dest_clip1_y;
    int32_t px, py;
    int32_t source_clip0_x, source_clip0_y, source_clip1_x, source_clip1_y;
    ox_float_t angle;
    ox_float_t scale;
    int64_t skip_index;  // negative: none
};
void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                     const bitmaptools_rotozoom_args_t *args);

void common_hal_bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm);

void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace,
                                       ox_float_t factor1, ox_float_t factor2, bitmaptools_blendmode_t blendmode,
                                       int64_t skip_source1_index, int64_t skip_source2_index,
                                       displayio_bitmap_t *mask);
