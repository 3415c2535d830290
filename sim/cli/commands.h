// The simulator's subcommands: `lumora NAME ARGS...`. Each gets the arguments after its name
// (argv[0] is the name itself) and returns the process's exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct sim_command_t {
    const char *name;
    const char *usage;  // one line for --help
    int (*main)(int argc, char **argv);
};

// The table, ended by an entry with a null name (sim/cli/commands.cpp).
extern const sim_command_t sim_commands[];

const sim_command_t *sim_command_find(const char *name);

// Subcommand entries (each in its own file of sim/cli/).
int sim_command_run(int argc, char **argv);
int sim_command_drive(int argc, char **argv);
int sim_command_usb(int argc, char **argv);
int sim_command_pins(int argc, char **argv);
int sim_command_display(int argc, char **argv);
int sim_command_bus(int argc, char **argv);
int sim_command_compile(int argc, char **argv);

// `lumora usb COMMAND ARGS` over a host port already opened (arguments checked): listings
// and `cat` go to out.
class msc_client;
int sim_usb_command_on(msc_client *usb, const std::string &command, const std::vector<std::string> &args,
                       FILE *out);

// Reads a host file that cp puts onto a drive, whole, before the drive is touched: a source
// that is not a regular file (a pipe, a device) is read up to limit bytes, and one that has
// more than that (so cannot fit), a directory or a read error gives false with the reason in
// *error, so a failed copy never costs the file it would have replaced.
bool sim_read_host_file(const std::string &path, size_t limit, std::vector<uint8_t> *data, std::string *error);
