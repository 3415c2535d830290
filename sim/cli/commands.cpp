// The table of subcommands.
#include "sim/cli/commands.h"

#include <cstdio>
#include <cstring>

namespace {

// A command whose machinery is not part of this build yet.
int not_available(int, char **argv) {
    fprintf(stderr, "lumora: '%s' is not available yet\n", argv[0]);
    return 2;
}

}  // namespace

const sim_command_t sim_commands[] = {
    {"run", "run [--heap BYTES] [--pystack BYTES] FILE.py [ARGS...]  run one program and exit with its status",
     sim_command_run},
    {"usb", "usb [--state DIR] ls|cat|cp|rm|sync ...  the host side of a running board's USB drive",
     sim_command_usb},
    {"drive", "drive ls|cat|cp|rm|mkdir DIR ...  a stopped board's drive image (lumora drive --help)",
     sim_command_drive},
    {"pins", "pins [--state DIR] get|set|wait|list ...  drive and read a running board's pins", sim_command_pins},
    {"bus", "bus [--state DIR] log [BUS]|model  the simulated buses' transaction log and board model",
     sim_command_bus},
    {"compile", "compile FILE.py -o FILE.oxb  write a compiled module (not available yet)", not_available},
    {nullptr, nullptr, nullptr},
};

const sim_command_t *sim_command_find(const char *name) {
    for (const sim_command_t *c = sim_commands; c->name != nullptr; c++) {
        if (strcmp(c->name, name) == 0) {
            return c;
        }
    }
    return nullptr;
}
