// The simulator's command-line options, parsed once at start and read by the board models.
#pragma once

#include <cstddef>
#include <cstdio>

enum class sim_console_kind { stdio, pty };
enum class sim_net_kind { stack, board };
enum class sim_display_kind { none, window };

struct sim_options_t {
    const char *state_dir = "./lumora-board";
    size_t ram_bytes = 0;  // 0: the board's own port-heap region
    sim_console_kind console = sim_console_kind::stdio;
    sim_net_kind net = sim_net_kind::stack;
    const char *wifi_file = nullptr;  // null: the built-in set of networks
    sim_display_kind display = sim_display_kind::none;
    const char *sd_file = nullptr;    // the SD card's image; null: sd.img in the state directory
};

extern sim_options_t sim_options;

// Most --ram the simulator accepts (the process is 32-bit).
constexpr size_t SIM_MAX_RAM_BYTES = 256u * 1024 * 1024;

// Parses argv into *options. Returns -1 when the board should boot; otherwise the exit status
// (0 after --help, printed to out; 2 for a usage error or a subcommand, explained on err).
int sim_options_parse(int argc, char **argv, sim_options_t *options, FILE *out, FILE *err);
