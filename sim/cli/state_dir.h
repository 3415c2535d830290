// The board's state directory on the host.
#pragma once

#include <string>

// Makes the directory and its missing parents (mkdir -p): 0, or an errno.
int sim_make_state_dir(const std::string &path);

// The arguments every board subcommand starts with: an optional "--state DIR" (else the
// default board, ./lumora-board) and a help request. Returns -1 with *next at the first
// argument after them, or the exit status once the usage is printed (2 when nothing follows).
int sim_board_command_args(int argc, char **argv, const char *usage, std::string *state_dir, int *next);
