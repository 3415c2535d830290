// storage below its Python face: mounting volumes with their USB write protection, handing
// the internal drive between Python code and the USB host, and erasing it.
//
// Who may write a FAT volume is kept in its block-device flags (supervisor/shared/filesystem.h):
// a volume Python mounts read-only is the USB host's to write, and concurrent-write
// protection keeps the two from writing at the same time. Main thread, interpreter running;
// the mount-table functions raise OSError as the virtual file system does.
#pragma once

#include "py/obj.h"

// Mounts vfs_obj (a VfsFat) at mount_path, absolute or relative to the current directory.
// Raises RuntimeError "Mount point directory missing" unless the path is "/" or an existing
// directory, and OSError EPERM over an existing mount.
void common_hal_storage_mount(ox_obj_t vfs_obj, ox_obj_t mount_path, bool readonly);
// mnt is a mount path or a mounted object; OSError EINVAL when nothing matches.
void common_hal_storage_umount(ox_obj_t mnt);
// The object mounted at path (the "/" mount for a path inside it); null when none.
ox_obj_t common_hal_storage_getmount(ox_obj_t mount_path);
// Sets who may write the FAT volume mounted exactly at mount_path ("/" names the root mount)
// and releases its writer lock, so the USB host must win it again before it writes. False
// when no FAT volume is mounted exactly there.
bool common_hal_storage_remount(ox_obj_t mount_path, bool readonly, bool disable_concurrent_write_protection);
// Disconnects USB, waits a second (running background work), makes a new drive with its
// starter files, and resets the board.
[[noreturn]] void common_hal_storage_erase_filesystem(void);
