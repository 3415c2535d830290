// Works on a disk image file through the FAT engine, for the interoperability tests:
//   fat_tool IMAGE [--part N] COMMAND ARGS...
// Commands: ls DIR (one "d|f SIZE NAME" line per entry), cat PATH (bytes to stdout),
// put HOSTFILE PATH, fill DIR COUNT (COUNT small files), mkdir PATH, rm PATH, mv OLD NEW,
// label [NEW], df (free clusters), mkfs OPTIONS CLUSTER_BYTES, stat PATH, type (the mounted
// type).
// The image is written back only after a command that changed it; exit status 0 on success,
// else 1 with the engine's result on stderr.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/oofatfs/ff.h"
#include "tests/support/fat_disk.h"

namespace {

int fail(const char *what, FRESULT r) {
    std::fprintf(stderr, "%s: FRESULT %d\n", what, int(r));
    return 1;
}

bool read_host(const char *path, std::string *out) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fat_tool IMAGE [--part N] COMMAND ARGS...\n");
        return 2;
    }
    const char *image = argv[1];
    int ai = 2;
    uint8_t part = 0;
    if (std::strcmp(argv[ai], "--part") == 0 && ai + 1 < argc) {
        part = uint8_t(std::atoi(argv[ai + 1]));
        ai += 2;
    }
    if (ai >= argc) return 2;
    std::string cmd = argv[ai++];
    std::vector<std::string> args(argv + ai, argv + argc);
    auto need = [&](size_t n) {
        if (args.size() < n) {
            std::fprintf(stderr, "%s needs %zu arguments\n", cmd.c_str(), n);
            std::exit(2);
        }
    };

    FatDisk disk(0, part);
    if (!disk.load(image)) {
        std::fprintf(stderr, "cannot read %s\n", image);
        return 1;
    }
    FATFS *fs = disk.fs();
    bool changed = false;
    FRESULT r = FR_OK;

    if (cmd == "mkfs") {
        need(2);
        BYTE work[512];
        r = f_mkfs(fs, BYTE(std::strtoul(args[0].c_str(), nullptr, 0)), DWORD(std::strtoul(args[1].c_str(), nullptr, 0)),
                   work, sizeof work);
        if (r != FR_OK) return fail("mkfs", r);
        changed = true;
    } else {
        r = f_mount(fs);
        if (r != FR_OK) return fail("mount", r);
    }

    if (cmd == "ls") {
        need(1);
        FF_DIR d;
        r = f_opendir(fs, &d, args[0].c_str());
        if (r != FR_OK) return fail("opendir", r);
        FILINFO fi;
        while ((r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) {
            std::printf("%c %llu %s\n", (fi.fattrib & AM_DIR) ? 'd' : 'f', (unsigned long long)fi.fsize, fi.fname);
        }
        f_closedir(&d);
        if (r != FR_OK) return fail("readdir", r);
    } else if (cmd == "cat") {
        need(1);
        std::string data;
        r = fat_get(fs, args[0].c_str(), &data);
        if (r != FR_OK) return fail("read", r);
        std::fwrite(data.data(), 1, data.size(), stdout);
    } else if (cmd == "put") {
        need(2);
        std::string data;
        if (!read_host(args[0].c_str(), &data)) {
            std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
            return 1;
        }
        r = fat_put(fs, args[1].c_str(), data);
        if (r != FR_OK) return fail("write", r);
        changed = true;
    } else if (cmd == "fill") {
        // COUNT files "DIR/file number I.txt" holding the text of I, in one run.
        need(2);
        long count = std::atol(args[1].c_str());
        for (long i = 0; i < count; i++) {
            std::string path = args[0] + "/file number " + std::to_string(i) + ".txt";
            r = fat_put(fs, path.c_str(), std::to_string(i));
            if (r != FR_OK) return fail("write", r);
        }
        changed = true;
    } else if (cmd == "mkdir") {
        need(1);
        r = f_mkdir(fs, args[0].c_str());
        if (r != FR_OK) return fail("mkdir", r);
        changed = true;
    } else if (cmd == "rm") {
        need(1);
        r = f_unlink(fs, args[0].c_str());
        if (r != FR_OK) return fail("unlink", r);
        changed = true;
    } else if (cmd == "mv") {
        need(2);
        r = f_rename(fs, args[0].c_str(), args[1].c_str());
        if (r != FR_OK) return fail("rename", r);
        changed = true;
    } else if (cmd == "label") {
        if (!args.empty()) {
            r = f_setlabel(fs, args[0].c_str());
            if (r != FR_OK) return fail("setlabel", r);
            changed = true;
        } else {
            char label[FF_LABEL_BUF];
            r = f_getlabel(fs, label, nullptr);
            if (r != FR_OK) return fail("getlabel", r);
            std::printf("%s\n", label);
        }
    } else if (cmd == "df") {
        DWORD n;
        r = f_getfree(fs, &n);
        if (r != FR_OK) return fail("getfree", r);
        std::printf("%lu %lu %u\n", (unsigned long)n, (unsigned long)(fs->n_fatent - 2), unsigned(fs->csize) * 512);
    } else if (cmd == "stat") {
        need(1);
        FILINFO fi;
        r = f_stat(fs, args[0].c_str(), &fi);
        if (r != FR_OK) return fail("stat", r);
        std::printf("%c %llu %s %s %04x %04x\n", (fi.fattrib & AM_DIR) ? 'd' : 'f', (unsigned long long)fi.fsize,
                    fi.fname, fi.altname[0] ? fi.altname : "-", fi.fdate, fi.ftime);
    } else if (cmd == "type") {
        std::printf("%d\n", fs->fs_type);
    } else if (cmd != "mkfs") {
        std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
        return 2;
    }

    if (changed) {
        r = f_umount(fs);
        if (r != FR_OK) return fail("unmount", r);
        if (!disk.save(image)) {
            std::fprintf(stderr, "cannot write %s\n", image);
            return 1;
        }
    }
    return 0;
}
