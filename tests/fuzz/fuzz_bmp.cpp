// Fuzz target for BMP files opened as on-disk bitmaps: any bytes, read through an in-memory
// stream in a fresh interpreter. Opening must succeed or raise ValueError (a file it cannot
// show), MemoryError, or OSError; never crash or draw a sanitizer report (offsets, sizes,
// colour counts and masks come from the file and must never be trusted). An opened bitmap must
// give every pixel asked of it, inside or outside the image, without reading past what it
// checked: palette indices below 2^depth and colours of at most 24 bits, which its own pixel
// shader converts.
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is the shared
// mutation fuzzer (tests/support/fuzz_driver.h) with a mutator of its own that knows the
// header fields, over built-in seeds and the files given (ITERATIONS 0 replays the files
// alone):  fuzz_bmp ITERATIONS SEED [FILE...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[64 * 1024];
alignas(8) uint8_t pystack[2048];
long outcomes[2];  // opened, refused
bool last_opened;
const uint8_t *input_data;
size_t input_size;

[[noreturn]] void fault(const char *what, ox_obj_t exc) {
    std::fprintf(stderr, "fuzz_bmp: %s", what);
    if (exc != OX_OBJ_NULL) {
        std::fprintf(stderr, " (%s)", qstr_str(ox_obj_get_type(exc)->name));
    }
    std::fprintf(stderr, "\ninput (%zu bytes):", input_size);
    for (size_t i = 0; i < input_size && i < 256; i++) {
        std::fprintf(stderr, " %02x", input_data[i]);
    }
    std::fputc('\n', stderr);
    std::abort();
}

// Reads the pixel and passes it through the bitmap's shader, as a refresh does.
void check_pixel(displayio_ondiskbitmap_t *b, int16_t x, int16_t y, const _displayio_colorspace_t *cs) {
    uint32_t v = common_hal_displayio_ondiskbitmap_get_pixel(b, x, y);
    bool inside = x >= 0 && y >= 0 && x < b->width && y < b->height;
    if (!inside && v != 0) {
        fault("a pixel outside the image is not 0", OX_OBJ_NULL);
    }
    if (b->bits_per_pixel <= 8 ? v >= (1u << b->bits_per_pixel) : v > 0xFFFFFF) {
        fault("a pixel value out of range", OX_OBJ_NULL);
    }
    displayio_input_pixel_t in = {};
    in.pixel = v;
    displayio_output_pixel_t out = {0, false};
    ox_obj_t shader = b->pixel_shader;
    if (ox_obj_is_type(shader, &displayio_palette_type)) {
        displayio_palette_get_color(OX_OBJ_TO_PTR<displayio_palette_t>(shader), cs, &in, &out);
    } else if (ox_obj_is_type(shader, &displayio_colorconverter_type)) {
        displayio_colorconverter_convert(OX_OBJ_TO_PTR<displayio_colorconverter_t>(shader), cs, &in, &out);
    } else {
        fault("the pixel shader is neither a palette nor a converter", OX_OBJ_NULL);
    }
}

void open_and_read(const uint8_t *data, size_t size) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t stream = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_bytesio), ox_obj_new_bytes(data, size));
        auto *b = ox_obj_malloc<displayio_ondiskbitmap_t>(&displayio_ondiskbitmap_type);
        common_hal_displayio_ondiskbitmap_construct(b, stream);
        nlr_pop();
        last_opened = true;
        outcomes[0]++;
        _displayio_colorspace_t cs = {};
        cs.depth = 16;
        cs.bytes_per_cell = 2;
        // Every pixel of a small image; corners, edges and a lattice of a large one.
        uint32_t w = b->width, h = b->height;
        uint32_t step_x = w <= 64 ? 1 : w / 61, step_y = h <= 64 ? 1 : h / 61;
        for (uint32_t y = 0; y < h; y += step_y) {
            for (uint32_t x = 0; x < w; x += step_x) {
                check_pixel(b, static_cast<int16_t>(x), static_cast<int16_t>(y), &cs);
            }
            check_pixel(b, static_cast<int16_t>(w - 1), static_cast<int16_t>(y), &cs);
        }
        check_pixel(b, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), &cs);
        check_pixel(b, -1, 0, &cs);
        check_pixel(b, 0, static_cast<int16_t>(h), &cs);
        check_pixel(b, static_cast<int16_t>(w), 0, &cs);
        return;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    if (!ox_obj_is_exception_instance(exc) ||
        !(ox_obj_exception_match(exc, &ox_type_ValueError) || ox_obj_exception_match(exc, &ox_type_OSError) ||
          ox_obj_exception_match(exc, &ox_type_MemoryError))) {
        fault("opening raised", exc);
    }
    outcomes[1]++;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input_data = data;
    input_size = size;
    last_opened = false;
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    set_board_stack_limit();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_init();
        nlr_pop();
    } else {
        fault("the interpreter did not start", OX_OBJ_NULL);
    }
    open_and_read(data, size);
    qstr_reset();
    gc_deinit();
    return 0;
}

namespace {

using bytes_t = std::vector<uint8_t>;

void put16(bytes_t &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(bytes_t &b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// A small valid file: header size, depth, compression, size; a colour table for 8 bits or
// fewer, masks after a 40-byte header with bit fields; rows of stride bytes.
bytes_t make_bmp(uint32_t header, uint32_t bits, uint32_t compression, int32_t width, int32_t height) {
    uint32_t colors = bits <= 8 ? 1u << bits : 0;
    uint32_t extra = header == 40 && compression == 3 ? 12 : 0;
    uint32_t offset = 14 + header + extra + 4 * colors;
    uint32_t stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
    uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    bytes_t b(offset + stride * rows, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, offset);
    put32(b, 14, header);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 30, compression);
    put32(b, 46, colors);
    if (compression == 3) {
        put32(b, 54, bits == 16 ? 0xF800 : 0xFF000000);
        put32(b, 58, bits == 16 ? 0x07E0 : 0x00FF0000);
        put32(b, 62, bits == 16 ? 0x001F : 0x0000FF00);
    }
    for (size_t i = 14 + header + extra; i < b.size(); i++) {
        b[i] = static_cast<uint8_t>(i * 37);
    }
    return b;
}

std::vector<bytes_t> seeds() {
    std::vector<bytes_t> s;
    for (uint32_t header : {40u, 108u, 124u}) {
        for (uint32_t bits : {1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
            s.push_back(make_bmp(header, bits, 0, 5, 3));
        }
        s.push_back(make_bmp(header, 16, 3, 3, 2));
        s.push_back(make_bmp(header, 32, 3, 3, -2));
    }
    // Sizes, offsets and colour counts far beyond the file.
    bytes_t big = make_bmp(40, 24, 0, 4, 4);
    put32(big, 18, 32767);
    put32(big, 22, 32767);
    s.push_back(big);
    bytes_t far = make_bmp(40, 8, 0, 4, 4);
    put32(far, 10, 0xFFFFFFF0);
    s.push_back(far);
    bytes_t many = make_bmp(124, 4, 0, 4, 4);
    put32(many, 46, 0xFFFFFFFF);
    s.push_back(many);
    s.push_back(bytes_t{'B', 'M'});
    return s;
}

bytes_t mutate(bytes_t s, std::mt19937 &rng) {
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
        switch (rng() % 5) {
            case 0:
                if (!s.empty()) {
                    s[rng() % s.size()] = static_cast<uint8_t>(rng());
                }
                break;
            case 1:  // a header field: the first 70 bytes decide everything
                if (s.size() > 4) {
                    size_t at = rng() % (s.size() < 70 ? s.size() - 3 : 67);
                    uint32_t v = rng() % 3 == 0 ? 0xFFFFFFFFu >> (rng() % 32) : rng() % 300;
                    put32(s, at, v);
                }
                break;
            case 2:
                if (!s.empty()) {
                    s.resize(rng() % s.size());
                }
                break;
            case 3:
                s.insert(s.begin() + static_cast<long>(s.empty() ? 0 : rng() % (s.size() + 1)),
                         static_cast<uint8_t>(rng()));
                break;
            default:
                for (int k = 0; k < 16; k++) {
                    s.push_back(static_cast<uint8_t>(rng()));
                }
                break;
        }
    }
    return s;
}

}  // namespace

static std::string mutate_text(const std::string &in, std::mt19937 &rng) {
    bytes_t b = mutate(bytes_t(in.begin(), in.end()), rng);
    return std::string(b.begin(), b.end());
}

static int fuzz_main(int argc, char **argv) {
    std::vector<std::string> seed_texts;
    for (const bytes_t &b : seeds()) {
        seed_texts.emplace_back(b.begin(), b.end());
    }
    // Files that still open keep the pixel paths reachable for later mutations.
    fuzz_driver d = {"fuzz_bmp", seed_texts, {}, [](const uint8_t *data, size_t size) {
                         LLVMFuzzerTestOneInput(data, size);
                     }, mutate_text, [] { return last_opened; }};
    int status = fuzz_driver_main(d, argc, argv);
    std::printf("fuzz_bmp: %ld opened, %ld refused\n", outcomes[0], outcomes[1]);
    return status;
}

// On the board's stack, where a refresh reads the files' pixels.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
