// The internal drive: mounting and first-boot creation, write protection and the writer lock.
#include "supervisor/shared/filesystem.h"

#include <cstring>

#include "lib/oofatfs/ff.h"
#include "py/oxstate.h"
#include "supervisor/shared/flash.h"

// Keeps one static mount object and one mount-table entry for the internal drive. filesystem_init
// comes first: it attaches the flash block device, mounts or formats the volume, and only then
// publishes the entry, whose length filesystem_present tests. Write permissions and the writer
// lock are bits in a mount's flags word, changed here under the flash lock. blockdev_lock is the
// base on which both the nesting workflow lock and the USB host's hold are built.
static fs_user_mount_t _lumoradrv_usermount;
// len 0 while the drive is absent.
static ox_vfs_mount_t _lumoradrv_vfs;
// The USB host holds the writer lock of the drive; guarded by the flash lock.
static bool usb_holds_lock;

namespace {

// Holds the flash lock for a scope, early returns included. That mutex is recursive, so a function
// with a guard may call another that takes one, as filesystem_lock does with blockdev_lock.
struct flags_guard {
    flags_guard() { supervisor_flash_lock(); }
    ~flags_guard() { supervisor_flash_unlock(); }
    flags_guard(const flags_guard &) = delete;
    flags_guard &operator=(const flags_guard &) = delete;
};

// Setting or clearing a bit rewrites the whole flags word, so without the guard an update from the
// USB thread in between could be lost.
void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    flags_guard guard;
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        vfs->blockdev.flags &= static_cast<uint16_t>(~flag);
    }
}

FRESULT write_file(FATFS *fatfs, const char *path, const char *text) {
    FIL file;
    FRESULT res = f_open(fatfs, &file, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return res;
    }
    size_t len = strlen(text);
    UINT written = 0;
    res = len > 0 ? f_write(&file, text, static_cast<UINT>(len), &written) : FR_OK;
    FRESULT closed = f_close(&file);
    // A write error is reported ahead of a close error. The close result counts too, because
    // f_close still writes out cached data and the directory entry.
    return res != FR_OK ? res : closed;
}

// A new volume and its starter content. Only the label, the first directory and the last
// one decide success; the files in between are a courtesy.
bool create_volume(fs_user_mount_t *vfs) {
    FATFS *fatfs = &vfs->fatfs;
    uint8_t working_buf[FILESYSTEM_BLOCK_SIZE];
    // With all three formats allowed, f_mkfs chooses one by the size of the volume.
    if (f_mkfs(fatfs, FM_FAT | FM_FAT32 | FM_EXFAT, 0, working_buf, sizeof working_buf) != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    if (f_setlabel(fatfs, FILESYSTEM_LABEL) != FR_OK || f_mkdir(fatfs, "/.fseventsd") != FR_OK) {
        return false;
    }
    // Hosts look for these and then leave the drive alone (no indexing, no trash folders).
    write_file(fatfs, "/.fseventsd/no_log", "");
    write_file(fatfs, "/.metadata_never_index", "");
    write_file(fatfs, "/.Trashes", "");
    write_file(fatfs, "/.Trash-1000", "");
    f_mkdir(fatfs, "/sd");
    write_file(fatfs, "/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n");
    write_file(fatfs, "/settings.toml", "");
    write_file(fatfs, "/code.py", "print(\"Hello World!\")\n");
    if (f_mkdir(fatfs, "/lib") != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

}  // namespace

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_lumoradrv_usermount;
    {
        flags_guard guard;
        vfs->blockdev.flags = 0;
        usb_holds_lock = false;
    }
    vfs->lock_count = 0;
    // Must precede supervisor_flash_init_vfs, which stores the drv and part members inside fatfs;
    // clearing afterwards would wipe them.
    memset(&vfs->fatfs, 0, sizeof vfs->fatfs);
    supervisor_flash_init_vfs(vfs);
    // Stays 0 until the mount has succeeded, so each failure return below leaves
    // filesystem_present false.
    _lumoradrv_vfs.len = 0;

    FRESULT res = f_mount(&vfs->fatfs);
    // create_allowed decides for a missing file system, force_create for the other mount errors.
    // FR_DISK_ERR with force_create therefore formats the drive, while create_allowed alone
    // returns false and leaves its contents as they are.
    if (res == FR_NO_FILESYSTEM && !create_allowed) {
        return false;
    }
    if (res != FR_OK && res != FR_NO_FILESYSTEM && !force_create) {
        return false;
    }
    if (res != FR_OK && !create_volume(vfs)) {
        return false;
    }

    _lumoradrv_vfs.str = "/";
    _lumoradrv_vfs.len = 1;
    _lumoradrv_vfs.obj = OX_OBJ_FROM_PTR(vfs);
    _lumoradrv_vfs.next = nullptr;
    OX_STATE_VM(vfs_mount_table) = &_lumoradrv_vfs;
    OX_STATE_VM(vfs_cur) = &_lumoradrv_vfs;
    return true;
}

void filesystem_flush(void) {
    // Restarts the countdown so that later writes get a full interval before the next timed flush.
    filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

bool filesystem_present(void) {
    return _lumoradrv_vfs.len == 1;
}

fs_user_mount_t *filesystem_lumoradrv(void) {
    return filesystem_present() ? &_lumoradrv_usermount : nullptr;
}

bool filesystem_native_fatfs(ox_obj_t obj) {
    // The type test has to come first: only a FAT mount object may be cast and have its flags
    // read.
    return ox_obj_is_type(obj, &ox_fat_vfs_type) &&
           (OX_OBJ_TO_PTR<fs_user_mount_t>(obj)->blockdev.flags & OX_BLOCKDEV_FLAG_NATIVE) != 0;
}

fs_user_mount_t *filesystem_for_path(const char *path, const char **rest) {
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(path, rest);
    // OX_VFS_NONE and OX_VFS_ROOT are special results, not table entries, so both are handled
    // before vfs->obj is read. The root case still gives null while the drive is absent.
    if (vfs == OX_VFS_NONE) {
        return nullptr;
    }
    if (vfs == OX_VFS_ROOT) {
        *rest = "/";
        return filesystem_lumoradrv();
    }
    return ox_obj_is_type(vfs->obj, &ox_fat_vfs_type) ? OX_OBJ_TO_PTR<fs_user_mount_t>(vfs->obj) : nullptr;
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, OX_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_lumoradrv_usermount, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_lumoradrv_usermount, concurrent_write_protection);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    return ox_blockdev_flags_writable_by_python(vfs->blockdev.flags);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    return ox_blockdev_flags_writable_by_usb(vfs->blockdev.flags);
}

bool blockdev_lock(fs_user_mount_t *vfs) {
    flags_guard guard;
    // Test and set share one guard, so two threads cannot both win. The lock does not nest: a
    // second call by the holder returns false as well.
    if (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_LOCKED) {
        return false;
    }
    vfs->blockdev.flags |= OX_BLOCKDEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *vfs) {
    flags_guard guard;
    vfs->blockdev.flags &= static_cast<uint16_t>(~OX_BLOCKDEV_FLAG_LOCKED);
    // A stale hold would pass for a current one: once another writer had set LOCKED again,
    // filesystem_usb_lock would find both marks and return true.
    if (vfs == &_lumoradrv_usermount) {
        usb_holds_lock = false;
    }
}

bool filesystem_lock(fs_user_mount_t *vfs) {
    flags_guard guard;
    // Only the first level competes for the writer lock. After two calls lock_count is 2; the
    // first unlock leaves 1 with both flags still set, and the second clears them.
    if (vfs->lock_count == 0 && !blockdev_lock(vfs)) {
        return false;
    }
    vfs->lock_count++;
    vfs->blockdev.flags |= OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION;
    return true;
}

void filesystem_unlock(fs_user_mount_t *vfs) {
    flags_guard guard;
    // A surplus unlock does nothing. Otherwise it could clear LOCKED while the USB host holds it,
    // since the host's hold leaves lock_count at 0.
    if (vfs->lock_count <= 0) {
        return;
    }
    vfs->lock_count--;
    if (vfs->lock_count == 0) {
        vfs->blockdev.flags &=
            static_cast<uint16_t>(~(OX_BLOCKDEV_FLAG_LOCKED | OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION));
    }
}

bool filesystem_usb_lock(fs_user_mount_t *vfs) {
    flags_guard guard;
    if (vfs != &_lumoradrv_usermount) {
        return false;
    }
    // blockdev_lock would refuse the host its own lock, so a repeated query is answered from the
    // remembered hold.
    if (usb_holds_lock && (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_LOCKED)) {
        return true;
    }
    usb_holds_lock = blockdev_lock(vfs);
    return usb_holds_lock;
}

bool filesystem_usb_holds_lock(fs_user_mount_t *vfs) {
    flags_guard guard;
    return vfs == &_lumoradrv_usermount && usb_holds_lock && (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_LOCKED);
}
