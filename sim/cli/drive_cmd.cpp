// `lumora drive`: lists, reads and changes the drive of a stopped board through the
// firmware's own flash cache and FAT engine, so the image stays exactly as the board keeps it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/oofatfs/ff.h"
#include "os/errno.h"
#include "os/sim.h"
#include "ports/zephyr-lm/supervisor/internal_flash.h"
#include "sim/cli/commands.h"
#include "sim/cli/fat_image.h"
#include "sim/flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"

namespace {

// Runs one command on the FAT drive image of a stopped board. sim_command_drive checks the command
// and its argument count, then opens a Drive, which attaches the flash image and mounts the
// volume, and hands it to the helper for that command. The helpers reach the FAT engine through
// Drive::fs() and return the exit status. Changes are flushed and the image is released when the
// Drive goes out of scope, so it has to outlive every FAT call.
constexpr const char *HELP =
    "Usage: lumora drive COMMAND DIR ARGS...\n"
    "Reads and changes the drive of a stopped board whose state directory is DIR (its\n"
    "image is DIR/drive.bin). Drive paths are absolute or relative to the drive's root;\n"
    "in cp the drive side is marked with a leading ':' (:code.py, :/lib/).\n"
    "\n"
    "  lumora drive ls DIR [PATH]            list a directory (default /) or one file\n"
    "  lumora drive cat DIR PATH             write a file to standard output\n"
    "  lumora drive cp DIR HOSTFILE :PATH    copy a file onto the drive (PATH may be a directory)\n"
    "  lumora drive cp DIR :PATH HOSTPATH    copy a file off the drive (HOSTPATH may be a directory)\n"
    "  lumora drive rm DIR PATH...           remove files or empty directories\n"
    "  lumora drive mkdir DIR PATH...        make directories\n"
    "\n"
    "Exit status: 0; 1 when an operation failed; 2 for a usage error.\n";

// Each text completes the line that report() prints after the path. Codes without a case of their
// own fall to the default, so the result is never null.
const char *fresult_text(FRESULT res) {
    switch (res) {
        case FR_OK: return "done";
        case FR_DISK_ERR: return "the drive image cannot be read or written";
        case FR_INT_ERR: return "the volume's structures are damaged";
        case FR_NOT_READY: return "the drive is not ready";
        case FR_NO_FILE: return "no such file";
        case FR_NO_PATH: return "no such directory";
        case FR_INVALID_NAME: return "not a valid name";
        case FR_DENIED: return "refused (the directory is not empty, or the drive is full)";
        case FR_EXIST: return "it exists already";
        case FR_WRITE_PROTECTED: return "the drive is write-protected";
        case FR_NO_FILESYSTEM: return "no FAT volume on the drive";
        default: return "the FAT engine failed";
    }
}

// The drive's path for an argument: without the cp marker, always absolute.
std::string drive_path(const char *arg) {
    if (*arg == ':') {
        arg++;
    }
    // ":lib/" becomes "/lib", and ":" alone becomes "/". The loop below stops at one character so
    // that the root keeps its slash.
    std::string path = *arg == '/' ? arg : std::string("/") + arg;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Whether a cp destination names a directory by its trailing '/' (":lib/", "out/").
bool names_directory(const char *arg) {
    // This has to look at the raw argument, because drive_path() strips the trailing slash. The
    // length check keeps an empty argument from being indexed before its start.
    size_t len = strlen(arg);
    return len > 0 && arg[len - 1] == '/';
}

std::string base_name(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool host_is_directory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The opened drive of one state directory, written back and released when it goes.
class Drive {
public:
    // 0 when open; otherwise the exit status, with the reason printed.
    int open(const std::string &dir, bool writing) {
        std::string image = dir + "/drive.bin";
        struct stat st;
        // Checked before attaching, so that a wrong directory gets a message naming the expected
        // image.
        if (stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fprintf(stderr, "lumora: no drive in %s (%s is missing)\n", dir.c_str(), image.c_str());
            return 1;
        }
        // The firmware's diagnostics (geometry, flash errors) belong to the board's log, not
        // here; they go nowhere.
        sim_log_open("/dev/null");
        int rc = sim_flash_attach(dir.c_str());
        if (rc == -EBUSY) {
            fprintf(stderr, "lumora: the board of %s is running; stop it first\n", dir.c_str());
            return 1;
        }
        if (rc != 0) {
            fprintf(stderr, "lumora: cannot open %s: %s\n", image.c_str(), strerror(-rc));
            return 1;
        }
        // Set as soon as the image is attached, so that the destructor detaches it even when
        // mounting fails below.
        attached_ = true;
        port_heap_init();
        if (!filesystem_init(false, false)) {
            fprintf(stderr, "lumora: %s holds no FAT volume\n", image.c_str());
            return 1;
        }
        // Set only once the volume is mounted, so that the destructor never flushes a filesystem
        // that failed to mount.
        writing_ = writing;
        return 0;
    }
    ~Drive() {
        // The order matters: the filesystem is flushed while the flash is still attached, then the
        // flash layer is shut down, and the image is let go last. A Drive opened for reading skips
        // the flush.
        if (writing_) {
            filesystem_flush();
        }
        if (attached_) {
            supervisor_flash_deinit();
            sim_flash_detach();
        }
    }
    FATFS *fs() { return &filesystem_lumoradrv()->fatfs; }

private:
    bool attached_ = false;
    bool writing_ = false;
};

bool report(FRESULT res, const std::string &path) {
    if (res != FR_OK) {
        fprintf(stderr, "lumora: %s: %s\n", path.c_str(), fresult_text(res));
        return false;
    }
    return true;
}

void print_entry(const FILINFO &info) {
    bool dir = (info.fattrib & AM_DIR) != 0;
    fputs(fat_entry_line(dir ? 0 : info.fsize, info.fdate, info.ftime, info.fname, dir).c_str(), stdout);
}

int do_ls(Drive &drive, const std::string &path) {
    FILINFO info;
    // The root has no directory entry of its own in FAT, so f_stat cannot describe it and it goes
    // straight to f_opendir.
    if (path != "/") {
        if (!report(f_stat(drive.fs(), path.c_str(), &info), path)) {
            return 1;
        }
        if (!(info.fattrib & AM_DIR)) {
            print_entry(info);
            return 0;
        }
    }
    FF_DIR dir;
    if (!report(f_opendir(drive.fs(), &dir, path.c_str()), path)) {
        return 1;
    }
    FRESULT res;
    // FatFs marks the end of a directory with FR_OK and an empty name. The last result stays in
    // res, so a read error partway gives exit status 1 after the entries already printed.
    while ((res = f_readdir(&dir, &info)) == FR_OK && info.fname[0] != '\0') {
        print_entry(info);
    }
    f_closedir(&dir);
    return report(res, path) ? 0 : 1;
}

// Opens a drive file for reading; a directory is named as such rather than missing.
bool open_for_reading(Drive &drive, FIL *file, const std::string &path) {
    FILINFO info;
    if (path == "/" || (f_stat(drive.fs(), path.c_str(), &info) == FR_OK && (info.fattrib & AM_DIR))) {
        fprintf(stderr, "lumora: %s: is a directory\n", path.c_str());
        return false;
    }
    return report(f_open(drive.fs(), file, path.c_str(), FA_READ), path);
}

// Whether size bytes fit on the drive once the file at path (if any) has given up its
// clusters; checked before an existing file is truncated, so that a copy which cannot fit
// leaves it as it was.
bool fits(Drive &drive, const std::string &path, FSIZE_t size) {
    DWORD free_clusters = 0;
    if (f_getfree(drive.fs(), &free_clusters) != FR_OK) {
        return true;  // the write itself will report the failure
    }
    FSIZE_t cluster = static_cast<FSIZE_t>(drive.fs()->csize) * 512;
    FSIZE_t have = free_clusters;
    FILINFO info;
    if (f_stat(drive.fs(), path.c_str(), &info) == FR_OK && !(info.fattrib & AM_DIR)) {
        // A file takes whole clusters, so sizes are rounded up. With 512-byte clusters, 3 of them
        // free and an old file of 1000 bytes, have becomes 3 + 2 = 5: 2560 bytes fit, and 2561,
        // which need 6 clusters, do not.
        have += (info.fsize + cluster - 1) / cluster;
    }
    return (size + cluster - 1) / cluster <= have;
}

int do_cat(Drive &drive, const std::string &path) {
    FIL file;
    if (!open_for_reading(drive, &file, path)) {
        return 1;
    }
    uint8_t buf[4096];
    UINT n = 0;
    FRESULT res;
    while ((res = f_read(&file, buf, sizeof buf, &n)) == FR_OK && n > 0) {
        if (fwrite(buf, 1, n, stdout) != n) {
            res = FR_DISK_ERR;
            break;
        }
    }
    f_close(&file);
    fflush(stdout);
    return report(res, path) ? 0 : 1;
}

int copy_in(Drive &drive, const std::string &host, std::string path, bool into_directory) {
    FILINFO info;
    if (path == "/" || (f_stat(drive.fs(), path.c_str(), &info) == FR_OK && (info.fattrib & AM_DIR))) {
        // The root is replaced by an empty string so that the result is "/code.py" and not
        // "//code.py".
        path = (path == "/" ? "" : path) + "/" + base_name(host);
    } else if (into_directory) {
        // Reached when the destination was given with a trailing slash but is not an existing
        // directory. Without this check "cp DIR a.py :lib/" would create a file called lib.
        fprintf(stderr, "lumora: %s: no such directory\n", path.c_str());
        return 1;
    }
    // The source is read whole first (the drive bounds its size), so that a source that
    // fails or cannot fit leaves the file it would replace as it was.
    FSIZE_t capacity = static_cast<FSIZE_t>(drive.fs()->n_fatent - 2) * drive.fs()->csize * 512;
    std::vector<uint8_t> data;
    std::string error;
    // The limit is the size of all the volume's clusters. n_fatent is their number plus 2, since
    // FAT numbers clusters from 2: with n_fatent 1002 and one sector per cluster it is 1000 * 512
    // = 512000 bytes.
    if (!sim_read_host_file(host, static_cast<size_t>(capacity), &data, &error)) {
        fprintf(stderr, "lumora: %s\n", error.c_str());
        return 1;
    }
    if (!fits(drive, path, static_cast<FSIZE_t>(data.size()))) {
        fprintf(stderr, "lumora: %s: the drive is full (%zu bytes do not fit)\n", path.c_str(), data.size());
        return 1;
    }
    FIL file;
    // FA_CREATE_ALWAYS cuts an existing file to zero length, so the source has to be read and
    // measured before this point.
    if (!report(f_open(drive.fs(), &file, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS), path)) {
        return 1;
    }
    UINT written = 0;
    FRESULT res = data.empty() ? FR_OK : f_write(&file, data.data(), static_cast<UINT>(data.size()), &written);
    // FatFs reports a full volume as FR_OK with fewer bytes written than asked, so the count has
    // to be compared as well.
    bool full = res == FR_OK && written < data.size();
    // Closing writes out what FatFs still holds for the file, so its result counts too, but an
    // earlier write error takes precedence.
    FRESULT closed = f_close(&file);
    if (res == FR_OK) {
        res = closed;
    }
    if (res != FR_OK || full) {
        // No half-copied file is left behind.
        f_unlink(drive.fs(), path.c_str());
        if (full) {
            fprintf(stderr, "lumora: %s: the drive is full\n", path.c_str());
        } else {
            report(res, path);
        }
        return 1;
    }
    return 0;
}

int copy_out(Drive &drive, const std::string &path, std::string host) {
    if (host_is_directory(host)) {
        host += "/" + base_name(path);
    }
    FIL file;
    if (!open_for_reading(drive, &file, path)) {
        return 1;
    }
    // "wb" empties an existing host file, so the drive file is opened first: a wrong drive path
    // then leaves the host file untouched.
    FILE *out = fopen(host.c_str(), "wb");
    if (out == nullptr) {
        fprintf(stderr, "lumora: %s: %s\n", host.c_str(), strerror(errno));
        f_close(&file);
        return 1;
    }
    uint8_t buf[4096];
    UINT n = 0;
    FRESULT res;
    bool write_error = false;
    while ((res = f_read(&file, buf, sizeof buf, &n)) == FR_OK && n > 0) {
        if (fwrite(buf, 1, n, out) != n) {
            write_error = true;
            break;
        }
    }
    f_close(&file);
    // fclose comes first in the expression so that it runs even after a write error. It can also
    // be the first to report buffered bytes that could not be written.
    write_error = fclose(out) != 0 || write_error;
    if (write_error) {
        fprintf(stderr, "lumora: %s: write error\n", host.c_str());
        return 1;
    }
    return report(res, path) ? 0 : 1;
}

int usage_error(const char *text) {
    fprintf(stderr, "lumora drive: %s\nTry 'lumora drive --help'.\n", text);
    return 2;
}

}  // namespace

int sim_command_drive(int argc, char **argv) {
    if (argc >= 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        fputs(HELP, stdout);
        return 0;
    }
    if (argc < 3) {
        return usage_error("needs a command and a state directory");
    }
    std::string command = argv[1];
    std::string dir = argv[2];
    int nargs = argc - 3;
    char **args = argv + 3;

    // Settled together with the argument checks, before the drive is opened, so that a usage error
    // returns 2 without touching the image.
    bool writing;
    if (command == "ls") {
        if (nargs > 1) {
            return usage_error("ls takes at most one path");
        }
        writing = false;
    } else if (command == "cat") {
        if (nargs != 1) {
            return usage_error("cat takes one path");
        }
        writing = false;
    } else if (command == "cp") {
        // Comparing the two tests rejects both wrong forms at once: "a.py b.py" gives false ==
        // false, and ":a.py :b.py" gives true == true.
        if (nargs != 2 || (args[0][0] == ':') == (args[1][0] == ':')) {
            return usage_error("cp takes two paths, exactly one of them on the drive (marked with ':')");
        }
        writing = args[1][0] == ':';
    } else if (command == "rm" || command == "mkdir") {
        if (nargs < 1) {
            return usage_error("needs at least one path");
        }
        writing = true;
    } else {
        return usage_error(("unknown command '" + command + "'").c_str());
    }

    Drive drive;
    if (int status = drive.open(dir, writing)) {
        return status;
    }
    if (command == "ls") {
        return do_ls(drive, drive_path(nargs == 1 ? args[0] : "/"));
    }
    if (command == "cat") {
        return do_cat(drive, drive_path(args[0]));
    }
    if (command == "cp") {
        return writing ? copy_in(drive, args[0], drive_path(args[1]), names_directory(args[1]))
                       : copy_out(drive, drive_path(args[0]), args[1]);
    }
    int status = 0;
    // A path that fails does not stop the ones after it, and one failure is enough to make the
    // exit status 1.
    for (int i = 0; i < nargs; i++) {
        std::string path = drive_path(args[i]);
        FRESULT res = command == "rm" ? f_unlink(drive.fs(), path.c_str()) : f_mkdir(drive.fs(), path.c_str());
        if (!report(res, path)) {
            status = 1;
        }
    }
    return status;
}
