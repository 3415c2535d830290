// terminalio.Terminal: a text terminal drawn into tile grids. The scroll area shows the text;
// it scrolls by moving the grid's cyclic top-left offset one row, never by copying tiles, so
// the cursor's row (cursor_y) is a row of the tile map, not of the screen. An optional
// one-row status bar shows the title sent as ESC ] 0 ; text ESC \.
//
// Output understood: printable characters, backspace, tab (four spaces), line feed, carriage
// return, and the sequences ESC [ n D (left), ESC [ row ; col H (position), ESC [ 2 J (clear),
// ESC [ K (clear to the end of the row) and ESC ] n ; ... ESC \ (title). Other control
// characters are ignored; other sequences are consumed without effect. A sequence or UTF-8
// character cut off at the end of one write is finished by the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/fontio/font.h"

// Long enough for any sequence the terminal parses; longer ones are taken as text.
constexpr size_t TERMINALIO_PENDING_MAX = 16;

struct terminalio_terminal_obj_t {
    ox_obj_base_t base;
    ox_obj_t font;
    const fontio_font_p_t *font_p;
    uint16_t cursor_x;
    uint16_t cursor_y;
    displayio_tilegrid_t *scroll_area;  // null while the terminal is stopped
    displayio_tilegrid_t *status_bar;  // or null
    uint16_t status_x;
    uint16_t status_y;
    uint16_t first_row;
    uint16_t vt_scroll_top;
    uint16_t vt_scroll_end;
    uint16_t osc_command;
    bool in_osc_command;
    uint8_t pending_len;
    uint8_t pending[TERMINALIO_PENDING_MAX];
};

extern const ox_obj_type_t terminalio_terminal_type;

// font must offer the font protocol. Fills both grids with spaces and puts the cursor at the
// start of the bottom row.
void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              ox_obj_t font, displayio_tilegrid_t *status_bar);
// Takes every byte (the count returned is always len); without a scroll area they are dropped.
size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len);
uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self);
bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self);
// Blanks the status bar (when the status line stops going to the display).
void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self);
