// `lumora usb`: the host computer's side of a running board's USB drive. Each command reads
// the whole disk through the simulated host port, works on the copy with the FAT engine the
// way a host's file system driver would, writes the changed sectors back and synchronises,
// so the board sees the change exactly as from a real host (auto-reload included).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/cli/commands.h"
#include "sim/cli/state_dir.h"
#include "sim/cli/fat_image.h"
#include "sim/usb_host/msc_client.h"

namespace {

constexpr const char *USAGE =
    "Usage: lumora usb [--state DIR] COMMAND\n"
    "The host side of a running board's USB drive (default state directory ./lumora-board).\n"
    "  ls [PATH]          list a directory (or show one file): size, date, time, name\n"
    "  cat PATH           print a file\n"
    "  cp LOCAL :PATH     copy a file onto the drive (PATH may be a directory)\n"
    "  cp :PATH LOCAL     copy a file off the drive\n"
    "  rm PATH...         remove files or empty directories\n"
    "  mkdir PATH...      make directories (for example a package folder in /lib)\n"
    "  rmdir PATH...      remove empty directories\n"
    "  sync               ask the board to write its cache to flash\n"
    "Exit status: 0; 1 when an operation failed; 2 for a usage error.\n";

// Buffered bytes may reach the disk only at fclose, so its result counts as much as fwrite's. The
// file is closed even after a short write, because fclose stands on the left of the &&.
bool write_local(const char *path, const std::vector<uint8_t> &data) {
    FILE *f = fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

// "lib/a.py" gives "a.py", a path without '/' comes back unchanged, and one ending in '/' gives an
// empty name.
std::string base_name(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Also false when nothing exists at the path, so cp then takes it as the name of the file to
// create.
bool local_is_directory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns the exit status for a failed operation, so that callers can report and leave in one
// statement.
int fail(const std::string &what) {
    fprintf(stderr, "lumora usb: %s\n", what.c_str());
    return 1;
}

int fail(const char *what, const std::string &detail) {
    fprintf(stderr, "lumora usb: %s%s\n", what, detail.c_str());
    return 1;
}

// Writes runs of changed sectors back to the device, then synchronises its cache.
bool write_back(msc_client *usb, const std::vector<uint8_t> &image, const std::vector<bool> &dirty) {
    // Joins neighbouring dirty sectors into one transfer: with 3, 4, 5 and 9 dirty it writes 3
    // sectors at 3, then 1 at 9. Each flag stands for 512 bytes of the image.
    for (size_t s = 0; s < dirty.size();) {
        if (!dirty[s]) {
            s++;
            continue;
        }
        size_t e = s;
        while (e < dirty.size() && dirty[e]) {
            e++;
        }
        // A failure ends the loop at once, but runs sent earlier have already gone to the device
        // and are not undone.
        if (!usb->write(static_cast<uint32_t>(s), static_cast<uint32_t>(e - s), image.data() + s * 512)) {
            return false;
        }
        s = e;
    }
    return usb->synchronize_cache();
}

}  // namespace

int sim_command_usb(int argc, char **argv) {
    std::string state_dir;
    int i;
    // Zero or more is a finished exit status (help or a usage error). Only -1 goes on, and only
    // then has i been set.
    if (int status = sim_board_command_args(argc, argv, USAGE, &state_dir, &i); status >= 0) {
        return status;
    }
    std::string command = argv[i++];
    std::vector<std::string> args(argv + i, argv + argc);
    bool several = command == "rm" || command == "mkdir" || command == "rmdir";
    // Argument counts are settled before the drive is opened, so a usage error needs no running
    // board. sim_usb_command_on relies on this, as it indexes args without checking again.
    const char *wrong = nullptr;
    if (command == "ls") {
        wrong = args.size() > 1 ? "ls takes at most one path" : nullptr;
    } else if (command == "cat") {
        wrong = args.size() != 1 ? "cat takes one path" : nullptr;
    } else if (command == "cp") {
        wrong = args.size() != 2 ? "cp takes two paths, one of them on the drive (written :PATH)" : nullptr;
    } else if (several) {
        wrong = args.empty() ? "needs at least one path" : nullptr;
    } else if (command == "sync") {
        wrong = !args.empty() ? "sync takes no arguments" : nullptr;
    } else {
        fprintf(stderr, "lumora usb: unknown command '%s'\n%s", command.c_str(), USAGE);
        return 2;
    }
    if (wrong != nullptr) {
        fprintf(stderr, "lumora usb %s: %s\n%s", command.c_str(), wrong, USAGE);
        return 2;
    }
    // A lone ":" has no path after it and counts as a local name.
    bool to_board = command == "cp" && args[1].size() > 1 && args[1][0] == ':';
    bool from_board = command == "cp" && args[0].size() > 1 && args[0][0] == ':';
    // Equal flags mean that both sides are on the drive or neither is.
    if (command == "cp" && to_board == from_board) {
        return fail("cp wants exactly one side on the drive, written :PATH");
    }

    msc_client usb;
    if (!usb.open(state_dir)) {
        return fail(usb.error());
    }
    return sim_usb_command_on(&usb, command, args, stdout);
}

// Runs one command over an already opened client and returns the exit status. The argument counts
// must have been checked: cp reads args[0] and args[1], cat reads args[0]. Listings and file
// contents go to out_file, errors to stderr.
int sim_usb_command_on(msc_client *client, const std::string &command, const std::vector<std::string> &args,
                       FILE *out_file) {
    msc_client &usb = *client;
    bool several = command == "rm" || command == "mkdir" || command == "rmdir";
    bool to_board = command == "cp" && args[1].size() > 1 && args[1][0] == ':';
    bool from_board = command == "cp" && args[0].size() > 1 && args[0][0] == ':';
    // Needs no copy of the disk, so it is done before the whole-drive read.
    if (command == "sync") {
        return usb.synchronize_cache() ? 0 : fail("sync failed: ", usb.error());
    }
    uint32_t sectors, size;
    // The image offsets here and in write_back assume 512-byte sectors, so any other size is
    // refused.
    if (!usb.read_capacity(&sectors, &size) || size != 512) {
        return fail("cannot read the drive's capacity: ", usb.error());
    }
    // Widened before multiplying: with a 64-bit size_t, 8388608 sectors or more do not wrap at 32
    // bits.
    std::vector<uint8_t> image(static_cast<size_t>(sectors) * 512);
    if (!usb.read(0, sectors, image.data())) {
        return fail("cannot read the drive: ", usb.error());
    }
    // The volume works on image through the pointer, so its edits land in the buffer that
    // write_back later sends.
    fat_image volume(&image);
    if (!volume.mount()) {
        return fail(volume.error());
    }
    bool changes = several || to_board;
    if (changes) {
        bool wp = false;
        // Asked before the copy is edited. If the query itself fails the command carries on, and a
        // refused write is then reported after write_back.
        if (usb.write_protected(&wp) && wp) {
            return fail("the board has its drive write-protected for the host (Python is writing to it)");
        }
    }
    bool ok = true;
    if (command == "ls") {
        std::string out;
        ok = volume.list(args.empty() ? "/" : args[0], &out);
        // Whatever was listed is printed even when list failed; the error follows below.
        fputs(out.c_str(), out_file);
    } else if (command == "cat" || from_board) {
        std::vector<uint8_t> data;
        // For cp, substr(1) drops the ':' that marks a drive path.
        ok = volume.read_file(command == "cat" ? args[0] : args[0].substr(1), &data);
        if (ok && command == "cat") {
            fwrite(data.data(), 1, data.size(), out_file);
        } else if (ok) {
            std::string local = args[1];
            // "cp :/lib/a.py out" writes out/a.py when out is a directory, otherwise a file called
            // out.
            if (local_is_directory(local)) {
                local += "/" + base_name(args[0].substr(1));
            }
            if (!write_local(local.c_str(), data)) {
                return fail("cannot write ", local);
            }
        }
    } else if (to_board) {
        std::vector<uint8_t> data;
        std::string error;
        if (!sim_read_host_file(args[0], image.size(), &data, &error)) {
            return fail(error);
        }
        // Into a directory the file goes under its own name; a destination written with a
        // trailing '/' must be a directory.
        std::string dest = args[1].substr(1);
        if (volume.is_directory(dest)) {
            // Copying code/main.py to ":/lib" gives "/lib/main.py", and ":/lib/" gets no second
            // '/'. The back() call in the next branch is valid because to_board requires at least
            // one character after the ':'.
            dest += (dest.empty() || dest.back() == '/' ? "" : "/") + base_name(args[0]);
        } else if (dest.back() == '/') {
            return fail(dest + ": no such directory");
        }
        ok = volume.write_file(dest, data);
    } else {
        // Each path on its own: what can be done is done, every failure is reported.
        bool any_done = false;
        for (const std::string &path : args) {
            bool done = command == "rm"      ? volume.remove(path)
                        : command == "mkdir" ? volume.make_directory(path)
                                             : volume.remove_directory(path);
            if (!done) {
                // Only prints; the returned status is dropped so that the remaining paths are
                // still tried.
                fail(volume.error());
            }
            any_done = any_done || done;
            ok = ok && done;
        }
        // No path succeeded, so there is nothing to send to the board.
        if (!any_done) {
            return 1;
        }
    }
    // Commands with several paths have already reported their failures and go on, so that the
    // paths that did succeed are written back.
    if (!ok && !several) {
        return fail(volume.error());
    }
    if (changes) {
        // No sector has been sent up to this point, so an earlier failure leaves the drive's
        // contents as they were. The volume is unmounted before its dirty flags are read.
        if (!volume.unmount()) {
            return fail(volume.error());
        }
        if (!write_back(&usb, image, volume.dirty())) {
            return fail("the board refused the write: ", usb.error());
        }
    }
    // Still 1 when only some of several paths succeeded, although their changes were written.
    return ok ? 0 : 1;
}
