// Colour conversion into each kind of display colour space, the helper measures and the
// palette's conversion cache.
#include <gtest/gtest.h>

#include "shared-module/displayio/colorspace.h"

namespace {

_displayio_colorspace_t space(uint8_t depth) {
    _displayio_colorspace_t cs = {};
    cs.depth = depth;
    // Depths of 8 and up give 0 here. Depth 1 gives 7 and depth 4 gives 4, the right shift that
    // keeps that many top bits of an 8-bit luma.
    cs.grayscale_bit = static_cast<uint8_t>(8 - (depth > 8 ? 8 : depth));
    return cs;
}

uint32_t convert(const _displayio_colorspace_t &cs, uint32_t rgb, bool *opaque = nullptr, bool dither = false,
                 uint16_t tx = 0, uint16_t ty = 0) {
    displayio_input_pixel_t in = {};
    in.pixel = rgb;
    in.tile_x = tx;
    in.tile_y = ty;
    // The result starts as 0xDEAD and not opaque, so a conversion that writes nothing shows up as
    // that value and not as a plausible black.
    displayio_output_pixel_t out = {0xDEAD, false};
    displayio_convert_color(&cs, dither, &in, &out);
    if (opaque != nullptr) {
        *opaque = out.opaque;
    }
    return out.pixel;
}

TEST(DisplayioColor, Measures) {
    // Red gives 19 and blue 54; with the 182 that OutputSpaces expects for green, they add up to
    // the 255 of white.
    EXPECT_EQ(displayio_colorconverter_compute_luma(0xFF0000), 19);
    EXPECT_EQ(displayio_colorconverter_compute_luma(0x0000FF), 54);
    EXPECT_EQ(displayio_colorconverter_compute_luma(0xFFFFFF), 255);
    EXPECT_EQ(displayio_colorconverter_compute_chroma(0x10F020), 0xF0 - 0x10);
    // Hue runs round a circle of 240 steps, 40 for each sixth. 0xFF0080 lies halfway from magenta
    // at 200 back to red at 240, hence 220. Grey has no hue and reports 0, the same number as red.
    struct {
        uint32_t rgb;
        uint8_t hue;
    } hues[] = {{0xFF0000, 0}, {0xFFFF00, 40}, {0x00FF00, 80}, {0x00FFFF, 120}, {0x0000FF, 160},
                {0xFF00FF, 200}, {0xFF0080, 220}, {0x808080, 0}};
    for (auto &h : hues) {
        EXPECT_EQ(displayio_colorconverter_compute_hue(h.rgb), h.hue) << std::hex << h.rgb;
    }
}

TEST(DisplayioColor, InputFormats) {
    // The 565 formats leave the low bits empty, so a full five-bit red becomes 0xF8, while the 555
    // formats below repeat the top bits and reach 0xFF.
    EXPECT_EQ(displayio_colorconverter_convert_pixel(DISPLAYIO_COLORSPACE_RGB565, 0xF800), 0xF80000u);
    EXPECT_EQ(displayio_colorconverter_convert_pixel(DISPLAYIO_COLORSPACE_RGB565_SWAPPED, 0x00F8), 0xF80000u);
    EXPECT_EQ(displayio_colorconverter_convert_pixel(DISPLAYIO_COLORSPACE_BGR565, 0x001F), 0xF80000u);
    EXPECT_EQ(displayio_colorconverter_convert_pixel(DISPLAYIO_COLORSPACE_RGB555, 0x7FFF), 0xFFFFFFu);
    EXPECT_EQ(displayio_colorconverter_convert_pixel(DISPLAYIO_COLORSPACE_BGR555_SWAPPED, 0x1F00), 0xFF0000u);
    // Green is 16 of 31: 16 << 3 is 0x80, and the repeated top bits, 16 >> 2, add 4, giving 0x84.
    EXPECT_EQ(displayio_colorconverter_convert_pixel(DISPLAYIO_COLORSPACE_RGB555, 0x0010 << 5), 0x008400u);
    EXPECT_EQ(displayio_colorconverter_convert_pixel(DISPLAYIO_COLORSPACE_L8, 0x1234), 0x343434u);
}

TEST(DisplayioColor, OutputSpaces) {
    _displayio_colorspace_t rgb565 = space(16);
    // Red 31 << 11 is 0xF800, green 0x80 >> 2 is 32, shifted to 0x0400, and blue 0x40 >> 3 is 8,
    // which makes 0xFC08.
    EXPECT_EQ(convert(rgb565, 0xFF8040), 0xFC08u);
    rgb565.reverse_bytes_in_word = true;
    EXPECT_EQ(convert(rgb565, 0xFF8040), 0x08FCu);

    _displayio_colorspace_t gray1 = space(1);
    gray1.grayscale = true;
    EXPECT_EQ(convert(gray1, 0xFFFFFF), 1u);
    EXPECT_EQ(convert(gray1, 0x7F7F7F), 0u);
    _displayio_colorspace_t gray4 = space(4);
    gray4.grayscale = true;
    EXPECT_EQ(convert(gray4, 0x00FF00), 182u >> 4);

    EXPECT_EQ(convert(space(8), 0xFF8040), (7u << 5) | (4u << 2) | 1u);
    EXPECT_EQ(convert(space(24), 0x123456), 0x123456u);
    // One bit per channel, taken from its top bit: 0x80 and 0xFF set theirs, 0x7F does not.
    EXPECT_EQ(convert(space(4), 0x80FF7F), 0xCu);

    _displayio_colorspace_t six = space(4);
    six.sixcolor = true;
    EXPECT_EQ(convert(six, 0xFFFFFF), 1u);
    EXPECT_EQ(convert(six, 0xFFFF00), 2u);
    EXPECT_EQ(convert(six, 0x00FF00), 6u);
    EXPECT_EQ(convert(six, 0x0000FF), 5u);
    EXPECT_EQ(convert(six, 0xFF0000), 3u);
    _displayio_colorspace_t seven = space(4);
    seven.sevencolor = true;
    EXPECT_EQ(convert(seven, 0xFF0000), 4u);
    EXPECT_EQ(convert(seven, 0xFF8000), 6u);
    EXPECT_EQ(convert(seven, 0xFFFF00), 5u);
    EXPECT_EQ(convert(seven, 0x00FF00), 2u);
    EXPECT_EQ(convert(seven, 0x0000FF), 3u);

    // Starting from true means the check passes only if the converter's result for a depth of 3
    // comes back not opaque.
    bool opaque = true;
    convert(space(3), 0xFFFFFF, &opaque);
    EXPECT_FALSE(opaque);
}

TEST(DisplayioColor, TriAndFourColour) {
    // A black-and-red panel: red (hue 0) is the accent plane on a colour panel, black on the
    // grayscale plane; grey keeps its luma on the grayscale plane.
    _displayio_colorspace_t tri = space(1);
    tri.tricolor = true;
    tri.tricolor_hue = 0;
    EXPECT_EQ(convert(tri, 0xFF0000), 1u);
    EXPECT_EQ(convert(tri, 0x00FF00), 0u);
    // White has hue 0 like the accent, so hue alone would paint it red; its lack of chroma has to
    // keep it off the accent plane.
    EXPECT_EQ(convert(tri, 0xFFFFFF), 0u);
    tri.grayscale = true;
    EXPECT_EQ(convert(tri, 0xFF0000), 0u);
    EXPECT_EQ(convert(tri, 0xFFFFFF), 1u);
    EXPECT_EQ(convert(tri, 0x00FF00), 1u);  // a far hue keeps its luma (182 >> 7) on the grayscale plane
    // Measured round the circle of 240, hue 235 is 5 steps from red and not 235.
    tri.tricolor_hue = 235;                  // wraps round to red
    tri.grayscale = false;
    EXPECT_EQ(convert(tri, 0xFF0000), 1u);

    _displayio_colorspace_t four = space(2);
    four.fourcolor = true;
    four.tricolor_hue = 0;
    four.fourcolor_hue = 40;
    EXPECT_EQ(convert(four, 0xFF0000), 2u);
    EXPECT_EQ(convert(four, 0xFFFF00), 3u);
    EXPECT_EQ(convert(four, 0xFFFFFF), 1u);
    EXPECT_EQ(convert(four, 0x000000), 0u);
}

TEST(DisplayioColor, DitherNoise) {
    for (uint32_t n : {0u, 1u, 33u, 65535u, 123456789u}) {
        uint32_t v = displayio_colorconverter_dither_noise_1(n);
        EXPECT_LE(v, 254u);
    }
    // The two-coordinate noise is the one-number noise with a row stride of 65535, so (3, 2)
    // becomes 131073.
    EXPECT_EQ(displayio_colorconverter_dither_noise_2(3, 2), displayio_colorconverter_dither_noise_1(3 + 2 * 65535));
    // Dithering only ever brightens, and saturates at white.
    _displayio_colorspace_t rgb565 = space(16);
    EXPECT_EQ(convert(rgb565, 0xFFFFFF, nullptr, true, 5, 9), 0xFFFFu);
    bool changed = false;
    for (uint16_t x = 0; x < 16; x++) {
        // 0x17 is 23, the last level before both the five-bit and the six-bit value step up, so
        // even a small amount of noise changes the packed colour.
        uint32_t v = convert(rgb565, 0x171717, nullptr, true, x, 0);
        EXPECT_GE(v, 0x10A2u);
        changed |= v != 0x10A2u;
    }
    EXPECT_TRUE(changed);
}

}  // namespace
