// The output colour space of a display and the colour conversion into it, with the pixel
// records the refresh passes through conversion.
#pragma once

#include <cstdint>

enum displayio_colorspace_t : uint8_t {
    DISPLAYIO_COLORSPACE_RGB888 = 0,
    DISPLAYIO_COLORSPACE_RGB565 = 1,
    DISPLAYIO_COLORSPACE_RGB555 = 2,
    DISPLAYIO_COLORSPACE_RGB565_SWAPPED = 3,
    DISPLAYIO_COLORSPACE_RGB555_SWAPPED = 4,
    DISPLAYIO_COLORSPACE_BGR565 = 5,
    DISPLAYIO_COLORSPACE_BGR555 = 6,
    DISPLAYIO_COLORSPACE_BGR565_SWAPPED = 7,
    DISPLAYIO_COLORSPACE_BGR555_SWAPPED = 8,
    DISPLAYIO_COLORSPACE_L8 = 9,
};

struct _displayio_colorspace_t {
    uint8_t depth;
    uint8_t bytes_per_cell;
    uint8_t tricolor_hue;
    uint8_t fourcolor_hue;
    uint8_t grayscale_bit;  // 8 - depth
    bool grayscale;
    bool tricolor;
    bool fourcolor;
    bool sixcolor;
    bool sevencolor;
    bool pixels_in_byte_share_row;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
    bool dither;
};

struct displayio_input_pixel_t {
    uint32_t pixel;
    uint16_t x;
    uint16_t y;
    uint8_t tile;
    uint16_t tile_x;  // position inside the tile: the dither coordinates
    uint16_t tile_y;
};

struct displayio_output_pixel_t {
    uint32_t pixel;
    bool opaque;
};

// A colour value in one of the input formats to RGB888 (red in bits 16..23).
uint32_t displayio_colorconverter_convert_pixel(displayio_colorspace_t colorspace, uint32_t pixel);
uint16_t displayio_colorconverter_compute_rgb565(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgb332(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgbd(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_luma(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_chroma(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_hue(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_sixcolor(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_sevencolor(uint32_t color_rgb888);
void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                               uint32_t *color);
void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                                uint8_t pixel_chroma, uint32_t *color);
uint32_t displayio_colorconverter_dither_noise_1(uint32_t n);
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y);
// input->pixel is RGB888; the display's value goes to output.
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
