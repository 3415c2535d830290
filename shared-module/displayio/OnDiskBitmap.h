// displayio.OnDiskBitmap: a BMP image read from its file one pixel at a time, with the pixel
// shader (a palette from the file's colour table, or an RGB888 converter) that colours it.
//
// Accepted files: the 40-, 108- and 124-byte headers; no compression, or bit fields for 16-
// and 32-bit pixels; 1, 2, 4, 8, 16, 24 or 32 bits per pixel; rows bottom-up, or top-down
// when the stored height is negative. Everything read from the file is checked once, at
// construction, so that a pixel read never needs more than one seek and one short read. A
// pixel the file cannot supply (short, closed, failing) reads as 0.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct displayio_ondiskbitmap_t {
    ox_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t data_offset;  // file offset of the first stored row
    uint32_t stride;  // bytes per stored row
    uint32_t r_bitmask;
    uint32_t g_bitmask;
    uint32_t b_bitmask;
    ox_obj_t file;  // any seekable binary stream
    ox_obj_t pixel_shader;
    bool bitfield_compressed;
    bool top_down;
    uint8_t bits_per_pixel;
};

extern const ox_obj_type_t displayio_ondiskbitmap_type;

// Reads and checks the headers and the colour table; raises ValueError for a file it cannot
// show and OSError 5 when the stream fails.
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ox_obj_t file);
// The palette index (8 bits per pixel or fewer) or 0xRRGGBB; 0 outside the image.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y);
uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self);
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self);
ox_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self);
// Expands the field of v under mask to 8 bits (0 for an empty mask), shifting as a 5- or 6-bit
// field is shifted into the top of a byte.
uint32_t displayio_ondiskbitmap_mask_channel(uint32_t v, uint32_t mask);
