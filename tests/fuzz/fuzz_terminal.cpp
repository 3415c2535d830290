// Fuzz target for the display terminal's input, the bytes every program and the supervisor
// print: control characters, escape sequences (whole, cut short, over-long, nested), UTF-8
// (malformed too) and titles, on terminals from 1 x 1 cells up, with and without a status
// bar. Nothing may write outside the tile maps (exact-size buffers, so the sanitizer build
// sees any overrun), the cursor and title positions must stay inside their grids, every cell
// must hold a tile of the font, and the same bytes written whole or cut into writes at
// arbitrary places must leave the same picture and cursor.
//
// Input: byte 0 picks the scroll area's width, byte 1 its height, byte 2 the status bar's
// width (0: none), byte 3 seeds where the stream is cut; the rest is the stream.
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is a small
// mutation fuzzer of its own over built-in seeds:  fuzz_terminal ITERATIONS SEED [FILE...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "shared-module/terminalio/Terminal.h"
#include "supervisor/shared/terminal_font.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/interpreter.h"

namespace {

void fault(const char *what) {
    std::fprintf(stderr, "fuzz_terminal: %s\n", what);
    std::abort();
}

struct screen_t {
    std::vector<uint8_t> scroll_tiles, status_tiles;
    displayio_tilegrid_t scroll{}, status{};
    terminalio_terminal_obj_t term{};
};

void make(screen_t *s, uint16_t w, uint16_t h, uint16_t status_w) {
    const fontio_builtinfont_t *font = &supervisor_terminal_font;
    ox_obj_t bitmap = OX_OBJ_FROM_PTR(font->bitmap);
    uint16_t tiles = static_cast<uint16_t>(font->bitmap->width / font->width);
    s->scroll_tiles.assign(static_cast<size_t>(w) * h, 0xEE);
    s->scroll.base.type = &displayio_tilegrid_type;
    displayio_tilegrid_reshape(&s->scroll, bitmap, tiles, tiles, w, h, font->width, font->height, 0, 0,
                               s->scroll_tiles.data());
    displayio_tilegrid_t *status = nullptr;
    if (status_w > 0) {
        s->status_tiles.assign(status_w, 0xEE);
        s->status.base.type = &displayio_tilegrid_type;
        displayio_tilegrid_reshape(&s->status, bitmap, tiles, tiles, status_w, 1, font->width, font->height, 0, 0,
                                   s->status_tiles.data());
        status = &s->status;
    }
    s->term.base.type = &terminalio_terminal_type;
    common_hal_terminalio_terminal_construct(&s->term, &s->scroll, OX_OBJ_FROM_PTR(font), status);
}

void check(const screen_t &s) {
    const terminalio_terminal_obj_t &t = s.term;
    if (t.cursor_x >= s.scroll.width_in_tiles || t.cursor_y >= s.scroll.height_in_tiles) {
        fault("cursor outside the scroll area");
    }
    if (s.scroll.top_left_y >= s.scroll.height_in_tiles && s.scroll.height_in_tiles > 1) {
        fault("top-left row outside the map");
    }
    for (uint8_t tile : s.scroll_tiles) {
        if (tile >= s.scroll.tiles_in_bitmap) {
            fault("a cell holds no tile of the font");
        }
    }
    for (uint8_t tile : s.status_tiles) {
        if (tile >= s.status.tiles_in_bitmap) {
            fault("a status cell holds no tile of the font");
        }
    }
    if (t.pending_len >= TERMINALIO_PENDING_MAX) {
        fault("pending bytes overflow");
    }
}

void run(const uint8_t *data, size_t size) {
    if (size < 4) {
        return;
    }
    uint16_t w = static_cast<uint16_t>(1 + data[0] % 40);
    uint16_t h = static_cast<uint16_t>(1 + data[1] % 10);
    uint16_t status_w = static_cast<uint16_t>(data[2] % 14);
    std::minstd_rand cuts(data[3] + 1u);
    // Exact-size copies of the stream and its pieces.
    std::vector<uint8_t> stream(data + 4, data + size);

    screen_t whole, pieces;
    make(&whole, w, h, status_w);
    make(&pieces, w, h, status_w);
    if (!stream.empty()) {
        if (common_hal_terminalio_terminal_write(&whole.term, stream.data(), stream.size()) != stream.size()) {
            fault("a write did not take every byte");
        }
    }
    for (size_t at = 0; at < stream.size();) {
        size_t n = 1 + cuts() % 9;
        n = n > stream.size() - at ? stream.size() - at : n;
        std::vector<uint8_t> piece(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
        common_hal_terminalio_terminal_write(&pieces.term, piece.data(), piece.size());
        check(pieces);
        at += n;
    }
    check(whole);
    if (whole.scroll_tiles != pieces.scroll_tiles || whole.status_tiles != pieces.status_tiles ||
        whole.term.cursor_x != pieces.term.cursor_x || whole.term.cursor_y != pieces.term.cursor_y ||
        whole.scroll.top_left_y != pieces.scroll.top_left_y || whole.term.pending_len != pieces.term.pending_len) {
        fault("cut into writes, the stream drew something else");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run(data, size);
    return 0;
}

static int fuzz_main(int argc, char **argv) {
    const std::string esc = "\x1b";
    fuzz_driver d = {
        "fuzz_terminal",
        {
            std::string("\x14\x04\x08\x01") + "hello\r\nworld\tx\x08y\r\n" + esc + "[2J" + esc + "[3;4Hz" + esc +
                "[K" + esc + "[2D!",
            std::string("\x05\x02\x06\x07") + esc + "]0;a long title" + esc + "\\text" + esc + "]2;x" + esc + "\\" +
                esc + "[?25l" + esc + "[123456m",
            std::string("\x00\x00\x00\x09") + "ab\xc3\xa9\xf0\x9f\x90\x8d\xe2\x82" + esc + "x" + esc,
            std::string("\x27\x09\x0d\x03") + std::string(300, 'w') + "\r\n\n\n" + esc + "[99;99H" + esc + "[;5H.",
        },
        {"\r\n", "\t", "\x08", esc, esc + "[", esc + "]0;", esc + "\\", "[2J", ";", "H", "K", "D", "?", "\xc3", "\xa9",
         "\xf0\x9f\x90", "12345", "7", "\x7f"},
        run,
    };
    return fuzz_driver_main(d, argc, argv);
}

// On the board's stack, where displays are set up and the console is drawn.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
