// VfsFat: a FAT volume over a block device, driven through the method names of the VFS.
#include "extmod/vfs_fat.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"

// Presents a FAT volume as an object whose methods the mount layer calls by name. A typical method
// turns its path into a C string, passes it to the FAT engine with the volume state held in the
// mount record, and raises an OSError when the engine's result code, looked up in this table, is a
// failure. Methods that change names, the label or time stamps first check that Python may write.
// The record links the engine to the block device, so it is filled in before the engine is called.
// A device without a file system still gives an object, marked by a flag that mount acts on.
const uint8_t fresult_to_errno_table[20] = {
    0,                // FR_OK
    OX_VFS_EIO,       // FR_DISK_ERR
    OX_VFS_EIO,       // FR_INT_ERR
    OX_VFS_EBUSY,     // FR_NOT_READY
    OX_VFS_ENOENT,    // FR_NO_FILE
    OX_VFS_ENOENT,    // FR_NO_PATH
    OX_VFS_EINVAL,    // FR_INVALID_NAME
    OX_VFS_EACCES,    // FR_DENIED
    OX_VFS_EEXIST,    // FR_EXIST
    OX_VFS_EINVAL,    // FR_INVALID_OBJECT
    OX_VFS_EROFS,     // FR_WRITE_PROTECTED
    OX_VFS_ENODEV,    // FR_INVALID_DRIVE
    OX_VFS_ENODEV,    // FR_NOT_ENABLED
    OX_VFS_ENODEV,    // FR_NO_FILESYSTEM
    OX_VFS_EIO,       // FR_MKFS_ABORTED
    OX_VFS_EIO,       // FR_TIMEOUT
    OX_VFS_EIO,       // FR_LOCKED
    OX_VFS_ENOMEM,    // FR_NOT_ENOUGH_CORE
    OX_VFS_EMFILE,    // FR_TOO_MANY_OPEN_FILES
    OX_VFS_EINVAL,    // FR_INVALID_PARAMETER
};
// Both lookups below index the table by result code, so codes 0 to 19 need exactly 20 entries in
// the engine's order; a code added to the engine needs its own entry.
static_assert(FR_INVALID_PARAMETER == 19, "the table has one entry per engine result");

// The engine reports any failed transfer as FR_DISK_ERR, so a device that ran out of memory is
// told apart by a separate query and raises MemoryError instead of EIO. Testing res first means
// that the query is made only for disk errors.
void ox_vfs_fat_raise(FRESULT res) {
    if (res == FR_DISK_ERR && ox_vfs_fat_take_device_memory_error()) {
        ox_raise_msg(&ox_type_MemoryError, nullptr);
    }
    ox_raise_OSError(res < 20 ? fresult_to_errno_table[res] : OX_VFS_EIO);
}

// The same mapping for callers that need a number rather than an exception; running out of memory
// becomes ENOMEM here.
int ox_vfs_fat_errno(FRESULT res) {
    if (res == FR_DISK_ERR && ox_vfs_fat_take_device_memory_error()) {
        return OX_VFS_ENOMEM;
    }
    return res < 20 ? fresult_to_errno_table[res] : OX_VFS_EIO;
}

static fs_user_mount_t *get_vfs(ox_obj_t self) {
    return OX_OBJ_TO_PTR<fs_user_mount_t>(self);
}

static void check(FRESULT res) {
    if (res != FR_OK) {
        ox_vfs_fat_raise(res);
    }
}

// Called before the engine is asked to change anything, so a refused write raises EROFS and leaves
// the volume as it was.
static void check_writable(fs_user_mount_t *vfs) {
    if (!ox_vfs_fat_writable_by_python(vfs)) {
        ox_raise_OSError(OX_VFS_EROFS);
    }
}

// A path argument for the engine: str, NUL-free.
static const char *path_arg(ox_obj_t path) {
    size_t len;
    const char *data = ox_obj_str_get_data(path, &len);
    // The engine reads a path up to its first NUL, so without this test a name made of "a", NUL
    // and "b" would act on "a".
    if (std::memchr(data, 0, len) != nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("embedded null byte"));
    }
    return data;
}

// True for "" and "/" only; "." or "//" go to the engine like other paths.
static bool is_root(const char *path) {
    return path[0] == '\0' || (path[0] == '/' && path[1] == '\0');
}

// Formats the volume of vfs with the options, in a 512-byte work area on the machine stack.
static FRESULT format(fs_user_mount_t *vfs, BYTE options) {
    uint8_t work[FF_SS];
    return f_mkfs(&vfs->fatfs, options, 0, work, sizeof work);
}

static fs_user_mount_t *new_mount(const ox_obj_type_t *type, ox_obj_t bdev) {
    auto *vfs = ox_obj_malloc<fs_user_mount_t>(type);
    vfs->fatfs.drv = vfs;
    // Assigned before the device is bound, because binding only ORs its protocol bits into the
    // word. Setting it afterwards would wipe out the native and ioctl bits.
    vfs->blockdev.flags = OX_BLOCKDEV_FLAG_FREE_OBJ;
    vfs->blockdev.block_size = FF_SS;
    ox_vfs_blockdev_init(&vfs->blockdev, bdev);
    return vfs;
}

static ox_obj_t fat_vfs_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    fs_user_mount_t *vfs = new_mount(type, args[0]);
    FRESULT res = f_mount(&vfs->fatfs);
    // A blank device is not an error yet: the object is still made, so that a later mount with
    // mkfs true can format it. Other failures raise here.
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= OX_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else {
        check(res);
    }
    return OX_OBJ_FROM_PTR(vfs);
}

// The record made here serves the formatting alone and is not returned; to use the volume, the
// caller makes a new object from the same device.
static ox_obj_t fat_vfs_mkfs(ox_obj_t bdev) {
    fs_user_mount_t *vfs = new_mount(&ox_fat_vfs_type, bdev);
    FRESULT res = format(vfs, FM_FAT | FM_SFD);
    // Only this result leads to a second attempt; a disk error, for example, is raised by the
    // check below.
    if (res == FR_MKFS_ABORTED) {
        res = format(vfs, FM_FAT32);  // too many clusters for FAT12/16
    }
    check(res);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_mkfs_fun_obj, fat_vfs_mkfs);
static const ox_obj_static_class_method_t fat_vfs_mkfs_obj = {{&ox_type_staticmethod},
                                                              OX_ROM_PTR(&fat_vfs_mkfs_fun_obj)};

static ox_obj_t fat_vfs_mount(ox_obj_t self, ox_obj_t readonly, ox_obj_t mkfs) {
    // The USB bit alone does not stop Python from writing; it does so together with
    // concurrent-write protection. With 0x20 set, readonly true gives 0x30 and hands writing to
    // the host, while readonly false leaves 0x20 and Python may write.
    fs_user_mount_t *vfs = get_vfs(self);
    // A volume mounted read-only for Python is the USB host's to write.
    if (ox_obj_is_true(readonly)) {
        vfs->blockdev.flags |= OX_BLOCKDEV_FLAG_USB_WRITABLE;
    } else {
        vfs->blockdev.flags &= ~OX_BLOCKDEV_FLAG_USB_WRITABLE;
    }
    // Set when the object was made on a device without a file system. With mkfs false the mount
    // fails with ENODEV rather than erasing what the device holds.
    if (vfs->blockdev.flags & OX_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        if (!ox_obj_is_true(mkfs)) {
            ox_vfs_fat_raise(FR_NO_FILESYSTEM);
        }
        check(format(vfs, FM_FAT | FM_SFD));
        // Cleared only after the format succeeded, so a failed one leaves the volume marked and a
        // later mount has to format it again.
        vfs->blockdev.flags &= ~OX_BLOCKDEV_FLAG_NO_FILESYSTEM;
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_mount_obj, fat_vfs_mount);

// Leaves the record as it is, so the flags set by mount survive an unmount.
static ox_obj_t fat_vfs_umount(ox_obj_t) {
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_umount_obj, fat_vfs_umount);

// ---------------------------------------------------------------------------------------------
// Directory listing: an iterator holding the open directory; its finaliser closes it.

struct fat_ilistdir_t {
    ox_obj_base_t base;
    ox_obj_t vfs;  // keeps the volume alive: dir only points into it
    bool is_str;
    bool is_open;
    FF_DIR dir;
};

// Clearing is_open first makes a second call harmless: a listing that ran to its end is closed
// there, and the finaliser then finds nothing to do.
static void ilistdir_close(fat_ilistdir_t *it) {
    if (it->is_open) {
        it->is_open = false;
        f_closedir(&it->dir);
    }
}

static ox_obj_t ilistdir_next(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<fat_ilistdir_t>(self);
    // A finished listing stays finished; the engine must not be asked to read a directory that has
    // been closed.
    if (!it->is_open) {
        return OX_OBJ_STOP_ITERATION;
    }
    // Entries are big; the one being read lives on the machine stack only briefly.
    FILINFO fno;
    FRESULT res = f_readdir(&it->dir, &fno);
    // An empty name is the engine's end mark. A read error also ends the listing, without an
    // exception. Closing here releases the directory at once instead of waiting for the collector.
    if (res != FR_OK || fno.fname[0] == '\0') {
        ilistdir_close(it);
        return OX_OBJ_STOP_ITERATION;
    }
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    return ox_vfs_new_ilistdir_entry(fno.fname, std::strlen(fno.fname), !it->is_str,
                                     is_dir ? OX_VFS_S_IFDIR : OX_VFS_S_IFREG,
                                     is_dir ? 0 : static_cast<uint32_t>(fno.fsize));
}

static ox_obj_t ilistdir_del(ox_obj_t self) {
    ilistdir_close(OX_OBJ_TO_PTR<fat_ilistdir_t>(self));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(ilistdir_del_obj, ilistdir_del);

static const ox_map_elem_t ilistdir_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&ilistdir_del_obj)},
};
static OX_DEFINE_CONST_DICT(ilistdir_locals_dict, ilistdir_locals_table);

static OX_DEFINE_CONST_OBJ_TYPE(fat_ilistdir_type, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_NEXT,
                                (iternext, ilistdir_next),
                                (locals_dict, const_cast<ox_obj_dict_t *>(&ilistdir_locals_dict)));

static ox_obj_t fat_vfs_ilistdir(size_t n_args, const ox_obj_t *args) {
    fs_user_mount_t *vfs = get_vfs(args[0]);
    bool is_str = true;
    const char *path = "";
    if (n_args == 2) {
        // Names come back in the type of the path: a bytes path gives bytes names, any other path,
        // or none, gives str.
        is_str = ox_obj_is_qstr(args[1]) || ox_obj_get_type(args[1]) != &ox_type_bytes;
        path = path_arg(args[1]);
    }
    // The finaliser covers a listing that is dropped halfway, such as a loop left by break.
    auto *it = ox_obj_malloc_with_finaliser<fat_ilistdir_t>(&fat_ilistdir_type);
    it->vfs = args[0];
    it->is_str = is_str;
    // A failed open raises here, before is_open is set, so only a directory that was really opened
    // is marked for closing.
    check(f_opendir(&vfs->fatfs, &it->dir, path));
    it->is_open = true;
    return OX_OBJ_FROM_PTR(it);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fat_vfs_ilistdir_obj, 1, 2, fat_vfs_ilistdir);

// ---------------------------------------------------------------------------------------------
// Names.

static ox_obj_t fat_vfs_mkdir(ox_obj_t self, ox_obj_t path) {
    fs_user_mount_t *vfs = get_vfs(self);
    // The path is examined before the right to write, so a path with a NUL raises ValueError even
    // on a volume that Python may not change.
    const char *p = path_arg(path);
    check_writable(vfs);
    check(f_mkdir(&vfs->fatfs, p));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_mkdir_obj, fat_vfs_mkdir);

// Removes a file (want_dir false) or an empty directory; the wrong kind raises EISDIR or
// ENOTDIR before anything changes.
static void remove_kind(fs_user_mount_t *vfs, const char *path, bool want_dir) {
    check_writable(vfs);
    FILINFO fno;
    // The engine's f_unlink takes files and directories alike, so the kind has to be known
    // beforehand. A missing name raises ENOENT here; a directory that is not empty is refused by
    // f_unlink itself, which gives EACCES.
    check(f_stat(&vfs->fatfs, path, &fno));
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    if (is_dir != want_dir) {
        ox_raise_OSError(is_dir ? OX_VFS_EISDIR : OX_VFS_ENOTDIR);
    }
    check(f_unlink(&vfs->fatfs, path));
}

static ox_obj_t fat_vfs_remove(ox_obj_t self, ox_obj_t path) {
    remove_kind(get_vfs(self), path_arg(path), false);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_remove_obj, fat_vfs_remove);

static ox_obj_t fat_vfs_rmdir(ox_obj_t self, ox_obj_t path) {
    remove_kind(get_vfs(self), path_arg(path), true);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_rmdir_obj, fat_vfs_rmdir);

static ox_obj_t fat_vfs_rename(ox_obj_t self, ox_obj_t old_in, ox_obj_t new_in) {
    fs_user_mount_t *vfs = get_vfs(self);
    const char *old_path = path_arg(old_in);
    const char *new_path = path_arg(new_in);
    check_writable(vfs);
    // Tried without looking at the target first: when the new name is free this is the whole job,
    // and only FR_EXIST leads to the replacement below.
    FRESULT res = f_rename(&vfs->fatfs, old_path, new_path);
    if (res == FR_EXIST) {
        // Replace an existing file (a directory in the way raises EISDIR). A directory never
        // replaces a file: that would delete the file for a rename that cannot be undone.
        FILINFO fno;
        // The source decides what may be replaced, so its kind is looked up before the target is
        // touched.
        check(f_stat(&vfs->fatfs, old_path, &fno));
        if (fno.fattrib & AM_DIR) {
            FILINFO target;
            check(f_stat(&vfs->fatfs, new_path, &target));
            // A directory is never moved onto an existing name: the error is EISDIR when a
            // directory is there and ENOTDIR when it is a file.
            ox_raise_OSError((target.fattrib & AM_DIR) ? OX_VFS_EISDIR : OX_VFS_ENOTDIR);
        }
        // Raises EISDIR if the target is a directory, so only a file is ever deleted to make room.
        remove_kind(vfs, new_path, false);
        // The engine refuses to rename onto an existing name, hence the removal first. The result
        // of this second attempt is what the check below sees.
        res = f_rename(&vfs->fatfs, old_path, new_path);
    }
    check(res);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_rename_obj, fat_vfs_rename);

static ox_obj_t fat_vfs_chdir(ox_obj_t self, ox_obj_t path) {
    fs_user_mount_t *vfs = get_vfs(self);
    // The engine keeps the current directory in the volume state, where later relative paths and
    // f_getcwd find it.
    check(f_chdir(&vfs->fatfs, path_arg(path)));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_chdir_obj, fat_vfs_chdir);

static ox_obj_t fat_vfs_getcwd(ox_obj_t self) {
    fs_user_mount_t *vfs = get_vfs(self);
    char buf[97];
    check(f_getcwd(&vfs->fatfs, buf, sizeof buf));
    return ox_obj_new_str(buf, std::strlen(buf));
}
static OX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getcwd_obj, fat_vfs_getcwd);

// FAT date and time fields as seconds since 1970 (the fields are trusted only as far as
// their ranges allow; a zero date reads as 1980-01-01).
static uint32_t fat_time_to_seconds(WORD fdate, WORD ftime) {
    // The date packs the year since 1980 in the top 7 bits, the month in 4 and the day in 5. For
    // example 22639 is 44, 3 and 15, which reads as 2024-03-15.
    unsigned month = (fdate >> 5) & 0x0F;
    unsigned day = fdate & 0x1F;
    unsigned year = 1980 + (fdate >> 9);
    month = month < 1 ? 1 : month > 12 ? 12 : month;
    unsigned dim = timeutils_days_in_month(year, month);
    // Limited to the length of that month, so 31 February 2024 reads as the 29th. The month has to
    // be limited first, since the day count is looked up by it.
    day = day < 1 ? 1 : day > dim ? dim : day;
    // Seconds are stored in steps of two, hence the doubling: a time field of 28079 gives 13, 45
    // and 15, which is 13:45:30.
    return timeutils_mktime_1970(year, month, day, ftime >> 11, (ftime >> 5) & 0x3F, 2 * (ftime & 0x1F));
}

static ox_obj_t fat_vfs_stat(ox_obj_t self, ox_obj_t path) {
    fs_user_mount_t *vfs = get_vfs(self);
    const char *p = path_arg(path);
    if (is_root(p)) {
        // The root has no directory entry: a directory dated 2000-01-01 00:00:00.
        return ox_vfs_new_stat(OX_VFS_S_IFDIR, 0, timeutils_seconds_since_1970(2000, 1, 1, 0, 0, 0));
    }
    FILINFO fno;
    FRESULT res = f_stat(&vfs->fatfs, p, &fno);
    if (res != FR_OK) {
        if (!gc_alloc_possible()) {
            return ox_const_none;  // no interpreter to raise into
        }
        ox_vfs_fat_raise(res);
    }
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    return ox_vfs_new_stat(is_dir ? OX_VFS_S_IFDIR : OX_VFS_S_IFREG, static_cast<uint32_t>(fno.fsize),
                           fat_time_to_seconds(fno.fdate, fno.ftime));
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_stat_obj, fat_vfs_stat);

static ox_obj_t fat_vfs_statvfs(ox_obj_t self, ox_obj_t path) {
    fs_user_mount_t *vfs = get_vfs(self);
    // Called only for its checks; the figures describe the whole volume, whatever the path.
    path_arg(path);
    DWORD nclst;
    check(f_getfree(&vfs->fatfs, &nclst));
    // Space is counted in clusters, so the cluster is the block size reported: 8 sectors of 512
    // bytes give 4096.
    ox_uint_t block_size = vfs->fatfs.csize * FF_SS;
    ox_obj_t zero = OX_OBJ_NEW_SMALL_INT(0);
    // The order is that of os.statvfs: block size, fragment size, total, free and available
    // blocks, three file counts, flags and longest name. The first two entries of a FAT are
    // reserved and stand for no cluster, hence the subtraction of 2. FAT keeps no file counts, so
    // they are 0.
    ox_obj_t items[10] = {ox_obj_new_int_from_uint(block_size),
                          ox_obj_new_int_from_uint(block_size),
                          ox_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2),
                          ox_obj_new_int_from_uint(nclst),
                          ox_obj_new_int_from_uint(nclst),
                          zero,
                          zero,
                          zero,
                          zero,
                          OX_OBJ_NEW_SMALL_INT(FF_MAX_LFN)};
    return ox_obj_new_tuple(10, items);
}
static OX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_statvfs_obj, fat_vfs_statvfs);

static ox_obj_t fat_vfs_utime(ox_obj_t self, ox_obj_t path, ox_obj_t times) {
    fs_user_mount_t *vfs = get_vfs(self);
    const char *p = path_arg(path);
    ox_arg_validate_type(times, &ox_type_tuple, OX_QSTR_times);
    ox_obj_t *items;
    // The tuple must hold exactly two times; the first one becomes the stamp.
    ox_obj_get_array_fixed_n(times, 2, &items);
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(ox_vfs_time_arg(items[0]), &tm);
    ox_vfs_time_arg(items[1]);  // checked, not stored: FAT keeps one time stamp
    if (tm.tm_year < 1980) {
        // FAT dates start in 1980 (and a 32-bit time ends before they do, in 2106).
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_times));
    }
    // Changing a time stamp writes the directory entry, like any other write.
    check_writable(vfs);
    // The engine takes only the date and time from this record; the other fields stay zero.
    FILINFO fno = {};
    // Packs the fields that fat_time_to_seconds takes apart: 2024-03-15 becomes 44 << 9 | 3 << 5 |
    // 15, or 22639. The year fits in its 7 bits, as 32-bit seconds end in 2106, before the field's
    // limit of 2107.
    fno.fdate = static_cast<WORD>((tm.tm_year - 1980) << 9 | tm.tm_mon << 5 | tm.tm_mday);
    // Halving drops an odd second, so 13:45:31 is stored as 28079 and reads back as 13:45:30.
    fno.ftime = static_cast<WORD>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    check(f_utime(&vfs->fatfs, p, &fno));
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_utime_obj, fat_vfs_utime);

static OX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_open_obj, ox_vfs_fat_file_open);

// ---------------------------------------------------------------------------------------------
// Properties: readonly (read) and label (read and write).

static void fat_vfs_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    fs_user_mount_t *vfs = get_vfs(self);
    // A null dest[0] asks for a value; a store or a delete arrives with the sentinel there, so it
    // passes this test by.
    if (attr == OX_QSTR_readonly && dest[0] == OX_OBJ_NULL) {
        dest[0] = ox_obj_new_bool(!ox_vfs_fat_writable_by_python(vfs));
        return;
    }
    if (attr == OX_QSTR_label) {
        if (dest[0] == OX_OBJ_NULL) {
            char label[FF_LABEL_BUF];
            check(f_getlabel(&vfs->fatfs, label, nullptr));
            dest[0] = ox_obj_new_str(label, std::strlen(label));
            return;
        }
        // A null dest[1] would mean deleting the label, which is not handled: it falls through
        // with dest unchanged.
        if (dest[0] == OX_OBJ_SENTINEL && dest[1] != OX_OBJ_NULL) {
            const char *label = path_arg(dest[1]);
            check_writable(vfs);
            FRESULT res = f_setlabel(&vfs->fatfs, label);
            // The check above covers only Python's right to write; the engine can still find the
            // medium itself protected, and that gets a message instead of an error number.
            if (res == FR_WRITE_PROTECTED) {
                ox_raise_msg(&ox_type_OSError, OX_ERROR_TEXT("Read-only filesystem"));
            }
            check(res);
            dest[0] = OX_OBJ_NULL;  // stored
            return;
        }
    }
    // Only reads are passed on. Storing to readonly ends here with dest unchanged, which tells the
    // caller that nothing was stored.
    if (dest[0] == OX_OBJ_NULL) {
        dest[1] = OX_OBJ_SENTINEL;  // go on to the methods
    }
}

// Any failure, even a disk error, counts as not existing, so a search for a module goes on to its
// next candidate instead of stopping with an exception.
static ox_import_stat_t fat_vfs_import_stat(void *self, const char *path) {
    auto *vfs = static_cast<fs_user_mount_t *>(self);
    if (is_root(path)) {
        return OX_IMPORT_STAT_DIR;
    }
    FILINFO fno;
    if (f_stat(&vfs->fatfs, path, &fno) != FR_OK) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? OX_IMPORT_STAT_DIR : OX_IMPORT_STAT_FILE;
}

static void fat_vfs_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<%q %p>", static_cast<qstr>(ox_obj_get_type(self)->name), OX_OBJ_TO_PTR(self));
}

// The mount layer finds these operations by name, so the keys and argument orders must match what
// it calls. The readonly and label properties are absent because the attr handler answers them.
static const ox_map_elem_t fat_vfs_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_mkfs), OX_ROM_PTR(&fat_vfs_mkfs_obj)},
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&fat_vfs_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_ilistdir), OX_ROM_PTR(&fat_vfs_ilistdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_mkdir), OX_ROM_PTR(&fat_vfs_mkdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_rmdir), OX_ROM_PTR(&fat_vfs_rmdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_chdir), OX_ROM_PTR(&fat_vfs_chdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_getcwd), OX_ROM_PTR(&fat_vfs_getcwd_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&fat_vfs_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_rename), OX_ROM_PTR(&fat_vfs_rename_obj)},
    {OX_ROM_QSTR(OX_QSTR_stat), OX_ROM_PTR(&fat_vfs_stat_obj)},
    {OX_ROM_QSTR(OX_QSTR_statvfs), OX_ROM_PTR(&fat_vfs_statvfs_obj)},
    {OX_ROM_QSTR(OX_QSTR_utime), OX_ROM_PTR(&fat_vfs_utime_obj)},
    {OX_ROM_QSTR(OX_QSTR_mount), OX_ROM_PTR(&fat_vfs_mount_obj)},
    {OX_ROM_QSTR(OX_QSTR_umount), OX_ROM_PTR(&fat_vfs_umount_obj)},
};
static OX_DEFINE_CONST_DICT(fat_vfs_locals_dict, fat_vfs_locals_table);

// The name tells which protocol the slot holds: ilistdir marks a mountable volume, where a native
// block device would carry readblocks.
static const ox_vfs_proto_t fat_vfs_proto = {
    .name = OX_QSTR_ilistdir,
    .import_stat = fat_vfs_import_stat,
};

OX_DEFINE_CONST_OBJ_TYPE(ox_fat_vfs_type, OX_QSTR_VfsFat, OX_TYPE_FLAG_NONE, (make_new, fat_vfs_make_new),
                         (print, fat_vfs_print), (attr, fat_vfs_attr), (protocol, &fat_vfs_proto),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&fat_vfs_locals_dict)));
