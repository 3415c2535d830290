// `lumora bus`: the simulated buses' transaction log and board model of a board's state
// directory (running or stopped).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/buses.h"
#include "sim/cli/commands.h"
#include "sim/cli/state_dir.h"

namespace {

constexpr const char *USAGE =
    "Usage: lumora bus [--state DIR] COMMAND\n"
    "The simulated buses of a board (default state directory ./lumora-board).\n"
    "  log [--times] [BUS]\n"
    "                the transactions since the board's last fresh boot, one a line,\n"
    "                of every bus or of BUS (i2c0, spi0, pio0_spi0); --times ends each\n"
    "                with t=MS, the board's uptime in milliseconds when it ended\n"
    "  model         the board model: which peripherals sit on which bus\n";

// Prints the file's lines (of one bus only when bus is not null), without the log's time
// stamps unless times.
int print_file(const std::string &path, const char *bus, bool times) {
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        fprintf(stderr, "lumora bus: cannot read %s: %s\n", path.c_str(), strerror(errno));
        return 1;
    }
    char line[4096];
    size_t bus_len = bus != nullptr ? strlen(bus) : 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        if (bus == nullptr || (strncmp(line, bus, bus_len) == 0 && line[bus_len] == ' ')) {
            char *stamp = nullptr;
            for (char *at = line; !times && (at = strstr(at, SIM_BUS_LOG_TIME)) != nullptr; at++) {
                stamp = at;  // the last one: the time ends the line
            }
            if (stamp != nullptr) {
                strcpy(stamp, "\n");
            }
            fputs(line, stdout);
        }
    }
    fclose(f);
    return 0;
}

}  // namespace

int sim_command_bus(int argc, char **argv) {
    std::string state_dir;
    int i;
    if (int status = sim_board_command_args(argc, argv, USAGE, &state_dir, &i); status >= 0) {
        return status;
    }
    std::string command = argv[i];
    int n = argc - i - 1;
    bool times = command == "log" && n >= 1 && strcmp(argv[i + 1], "--times") == 0;
    if (times) {
        i++;
        n--;
    }
    if (command == "log" && n <= 1) {
        return print_file(state_dir + "/" + SIM_BUS_LOG_FILE, n == 1 ? argv[i + 1] : nullptr, times);
    }
    if (command == "model" && n == 0) {
        return print_file(state_dir + "/" + SIM_BOARD_MODEL_FILE, nullptr, true);
    }
    fputs(USAGE, stderr);
    return 2;
}
