// A font file on the drive for the supervisor's terminal: the setting LUMORADRV_TERMINAL_FONT
// names it, else "/fonts/terminal.lvfontbin". The font lives on the port heap, so it outlives
// programs; each terminal start replaces the previous one.
#pragma once

#include <cstdint>

#include "shared-module/lvfontio/OnDiskFont.h"

// The cell size of the drive's terminal font, opening it with a one-glyph cache to learn it;
// false when the drive has no usable font file.
bool supervisor_terminal_disk_font_cell(uint16_t *width, uint16_t *height);
// Frees the previous font and opens the file found by the last probe with a cache of `cells`
// glyphs; null when that fails (the built-in font is used then).
lvfontio_ondiskfont_t *supervisor_terminal_disk_font_open(uint32_t cells);
