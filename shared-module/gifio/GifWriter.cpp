// gifio.GifWriter: the file layout and the pixel codes.
#include "shared-module/gifio/GifWriter.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"

namespace {

// Codes start at 8 bits here, so each one is a whole byte. After a clear code the reader adds an
// entry for each pixel but the first: 126 pixels fill entries 130 to 254, and the width has not
// yet grown to 9 bits. A longer run without a clear would break the byte framing.
constexpr unsigned PIXELS_PER_BLOCK = 126;  // 127 codes after the clear code fill 7 bits
constexpr uint8_t CLEAR_CODE = 0x80;
constexpr uint8_t END_CODE = 0x81;

// The ordered-dither thresholds of red and blue (blue reads them two columns on) and of green.
constexpr uint8_t DITHER_RB[16] = {0, 33, 8, 42, 50, 16, 58, 25, 12, 46, 4, 37, 63, 29, 54, 21};
// Green thresholds stay below 32, one step of its three-bit level, and those of red and blue below
// 64, one step of two bits, so dithering lowers a channel by at most one level.
constexpr uint8_t DITHER_G[16] = {0, 16, 4, 20, 24, 8, 28, 12, 6, 22, 2, 18, 31, 14, 26, 10};

void flush_staged(gifio_gifwriter_t *self) {
    if (self->cur == 0) {
        return;
    }
    // After a failure nothing more goes out: the file is broken either way, and the first
    // error is the one worth reporting.
    if (self->error == 0) {
        int err = 0;
        ox_stream_rw(self->file, self->data, self->cur, &err, OX_STREAM_RW_WRITE);
        self->error = err;
    }
    // The buffer is emptied even after an error, so put_byte can go on without running past its
    // end; the error waits for finish_stretch or deinit.
    self->cur = 0;
}

void put_byte(gifio_gifwriter_t *self, uint8_t b) {
    // Flushes only when another byte needs the room, so a buffer that is exactly full stays staged
    // until then.
    if (self->cur == self->size) {
        flush_staged(self);
    }
    self->data[self->cur++] = b;
}

// Low byte first, as GIF stores its numbers: 320 goes out as 0x40, 0x01.
void put_u16(gifio_gifwriter_t *self, uint16_t v) {
    put_byte(self, static_cast<uint8_t>(v));
    put_byte(self, static_cast<uint8_t>(v >> 8));
}

void put_bytes(gifio_gifwriter_t *self, const void *bytes, size_t len) {
    for (size_t i = 0; i < len; i++) {
        put_byte(self, static_cast<const uint8_t *>(bytes)[i]);
    }
}

// Ends a stretch of output: everything staged goes to the stream, and its error is raised.
void finish_stretch(gifio_gifwriter_t *self) {
    flush_staged(self);
    if (self->error != 0) {
        int err = self->error;
        // Cleared before raising, so the same error is not reported again and later output is
        // tried afresh.
        self->error = 0;
        ox_raise_OSError(err);
    }
}

// With max 3, k = 1 gives (510 + 3) / 6 = 85 and k = 3 gives 255, so the top level is full
// brightness.
uint8_t level_of(unsigned k, unsigned max) {
    // round(255 k / max), halves up, in integers
    return static_cast<uint8_t>((510 * k + max) / (2 * max));
}

void put_colour_table(gifio_gifwriter_t *self) {
    for (unsigned i = 0; i < 128; i++) {
        uint8_t rgb[3];
        if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
            rgb[0] = rgb[1] = rgb[2] = level_of(i, 127);
        } else {
            // The index is split just as gifio_gifwriter_code16 builds it: two bits, three bits,
            // two bits. Index 0x65 has the levels 3, 1 and 1, which become 255, 36 and 85. Both
            // places must change together.
            rgb[0] = level_of(i >> 5, 3);
            rgb[1] = level_of((i >> 2) & 7, 7);
            rgb[2] = level_of(i & 3, 3);
            if (self->colorspace == DISPLAYIO_COLORSPACE_BGR565 ||
                self->colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED) {
                // Codes are built from bit positions alone, so with BGR pixels the top field is
                // blue. Swapping the table entries corrects that without touching the pixel path.
                uint8_t t = rgb[0];
                rgb[0] = rgb[2];
                rgb[2] = t;
            }
        }
        put_bytes(self, rgb, 3);
    }
}

}  // namespace

uint8_t gifio_gifwriter_code16(uint16_t p, bool dither, unsigned x, unsigned y) {
    if (!dither) {
        // Keeps the top bits of each field: 0xF800 becomes 3 << 5 = 96, and 0xFFFF becomes 127.
        return static_cast<uint8_t>((p >> 14) << 5 | ((p >> 8) & 7) << 2 | ((p >> 3) & 3));
    }
    // Stops at zero, as a negative value would leave stray bits in the code.
    auto dim = [](int v, int t) { return v > t ? v - t : 0; };
    int r = dim((p >> 11) * 8, DITHER_RB[(x % 4) * 4 + y % 4]);
    int g = dim((p >> 3) & 0xFC, DITHER_G[(x % 4) * 4 + (y + 2) % 4]);
    int b = dim((p << 3) & 0xFF, DITHER_RB[((x + 2) % 4) * 4 + y % 4]);
    // For 0x8410 at x 0, y 0 the channels are 128 each, less thresholds 0, 4 and 12: 128, 124 and
    // 116. Their top bits give 64 | 12 | 1 = 77, where the undithered code is 82.
    return static_cast<uint8_t>(((g >> 3) & 0x1C) | ((r >> 1) & 0x60) | (b >> 6));
}

void common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, ox_obj_t file, uint16_t width, uint16_t height,
                                          displayio_colorspace_t colorspace, bool loop, bool dither, bool own_file) {
    self->file = file;
    self->file_proto = ox_get_stream(file);
    self->width = width;
    self->height = height;
    self->colorspace = colorspace;
    self->dither = dither;
    self->own_file = own_file;
    self->byteswap = colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                     colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    self->data = static_cast<uint8_t *>(m_malloc_helper(GIFIO_GIFWRITER_BUFFER_SIZE, M_MALLOC_RAISE));
    self->cur = 0;
    self->size = GIFIO_GIFWRITER_BUFFER_SIZE;
    self->error = 0;

    put_bytes(self, "GIF89a", 6);
    put_u16(self, width);
    put_u16(self, height);
    put_byte(self, 0xF6);  // global table of 128 entries, 8-bit colour resolution
    put_byte(self, 0);     // background index
    put_byte(self, 0);     // no aspect ratio
    put_colour_table(self);
    // The repeat request belongs between the colour table and the first frame, so looping can be
    // chosen only at construction.
    if (loop) {
        static const uint8_t repeat[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                         0x03, 0x01, 0x00, 0x00, 0x00};
        put_bytes(self, repeat, sizeof repeat);
    }
    finish_stretch(self);
}

// Expects height rows that start row_stride bytes apart, with one byte per pixel for L8 and two
// for the other colour spaces. Each frame covers the whole canvas.
void common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *pixels, size_t row_stride,
                                          uint16_t delay_cs) {
    // A zero delay leaves the control block out altogether.
    if (delay_cs != 0) {
        static const uint8_t control[] = {0x21, 0xF9, 0x04, 0x04};
        put_bytes(self, control, sizeof control);
        put_u16(self, delay_cs);
        put_byte(self, 0);  // no transparent index
        put_byte(self, 0);
    }
    put_byte(self, 0x2C);
    put_u16(self, 0);
    put_u16(self, 0);
    put_u16(self, self->width);
    put_u16(self, self->height);
    put_byte(self, 0x00);  // no local table, not interlaced
    put_byte(self, 7);     // LZW minimum code size

    size_t left = static_cast<size_t>(self->width) * self->height;
    unsigned in_block = 0;
    bool l8 = self->colorspace == DISPLAYIO_COLORSPACE_L8;
    for (unsigned y = 0; y < self->height; y++) {
        const uint8_t *row = pixels + y * row_stride;
        for (unsigned x = 0; x < self->width; x++) {
            if (in_block == 0) {
                // The length byte counts the clear code too. A frame of 200 pixels is sent as
                // blocks of 126 and 74 pixels, with lengths 127 and 75. Blocks run on across row
                // ends.
                size_t n = left < PIXELS_PER_BLOCK ? left : PIXELS_PER_BLOCK;
                put_byte(self, static_cast<uint8_t>(n + 1));
                put_byte(self, CLEAR_CODE);
            }
            uint8_t code;
            if (l8) {
                // Halving 0-255 gives 0-127, the index range of the grey table, and keeps pixels
                // clear of the two control codes.
                code = row[x] >> 1;
            } else {
                uint16_t p;
                // Copied by bytes because a row may start at an odd address.
                std::memcpy(&p, row + 2 * x, 2);
                if (self->byteswap) {
                    p = static_cast<uint16_t>(p << 8 | p >> 8);
                }
                code = gifio_gifwriter_code16(p, self->dither, x, y);
            }
            put_byte(self, code);
            left--;
            if (++in_block == PIXELS_PER_BLOCK) {
                in_block = 0;
            }
        }
    }
    static const uint8_t end[] = {0x01, END_CODE, 0x00};
    // The end code has a block of its own, so it needs no room in the last pixel block; the zero
    // length closes the chain.
    put_bytes(self, end, sizeof end);
    finish_stretch(self);
}

void common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self) {
    // Makes a second deinit harmless: the trailer is written and the file closed only once.
    if (self->file == OX_OBJ_NULL) {
        return;
    }
    ox_obj_t file = self->file;
    put_byte(self, 0x3B);
    flush_staged(self);
    int err = self->error;
    // Cleared before the flush, the close and the raise, so the writer counts as deinitialized
    // even when one of them fails.
    self->file = OX_OBJ_NULL;
    self->data = nullptr;
    if (err == 0 && self->file_proto->ioctl != nullptr) {
        // A stream that knows no flush (EINVAL) has nothing to flush.
        int flush_err = 0;
        if (self->file_proto->ioctl(file, OX_STREAM_FLUSH, 0, &flush_err) == OX_STREAM_ERROR &&
            flush_err != OX_EINVAL) {
            err = flush_err;
        }
    }
    if (self->own_file) {
        // An owned file is closed before the error is raised, so a failed write does not leave it
        // open.
        ox_stream_close(file);
    }
    if (err != 0) {
        ox_raise_OSError(err);
    }
}

bool common_hal_gifio_gifwriter_deinited(gifio_gifwriter_t *self) {
    return self->file == OX_OBJ_NULL;
}
