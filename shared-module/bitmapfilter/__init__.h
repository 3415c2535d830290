// bitmapfilter: in-place filters over 16-bit bitmaps whose values are RGB565 pixels stored
// byte-swapped (the first byte in memory holds red and the top of green). A mask bitmap, when
// given, protects every pixel where it is non-zero. Bitmaps arrive checked for depth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

// Convolution over a (2k + 1)² window of n = (2k + 1)² integer weights, row by row, with
// edge pixels repeated; mul and add scale and offset the sums. With threshold, a pixel becomes
// white or black by comparing the filtered luminance minus offset with the original's.
void common_hal_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const int32_t *weights,
                                   size_t n, ox_float_t mul, ox_float_t add, bool threshold, int32_t offset,
                                   bool invert);
// Colour matrix: weights[0..11] are, row by row, r, g, b weights and offset for red, green and
// blue.
void common_hal_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const ox_float_t *weights);
void common_hal_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, ox_float_t threshold);
// Per-channel tables: red and blue of 32 entries (0..31), green of 64 (0..63).
void common_hal_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const uint8_t *red,
                                    const uint8_t *green, const uint8_t *blue);
// Each pixel becomes colours[luminance] (RGB565).
void common_hal_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                         const uint16_t *colours);
// dest = table(src1, src2) per 6-bit channel; the table is 64 × 64, indexed [64 a + b].
void common_hal_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                   displayio_bitmap_t *mask, const uint8_t *table);

// A lookup result v (nominally 0..1) scaled to 0..max: NaN and values below 0 give 0, values
// above 1 give max, so no table entry can reach another channel's bits.
uint8_t bitmapfilter_table_entry(ox_float_t v, int max);

// Releases the convolution's scratch rows (kept between calls within one program run).
void bitmapfilter_reset(void);
