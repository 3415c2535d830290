// The virtual file system: the mount table, path lookup, and the operations that reach a
// mounted object through the names of its methods.
//
// Any object that answers the methods mount(readonly, mkfs), umount(), open(path, mode),
// ilistdir(path), mkdir, rmdir, chdir, getcwd(), remove, rename(old, new), stat, statvfs can be
// mounted. Paths handed to those methods are inside the mount and start with '/'.
//
// Invariants:
// - The table is a singly linked list from OX_STATE_VM(vfs_mount_table); later mounts are
//   put at the head, so they are found before "/". Records on the collected heap die with the
//   interpreter (ox_vfs_deinit unmounts them); a static record (the internal drive) stays.
// - A record's str is an absolute, normalised path without a trailing '/' (except "/"),
//   NUL-terminated; len is its length.
// - OX_STATE_VM(vfs_cur) is the mount holding the current directory, or null (the virtual
//   root). OX_STATE_VM(cwd_path) is the current directory as an absolute str, or null for "/".
// - Lookup results: a record, OX_VFS_ROOT (null: the path is "/" or empty) or OX_VFS_NONE
//   (nothing is mounted there). The two special values are never dereferenced.
//
// Everything here runs on the interpreter thread and raises OSError with the platform's errno
// numbers (below) on failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/builtin.h"
#include "py/obj.h"
#include "py/objfun.h"

// Error numbers the file-system layer reports.
constexpr int OX_VFS_EPERM = 1;
constexpr int OX_VFS_ENOENT = 2;
constexpr int OX_VFS_EIO = 5;
constexpr int OX_VFS_ENOMEM = 12;
constexpr int OX_VFS_EACCES = 13;
constexpr int OX_VFS_EBUSY = 16;
constexpr int OX_VFS_EEXIST = 17;
constexpr int OX_VFS_ENODEV = 19;
constexpr int OX_VFS_ENOTDIR = 20;
constexpr int OX_VFS_EISDIR = 21;
constexpr int OX_VFS_EINVAL = 22;
constexpr int OX_VFS_EMFILE = 24;
constexpr int OX_VFS_ENOSPC = 28;
constexpr int OX_VFS_EROFS = 30;
constexpr int OX_VFS_ENAMETOOLONG = 36;
constexpr int OX_VFS_ENOTEMPTY = 39;
constexpr int OX_VFS_ELOOP = 40;

// Stat and directory-entry modes.
constexpr ox_int_t OX_VFS_S_IFDIR = 0x4000;
constexpr ox_int_t OX_VFS_S_IFREG = 0x8000;

struct ox_vfs_mount_t {
    const char *str;
    size_t len;
    ox_obj_t obj;
    ox_vfs_mount_t *next;
};

#define OX_VFS_ROOT (static_cast<ox_vfs_mount_t *>(nullptr))
#define OX_VFS_NONE (reinterpret_cast<ox_vfs_mount_t *>(1))

// The protocol a mountable type may put in its protocol slot: a stat for import that needs
// no allocation and raises nothing (path inside the mount).
struct ox_vfs_proto_t {
    uint16_t name;  // OX_QSTR_ilistdir
    ox_import_stat_t (*import_stat)(void *self, const char *path);
};

// The parsed mode of open(): exactly one of read/write/exclusive/append, optionally '+', and
// text unless 'b'.
struct ox_vfs_open_mode_t {
    bool read;
    bool write;
    bool create;  // w, x, a
    bool truncate;  // w
    bool exclusive;  // x: fail if the file exists
    bool append;  // a
    bool binary;
};
// Raises ValueError "Invalid mode" for anything but the grammar above.
ox_vfs_open_mode_t ox_vfs_parse_mode(const char *mode);

// The mount for path and, in *path_out, the path inside it. Relative paths go to the current
// mount unchanged.
ox_vfs_mount_t *ox_vfs_lookup_path(const char *path, const char **path_out);
// Calls the named method of the mounted object; root raises EPERM, none ENODEV.
ox_obj_t ox_vfs_proxy_call(ox_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ox_obj_t *args);
ox_import_stat_t ox_vfs_import_stat(const char *path);

// path made absolute against the current directory, with "." and ".." components resolved
// (never above "/"), repeated and trailing '/' dropped. A new str.
ox_obj_t ox_vfs_abspath(ox_obj_t path);

// Mounts obj at mount_path (which must be "/" or an existing directory, and not inside a mount
// other than "/"): calls obj.mount(readonly, False) and puts a heap record at the head. A FAT
// volume gets concurrent-write protection, so that readonly hands writing to the USB host.
void ox_vfs_mount(ox_obj_t obj, ox_obj_t mount_path, bool readonly);
// Puts a caller-owned record at the head of the table (the internal drive's static record).
void ox_vfs_mount_static(ox_vfs_mount_t *record);
// mnt is a mount path (str) or a mounted object; OSError EINVAL when nothing matches.
void ox_vfs_umount(ox_obj_t mnt);
// The object mounted exactly at path, or OX_OBJ_NULL.
ox_obj_t ox_vfs_getmount(ox_obj_t path);
// Unmounts every record on the collected heap; the current directory returns to "/".
void ox_vfs_deinit();

ox_obj_t ox_vfs_open(ox_obj_t path, ox_obj_t mode);
void ox_vfs_chdir(ox_obj_t path);
ox_obj_t ox_vfs_getcwd();
ox_obj_t ox_vfs_ilistdir(ox_obj_t path);  // path OX_OBJ_NULL: the current directory
ox_obj_t ox_vfs_listdir(ox_obj_t path);
void ox_vfs_mkdir(ox_obj_t path);
void ox_vfs_remove(ox_obj_t path);
void ox_vfs_rename(ox_obj_t old_path, ox_obj_t new_path);
void ox_vfs_rmdir(ox_obj_t path);
ox_obj_t ox_vfs_stat(ox_obj_t path);
ox_obj_t ox_vfs_statvfs(ox_obj_t path);
void ox_vfs_utime(ox_obj_t path, ox_obj_t times);

// A time stamp argument (seconds since 1970, 0 .. 2^32 - 1); OverflowError outside.
uint32_t ox_vfs_time_arg(ox_obj_t t);

// Result records shared by the volume types.
ox_obj_t ox_vfs_new_stat(ox_int_t mode, uint32_t size, uint32_t time);
ox_obj_t ox_vfs_new_ilistdir_entry(const char *name, size_t len, bool as_bytes, ox_int_t mode, uint32_t size);

// The same operations as function objects, for the os and storage modules.
extern const ox_obj_fun_builtin_var_t ox_vfs_open_obj;  // open(file, mode="r", buffering, encoding)
extern const ox_obj_fun_builtin_fixed_t ox_vfs_chdir_obj;
extern const ox_obj_fun_builtin_fixed_t ox_vfs_getcwd_obj;
extern const ox_obj_fun_builtin_var_t ox_vfs_ilistdir_obj;
extern const ox_obj_fun_builtin_var_t ox_vfs_listdir_obj;
extern const ox_obj_fun_builtin_fixed_t ox_vfs_mkdir_obj;
extern const ox_obj_fun_builtin_fixed_t ox_vfs_remove_obj;
extern const ox_obj_fun_builtin_fixed_t ox_vfs_rename_obj;
extern const ox_obj_fun_builtin_fixed_t ox_vfs_rmdir_obj;
extern const ox_obj_fun_builtin_fixed_t ox_vfs_stat_obj;
extern const ox_obj_fun_builtin_fixed_t ox_vfs_statvfs_obj;
extern const ox_obj_fun_builtin_fixed_t ox_vfs_utime_obj;
extern const ox_obj_fun_builtin_fixed_t ox_vfs_umount_obj;

// The locals of a volume's file objects (FAT and host-directory files alike): read, readinto,
// readline(s), write, seek, tell, flush, close, __del__, __enter__, __exit__ over the stream
// protocol of the file's type.
extern const ox_obj_dict_t ox_vfs_file_locals_dict;
