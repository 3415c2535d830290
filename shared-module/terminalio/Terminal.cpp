// The terminal: placing glyphs, wrapping and scrolling, and the escape-sequence parser.
#include "shared-module/terminalio/Terminal.h"

#include <cstring>

namespace {

constexpr uint8_t ESC = 0x1B;

// A drawing position: the cursor in the scroll area or the title position in the status bar.
struct position_t {
    displayio_tilegrid_t *grid;
    uint16_t *x;
    uint16_t *y;
    bool status_bar;
};

position_t cursor_of(terminalio_terminal_obj_t *self) {
    return {self->scroll_area, &self->cursor_x, &self->cursor_y, false};
}

position_t status_of(terminalio_terminal_obj_t *self) {
    return {self->status_bar, &self->status_x, &self->status_y, true};
}

// The glyph's tile, or FONTIO_NO_GLYPH when the font has none or it is not a tile of the
// grid's bitmap (a grid over some other bitmap).
uint16_t glyph_tile(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint32_t codepoint, bool *full) {
    *full = false;
    uint16_t tile = self->font_p->cache_glyph(self->font, codepoint, full);
    if (tile == FONTIO_NO_GLYPH) {
        return tile;
    }
    if (static_cast<uint32_t>(tile) + (*full ? 1 : 0) >= grid->tiles_in_bitmap) {
        if (self->font_p->release_glyph != nullptr) {
            self->font_p->release_glyph(self->font, tile);
        }
        return FONTIO_NO_GLYPH;
    }
    return tile;
}

void release_cell(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t x, uint16_t y) {
    if (self->font_p->release_glyph != nullptr) {
        self->font_p->release_glyph(self->font, common_hal_displayio_tilegrid_get_tile(grid, x, y));
    }
}

// Advancing wraps to the next row; the scroll area's rows wrap too, while the status bar's
// position runs off its one row, so a title longer than the bar is cut at its right end.
void advance(position_t p) {
    (*p.x)++;
    if (*p.x >= p.grid->width_in_tiles) {
        (*p.y)++;
        *p.x = static_cast<uint16_t>(*p.x % p.grid->width_in_tiles);
    }
    if (!p.status_bar && *p.y >= p.grid->height_in_tiles) {
        *p.y = static_cast<uint16_t>(*p.y % p.grid->height_in_tiles);
    }
}

bool inside(position_t p) {
    return *p.y < p.grid->height_in_tiles;
}

void put(position_t p, uint16_t tile) {
    common_hal_displayio_tilegrid_set_tile(p.grid, *p.x, *p.y, tile);
    advance(p);
}

void place(terminalio_terminal_obj_t *self, position_t p, uint32_t codepoint, bool release) {
    if (!inside(p)) {
        return;
    }
    if (release) {
        release_cell(self, p.grid, *p.x, *p.y);
    }
    bool full;
    uint16_t tile = glyph_tile(self, p.grid, codepoint, &full);
    if (tile == FONTIO_NO_GLYPH) {
        return;
    }
    if (full && *p.x == p.grid->width_in_tiles - 1) {
        // A double cell does not fit at the end of the row: blank the last cell and go on.
        bool space_full;
        uint16_t space = glyph_tile(self, p.grid, ' ', &space_full);
        if (space != FONTIO_NO_GLYPH) {
            common_hal_displayio_tilegrid_set_tile(p.grid, *p.x, *p.y, space);
        }
        advance(p);
        if (!inside(p)) {
            return;
        }
        if (release) {
            release_cell(self, p.grid, *p.x, *p.y);
        }
    }
    put(p, tile);
    if (full && inside(p)) {
        if (release) {
            release_cell(self, p.grid, *p.x, *p.y);
        }
        put(p, static_cast<uint16_t>(tile + 1));
    }
}

// Blanking goes cell by cell rather than by placing spaces, so it ends even with a font that
// has no space (the cells then keep what they showed).
void blank_cells(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t y, uint16_t from,
                 bool release) {
    for (uint16_t x = from; x < grid->width_in_tiles; x++) {
        if (release) {
            release_cell(self, grid, x, y);
        }
        bool full;
        uint16_t space = glyph_tile(self, grid, ' ', &full);
        if (space != FONTIO_NO_GLYPH) {
            common_hal_displayio_tilegrid_set_tile(grid, x, y, space);
        }
    }
}

void fill(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, bool release) {
    for (uint16_t y = 0; y < grid->height_in_tiles; y++) {
        blank_cells(self, grid, y, 0, release);
    }
}

// After every character: wrap the cursor, and when it has just moved past the bottom row of
// the screen, scroll the map one row and blank the new bottom row.
void after_character(terminalio_terminal_obj_t *self, uint16_t *start_y) {
    displayio_tilegrid_t *grid = self->scroll_area;
    uint16_t w = grid->width_in_tiles, h = grid->height_in_tiles;
    if (self->cursor_x >= w) {
        self->cursor_y++;
        self->cursor_x = static_cast<uint16_t>(self->cursor_x % w);
    }
    if (self->cursor_y >= h) {
        self->cursor_y = static_cast<uint16_t>(self->cursor_y % h);
    }
    if (self->cursor_y == *start_y) {
        return;
    }
    if ((self->cursor_y + h - 1u) % h == (self->vt_scroll_end + grid->top_left_y) % h) {
        if (self->vt_scroll_top == 0 && self->vt_scroll_end == h - 1) {
            common_hal_displayio_tilegrid_set_top_left(grid, 0, static_cast<uint16_t>((self->cursor_y + 1u) % h));
        }
        blank_cells(self, grid, self->cursor_y, 0, true);
        self->cursor_x = 0;
    }
    *start_y = self->cursor_y;
}

void osc_character(terminalio_terminal_obj_t *self, uint32_t codepoint) {
    if (self->osc_command != 0 || self->status_bar == nullptr) {
        return;
    }
    position_t p = status_of(self);
    if (!inside(p)) {
        return;
    }
    if (self->status_x == 0 && self->status_y == 0) {
        fill(self, self->status_bar, true);
    }
    place(self, p, codepoint, true);
}

void character(terminalio_terminal_obj_t *self, uint32_t c, uint16_t *start_y) {
    if (self->in_osc_command) {
        osc_character(self, c);
        return;
    }
    if (c == 8) {
        if (self->cursor_x > 0) {
            self->cursor_x--;
        }
    } else if (c == 9) {
        for (int i = 0; i < 4; i++) {
            place(self, cursor_of(self), ' ', true);
        }
    } else if (c == 10) {
        self->cursor_y++;
    } else if (c == 13) {
        self->cursor_x = 0;
    } else if (c >= 32) {
        place(self, cursor_of(self), c, true);
    }
    // Every other control character is ignored.
    after_character(self, start_y);
}

// The result of parsing the bytes at an ESC.
enum class escape_t : uint8_t { DONE, INCOMPLETE };

// Parses the sequence at d[0] (an ESC) with n bytes available and acts on it; *used is how
// many bytes it took. INCOMPLETE when the bytes end before the sequence does.
escape_t escape(terminalio_terminal_obj_t *self, const uint8_t *d, size_t n, uint16_t *start_y, size_t *used) {
    if (self->in_osc_command) {
        if (n < 2) {
            return escape_t::INCOMPLETE;
        }
        if (d[1] == '\\') {
            self->in_osc_command = false;
            self->status_x = self->status_y = 0;
            *used = 2;
        } else {
            osc_character(self, ESC);
            *used = 1;
        }
        return escape_t::DONE;
    }
    if (n < 2) {
        return escape_t::INCOMPLETE;
    }
    const uint8_t *s = d + 1;  // s[0] is the character after the ESC
    size_t m = n - 1;
    *used = 1;
    if (s[0] != '[' && s[0] != ']') {
        return escape_t::DONE;
    }
    // Byte k of s, or -1 when it has not arrived yet.
    auto at = [&](size_t k) -> int { return k < m ? s[k] : -1; };
    auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
    uint16_t params[3] = {0, 0, 0};
    size_t k = 1;
    int digits = 0;
    for (; digits < 5; k++, digits++) {
        int c = at(k);
        if (c < 0) {
            return escape_t::INCOMPLETE;
        }
        if (!is_digit(c)) {
            break;
        }
        params[0] = static_cast<uint16_t>(params[0] * 10 + (c - '0'));
    }
    if (digits == 5) {
        *used = 1 + k;  // a number too long for any sequence: skipped
        return escape_t::DONE;
    }
    int final = s[k];
    if (s[0] == ']') {
        if (final == ';') {
            self->in_osc_command = true;
            self->osc_command = params[0];
            *used = 1 + k + 1;
        }
        return escape_t::DONE;
    }
    for (size_t np = 1; final == ';' && np < 3; np++) {
        k++;
        for (; k <= 11; k++) {
            int c = at(k);
            if (c < 0) {
                return escape_t::INCOMPLETE;
            }
            if (!is_digit(c)) {
                break;
            }
            params[np] = static_cast<uint16_t>(params[np] * 10 + (c - '0'));
        }
        final = at(k);
        if (final < 0) {
            return escape_t::INCOMPLETE;
        }
    }
    displayio_tilegrid_t *grid = self->scroll_area;
    switch (final) {
        case 'D':
            self->cursor_x = params[0] > self->cursor_x ? 0 : static_cast<uint16_t>(self->cursor_x - params[0]);
            break;
        case 'H': {
            uint16_t row = params[0] > 0 ? params[0] - 1 : 0;
            uint16_t col = params[1] > 0 ? params[1] - 1 : 0;
            if (row >= grid->height_in_tiles) {
                row = static_cast<uint16_t>(grid->height_in_tiles - 1);
            }
            if (col >= grid->width_in_tiles) {
                col = static_cast<uint16_t>(grid->width_in_tiles - 1);
            }
            self->cursor_x = col;
            self->cursor_y = static_cast<uint16_t>((row + grid->top_left_y) % grid->height_in_tiles);
            *start_y = self->cursor_y;
            break;
        }
        case 'J':
            if (params[0] == 2) {
                common_hal_displayio_tilegrid_set_top_left(grid, 0, 0);
                self->cursor_x = self->cursor_y = 0;
                fill(self, grid, true);
                *start_y = 0;
            }
            break;
        case 'K':
            blank_cells(self, grid, self->cursor_y, self->cursor_x, true);
            break;
        case '?': {
            // A private-mode sequence (cursor visibility and the like): skipped whole, so its
            // parameters do not appear as text. It ends at its first byte in '@'..'~'.
            for (k++;; k++) {
                int c = at(k);
                if (c < 0) {
                    // Longer than any sequence worth waiting for: only the ESC goes.
                    return 1 + k + 1 >= TERMINALIO_PENDING_MAX ? escape_t::DONE : escape_t::INCOMPLETE;
                }
                if (c >= 0x40 && c <= 0x7E) {
                    *used = 1 + k + 1;
                    return escape_t::DONE;
                }
                if (c < 0x30 || c > 0x3F) {
                    *used = 1 + k;
                    return escape_t::DONE;
                }
            }
        }
        default:
            break;
    }
    *used = 1 + k + 1;
    return escape_t::DONE;
}

// How many bytes a UTF-8 sequence starting with lead has (1 for a stray byte).
size_t utf8_length(uint8_t lead) {
    return lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Handles what it can of d; the rest (fewer than TERMINALIO_PENDING_MAX bytes) is the start of
// a sequence or character that the data ends inside of. Returns the bytes handled.
size_t process(terminalio_terminal_obj_t *self, const uint8_t *d, size_t n, uint16_t *start_y) {
    size_t i = 0;
    while (i < n) {
        if (d[i] == ESC) {
            size_t used;
            if (escape(self, d + i, n - i, start_y, &used) == escape_t::INCOMPLETE) {
                return i;
            }
            if (!self->in_osc_command) {
                after_character(self, start_y);
            }
            i += used;
            continue;
        }
        size_t len = utf8_length(d[i]);
        uint32_t c = d[i];
        if (len > 1) {
            size_t j = 1;
            for (; j < len && i + j < n && (d[i + j] & 0xC0) == 0x80; j++) {
            }
            if (j < len && i + j == n) {
                return i;  // the character continues in the next write
            }
            if (j == len) {
                c &= 0x7Fu >> len;
                for (j = 1; j < len; j++) {
                    c = (c << 6) | (d[i + j] & 0x3Fu);
                }
            } else {
                len = 1;  // malformed: the lead byte alone, which no font has a glyph for
            }
        }
        i += len;
        character(self, c, start_y);
    }
    return n;
}

}  // namespace

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              ox_obj_t font, displayio_tilegrid_t *status_bar) {
    self->font = font;
    self->font_p = fontio_font_protocol(font);
    self->scroll_area = scroll_area;
    self->status_bar = status_bar;
    self->cursor_x = self->cursor_y = 0;
    self->status_x = self->status_y = 0;
    self->first_row = 0;
    self->vt_scroll_top = 0;
    self->vt_scroll_end = static_cast<uint16_t>(scroll_area->height_in_tiles - 1);
    self->osc_command = 0;
    self->in_osc_command = false;
    self->pending_len = 0;
    fill(self, scroll_area, false);
    if (status_bar != nullptr) {
        fill(self, status_bar, false);
    }
    // Text starts on the bottom row of the screen: map row 0 is drawn last.
    common_hal_displayio_tilegrid_set_top_left(scroll_area, 0, 1);
}

size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len) {
    if (self->scroll_area == nullptr) {
        return len;
    }
    uint16_t start_y = self->cursor_y;
    size_t i = 0;
    // Finish a sequence the last write ended inside of, a byte at a time.
    while (self->pending_len > 0 && i < len) {
        if (self->pending_len == TERMINALIO_PENDING_MAX) {
            self->pending_len = 0;  // cannot happen: every sequence parsed is shorter
            break;
        }
        self->pending[self->pending_len++] = data[i++];
        size_t done = process(self, self->pending, self->pending_len, &start_y);
        self->pending_len = static_cast<uint8_t>(self->pending_len - done);
        memmove(self->pending, self->pending + done, self->pending_len);
    }
    if (i < len) {
        size_t done = process(self, data + i, len - i, &start_y);
        size_t rest = len - i - done;
        memcpy(self->pending, data + i + done, rest);
        self->pending_len = static_cast<uint8_t>(rest);
    }
    return len;
}

uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self) {
    return self->cursor_x;
}

uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self) {
    return self->cursor_y;
}

bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self) {
    return self->scroll_area != nullptr;
}

void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self) {
    if (self->status_bar != nullptr) {
        fill(self, self->status_bar, true);
        self->status_x = self->status_y = 0;
    }
}
