// Colour conversion: input formats to RGB888, RGB888 to the display's colour space, and the
// ordered noise used for dithering.
#include "shared-module/displayio/colorspace.h"

namespace {

// Turns colours into the pixel values a display takes, with RGB888 as the form in between. Source
// pixels are first unpacked by displayio_colorconverter_convert_pixel; displayio_convert_color
// then adds optional noise and picks one packing by the depth and flags of the display's colour
// space. The compute functions are the single steps it chooses from, and those for limited
// palettes work from luma, chroma and hue instead of the channels. Nothing is kept between calls,
// so the same pixel at the same position gives the same result.
uint32_t expand5(uint32_t v) {
    return (v << 3) | (v >> 2);
}

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return (r << 16) | (g << 8) | b;
}

// Whether hue lies within 10 steps of target on the 240-step circle.
bool hue_near(uint8_t target, uint8_t hue) {
    int16_t d = static_cast<int16_t>(target - hue);
    return (d >= -10 && d <= 10) || d <= -220 || d >= 220;
}

}  // namespace

uint32_t displayio_colorconverter_convert_pixel(displayio_colorspace_t colorspace, uint32_t pixel) {
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
            // Swaps the two bytes first, so that the second switch can treat swapped and plain
            // formats alike: 0x1234 becomes 0x3412.
            pixel = ((pixel & 0xFF) << 8) | ((pixel >> 8) & 0xFF);
            break;
        default:
            break;
    }
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
            // The 5 and 6 bit channels are only shifted up, with zeros below, so full white comes
            // out as 0xF8FCF8. The 555 formats go through expand5 instead, which repeats the top
            // bits: 31 becomes 255 and 16 becomes 132.
            return rgb(((pixel >> 11) & 0x1F) << 3, ((pixel >> 5) & 0x3F) << 2, (pixel & 0x1F) << 3);
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
            return rgb((pixel & 0x1F) << 3, ((pixel >> 5) & 0x3F) << 2, ((pixel >> 11) & 0x1F) << 3);
        case DISPLAYIO_COLORSPACE_RGB555:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
            return rgb(expand5((pixel >> 10) & 0x1F), expand5((pixel >> 5) & 0x1F), expand5(pixel & 0x1F));
        case DISPLAYIO_COLORSPACE_BGR555:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
            return rgb(expand5(pixel & 0x1F), expand5((pixel >> 5) & 0x1F), expand5((pixel >> 10) & 0x1F));
        case DISPLAYIO_COLORSPACE_L8: {
            uint32_t l = pixel & 0xFF;
            return rgb(l, l, l);
        }
        case DISPLAYIO_COLORSPACE_RGB888:
        default:
            return pixel;
    }
}

// Keeps the top 5, 6 and 5 bits of the channels: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08.
uint16_t displayio_colorconverter_compute_rgb565(uint32_t c) {
    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Keeps the top 3, 3 and 2 bits: 0xFF8040 gives 7, 4 and 1, packed as 0xF1.
uint8_t displayio_colorconverter_compute_rgb332(uint32_t c) {
    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return static_cast<uint8_t>(((r >> 5) << 5) | ((g >> 5) << 2) | (b >> 6));
}

// Takes the top bit of each channel into bits 3, 2 and 1 and leaves bit 0 clear: 0xFF8040 gives
// 12.
uint8_t displayio_colorconverter_compute_rgbd(uint32_t c) {
    uint32_t r = (c >> 23) & 1, g = (c >> 15) & 1, b = (c >> 7) & 1;
    return static_cast<uint8_t>((r << 3) | (g << 2) | (b << 1));
}

uint8_t displayio_colorconverter_compute_luma(uint32_t c) {
    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return static_cast<uint8_t>((r * 19 + g * 182 + b * 54) / 255);
}

uint8_t displayio_colorconverter_compute_chroma(uint32_t c) {
    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    uint32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    uint32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    return static_cast<uint8_t>(mx - mn);
}

// Measures hue on a circle of 240 steps, 40 to each sixth: red is 0, yellow 40, green 80 and blue
// 160. The result stays below 240 and so fits a byte.
uint8_t displayio_colorconverter_compute_hue(uint32_t c) {
    int32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    int32_t chroma = mx - mn;
    // Greys have no hue; returning here also avoids dividing by zero.
    if (chroma == 0) {
        return 0;
    }
    int32_t hue;
    if (mx == r) {
        hue = ((g - b) * 40 / chroma) % 240;
    } else if (mx == g) {
        hue = (b - r + 2 * chroma) * 40 / chroma;
    } else {
        hue = (r - g + 4 * chroma) * 40 / chroma;
    }
    // A red with more blue than green comes out negative and is wrapped: 0xFF0080 gives -20, then
    // 220.
    if (hue < 0) {
        hue += 240;
    }
    return static_cast<uint8_t>(hue);
}

uint8_t displayio_colorconverter_compute_sixcolor(uint32_t c) {
    // Weakly coloured pixels become 0 or 1 by luma, split at 128; only stronger ones are sorted by
    // hue.
    if (displayio_colorconverter_compute_chroma(c) < 64) {
        return static_cast<uint8_t>(displayio_colorconverter_compute_luma(c) >> 7);
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    if (hue >= 10 && hue <= 62) {
        return 2;
    }
    if (hue >= 63 && hue <= 126) {
        return 6;
    }
    if (hue >= 127 && hue <= 211) {
        return 5;
    }
    // Reached from both ends of the circle, hues 0 to 9 and 212 to 239, which meet at red.
    return 3;
}

// Sorts as the six-colour version does but with its own codes and one more band, hues 10 to 30:
// 0xFF8000 has hue 20 and gives 6, while yellow at 40 gives 5.
uint8_t displayio_colorconverter_compute_sevencolor(uint32_t c) {
    if (displayio_colorconverter_compute_chroma(c) < 64) {
        return static_cast<uint8_t>(displayio_colorconverter_compute_luma(c) >> 7);
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    if (hue < 10) {
        return 4;
    }
    if (hue <= 30) {
        return 6;
    }
    if (hue <= 62) {
        return 5;
    }
    if (hue <= 126) {
        return 2;
    }
    if (hue <= 211) {
        return 3;
    }
    return 4;
}

void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                               uint32_t *color) {
    // The caller has already decided on chroma; here only the hue matters.
    if (hue_near(colorspace->tricolor_hue, pixel_hue)) {
        *color = colorspace->grayscale ? 0 : 1;
    } else if (!colorspace->grayscale) {
        *color = 0;
    }
}

void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                                uint8_t pixel_chroma, uint32_t *color) {
    *color >>= 1;
    if (pixel_chroma <= 16) {
        return;
    }
    if (hue_near(colorspace->tricolor_hue, pixel_hue)) {
        *color = 2;
    }
    // Tested last, so this colour wins when a hue is near both targets.
    if (hue_near(colorspace->fourcolor_hue, pixel_hue)) {
        *color = 3;
    }
}

// A fixed integer hash scaled to 0 to 255. The unsigned arithmetic is meant to wrap, and the mask
// keeps 31 bits to match the division by 2^31.
uint32_t displayio_colorconverter_dither_noise_1(uint32_t n) {
    n = n ^ (n >> 13);
    n = n * (n * n * 60493u + 19990303u) + 1376312589u;
    n &= 0x7FFFFFFFu;
    float f = static_cast<float>(n) * (1.0f / 2147483648.0f) * 255.0f;
    return static_cast<uint32_t>(f);
}

uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y) {
    return displayio_colorconverter_dither_noise_1(x + y * 0xFFFF);
}

void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t c = input->pixel;
    if (dither) {
        uint32_t nr = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y);
        // The offsets of 33 sample the noise elsewhere for green and blue, so the channels do not
        // all move together.
        uint32_t ng = displayio_colorconverter_dither_noise_2(input->tile_x + 33u, input->tile_y);
        uint32_t nb = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y + 33u);
        uint32_t mr, mg, mb;
        if (colorspace->depth == 16) {
            mr = 7;
            mg = 3;
            mb = 7;
        } else {
            // Limits the noise to the bits the depth will drop: 15 for depth 4, 127 for depth 1,
            // and none from 8 up. The 16-bit case above does so per channel, for 5, 6 and 5 bits
            // kept.
            mr = mg = mb = colorspace->depth < 8 ? (255u >> colorspace->depth) : 0u;
        }
        uint32_t r = ((c >> 16) & 0xFF) + (nr & mr);
        uint32_t g = ((c >> 8) & 0xFF) + (ng & mg);
        uint32_t b = (c & 0xFF) + (nb & mb);
        // The noise is only ever added, so bright channels must be capped or they would carry into
        // the next one.
        r = r > 255 ? 255 : r;
        g = g > 255 ? 255 : g;
        b = b > 255 ? 255 : b;
        c = (r << 16) | (g << 8) | b;
    }
    output->opaque = true;
    uint8_t depth = colorspace->depth;
    if (depth == 16) {
        uint16_t v = displayio_colorconverter_compute_rgb565(c);
        if (colorspace->reverse_bytes_in_word) {
            v = static_cast<uint16_t>((v >> 8) | (v << 8));
        }
        output->pixel = v;
        return;
    }
    // Tested before plain grayscale because grayscale has another meaning here: when set, tricolor
    // output is the luma level with matching hues forced to 0; when clear, it is 1 for matching
    // hues and 0 elsewhere.
    if (colorspace->tricolor || colorspace->fourcolor) {
        uint8_t luma = displayio_colorconverter_compute_luma(c);
        uint32_t v = depth <= 8 ? static_cast<uint32_t>(luma >> (8 - depth)) : luma;
        uint8_t chroma = displayio_colorconverter_compute_chroma(c);
        uint8_t hue = displayio_colorconverter_compute_hue(c);
        if (colorspace->fourcolor) {
            displayio_colorconverter_compute_fourcolor(colorspace, hue, chroma, &v);
        } else if (chroma > 16) {
            displayio_colorconverter_compute_tricolor(colorspace, hue, &v);
        } else if (!colorspace->grayscale) {
            v = 0;
        }
        output->pixel = v;
        return;
    }
    if (colorspace->grayscale && depth <= 8) {
        uint8_t luma = displayio_colorconverter_compute_luma(c);
        // Selects depth bits of luma starting at grayscale_bit: with depth 2 and bit 6, a luma of
        // 200 gives 3.
        output->pixel = (static_cast<uint32_t>(luma) >> colorspace->grayscale_bit) & ((1u << depth) - 1);
        return;
    }
    if (depth == 24 || depth == 32) {
        output->pixel = c & 0xFFFFFF;
        return;
    }
    if (depth == 8) {
        output->pixel = displayio_colorconverter_compute_rgb332(c);
        return;
    }
    if (depth == 4) {
        if (colorspace->sixcolor) {
            output->pixel = displayio_colorconverter_compute_sixcolor(c);
        } else if (colorspace->sevencolor) {
            output->pixel = displayio_colorconverter_compute_sevencolor(c);
        } else {
            output->pixel = displayio_colorconverter_compute_rgbd(c);
        }
        return;
    }
    // No packing fits this colour space, for example depth 1 without grayscale. The pixel is
    // reported as not opaque and output->pixel is left unwritten.
    output->opaque = false;
}
