// The table of subcommands.
#include "sim/cli/commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Maps a subcommand name to the function that runs it and, separately, loads a host file into
// memory for commands that copy one onto a drive. sim_command_find walks the table up to the entry
// with a null name, so a new command has to go before that entry. sim_read_host_file uses nothing
// from the table; it collects the file under a byte limit and hands back either the data or an
// error text.
const sim_command_t sim_commands[] = {
    {"run",
     "run [--state DIR] [--heap BYTES] [--pystack BYTES] [--ram BYTES] [--net stack|board] [--wifi FILE] [--stats] FILE.py [ARGS...]\n"
     "                run one program and exit with its status (lumora run --help)",
     sim_command_run},
    {"usb", "usb [--state DIR] ls|cat|cp|rm|mkdir|rmdir|sync ...  the host side of a running board's USB drive",
     sim_command_usb},
    {"drive", "drive ls|cat|cp|rm|mkdir DIR ...  a stopped board's drive image (lumora drive --help)",
     sim_command_drive},
    {"pins", "pins [--state DIR] get|set|wait|list ...  drive and read a running board's pins", sim_command_pins},
    {"display", "display [--state DIR] snapshot FILE.png [BUS]  save a running board's panel picture as PNG",
     sim_command_display},
    {"bus", "bus [--state DIR] log [--times] [BUS]|model  the simulated buses' transaction log and board model",
     sim_command_bus},
    {"compile", "compile FILE.py [-o FILE.oxb]  write a compiled module, imported like its source",
     sim_command_compile},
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

bool sim_read_host_file(const std::string &path, size_t limit, std::vector<uint8_t> *data, std::string *error) {
    data->clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    // On Linux fopen in "rb" mode succeeds on a directory and only the reads fail, so the type is
    // asked for here.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(f);
        *error = path + ": is a directory (cp copies one file)";
        return false;
    }
    uint8_t buf[8192];
    bool too_big = false;
    for (;;) {
        size_t n = fread(buf, 1, sizeof buf, f);
        if (n == 0) {
            break;
        }
        // data never holds more than limit bytes, so the subtraction cannot wrap. With a limit of
        // 10000, a first read of 8192 passes and a second of 1809 is refused, because only 1808
        // remain.
        if (n > limit - data->size()) {
            too_big = true;
            break;
        }
        data->insert(data->end(), buf, buf + n);
    }
    bool read_failed = ferror(f) != 0;
    // Saved before fclose, which may set errno itself.
    int read_errno = errno;
    fclose(f);
    if (too_big) {
        *error = path + ": the drive is full (the source is larger than the drive's " + std::to_string(limit) +
                 " bytes)";
    } else if (read_failed) {
        *error = path + ": read error: " + strerror(read_errno);
    } else {
        return true;
    }
    data->clear();
    return false;
}
