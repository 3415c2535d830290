// Image file costs on the host: GifWriter frames of a 240x240 RGB565 display (plain and
// dithered), OnDiskGif playing them back, and JpegDecoder decoding a 320x240 4:2:0 photo-like
// JPEG at each scale. Prints the time per frame or image and the heap the decoders took.
#include <chrono>
#include <cstdio>  // before the JPEG library's header, which names FILE

// The encoder half of the JPEG library makes the test image.
#include <jpeglib.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/gifio/GifWriter.h"
#include "shared-module/gifio/OnDiskGif.h"
#include "shared-module/jpegio/JpegDecoder.h"
#include "tests/support/interpreter.h"

namespace {

// Measures image encoding and decoding entirely in memory, with Python byte streams in place of
// files. main encodes a noisy frame to GIF without and with dithering, and the bytes of the last
// pass become the input of the GIF player. make_jpeg then builds one test picture, which is
// decoded at four scales. Everything the interpreter allocates comes from the static heap, so the
// heap figure is the difference of two readings around opening the player.
alignas(16) uint8_t heap[2 * 1024 * 1024];
alignas(8) uint8_t pystack[8192];

using clock_type = std::chrono::steady_clock;

double us_since(clock_type::time_point t0, int n) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - t0).count() / n;
}

// A null object asks for an empty stream to write to; anything else becomes the initial content to
// read from.
ox_obj_t new_bytesio(ox_obj_t initial) {
    return initial == OX_OBJ_NULL ? ox_call_function_0(OX_OBJ_FROM_PTR(&ox_type_bytesio))
                                  : ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_bytesio), initial);
}

// Compresses a synthetic picture and returns it as a bytes object. w must not exceed 1024, the
// pixels the row buffer holds. The standard error handler ends the process on a library error
// instead of raising.
ox_obj_t make_jpeg(int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long out_len = 0;
    jpeg_mem_dest(&c, &out, &out_len);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. For RGB input they
    // select YCbCr with chroma halved both ways, the 4:2:0 layout named in the printed results.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 80, TRUE);
    jpeg_start_compress(&c, TRUE);
    static unsigned char row[3 * 1024];
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // Red rises across and green rises down, while blue is a busy texture from the low
            // byte of x * y. At x 161, y 120 of 320x240 the pixel is 128, 127, 120.
            row[3 * x] = static_cast<unsigned char>(x * 255 / w);
            row[3 * x + 1] = static_cast<unsigned char>(y * 255 / h);
            row[3 * x + 2] = static_cast<unsigned char>((x * y) & 0xFF);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    // out and out_len are final only after jpeg_finish_compress, so the bytes are taken here.
    ox_obj_t bytes = ox_obj_new_bytes(out, out_len);
    jpeg_destroy_compress(&c);
    return bytes;
}

}  // namespace

int main() {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        std::printf("image_bench: raised %s\n",
                    qstr_str(ox_obj_get_type(reinterpret_cast<ox_obj_t>(nlr.ret_val))->name));
        return 1;
    }
    ox_init();
    const int w = 240, h = 240, frames = 8;
    auto *frame = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(frame, w, h, 16);
    // The multiplication wraps at 32 bits and its upper half is the colour, which scatters
    // neighbouring pixels: 0 gives 0 and 1 gives 0x9E37.
    for (int i = 0; i < w * h; i++) {
        common_hal_displayio_bitmap_set_pixel(frame, static_cast<int16_t>(i % w), static_cast<int16_t>(i / w),
                                              static_cast<uint32_t>((i * 2654435761u) >> 16));
    }
    ox_obj_t gif_data = OX_OBJ_NULL;
    for (bool dither : {false, true}) {
        ox_obj_t out = new_bytesio(OX_OBJ_NULL);
        auto *writer = ox_obj_malloc<gifio_gifwriter_t>(&gifio_gifwriter_type);
        common_hal_gifio_gifwriter_construct(writer, out, w, h, DISPLAYIO_COLORSPACE_RGB565, true, dither, false);
        auto t0 = clock_type::now();
        for (int f = 0; f < frames; f++) {
            // The factor 4 turns a stride in 32-bit words into bytes: 240 pixels of two bytes make
            // 480 a row.
            common_hal_gifio_gifwriter_add_frame(writer, reinterpret_cast<const uint8_t *>(frame->data),
                                                 4u * frame->stride, 10);
        }
        // Read before deinit, so closing the file is not counted as frame time.
        double us = us_since(t0, frames);
        common_hal_gifio_gifwriter_deinit(writer);
        std::printf("gifio GifWriter 240x240 RGB565%s: %.0f us per frame\n", dither ? " dithered" : "", us);
        // Fetched after deinit, so that anything written on closing is included. The second pass
        // overwrites the first, which leaves the dithered file for the player.
        gif_data = ox_call_function_0(ox_load_attr(out, OX_QSTR_getvalue));
    }
    {
        // Collecting first keeps garbage of the writer passes out of the starting figure.
        gc_collect();
        gc_info_t before;
        gc_info(&before);
        auto *player = ox_obj_malloc<gifio_ondiskgif_t>(&gifio_ondiskgif_type);
        common_hal_gifio_ondiskgif_construct(player, new_bytesio(gif_data), false, false);
        // Read before the first frame is played; the difference covers the player object, its
        // stream and what opening allocated.
        gc_info_t open;
        gc_info(&open);
        auto t0 = clock_type::now();
        // Plays as many frames as the writer added, so each is decoded once.
        for (int f = 0; f < frames; f++) {
            common_hal_gifio_ondiskgif_next_frame(player);
        }
        std::printf("gifio OnDiskGif 240x240: %.0f us per frame, %u heap bytes while open (bitmap included)\n",
                    us_since(t0, frames), static_cast<unsigned>(open.used - before.used));
        common_hal_gifio_ondiskgif_deinit(player);
    }
    ox_obj_t jpeg = make_jpeg(320, 240);
    for (int scale = 0; scale < 4; scale++) {
        // The shifts give 320x240, 160x120, 80x60 and 40x30, matching the 1/1 to 1/8 printed
        // below.
        int sw = 320 >> scale, sh = 240 >> scale;
        auto *bitmap = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
        common_hal_displayio_bitmap_construct(bitmap, static_cast<uint32_t>(sw), static_cast<uint32_t>(sh), 16);
        auto *decoder = ox_obj_malloc<jpegio_jpegdecoder_t>(&jpegio_jpegdecoder_type);
        common_hal_jpegio_jpegdecoder_construct(decoder);
        // Fields not set below stay zero; x2 and y2 extend the region to the full size of the
        // scaled bitmap.
        jpegio_placement_t p = {};
        p.scale = scale;
        p.x2 = sw;
        p.y2 = sh;
        const int runs = 10;
        auto t0 = clock_type::now();
        for (int r = 0; r < runs; r++) {
            int iw, ih;
            // The image is opened again for every run, so header parsing is part of the time per
            // image. The size returned in iw and ih is not needed, as the bitmap was sized
            // beforehand.
            common_hal_jpegio_jpegdecoder_open(decoder, jpeg, false, true, &iw, &ih);
            common_hal_jpegio_jpegdecoder_decode(decoder, bitmap, &p);
        }
        std::printf("jpegio 320x240 4:2:0 at 1/%d: %.0f us per image\n", 1 << scale, us_since(t0, runs));
    }
    nlr_pop();
    return 0;
}
