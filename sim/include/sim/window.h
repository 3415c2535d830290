// The live panel window (`lumora --display window`): every panel of the board model side by
// side in one desktop window, redrawn whenever a panel's picture changes. SDL wants its video
// on the process's first thread, so the window runs there while the board runs on its own.
#pragma once

#include <atomic>
#include <string>

// Shows the panels until *board_done becomes true or the window is closed. Closing it calls
// on_close (the board's passes sim_power_off, the orderly end: the drive's cache is written
// and the sockets removed); when on_close returns, so does this. Returns false at once, with
// why, when no window can be opened (no display, no video driver); the caller then runs the
// board without one. The first thread only.
bool sim_window_run(const std::atomic<bool> *board_done, void (*on_close)(void), std::string *why);
// Saves what the window shows as a PNG file: an empty string on success, else what went
// wrong (no window). Any thread but the window's; waits for the window's next frame.
std::string sim_window_snapshot(const char *path);
