// jpegio.JpegDecoder: baseline JPEG images from a file, a stream or a buffer, decoded into a
// 16-bit Bitmap as RGB565, reduced by 2^scale, placed at (x, y) and clipped, with the
// transparency rules of bitmaptools.blit.
//
// open() reads the image's header; decode() decodes it and releases the source, whatever the
// outcome, so each decode needs its own open. The decoder's working memory comes from the
// program heap (lib/codec_heap) and lives from open to the end of decode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

struct jpegio_state_t;

struct jpegio_jpegdecoder_t {
    ox_obj_base_t base;
    jpegio_state_t *state;  // null when no source is open
    ox_obj_t source;  // None when closed
    bool own_file;  // a file opened here from a path, closed here
    bool is_buffer;  // the source is a buffer, read in place
    const uint8_t *buffer_base;  // where the buffer was when its bytes were handed to the decoder
};

extern const ox_obj_type_t jpegio_jpegdecoder_type;

// The decoder's result codes: each but OK and INTERRUPTED is raised as a RuntimeError.
enum jpegio_result_t {
    JPEGIO_OK = 0,
    JPEGIO_INTERRUPTED = 1,
    JPEGIO_INPUT = 2,
    JPEGIO_MEMORY = 3,
    JPEGIO_STREAM_BUFFER = 4,
    JPEGIO_PARAMETER = 5,
    JPEGIO_FORMAT = 6,
    JPEGIO_NOT_SUPPORTED = 7,
    JPEGIO_UNSUPPORTED_JPEG = 8,
};

// The clip rectangle x1 <= x < x2, y1 <= y < y2 of the scaled image lands with its top-left
// corner at (x, y) of the bitmap.
struct jpegio_placement_t {
    int scale;  // 0..3: reduce by 2^scale
    int x, y;
    int x1, y1, x2, y2;
    bool skip_source;  // source pixels equal to skip_source_index are not written
    uint32_t skip_source_index;
    bool skip_dest;  // destination pixels equal to skip_dest_index are left as they are
    uint32_t skip_dest_index;
};

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_t *self);
// source is a binary stream (own_file: opened here, closed here) or, with is_buffer, an object
// offering a read buffer. Reads the header and stores the image's size; on failure the source
// is released and the RuntimeError of the result raised.
void common_hal_jpegio_jpegdecoder_open(jpegio_jpegdecoder_t *self, ox_obj_t source, bool own_file, bool is_buffer,
                                        int *width, int *height);
bool common_hal_jpegio_jpegdecoder_is_open(jpegio_jpegdecoder_t *self);
void common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_t *self, displayio_bitmap_t *bitmap,
                                          const jpegio_placement_t *placement);
void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_t *self);
