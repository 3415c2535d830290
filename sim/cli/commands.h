// The simulator's subcommands: `lumora NAME ARGS...`. Each gets the arguments after its name
// (argv[0] is the name itself) and returns the process's exit status.
#pragma once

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
int sim_command_bus(int argc, char **argv);
