// bitmapfilter: convolution, colour mixing, solarisation, lookup tables, false colour and
// two-image blending over byte-swapped RGB565 bitmaps.
#include "shared-module/bitmapfilter/__init__.h"

#include <cmath>
#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "supervisor/port_heap.h"

namespace {

// Takes byte-swapped 16-bit pixels apart into 5-, 6- and 5-bit channels, computes on them and
// packs the result back. Each filter first calls begin, which marks the whole bitmap dirty, then
// walks the rows, reading with pixel and storing with put. Filters that need one pixel at a time
// overwrite it at once. The convolution also needs its neighbours, so it holds finished rows in a
// scratch buffer that is shared between calls and lives until bitmapfilter_reset. Float parameters
// are turned into integers before the pixel loops start.
struct rgb_t {
    int32_t r;  // 0..31
    int32_t g;  // 0..63
    int32_t b;  // 0..31
};

// In the stored order the low byte holds red and the top of green, so red and blue can be taken
// straight from a, while green straddles both bytes and needs the swap. Pure red is stored as
// 0x00F8, and 0xF8 >> 3 gives 31.
rgb_t unpack(uint32_t a) {
    uint32_t swapped = ((a & 0xFF) << 8) | ((a >> 8) & 0xFF);
    return {static_cast<int32_t>((a >> 3) & 0x1F), static_cast<int32_t>((swapped >> 5) & 0x3F),
            static_cast<int32_t>((a >> 8) & 0x1F)};
}

uint16_t swap_rgb565(uint32_t rgb565) {
    return static_cast<uint16_t>(((rgb565 & 0xFF) << 8) | ((rgb565 >> 8) & 0xFF));
}

// Channels are shifted without masking, so they must already be in range: a green of 64 would set
// the lowest red bit.
uint16_t pack(int32_t r, int32_t g, int32_t b) {
    return swap_rgb565((static_cast<uint32_t>(r) << 11) | (static_cast<uint32_t>(g) << 5) | static_cast<uint32_t>(b));
}

// Repeating the top bits in the low ones stretches the channel over the full byte: 31 becomes 248
// | 7 = 255, and 0 stays 0.
int32_t r8(const rgb_t &c) {
    return c.r << 3 | c.r >> 2;
}
int32_t g8(const rgb_t &c) {
    return c.g << 2 | c.g >> 4;
}
int32_t b8(const rgb_t &c) {
    return c.b << 3 | c.b >> 2;
}

// The weights add up to 128, so the shift by 7 keeps the result within 0..255 and white gives
// exactly 255. The false-colour filter relies on that range for its table index.
int32_t luminance(const rgb_t &c) {
    return (38 * r8(c) + 75 * g8(c) + 15 * b8(c)) >> 7;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Rounds half away from zero; NaN gives 0 and the result is kept within ±2^40, where every
// weighted sum below still fits 64 bits.
int64_t round_fixed(ox_float_t v) {
    if (v != v) {
        return 0;
    }
    constexpr ox_float_t limit = 1099511627776.0f;  // 2^40
    if (v > limit) {
        return static_cast<int64_t>(limit);
    }
    if (v < -limit) {
        return -static_cast<int64_t>(limit);
    }
    return static_cast<int64_t>(std::round(v));
}

uint16_t pixel(displayio_bitmap_t *b, int32_t x, int32_t y) {
    return static_cast<uint16_t>(
        common_hal_displayio_bitmap_get_pixel(b, static_cast<int16_t>(x), static_cast<int16_t>(y)));
}

// A null mask protects nothing, so the filters need no separate path for the unmasked case.
bool masked(displayio_bitmap_t *mask, int32_t x, int32_t y) {
    return mask != nullptr && common_hal_displayio_bitmap_get_pixel(mask, static_cast<int16_t>(x),
                                                                    static_cast<int16_t>(y)) != 0;
}

void put(displayio_bitmap_t *b, int32_t x, int32_t y, uint32_t v) {
    displayio_bitmap_write_pixel(b, static_cast<int16_t>(x), static_cast<int16_t>(y), v);
}

void begin(displayio_bitmap_t *b) {
    displayio_area_t all = {0, 0, static_cast<int16_t>(b->width), static_cast<int16_t>(b->height), nullptr};
    displayio_bitmap_set_dirty_area(b, &all);  // refuses a read-only bitmap
}

// The factors are 16.16 fixed point (91881 / 65536 is about 1.402), and u and v are signed around
// zero. The result is plain RGB565, so the caller still has to swap its bytes.
uint16_t yuv_to_rgb565(int32_t y, int32_t u, int32_t v) {
    int32_t r = clamp64(y + ((91881 * v) >> 16), 0, 255);
    int32_t b = clamp64(y + ((116130 * u) >> 16), 0, 255);
    int32_t g = clamp64(y - ((22554 * u + 46802 * v) >> 16), 0, 255);
    return static_cast<uint16_t>((r >> 3) << 11 | ((g << 3) & 0x7E0) | (b >> 3));
}

// Convolution scratch: a ring of rows on the port heap, grown on demand.
uint16_t *scratch = nullptr;
size_t scratch_bytes = 0;

// The old rows are not copied over, since the convolution fills each row before reading it. The
// buffer stays owned here: callers must not free it, and a later, larger request makes the pointer
// invalid.
uint16_t *scratch_rows(size_t bytes) {
    if (bytes > scratch_bytes) {
        // The new block is obtained before the old one is released, so a failed allocation leaves
        // the pointer and its size in agreement.
        void *grown = port_malloc(bytes, false);
        if (grown == nullptr) {
            m_malloc_fail(bytes);
        }
        port_free(scratch);
        scratch = static_cast<uint16_t *>(grown);
        scratch_bytes = bytes;
    }
    return scratch;
}

}  // namespace

void bitmapfilter_reset(void) {
    port_free(scratch);
    scratch = nullptr;
    // The size must drop to zero together with the pointer, or the next scratch_rows call would
    // hand out null as a large enough buffer.
    scratch_bytes = 0;
}

uint8_t bitmapfilter_table_entry(ox_float_t v, int max) {
    if (!(v > 0.0f)) {
        return 0;  // NaN too
    }
    if (v > 1.0f) {
        return static_cast<uint8_t>(max);
    }
    // With max 31 and v 0.5 the product 15.5 rounds away from zero to 16.
    return static_cast<uint8_t>(clamp64(static_cast<int64_t>(std::round(static_cast<ox_float_t>(max) * v)), 0, max));
}

void common_hal_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const int32_t *weights,
                                   size_t n, ox_float_t mul, ox_float_t add, bool threshold, int32_t offset,
                                   bool invert) {
    begin(bitmap);
    // Finds the odd window side from the weight count: 9 weights give side 3 and k = 1. n must be
    // an odd square, because the loops below read side × side weights.
    int32_t side = 1;
    while (static_cast<size_t>(side * side) < n) {
        side += 2;
    }
    int32_t k = (side - 1) / 2;
    int64_t m = round_fixed(mul * 65536.0f);
    int64_t a = round_fixed(add * 63.0f * 65536.0f);
    int32_t w = bitmap->width, h = bitmap->height;
    // After row y is filtered, row y - k is no longer read by any later window, so k + 1 slots are
    // enough. With k = 1, row 0 goes back to the bitmap once row 1 is done, and row 2 then reuses
    // its slot.
    int32_t ring = k + 1;
    // The extra two bytes keep the request above zero for a bitmap of no width.
    uint16_t *rows = scratch_rows(static_cast<size_t>(ring) * static_cast<size_t>(w) * sizeof(uint16_t) + 2);
    // Each filtered row waits in the ring until no later window reads the original row, so
    // every window sees unfiltered pixels.
    for (int32_t y = 0; y < h; y++) {
        uint16_t *out = rows + static_cast<size_t>(y % ring) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; x++) {
            uint16_t orig = pixel(bitmap, x, y);
            if (masked(mask, x, y)) {
                // Rows are written back whole, so a protected pixel has to pass through the ring
                // unchanged. It still counts as a neighbour in other windows.
                out[x] = orig;
                continue;
            }
            int64_t sr = 0, sg = 0, sb = 0;
            const int32_t *wp = weights;
            for (int32_t j = -k; j <= k; j++) {
                int32_t yy = clamp64(y + j, 0, h - 1);
                for (int32_t i = -k; i <= k; i++) {
                    int32_t xx = clamp64(x + i, 0, w - 1);
                    rgb_t c = unpack(pixel(bitmap, xx, yy));
                    int64_t weight = *wp++;
                    sr += weight * c.r;
                    sg += weight * c.g;
                    sb += weight * c.b;
                }
            }
            int32_t r = clamp64((a + m * sr) >> 16, 0, 31);
            // Green takes the offset twice because its scale runs to 63, where red and blue stop
            // at 31.
            int32_t g = clamp64((2 * a + m * sg) >> 16, 0, 63);
            int32_t b = clamp64((a + m * sb) >> 16, 0, 31);
            uint16_t filtered = pack(r, g, b);
            if (threshold) {
                bool below = luminance(unpack(filtered)) - offset < luminance(unpack(orig));
                // Without invert, white marks pixels whose filtered luminance minus offset is
                // below the original's; invert exchanges the two colours. Both values read the
                // same with their bytes swapped.
                filtered = below != invert ? 0xFFFF : 0;
            }
            out[x] = filtered;
        }
        if (y >= k) {
            const uint16_t *done = rows + static_cast<size_t>((y - k) % ring) * static_cast<size_t>(w);
            for (int32_t x = 0; x < w; x++) {
                put(bitmap, x, y - k, done[x]);
            }
        }
    }
    // The last k rows are still waiting in the ring. A bitmap with no more than k rows is written
    // entirely here.
    for (int32_t y = h - k < 0 ? 0 : h - k; y < h; y++) {
        const uint16_t *done = rows + static_cast<size_t>(y % ring) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; x++) {
            put(bitmap, x, y, done[x]);
        }
    }
}

void common_hal_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const ox_float_t *weights) {
    begin(bitmap);
    // Fixed-point scales that make each term's channel widths agree: green is twice as fine
    // as red and blue, and offsets are fractions of a channel's full scale.
    static const ox_float_t scales[12] = {65536.0f, 32768.0f,  65536.0f, 31.0f * 65535.0f,
                                          131072.0f, 65536.0f, 131072.0f, 63.0f * 65535.0f,
                                          65536.0f, 32768.0f,  65536.0f, 31.0f * 65535.0f};
    // For example, a weight of 1.0 from red to green becomes 131072, and 131072 × 31 >> 16 = 62,
    // close to green's full 63. From green to red it becomes 32768, and 63 gives 31.
    int64_t iw[12];
    for (int i = 0; i < 12; i++) {
        iw[i] = round_fixed(weights[i] * scales[i]);
    }
    for (int32_t y = 0; y < bitmap->height; y++) {
        for (int32_t x = 0; x < bitmap->width; x++) {
            if (masked(mask, x, y)) {
                continue;
            }
            rgb_t c = unpack(pixel(bitmap, x, y));
            int64_t r = (iw[0] * c.r + iw[1] * c.g + iw[2] * c.b + iw[3]) >> 16;
            int64_t g = (iw[4] * c.r + iw[5] * c.g + iw[6] * c.b + iw[7]) >> 16;
            int64_t b = (iw[8] * c.r + iw[9] * c.g + iw[10] * c.b + iw[11]) >> 16;
            put(bitmap, x, y, pack(clamp64(r, 0, 31), clamp64(g, 0, 63), clamp64(b, 0, 31)));
        }
    }
}

void common_hal_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, ox_float_t threshold) {
    begin(bitmap);
    int64_t t = round_fixed(threshold * 256.0f);
    for (int32_t y = 0; y < bitmap->height; y++) {
        for (int32_t x = 0; x < bitmap->width; x++) {
            if (masked(mask, x, y)) {
                continue;
            }
            rgb_t c = unpack(pixel(bitmap, x, y));
            int32_t lum = luminance(c);
            if (lum <= t) {
                continue;
            }
            // Mirrors the luminance about the threshold and leaves the colour difference alone. A
            // threshold of 0.5 gives t = 128, so a luminance of 200 becomes 56; anything above 2t
            // ends at 0.
            int32_t ny = clamp64(2 * t - lum, 0, 255);
            // The factors of u and of v each add up to zero, so equal channels give no colour
            // difference.
            int32_t u = (64 * b8(c) - 43 * g8(c) - 21 * r8(c)) >> 7;
            int32_t v = (64 * r8(c) - 54 * g8(c) - 10 * b8(c)) >> 7;
            put(bitmap, x, y, swap_rgb565(yuv_to_rgb565(ny, u, v)));
        }
    }
}

void common_hal_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const uint8_t *red,
                                    const uint8_t *green, const uint8_t *blue) {
    begin(bitmap);
    for (int32_t y = 0; y < bitmap->height; y++) {
        for (int32_t x = 0; x < bitmap->width; x++) {
            if (masked(mask, x, y)) {
                continue;
            }
            rgb_t c = unpack(pixel(bitmap, x, y));
            // pack does not mask, so red and blue entries must stay within 31 and green entries
            // within 63.
            put(bitmap, x, y, pack(red[c.r], green[c.g], blue[c.b]));
        }
    }
}

void common_hal_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                         const uint16_t *colours) {
    begin(bitmap);
    for (int32_t y = 0; y < bitmap->height; y++) {
        for (int32_t x = 0; x < bitmap->width; x++) {
            if (masked(mask, x, y)) {
                continue;
            }
            // The luminance reaches 255, so colours must hold 256 entries. They are in plain
            // RGB565 order and are swapped on the way into the bitmap.
            put(bitmap, x, y, swap_rgb565(colours[luminance(unpack(pixel(bitmap, x, y)))]));
        }
    }
}

void common_hal_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                   displayio_bitmap_t *mask, const uint8_t *table) {
    begin(dest);
    // Brings a 5-bit channel to the table's 6 bits with both ends kept: 0 stays 0 and 31 becomes
    // 63. The shift right by one after the lookup undoes it.
    auto widen = [](int32_t c) { return c << 1 | (c & 1); };
    // A table from outside may hold any byte; entries above 63 are taken as 63.
    auto at = [table](int32_t i) { return table[i] > 63 ? 63 : static_cast<int32_t>(table[i]); };
    for (int32_t y = 0; y < dest->height; y++) {
        for (int32_t x = 0; x < dest->width; x++) {
            uint16_t p1 = pixel(src1, x, y);
            if (masked(mask, x, y)) {
                // A protected pixel receives src1's value; dest's former content is not kept. Both
                // sources are read before the write at the same position, so dest may also be one
                // of them.
                put(dest, x, y, p1);
                continue;
            }
            rgb_t a = unpack(p1), b = unpack(pixel(src2, x, y));
            int32_t r = at(64 * widen(a.r) + widen(b.r)) >> 1;
            int32_t g = at(64 * a.g + b.g);
            int32_t bl = at(64 * widen(a.b) + widen(b.b)) >> 1;
            put(dest, x, y, pack(r, g, bl));
        }
    }
}
