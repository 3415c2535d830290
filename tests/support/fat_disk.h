// A block device in memory for the FAT engine's tests, reached through the real disk glue
// (an fs_user_mount_t with native block functions), with switches to inject faults.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"
#include "lib/oofatfs/ff.h"

// Serves sector transfers out of a byte vector. The constructor registers static callbacks with
// this object as their argument, and each callback turns that argument back into the FatDisk
// before it looks at the fault switches, so a test can flip a switch between two engine calls and
// the next transfer obeys it. The fat_ helpers below run whole open, transfer and close sequences
// on the FATFS that fs() returns.
struct FatDisk {
    fs_user_mount_t vfs;
    std::vector<uint8_t> data;
    bool fail_reads = false;
    bool fail_writes = false;
    bool not_ready = false;
    long writes_left = -1; // >= 0: writes fail once this many more have been done
    unsigned reads = 0, writes = 0;

    explicit FatDisk(uint32_t sectors, uint8_t part = 0) : data(size_t(sectors) * 512, 0) {
        // Must come before the fields are filled in: clearing vfs later would wipe the callbacks
        // and the drive pointer.
        std::memset(&vfs, 0, sizeof vfs);
        vfs.blockdev.block_size = 512;
        ox_vfs_blockdev_init_native(&vfs.blockdev, reinterpret_cast<ox_obj_t>(this), &read, &write, &ioctl);
        vfs.fatfs.drv = &vfs;
        vfs.fatfs.part = part;
    }
    // vfs points back at this object through the callback argument and fatfs.drv, so a copy would
    // still drive the original disk.
    FatDisk(const FatDisk &) = delete;
    FatDisk &operator=(const FatDisk &) = delete;

    FATFS *fs() { return &vfs.fatfs; }
    uint32_t sectors() const { return uint32_t(data.size() / 512); }
    uint8_t *sector(uint32_t n) { return data.data() + size_t(n) * 512; }

    // As the USB host sees it: Python may not write.
    void set_write_protected(bool on) {
        const uint16_t bits = OX_BLOCKDEV_FLAG_USB_WRITABLE | OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
        vfs.blockdev.flags = on ? (vfs.blockdev.flags | bits) : (vfs.blockdev.flags & ~bits);
    }

    // A partition table with one entry (type, first sector, count) in sector 0.
    void write_mbr(uint8_t index, uint8_t type, uint32_t start, uint32_t count) {
        uint8_t *s = sector(0);
        // Entries are 16 bytes from offset 446, so index 1 starts at 462. The index runs from 0 to
        // 3, as the fourth entry ends at 510, where the signature begins.
        uint8_t *e = s + 446 + 16 * index;
        e[4] = type;
        for (int i = 0; i < 4; i++) {
            // Little-endian whatever the host: a start of 0x0800 is stored as 00 08 00 00.
            e[8 + i] = uint8_t(start >> (8 * i));
            e[12 + i] = uint8_t(count >> (8 * i));
        }
        s[510] = 0x55;
        s[511] = 0xAA;
    }

    bool save(const std::string &path) const {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
        // fclose comes first in the condition so that the file is closed even after a short write.
        return std::fclose(f) == 0 && ok;
    }
    bool load(const std::string &path) {
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        // The disk takes the size of the file, and sectors() and the block count follow it.
        data.assign(size_t(n), 0);
        bool ok = std::fread(data.data(), 1, data.size(), f) == data.size();
        std::fclose(f);
        return ok;
    }

private:
    static FatDisk *self(ox_obj_t o) { return reinterpret_cast<FatDisk *>(o); }
    static int read(ox_obj_t o, uint8_t *buf, uint32_t block, uint32_t count) {
        FatDisk *d = self(o);
        d->reads++;
        // The call is counted before this check, so refused reads show up in the counter too.
        if (d->fail_reads || size_t(block) + count > d->sectors()) return -5;
        std::memcpy(buf, d->sector(block), size_t(count) * 512);
        return 0;
    }
    static int write(ox_obj_t o, uint8_t *buf, uint32_t block, uint32_t count) {
        FatDisk *d = self(o);
        d->writes++;
        // Tested before the decrement: with writes_left at 2, two writes pass and the third sets
        // fail_writes. That flag then stays set until the test clears it.
        if (d->writes_left == 0) d->fail_writes = true;
        if (d->writes_left > 0) d->writes_left--;
        if (d->fail_writes || size_t(block) + count > d->sectors()) return -5;
        std::memcpy(d->sector(block), buf, size_t(count) * 512);
        return 0;
    }
    static bool ioctl(ox_obj_t o, uint32_t op, uint32_t, ox_int_t *out) {
        FatDisk *d = self(o);
        switch (op) {
        case OX_BLOCKDEV_IOCTL_INIT: *out = d->not_ready ? 1 : 0; return true;
        case OX_BLOCKDEV_IOCTL_DEINIT:
        case OX_BLOCKDEV_IOCTL_SYNC: *out = 0; return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT: *out = ox_int_t(d->sectors()); return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE: *out = 512; return true;
        default: return false;
        }
    }
};

// Small helpers over the engine for tests and tools.
inline FRESULT fat_put(FATFS *fs, const char *path, const std::string &content, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
    FIL f;
    FRESULT r = f_open(fs, &f, path, mode);
    if (r != FR_OK) return r;
    UINT bw = 0;
    r = f_write(&f, content.data(), UINT(content.size()), &bw);
    FRESULT c = f_close(&f);
    // f_write reports a full volume as FR_OK with a short count, so the count has to be compared
    // to notice it.
    if (r == FR_OK && bw != content.size()) r = FR_DENIED;
    return r != FR_OK ? r : c;
}

inline FRESULT fat_get(FATFS *fs, const char *path, std::string *out) {
    FIL f;
    FRESULT r = f_open(fs, &f, path, FA_READ);
    if (r != FR_OK) return r;
    out->clear();
    char buf[700]; // not a multiple of the sector size, so both paths of f_read run
    for (;;) {
        UINT br = 0;
        r = f_read(&f, buf, sizeof buf, &br);
        // End of file is FR_OK with nothing read. After an error, out keeps what was read before
        // it.
        if (r != FR_OK || br == 0) break;
        out->append(buf, br);
    }
    f_close(&f);
    return r;
}

// Names in a directory, in directory order.
inline FRESULT fat_list(FATFS *fs, const char *path, std::vector<std::string> *names) {
    FF_DIR d;
    FRESULT r = f_opendir(fs, &d, path);
    if (r != FR_OK) return r;
    names->clear();
    FILINFO fi;
    while ((r = f_readdir(&d, &fi)) == FR_OK && fi.fname[0]) names->push_back(fi.fname);
    f_closedir(&d);
    return r;
}
