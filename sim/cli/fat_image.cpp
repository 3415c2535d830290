// A FAT volume in a host buffer, through the firmware's FAT engine.
#include "sim/cli/fat_image.h"

#include <cstdio>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "lib/oofatfs/ff.h"

namespace {

// Lets the FAT engine work on a volume held in a byte vector. The constructor registers read,
// write and control callbacks, and FatFs reaches the image through them by sector number, which
// they turn into an offset in the vector. mount() has to succeed before the file operations are
// used, and unmount() ends their use. An operation that fails returns false and leaves the reason
// in error_, while write_blocks() marks the sectors it changes in dirty_.
constexpr uint32_t SECTOR = 512;

// Indexed by the FRESULT value, so the entries must stay in that enum's order: 4, FR_NO_FILE,
// gives "no such file". There are 20 entries, so fat_result_text answers "unknown error" from 20
// up.
const char *const RESULT_TEXTS[] = {
    "done", "the disk failed", "the volume is damaged", "the disk is not ready", "no such file",
    "no such directory", "not a valid name", "refused (full, read-only or not empty)", "it exists already",
    "stale object", "the disk is write-protected", "no volume", "no work area", "no FAT volume on the disk",
    "cannot lay out a volume", "time-out", "locked", "buffer too small", "too many open files",
    "bad parameter",
};

}  // namespace

const char *fat_result_text(int result) {
    if (result < 0 || result >= static_cast<int>(sizeof RESULT_TEXTS / sizeof RESULT_TEXTS[0])) {
        return "unknown error";
    }
    return RESULT_TEXTS[result];
}

// Only a pointer to the image is kept, so the vector must outlive this object. Its size must not
// change either, because dirty_ gets its one flag per sector here: 2048 flags for an image of 1
// MiB.
fat_image::fat_image(std::vector<uint8_t> *image)
    : image_(image), dirty_(image->size() / SECTOR, false), mount_(new fs_user_mount_t()) {
    auto *vfs = static_cast<fs_user_mount_t *>(mount_);
    // The callbacks get this address back as self, so the object must stay at the same place in
    // memory while it is in use.
    ox_vfs_blockdev_init_native(&vfs->blockdev, reinterpret_cast<uintptr_t>(this),
                                reinterpret_cast<ox_blockdev_native_rw_fun_t>(read_blocks),
                                reinterpret_cast<ox_blockdev_native_rw_fun_t>(write_blocks),
                                reinterpret_cast<ox_blockdev_native_ioctl_fun_t>(ioctl));
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
}

fat_image::~fat_image() {
    // The FatFs state lives inside mount_, so unmounting comes before the delete. The result is
    // dropped here; a caller that needs to know of a failure has to call unmount() itself.
    unmount();
    delete static_cast<fs_user_mount_t *>(mount_);
}

int fat_image::read_blocks(uintptr_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    auto *img = reinterpret_cast<fat_image *>(self);
    size_t sectors = img->image_->size() / SECTOR;
    // Written as a subtraction because block + count could wrap in 32 bits: 10 + 4294967290 would
    // come out as 4 and pass.
    if (block > sectors || count > sectors - block) {
        return 1;
    }
    std::memcpy(buf, img->image_->data() + static_cast<size_t>(block) * SECTOR, static_cast<size_t>(count) * SECTOR);
    return 0;
}

int fat_image::write_blocks(uintptr_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    auto *img = reinterpret_cast<fat_image *>(self);
    size_t sectors = img->image_->size() / SECTOR;
    if (block > sectors || count > sectors - block) {
        return 1;
    }
    std::memcpy(img->image_->data() + static_cast<size_t>(block) * SECTOR, buf, static_cast<size_t>(count) * SECTOR);
    for (uint32_t i = 0; i < count; i++) {
        img->dirty_[block + i] = true;
    }
    return 0;
}

bool fat_image::ioctl(uintptr_t self, uint32_t op, uint32_t, int32_t *out) {
    auto *img = reinterpret_cast<fat_image *>(self);
    switch (op) {
        case OX_BLOCKDEV_IOCTL_INIT:
        case OX_BLOCKDEV_IOCTL_DEINIT:
        // There is nothing to write out on a sync, since write_blocks() has already put the bytes
        // in the vector.
        case OX_BLOCKDEV_IOCTL_SYNC:
            *out = 0;
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = static_cast<int32_t>(img->image_->size() / SECTOR);
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = SECTOR;
            return true;
        default:
            return false;
    }
}

bool fat_image::fail(const std::string &what, int result) {
    error_ = what + ": " + fat_result_text(result);
    return false;
}

bool fat_image::mount() {
    auto *vfs = static_cast<fs_user_mount_t *>(mount_);
    FRESULT res = f_mount(&vfs->fatfs);
    if (res != FR_OK) {
        return fail("cannot mount the drive", res);
    }
    mounted_ = true;
    return true;
}

bool fat_image::unmount() {
    if (!mounted_) {
        return true;
    }
    // Cleared before the call, so that the destructor does not try a second time after a failure.
    mounted_ = false;
    FRESULT res = f_umount(&static_cast<fs_user_mount_t *>(mount_)->fatfs);
    return res == FR_OK || fail("cannot write the volume back", res);
}

bool fat_image::list(const std::string &path, std::string *out) {
    FATFS *fs = &static_cast<fs_user_mount_t *>(mount_)->fatfs;
    FILINFO info;
    std::string p = path.empty() ? "/" : path;
    if (p != "/") {
        FRESULT res = f_stat(fs, p.c_str(), &info);
        if (res != FR_OK) {
            return fail(p, res);
        }
        if (!(info.fattrib & AM_DIR)) {
            *out += fat_entry_line(info.fsize, info.fdate, info.ftime, info.fname, false);
            return true;
        }
    }
    FF_DIR dir;
    FRESULT res = f_opendir(fs, &dir, p.c_str());
    if (res != FR_OK) {
        return fail(p, res);
    }
    for (;;) {
        res = f_readdir(&dir, &info);
        if (res != FR_OK) {
            f_closedir(&dir);
            return fail(p, res);
        }
        if (info.fname[0] == '\0') {
            break;
        }
        bool dir = (info.fattrib & AM_DIR) != 0;
        *out += fat_entry_line(dir ? 0 : info.fsize, info.fdate, info.ftime, info.fname, dir);
    }
    f_closedir(&dir);
    return true;
}

bool fat_image::is_directory(const std::string &path) {
    FILINFO info;
    return path.empty() || path == "/" ||
           (f_stat(&static_cast<fs_user_mount_t *>(mount_)->fatfs, path.c_str(), &info) == FR_OK &&
            (info.fattrib & AM_DIR));
}

bool fat_image::read_file(const std::string &path, std::vector<uint8_t> *data) {
    FATFS *fs = &static_cast<fs_user_mount_t *>(mount_)->fatfs;
    if (is_directory(path)) {
        error_ = path + ": is a directory";
        return false;
    }
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), FA_READ);
    if (res != FR_OK) {
        return fail(path, res);
    }
    data->clear();
    uint8_t buf[4096];
    for (;;) {
        UINT n = 0;
        res = f_read(&f, buf, sizeof buf, &n);
        if (res != FR_OK) {
            f_close(&f);
            return fail(path, res);
        }
        data->insert(data->end(), buf, buf + n);
        // A short read means the end of the file. 5000 bytes come as 4096 and then 904, while a
        // file of exactly 4096 needs a second read, which returns 0.
        if (n < sizeof buf) {
            break;
        }
    }
    f_close(&f);
    return true;
}

bool fat_image::write_file(const std::string &path, const std::vector<uint8_t> &data) {
    FATFS *fs = &static_cast<fs_user_mount_t *>(mount_)->fatfs;
    FIL f;
    FRESULT res = f_open(fs, &f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return fail(path, res);
    }
    UINT n = 0;
    res = data.empty() ? FR_OK : f_write(&f, data.data(), static_cast<UINT>(data.size()), &n);
    FRESULT closed = f_close(&f);
    // A full volume shows as FR_OK with a short count, not as an error code, so it is tested apart
    // from the other failures.
    if (res == FR_OK && n != data.size()) {
        error_ = path + ": the drive is full";
        return false;
    }
    if (res != FR_OK || closed != FR_OK) {
        return fail(path, res != FR_OK ? res : closed);
    }
    return true;
}

bool fat_image::remove(const std::string &path) {
    FRESULT res = f_unlink(&static_cast<fs_user_mount_t *>(mount_)->fatfs, path.c_str());
    return res == FR_OK || fail(path, res);
}

bool fat_image::make_directory(const std::string &path) {
    FRESULT res = f_mkdir(&static_cast<fs_user_mount_t *>(mount_)->fatfs, path.c_str());
    return res == FR_OK || fail(path, res);
}

bool fat_image::remove_directory(const std::string &path) {
    FILINFO info;
    FRESULT res = f_stat(&static_cast<fs_user_mount_t *>(mount_)->fatfs, path.c_str(), &info);
    if (res != FR_OK) {
        return fail(path, res);
    }
    // f_unlink, which remove() calls, deletes files as well as empty directories, so a plain file
    // has to be turned away here.
    if (!(info.fattrib & AM_DIR)) {
        error_ = path + ": not a directory";
        return false;
    }
    return remove(path);
}

std::string fat_entry_line(uint64_t size, uint16_t fdate, uint16_t ftime, const char *name, bool directory) {
    char line[64];
    // FAT packs a date as 7 bits of years since 1980, 4 of month and 5 of day, so 33 is
    // 1980-01-01. The time has 5 bits of hours, 6 of minutes and 5 of two-second steps, which are
    // not shown: 0x6B80 is 13:28.
    snprintf(line, sizeof line, "%8llu  %04d-%02d-%02d %02d:%02d  ", static_cast<unsigned long long>(size),
             1980 + (fdate >> 9), (fdate >> 5) & 15, fdate & 31, ftime >> 11, (ftime >> 5) & 63);
    // The name is added outside the fixed buffer, so a long one is not cut off.
    return std::string(line) + name + (directory ? "/\n" : "\n");
}
