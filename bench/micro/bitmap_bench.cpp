// Host time of whole-frame bitmap work on a 240x240 16-bit bitmap, the size of the board's
// usual panel: rotozoom, both dithers (to one bit), alpha blending, a 3x3 and a 5x5
// convolution, solarize and a flood fill over an open frame.
#include <chrono>
#include <cstdio>
#include <functional>

#include "py/nlr.h"
#include "shared-module/bitmapfilter/__init__.h"
#include "shared-module/bitmaptools/__init__.h"
#include "tests/support/interpreter.h"

namespace {

// Times bitmap operations over bitmaps allocated from one static heap and prints the mean of each.
// main fills two sources with noise, then hands the operations to time_it as lambdas. The cases
// share the destination d, so their order matters: the filters start from what the alpha blend
// left there. A raised exception returns through nlr_push and ends the run.
alignas(16) uint8_t heap[1024 * 1024];
alignas(8) uint8_t pystack[8192];

constexpr int N = 240;

displayio_bitmap_t *bitmap(int bits) {
    auto *b = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(b, N, N, bits);
    return b;
}

void pattern(displayio_bitmap_t *b, uint32_t seed) {
    for (int16_t y = 0; y < N; y++) {
        for (int16_t x = 0; x < N; x++) {
            // Bits 8 to 23 become the pixel because the low bits of such a generator repeat in
            // short cycles. Seed 1 first turns into 0x41C67EA6, which gives 0xC67E.
            seed = seed * 1103515245u + 12345u;
            displayio_bitmap_write_pixel(b, x, y, (seed >> 8) & 0xFFFF);
        }
    }
}

void time_it(const char *what, int frames, const std::function<void()> &f) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        f();
    }
    // The total is cut to whole microseconds before the division, so over 50 frames the loss stays
    // below 0.02 us a frame.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %8.0f us a frame\n", what, static_cast<double>(us) / frames);
}

}  // namespace

int main() {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        std::printf("raised\n");
        return 1;
    }
    displayio_bitmap_t *a = bitmap(16), *b = bitmap(16), *d = bitmap(16), *one = bitmap(1), *fill = bitmap(2);
    pattern(a, 1);
    pattern(b, 2);
    bitmaptools_rotozoom_args_t r = {N / 2, N / 2, 0, 0, N, N, N / 2, N / 2, 0, 0, N, N, 0.5f, 0.8f, -1};
    time_it("rotozoom 0.5 rad x0.8", 50, [&] { common_hal_bitmaptools_rotozoom(d, a, &r); });
    time_it("dither Atkinson", 50, [&] {
        common_hal_bitmaptools_dither(one, a, DISPLAYIO_COLORSPACE_RGB565, BITMAPTOOLS_DITHER_ATKINSON);
    });
    time_it("dither Floyd-Stenberg", 50, [&] {
        common_hal_bitmaptools_dither(one, a, DISPLAYIO_COLORSPACE_RGB565, BITMAPTOOLS_DITHER_FLOYD_STENBERG);
    });
    time_it("alphablend RGB565", 50, [&] {
        common_hal_bitmaptools_alphablend(d, a, b, DISPLAYIO_COLORSPACE_RGB565, 0.5f, 0.5f,
                                          BITMAPTOOLS_BLENDMODE_NORMAL, -1, -1, nullptr);
    });
    static const int32_t box3[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    static int32_t box5[25];
    for (int32_t &w : box5) {
        w = 1;
    }
    // Nine weights of 1 scaled by 1/9 sum to 1, which keeps the mean level. The filter has no
    // separate destination, so each round works on the result of the round before.
    time_it("morph 3x3", 20, [&] { common_hal_bitmapfilter_morph(d, nullptr, box3, 9, 1.0f / 9, 0, false, 0, false); });
    time_it("morph 5x5", 20,
            [&] { common_hal_bitmapfilter_morph(d, nullptr, box5, 25, 1.0f / 25, 0, false, 0, false); });
    time_it("solarize", 50, [&] { common_hal_bitmapfilter_solarize(d, nullptr, 0.5f); });
    uint32_t colour = 0;
    time_it("boundary_fill whole frame", 10, [&] {
        // Alternates 1, 0, 1, so that each fill after the first meets a frame of the other value;
        // a repeated colour would leave nothing to change.
        colour ^= 1;
        common_hal_bitmaptools_boundary_fill(fill, 0, 0, colour, false, 0);
    });
    nlr_pop();
    return 0;
}
