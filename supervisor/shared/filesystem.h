// The supervisor's control of the internal drive LUMORADRV: mounting it at "/", creating it
// with its starter files, who may write it (Python code or the USB host), and the writer lock.
//
// Write protection lives in the mount's block-device flags (extmod/vfs_blockdev.h):
// USB_WRITABLE and CONCURRENT_WRITE_PROTECTED decide between Python and the host, LOCKED
// marks the one writer that holds the drive (the USB host or a workflow), and
// IGNORE_WRITE_PROTECTION lets a workflow that holds the lock write regardless. Flag updates
// happen under the flash lock, since the USB thread changes them too.
//
// Invariant: at most one writer holds LOCKED at a time. The USB host's hold is remembered
// here (not by the disk bridge), and blockdev_unlock forgets it, so once Python code takes
// the drive over (storage.remount) the host must win the lock again before it may write.
#pragma once

#include <cstdint>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"

// The volume label; also the drive's disk name towards the USB mass-storage class.
#define FILESYSTEM_LABEL "LUMORADRV"

// Mounts the drive (creating it when there is no file system and create_allowed, or on any
// mount error when force_create) and installs it as the only mount "/" and the current
// mount. False leaves the drive absent. Main thread, before any interpreter runs.
bool filesystem_init(bool create_allowed, bool force_create);
// Writes everything to flash and gives the page cache back.
void filesystem_flush(void);

bool filesystem_present(void);
// The drive's mount object, or null when the drive is absent.
fs_user_mount_t *filesystem_lumoradrv(void);
// obj is a VfsFat whose device is native (the drive, not a Python block device).
bool filesystem_native_fatfs(ox_obj_t obj);
// The FAT mount holding path (the drive for "/"), with the path inside it in *rest; null
// when nothing, or something other than a FAT volume, is mounted there.
fs_user_mount_t *filesystem_for_path(const char *path, const char **rest);

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);

// The single writer lock: false when another writer holds it.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);
// Workflows: nests; the first level takes the writer lock, and while held the workflow may
// write whatever the protection says.
bool filesystem_lock(fs_user_mount_t *vfs);
void filesystem_unlock(fs_user_mount_t *vfs);
// The USB host's hold on the writer lock: taken (or confirmed) by the disk bridge's status
// query; true while the host holds it.
bool filesystem_usb_lock(fs_user_mount_t *vfs);
bool filesystem_usb_holds_lock(fs_user_mount_t *vfs);
