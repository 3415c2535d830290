// The simulator's command line.
#include "sim/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-lm/boards/board.h"
#include "sim/cli/commands.h"

// Command-line words become settings in a single pass from left to right, each option checked and
// stored as it is met. The result tells the caller what to do next: -1 to carry on, 0 after
// printing help, 2 after a usage error explained on err. The parser writes only through the
// options pointer it is given and leaves the fields of absent options alone, so defaults must be
// in place before the call. When an option is repeated, the last one wins.
sim_options_t sim_options;

namespace {

// Ends in a heading on purpose: sim_options_parse prints the usage line of each entry in
// sim_commands below it. The option names are plain text here, so a change to them must be made in
// the parser too.
constexpr const char *HELP =
    "Usage: lumora [OPTIONS]\n"
    "Boots the simulated board in this terminal.\n"
    "\n"
    "Options:\n"
    "  --state DIR          the board's state directory, created on first boot\n"
    "                       (default ./lumora-board); the kernel log goes to DIR/log.txt\n"
    "  --ram BYTES          port-heap size, to give the board more memory than the real\n"
    "                       one's 88920 bytes (suffix K or M allowed)\n"
    "  --console stdio|pty  the console: this terminal (default; Ctrl-] quits), or a new\n"
    "                       pseudo-terminal whose path is printed, for picocom, screen or tio\n"
    "                       (attach any time; the output since the start is kept for you)\n"
    "  --net stack|board    the simulated network, on this machine's loopback only: stack\n"
    "                       (default) offers datagram and stream (TCP) sockets; board offers\n"
    "                       datagrams only, as the board's own network stack does\n"
    "  --wifi FILE          the access points Wi-Fi scans find, one per line:\n"
    "                       SSID BSSID CHANNEL RSSI AUTH (default: a built-in set)\n"
    "  --display none|window\n"
    "                       window: show the board model's display panels live in a\n"
    "                       desktop window (closing it stops the board as Ctrl-] does;\n"
    "                       SDL_VIDEODRIVER=dummy or offscreen runs it without a desktop);\n"
    "                       none (default): pictures only by `lumora display snapshot`\n"
    "  --sd FILE            the image file of the board model's SD card (an \"sdcard\" line\n"
    "                       in DIR/board_model.txt; default DIR/sd.img; no file: no card)\n"
    "  -h, --help           print this help and exit\n"
    "\n"
    "Stopping: Ctrl-] at the board's terminal (--console stdio); with --console pty, Ctrl-C in\n"
    "the terminal that started it; or a signal (kill, closing the terminal). Each way writes\n"
    "the drive's cache to flash first.\n"
    "\n"
    "Exit status: 0 after Ctrl-]; the signal's after a signal; 1 when the board cannot start\n"
    "(another board runs on DIR); 2 for a usage error.\n"
    "\n"
    "Commands (instead of booting; each comes first on the line):\n";

// Decimal with an optional K or M suffix; false on anything else or out of range.
bool parse_bytes(const char *text, size_t *bytes) {
    // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge number, so
    // the first character must be a digit. This also turns away an empty string.
    if (*text < '0' || *text > '9') {
        return false;
    }
    // strtoull sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    char *end;
    unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0) {
        return false;
    }
    if (*end == 'K' || *end == 'k') {
        value *= 1024;
        end++;
    } else if (*end == 'M' || *end == 'm') {
        value *= 1024 * 1024;
        end++;
    }
    // Only one suffix letter may follow the digits: "128K" gives 131072, while "128KB" stops at
    // the B and fails. On failure *bytes is left untouched.
    if (*end != '\0' || value > SIM_MAX_RAM_BYTES) {
        return false;
    }
    *bytes = static_cast<size_t>(value);
    return true;
}

}  // namespace

int sim_options_parse(int argc, char **argv, sim_options_t *options, FILE *out, FILE *err) {
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Help ends the parse at once, so later words are not checked, but a mistake before it is
        // reported first. Directly after an option that still needs its value, "-h" is taken as
        // that value.
        if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(HELP, out);
            for (const sim_command_t *c = sim_commands; c->name != nullptr; c++) {
                fprintf(out, "  lumora %s\n", c->usage);
            }
            return 0;
        }
        // An empty argument also ends up here and is reported as an unknown command.
        if (arg[0] != '-') {
            if (sim_command_find(arg) != nullptr) {
                fprintf(err, "lumora: the command '%s' must come first\n", arg);
                return 2;
            }
            fprintf(err, "lumora: unknown command '%s'\nTry 'lumora --help'.\n", arg);
            return 2;
        }

        // "--name value" or "--name=value"; every option takes a value.
        static const char *const names[] = {"--state", "--ram", "--console", "--net", "--wifi", "--sd", "--display"};
        const char *name = nullptr;
        const char *value = nullptr;
        // The character after the name must end the word or be '=', so "--ramp" does not pass for
        // "--ram". For "--ram=128K" len is 5, arg[5] is '=' and the value starts at arg + 6.
        for (const char *candidate : names) {
            size_t len = strlen(candidate);
            if (strncmp(arg, candidate, len) == 0 && (arg[len] == '\0' || arg[len] == '=')) {
                name = candidate;
                value = arg[len] == '=' ? arg + len + 1 : nullptr;
                break;
            }
        }
        if (name == nullptr) {
            fprintf(err, "lumora: unknown option '%s'\nTry 'lumora --help'.\n", arg);
            return 2;
        }
        // Null means that no '=' was given. "--state=" has an empty value instead, so it does not
        // swallow the next word and is left to the option's own check.
        if (value == nullptr) {
            if (i + 1 >= argc) {
                fprintf(err, "lumora: option '%s' needs a value\n", name);
                return 2;
            }
            value = argv[++i];
        }

        if (strcmp(name, "--state") == 0) {
            if (*value == '\0') {
                fprintf(err, "lumora: --state needs a directory\n");
                return 2;
            }
            options->state_dir = value;
        } else if (strcmp(name, "--ram") == 0) {
            size_t bytes;
            // Both bounds are inclusive. bytes is read only when parse_bytes has succeeded, since
            // otherwise it was never set.
            if (!parse_bytes(value, &bytes) || bytes < BOARD_RAM_REGION_SIZE) {
                fprintf(err, "lumora: --ram wants a byte count from %zu to %zu, not '%s'\n",
                        BOARD_RAM_REGION_SIZE, SIM_MAX_RAM_BYTES, value);
                return 2;
            }
            options->ram_bytes = bytes;
        } else if (strcmp(name, "--console") == 0) {
            // Values must match in full and in lower case; "PTY" is a usage error.
            if (strcmp(value, "stdio") == 0) {
                options->console = sim_console_kind::stdio;
            } else if (strcmp(value, "pty") == 0) {
                options->console = sim_console_kind::pty;
            } else {
                fprintf(err, "lumora: --console is stdio or pty, not '%s'\n", value);
                return 2;
            }
        } else if (strcmp(name, "--net") == 0) {
            if (strcmp(value, "stack") == 0) {
                options->net = sim_net_kind::stack;
            } else if (strcmp(value, "board") == 0) {
                options->net = sim_net_kind::board;
            } else {
                fprintf(err, "lumora: --net is stack or board, not '%s'\n", value);
                return 2;
            }
        } else if (strcmp(name, "--sd") == 0) {
            if (*value == '\0') {
                fprintf(err, "lumora: --sd needs a file\n");
                return 2;
            }
            options->sd_file = value;
        } else if (strcmp(name, "--display") == 0) {
            if (strcmp(value, "none") == 0) {
                options->display = sim_display_kind::none;
            } else if (strcmp(value, "window") == 0) {
                options->display = sim_display_kind::window;
            } else {
                fprintf(err, "lumora: --display is none or window, not '%s'\n", value);
                return 2;
            }
        } else {
            // Reached for --wifi alone, the one entry of names without a branch of its own above.
            // A new option needs its own branch as well as an entry in names, or its value would
            // be stored as the access point file.
            if (*value == '\0') {
                fprintf(err, "lumora: --wifi needs a file\n");
                return 2;
            }
            options->wifi_file = value;
        }
    }
    // Also the result when there are no arguments at all; -1 cannot be confused with the exit
    // statuses 0 and 2.
    return -1;
}
