// The console on a display: the supervisor's terminal (a scroll area and a one-row status
// bar over the terminal font, beside a small logo) inside its own read-only group, which a
// display shows whenever no program owns it. The group, its grids and the terminal are static;
// the tile map lives on the port heap while the terminal is started, so all of it outlives
// the program that made the display.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/terminalio/Terminal.h"

extern displayio_group_t lumora_splash;  // displayio.LUMORA_TERMINAL
extern terminalio_terminal_obj_t supervisor_terminal;
extern displayio_tilegrid_t supervisor_terminal_scroll_area_text_grid;
extern displayio_tilegrid_t supervisor_terminal_status_bar_text_grid;
extern displayio_palette_t supervisor_terminal_color;

// Sizes the terminal for a display of width x height pixels and clears it; nothing when it
// is already started. When the tile map cannot be had the terminal stays stopped.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
// Frees the tile map; writes to the terminal are then taken and dropped.
void supervisor_stop_terminal(void);
bool supervisor_terminal_started(void);
