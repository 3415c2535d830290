// VfsFat: the FAT volume as a mountable object, its file objects, and the disk functions the
// FAT engine calls on it.
//
// An fs_user_mount_t is both the Python object (type ox_fat_vfs_type) and the engine's device:
// fatfs.drv points back at it, and the disk functions reach storage through its block-device
// record. Objects made by VfsFat() live on the collected heap; the internal drive's is static
// (set up by the drive, which fills the record itself: base, blockdev through
// ox_vfs_blockdev_init_native, fatfs.drv and fatfs.part).
//
// Every write operation first checks that Python may write (the blockdev flags) and raises
// OSError EROFS otherwise. Engine results become OSError through fresult_to_errno_table.
#pragma once

#include <cstdint>

#include "extmod/vfs_blockdev.h"
#include "lib/oofatfs/ff.h"
#include "py/obj.h"

struct fs_user_mount_t {
    ox_obj_base_t base;
    ox_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;  // nesting of workflow locks (the drive's business)
};

extern const ox_obj_type_t ox_fat_vfs_type;
extern const ox_obj_type_t ox_type_vfs_fat_fileio;
extern const ox_obj_type_t ox_type_vfs_fat_textio;

// errno for each FRESULT, indexed by the result.
extern const uint8_t fresult_to_errno_table[20];

inline bool ox_vfs_fat_writable_by_python(const fs_user_mount_t *vfs) {
    return ox_blockdev_flags_writable_by_python(vfs->blockdev.flags);
}

// Raises OSError with the errno of res (which must not be FR_OK); MemoryError when the
// failure came from a Python block device that ran out of memory.
OX_NORETURN void ox_vfs_fat_raise(FRESULT res);
// The errno for res: ENOMEM when the failure came from a block device out of memory.
int ox_vfs_fat_errno(FRESULT res);
// Whether a call of a Python block device raised MemoryError since this was last asked (and
// forgets it).
bool ox_vfs_fat_take_device_memory_error(void);

// open(path, mode) of a VfsFat (self is the fs_user_mount_t).
ox_obj_t ox_vfs_fat_file_open(ox_obj_t self, ox_obj_t path, ox_obj_t mode);
