// A volume over a directory of the host, for `lumora run`: it answers the same methods as a
// FAT volume (open, ilistdir, mkdir, rmdir, chdir, getcwd, remove, rename, stat, statvfs,
// utime, mount, umount), so it can be mounted anywhere in the virtual file system.
//
// Confinement: every path is resolved beneath the directory the volume was made over. "."
// and ".." are resolved by name first (never above the volume's root); the remaining walk is
// done by the kernel with symbolic links allowed only while they stay beneath the root
// (openat2 RESOLVE_BENEATH); on kernels without openat2 no symbolic link is followed at
// all. An absolute link, or a relative one leading out, fails with EXDEV (or ELOOP).
//
// Files are unbuffered streams over a host descriptor (FileIO for binary modes,
// TextIOWrapper for text). Everything runs on the interpreter thread.
#pragma once

#include "py/obj.h"

// A new volume object over host_dir; raises OSError with the host's errno when the directory
// cannot be opened.
ox_obj_t sim_hostdir_new(const char *host_dir, bool readonly);

// Mounts a new volume over host_dir at "/" of the current interpreter (raises as above, and
// as a mount does when something is mounted at "/" already).
void sim_hostdir_mount_root(const char *host_dir);

extern const ox_obj_type_t sim_type_vfs_hostdir;
