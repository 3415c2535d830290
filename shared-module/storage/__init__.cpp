// Mounting, remounting and erasing volumes for the storage module.
#include "shared-module/storage/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objstr.h"
#include "py/oxstate.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/tick.h"
#include "supervisor/usb.h"

void common_hal_storage_mount(ox_obj_t vfs_obj, ox_obj_t mount_path, bool readonly) {
    ox_vfs_mount(vfs_obj, mount_path, readonly);
    fs_user_mount_t *vfs = OX_OBJ_TO_PTR<fs_user_mount_t>(vfs_obj);
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, true);
}

void common_hal_storage_umount(ox_obj_t mnt) {
    ox_vfs_umount(mnt);
}

ox_obj_t common_hal_storage_getmount(ox_obj_t mount_path) {
    return ox_vfs_getmount(mount_path);
}

// The record mounted exactly at the absolute path abs, or null.
static ox_vfs_mount_t *mount_point(const char *abs) {
    if (std::strcmp(abs, "/") == 0) {
        for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
            if (vfs->len == 1) {
                return vfs;
            }
        }
        return nullptr;
    }
    const char *rest;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(abs, &rest);
    if (vfs == OX_VFS_ROOT || vfs == OX_VFS_NONE || vfs->len == 1 || std::strcmp(rest, "/") != 0) {
        return nullptr;
    }
    return vfs;
}

bool common_hal_storage_remount(ox_obj_t mount_path, bool readonly, bool disable_concurrent_write_protection) {
    ox_obj_t abs = ox_vfs_abspath(mount_path);
    ox_vfs_mount_t *vfs = mount_point(ox_obj_str_get_str(abs));
    if (vfs == nullptr || !ox_obj_is_type(vfs->obj, &ox_fat_vfs_type)) {
        return false;
    }
    fs_user_mount_t *fs = OX_OBJ_TO_PTR<fs_user_mount_t>(vfs->obj);
    // What the engine still holds goes out first: written later, it would land over what the
    // USB host writes in the meantime.
    f_syncfs(&fs->fatfs);
    filesystem_set_writable_by_usb(fs, readonly);
    filesystem_set_concurrent_write_protection(fs, !disable_concurrent_write_protection);
    blockdev_unlock(fs);
    return true;
}

void common_hal_storage_erase_filesystem(void) {
    usb_disconnect();
    ox_hal_delay_ms(1000);
    // Mounting an intact volume succeeds, and only a failing mount lets the drive be made
    // anew; so the volume's boot sector goes first.
    fs_user_mount_t *drive = filesystem_lumoradrv();
    if (drive != nullptr && drive->fatfs.fs_type != 0) {
        static const uint8_t zeros[FILESYSTEM_BLOCK_SIZE] = {};
        ox_vfs_blockdev_write(&drive->blockdev, drive->fatfs.volbase, 1, zeros);
    }
    filesystem_init(true, true);
    // A normal next boot needs no record on this board: it keeps no safe-mode request.
    filesystem_flush();
    reset_cpu();
}
