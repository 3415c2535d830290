// gifio.OnDiskGif: plays a GIF file from a stream into a bitmap, frame by frame.
//
// The file is read twice: once when opened, to count the frames and sum their delays (the
// image data is skipped undecoded), then frame by frame as next_frame() asks; after the last
// frame the stream is rewound and the next call plays the first frame again. Frames are drawn
// over what the bitmap holds, clipped to it; a frame marked "restore to background" has its
// area filled with the background colour before the next frame is drawn.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"

// The widest canvas this player takes: a line of it is decoded at a time into a buffer of
// this size.
constexpr uint16_t GIFIO_ONDISKGIF_MAX_WIDTH = 320;

struct GifFileType;

struct gifio_ondiskgif_t {
    ox_obj_base_t base;
    ox_obj_t file;  // null once deinitialised
    bool own_file;
    int32_t start;  // where the GIF starts in the stream
    GifFileType *gif;  // the decoder, its blocks on the collected heap
    displayio_bitmap_t *bitmap;
    displayio_palette_t *palette;  // null: the bitmap holds RGB565 colours
    uint8_t *line;  // one decoded line, canvas width bytes
    ox_obj_t read_exception;  // raised by the stream during a decoder call, re-raised after it
    int read_errno;
    int32_t frame_count;
    uint32_t duration_ms;
    uint32_t min_delay_ms;
    uint32_t max_delay_ms;
    // From the graphic control extension before the next image; each applies to one image.
    uint16_t delay_cs;
    int16_t transparent_index;  // -1: none
    uint8_t disposal;
    // The last frame drawn and how it leaves the canvas.
    uint8_t prev_disposal;
    uint16_t prev_left, prev_top, prev_width, prev_height;
};

extern const ox_obj_type_t gifio_ondiskgif_type;

// file is an open binary stream that can be read and seeked. ValueError "width must be <= 320"
// for a wider canvas, "Invalid file" for anything the decoder refuses; OSError for stream
// errors.
void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ox_obj_t file, bool use_palette, bool own_file);
// Draws the next frame, marks the bitmap dirty, and returns its delay in milliseconds.
uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self);
void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self);
bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self);
