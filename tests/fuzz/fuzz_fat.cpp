// Fuzz target for FAT and exFAT volumes: any image must mount or be refused, and every
// operation on it must end in a result code — never a crash, a hang or a sanitizer report.
//
// The input is the start of a device of at least SPARSE_SECTORS sectors (the rest reads as
// zeros), so small inputs can describe large FAT32 volumes. LLVMFuzzerTestOneInput is the
// entry a coverage-guided fuzzer calls; main() is a small mutation fuzzer of its own that
// makes its seeds with the engine (one volume of each type, with files, directories and long
// names) and mutates them:  fuzz_fat ITERATIONS SEED [ignored files...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "extmod/vfs_fat.h"
#include "lib/oofatfs/ff.h"
#include "tests/support/interpreter.h"

namespace {

constexpr uint32_t SPARSE_SECTORS = 70000;

// A device whose first sectors come from the input and whose writes go to a side table.
struct SparseDisk {
    fs_user_mount_t vfs;
    const uint8_t *base;
    size_t base_size;
    uint32_t sectors;
    std::map<uint32_t, std::vector<uint8_t>> written;

    SparseDisk(const uint8_t *data, size_t size, uint8_t part) : base(data), base_size(size) {
        sectors = uint32_t(size / 512) > SPARSE_SECTORS ? uint32_t(size / 512) : SPARSE_SECTORS;
        std::memset(&vfs, 0, sizeof vfs);
        vfs.blockdev.block_size = 512;
        ox_vfs_blockdev_init_native(&vfs.blockdev, reinterpret_cast<ox_obj_t>(this), &read, &write, &ioctl);
        vfs.fatfs.drv = &vfs;
        vfs.fatfs.part = part;
    }
    void get(uint32_t s, uint8_t *out) const {
        auto it = written.find(s);
        if (it != written.end()) {
            std::memcpy(out, it->second.data(), 512);
            return;
        }
        std::memset(out, 0, 512);
        size_t ofs = size_t(s) * 512;
        if (ofs < base_size) std::memcpy(out, base + ofs, base_size - ofs < 512 ? base_size - ofs : 512);
    }
    // The sectors up to the last one holding anything, as one byte string.
    std::vector<uint8_t> image() const {
        uint32_t end = uint32_t(base_size / 512);
        if (!written.empty() && written.rbegin()->first + 1 > end) end = written.rbegin()->first + 1;
        std::vector<uint8_t> out;
        uint8_t sec[512];
        size_t used = 0;
        for (uint32_t s = 0; s < end; s++) {
            get(s, sec);
            out.insert(out.end(), sec, sec + 512);
            if (std::any_of(sec, sec + 512, [](uint8_t b) { return b != 0; })) used = out.size();
        }
        out.resize(used);
        return out;
    }
    static SparseDisk *self(ox_obj_t o) { return reinterpret_cast<SparseDisk *>(o); }
    static int read(ox_obj_t o, uint8_t *buf, uint32_t block, uint32_t count) {
        SparseDisk *d = self(o);
        if (uint64_t(block) + count > d->sectors) return -5;
        for (uint32_t i = 0; i < count; i++) d->get(block + i, buf + size_t(i) * 512);
        return 0;
    }
    static int write(ox_obj_t o, uint8_t *buf, uint32_t block, uint32_t count) {
        SparseDisk *d = self(o);
        if (uint64_t(block) + count > d->sectors) return -5;
        for (uint32_t i = 0; i < count; i++) d->written[block + i].assign(buf + size_t(i) * 512, buf + size_t(i + 1) * 512);
        return 0;
    }
    static bool ioctl(ox_obj_t o, uint32_t op, uint32_t, ox_int_t *out) {
        switch (op) {
        case OX_BLOCKDEV_IOCTL_INIT:
        case OX_BLOCKDEV_IOCTL_DEINIT:
        case OX_BLOCKDEV_IOCTL_SYNC: *out = 0; return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT: *out = ox_int_t(self(o)->sectors); return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE: *out = 512; return true;
        default: return false;
        }
    }
};

void walk(FATFS *fs, std::string path, int depth, int *budget) {
    FF_DIR d;
    if (f_opendir(fs, &d, path.c_str()) != FR_OK) return;
    FILINFO fi;
    while (--*budget > 0 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
        std::string child = path + "/" + fi.fname;
        FILINFO st;
        f_stat(fs, child.c_str(), &st);
        if (fi.fattrib & AM_DIR) {
            if (depth < 4) walk(fs, child, depth + 1, budget);
            continue;
        }
        FIL f;
        if (f_open(fs, &f, child.c_str(), FA_READ) != FR_OK) continue;
        char buf[1500];
        UINT n;
        for (int i = 0; i < 12 && f_read(&f, buf, sizeof buf, &n) == FR_OK && n > 0; i++) {
        }
        f_lseek(&f, f_size(&f) / 2);
        f_read(&f, buf, 100, &n);
        DWORD tbl[16] = {16};
        f.cltbl = tbl;
        if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
            f_lseek(&f, f_size(&f) / 3);
            f_read(&f, buf, 700, &n);
        }
        f.cltbl = nullptr;
        f_close(&f);
    }
    f_closedir(&d);
}

void exercise(FATFS *fs) {
    if (f_mount(fs) != FR_OK) return;
    int budget = 400;
    walk(fs, "", 0, &budget);
    DWORD nfree;
    f_getfree(fs, &nfree);
    char label[FF_LABEL_BUF];
    DWORD vsn;
    f_getlabel(fs, label, &vsn);
    static const std::string data(3000, 'z');
    FIL f;
    if (f_open(fs, &f, "/fuzz file.txt", FA_WRITE | FA_READ | FA_CREATE_ALWAYS) == FR_OK) {
        UINT n;
        f_write(&f, data.data(), UINT(data.size()), &n);
        f_lseek(&f, 100);
        f_truncate(&f);
        f_close(&f);
    }
    f_mkdir(fs, "/fz");
    f_rename(fs, "/fuzz file.txt", "/fz/moved.txt");
    f_chdir(fs, "/fz");
    char cwd[97];
    f_getcwd(fs, cwd, sizeof cwd);
    f_unlink(fs, "moved.txt");
    f_chdir(fs, "/");
    f_unlink(fs, "/fz");
    f_setlabel(fs, "FUZZ");
    f_umount(fs);
    if (f_mount(fs) == FR_OK) {
        budget = 100;
        walk(fs, "", 0, &budget);
    }
}

std::vector<uint8_t> make_seed(BYTE opt, uint32_t sectors, bool mbr) {
    std::vector<uint8_t> empty;
    SparseDisk d(empty.data(), 0, mbr ? 1 : 0);
    d.sectors = sectors;
    if (mbr) {
        std::vector<uint8_t> s0(512, 0);
        s0[446 + 4] = 0x06;
        s0[446 + 8] = 1;
        uint32_t n = sectors - 1;
        std::memcpy(&s0[446 + 12], &n, 4);
        s0[510] = 0x55;
        s0[511] = 0xAA;
        d.written[0] = s0;
    }
    FATFS *fs = &d.vfs.fatfs;
    BYTE work[512];
    if (f_mkfs(fs, opt, 0, work, sizeof work) != FR_OK) std::abort();
    if (f_mount(fs) != FR_OK) std::abort();
    f_setlabel(fs, "SEED");
    f_mkdir(fs, "dir");
    f_mkdir(fs, "dir/A longer directory name");
    const std::string content(1300, 'c');
    for (const char *name : {"readme.txt", "dir/Long Name With Spaces.text", "dir/A longer directory name/x.bin", "UP.TXT"}) {
        FIL f;
        if (f_open(fs, &f, name, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) std::abort();
        UINT n;
        f_write(&f, content.data(), UINT(content.size()), &n);
        f_close(&f);
    }
    f_umount(fs);
    return d.image();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks how the volume is looked for (automatic or an MBR entry).
    SparseDisk d(data + 1, size - 1, uint8_t(data[0] % 3));
    exercise(&d.vfs.fatfs);
    return 0;
}

static int fuzz_main(int argc, char **argv) {
    long iterations = argc > 1 ? std::atol(argv[1]) : 1000;
    unsigned seed = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 1;
    std::vector<std::vector<uint8_t>> seeds;
    for (auto [opt, sectors, mbr] : {std::tuple<BYTE, uint32_t, bool>{FM_ANY, 1009, true},
                                     {FM_FAT | FM_SFD, 8000, false},
                                     {FM_FAT32 | FM_SFD, 70000, false},
                                     {FM_EXFAT | FM_SFD, 8192, false}}) {
        std::vector<uint8_t> img = make_seed(opt, sectors, mbr);
        img.insert(img.begin(), uint8_t(mbr ? 1 : 0));
        seeds.push_back(img);
    }
    std::mt19937 rng(seed);
    for (const auto &s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    for (long it = 0; it < iterations; it++) {
        std::vector<uint8_t> in = seeds[rng() % seeds.size()];
        // Mostly a few byte changes in the structures near the start; sometimes more.
        int edits = 1 + int(rng() % 8);
        size_t hot = in.size() < 64 * 512 ? in.size() : 64 * 512;
        for (int e = 0; e < edits; e++) {
            size_t pos = (rng() % 4 == 0) ? rng() % in.size() : rng() % hot;
            switch (rng() % 4) {
            case 0: in[pos] = uint8_t(rng()); break;
            case 1: in[pos] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: in[pos] = (rng() & 1) ? 0xFF : 0x00; break;
            default: {
                size_t from = rng() % in.size();
                size_t len = 1 + rng() % 64;
                for (size_t k = 0; k < len && pos + k < in.size() && from + k < in.size(); k++) in[pos + k] = in[from + k];
            }
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    std::printf("fuzz_fat: %ld inputs, no faults\n", iterations + long(seeds.size()));
    return 0;
}

// On the board's stack, where the firmware mounts the same volumes.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
