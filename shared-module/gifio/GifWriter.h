// gifio.GifWriter: animated GIF files written from raw frames without compressing them.
//
// The image data uses 7-bit pixel codes in 8-bit LZW codes, with a clear code in front of every
// 126 pixels so the code table never grows past 8 bits: each pixel costs one byte and no LZW
// coder is needed. Colour frames are reduced to a fixed 128-entry table (2 bits of the high
// 5-bit field, 3 of the 6-bit field, 2 of the low 5-bit field), optionally with a 4 x 4 ordered
// dither; L8 frames to 128 grey levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/stream.h"
#include "shared-module/displayio/colorspace.h"

// Everything is staged here and written in runs of this size, so a frame of any size needs no
// more memory than this.
constexpr size_t GIFIO_GIFWRITER_BUFFER_SIZE = 512;

struct gifio_gifwriter_t {
    ox_obj_base_t base;
    ox_obj_t file;  // null once deinitialised
    const ox_stream_p_t *file_proto;
    uint16_t width;
    uint16_t height;
    displayio_colorspace_t colorspace;
    bool dither;
    bool own_file;  // opened here from a path, so closed here
    bool byteswap;  // 16-bit pixels arrive with their bytes swapped
    uint8_t *data;  // the staging buffer, GIFIO_GIFWRITER_BUFFER_SIZE bytes
    size_t cur;
    size_t size;
    int error;  // the first stream error, 0 when none
};

extern const ox_obj_type_t gifio_gifwriter_type;

// file is an open binary stream that can be written. Writes the header, the colour table and
// (with loop) the repeat-for-ever extension; OSError when the stream refuses them.
void common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, ox_obj_t file, uint16_t width, uint16_t height,
                                          displayio_colorspace_t colorspace, bool loop, bool dither, bool own_file);
// One frame from width x height pixels, rows row_stride bytes apart; delay in hundredths of a
// second (no control extension when 0). OSError after the frame when the stream failed.
void common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *pixels, size_t row_stride,
                                          uint16_t delay_cs);
// Writes the trailer, flushes, and closes the file when it was opened here. Idempotent.
void common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self);
bool common_hal_gifio_gifwriter_deinited(gifio_gifwriter_t *self);

// The pixel code of a 16-bit pixel (already in RGB565/BGR565 order) at column x, row y.
uint8_t gifio_gifwriter_code16(uint16_t pixel, bool dither, unsigned x, unsigned y);
