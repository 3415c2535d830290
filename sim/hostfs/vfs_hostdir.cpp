// The host-directory volume: a mountable object over a Linux directory, confined beneath it.
#include "sim/hostfs/vfs_hostdir.h"

#include <dirent.h>
#include <fcntl.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
// Says only that the header was there at build time; whether the running kernel has the call is
// found out in open_beneath.
#define HOSTDIR_HAVE_OPENAT2 1
#endif
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"

namespace {

// The mounted volume. Operations turn a path into one relative to root_fd with arg_path, then
// reach it through open_beneath or open_parent, so no host path is kept. root_fd belongs to this
// object and is closed by hostdir_del.
struct hostdir_t {
    ox_obj_base_t base;
    int root_fd;  // O_PATH descriptor of the volume's directory; -1 once finalised
    bool readonly;
    // Kept in normalised form by hostdir_chdir and used by normalise as the base of relative
    // paths.
    ox_obj_t cwd;  // absolute path inside the volume (str)
};

// An open file, used for both the binary and the text type; the two differ only in their type
// record and stream protocol.
struct hostfile_t {
    ox_obj_base_t base;
    int fd;  // -1 once closed
};

struct hostdir_iter_t {
    ox_obj_base_t base;
    DIR *dir;  // null once exhausted or finalised
    // Whether names are given as bytes, following the type of the path that was listed.
    bool as_bytes;
};

// Longest path inside the volume (without the NUL).
constexpr size_t PATH_LEN = 1023;

hostdir_t *get_volume(ox_obj_t self) {
    return OX_OBJ_TO_PTR<hostdir_t>(self);
}

// ---------------------------------------------------------------------------------------------
// Resolving paths beneath the root.

// Writes the path relative to the root ("." for the root itself) into out, resolving "." and
// ".." by name against cwd (for relative paths). Returns 0 or a positive errno.
int normalise(const char *cwd, const char *path, char (&out)[PATH_LEN + 1]) {
    size_t len = 0;
    auto add = [&](const char *text) -> int {
        while (*text != '\0') {
            while (*text == '/') {
                ++text;
            }
            const char *end = text;
            while (*end != '\0' && *end != '/') {
                ++end;
            }
            size_t n = end - text;
            // Empty pieces, from doubled or trailing slashes, and "." add nothing.
            if (n == 0 || (n == 1 && text[0] == '.')) {
            } else if (n == 2 && text[0] == '.' && text[1] == '.') {
                // Cuts back to the previous slash, then drops the slash itself. At the root len is
                // already 0, so surplus ".." stay at the root.
                while (len > 0 && out[len - 1] != '/') {
                    --len;
                }
                if (len > 0) {
                    --len;
                }
            } else {
                // Counts the separator only when something precedes it; the NUL has its own byte
                // beyond PATH_LEN.
                if (len + (len > 0) + n > PATH_LEN) {
                    return ENAMETOOLONG;
                }
                if (len > 0) {
                    out[len++] = '/';
                }
                std::memcpy(out + len, text, n);
                len += n;
            }
            text = end;
        }
        return 0;
    };
    // An absolute path ignores cwd, whose own leading slash is skipped by add.
    if (path[0] != '/') {
        if (int err = add(cwd); err != 0) {
            return err;
        }
    }
    if (int err = add(path); err != 0) {
        return err;
    }
    // openat and its relatives need a name, so the root is written as ".".
    if (len == 0) {
        out[len++] = '.';
    }
    out[len] = '\0';
    return 0;
}

#ifdef HOSTDIR_HAVE_OPENAT2
// Cleared at the first ENOSYS, so that later opens go straight to the walk.
bool have_openat2 = true;
#endif

// Opens rel (relative to root_fd, already normalised) without leaving the root. Returns the
// descriptor or a negative errno.
int open_beneath(int root_fd, const char *rel, int flags, mode_t mode = 0) {
    // O_PATH admits no other flags but these (openat2 refuses the rest).
    flags |= O_CLOEXEC | ((flags & O_PATH) ? 0 : O_NOCTTY);
#ifdef HOSTDIR_HAVE_OPENAT2
    if (have_openat2) {
        open_how how = {};
        how.flags = static_cast<uint64_t>(flags);
        // openat2 refuses a nonzero mode when no file is to be created, unlike openat, which
        // ignores it.
        how.mode = (flags & O_CREAT) ? mode : 0;
        // The kernel itself checks that each step stays beneath root_fd, links included, so links
        // within the volume still work.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, root_fd, rel, &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        if (errno == EXDEV) {
            // A symbolic link that leads out of the folder: the program sees a refusal, the
            // person running it is told which link it was.
            fprintf(stderr, "lumora run: /%s: a symbolic link that leads out of the program's folder is not followed\n",
                    rel);
            return -EACCES;
        }
        // Other errors are real answers about the path; only a missing system call leads on to the
        // walk.
        if (errno != ENOSYS) {
            return -errno;
        }
        have_openat2 = false;
    }
#endif
    // Without openat2: walk component by component and follow no symbolic link.
    int cur = root_fd;
    const char *p = rel;
    for (;;) {
        const char *slash = std::strchr(p, '/');
        if (slash == nullptr) {
            int fd = openat(cur, p, flags | O_NOFOLLOW, mode);
            // errno is saved because close may overwrite it.
            int err = errno;
            if (cur != root_fd) {
                close(cur);
            }
            return fd >= 0 ? fd : -err;
        }
        // A component always fits, since rel itself holds at most PATH_LEN characters.
        char comp[PATH_LEN + 1];
        std::memcpy(comp, p, slash - p);
        comp[slash - p] = '\0';
        // O_DIRECTORY with O_NOFOLLOW makes a link in the middle of the path fail instead of being
        // followed.
        int next = openat(cur, comp, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        if (cur != root_fd) {
            close(cur);
        }
        if (next < 0) {
            return -err;
        }
        cur = next;
        p = slash + 1;
    }
}

// The parent directory of rel opened beneath the root, and the last component in *leaf.
// rel "." (the root) has no parent: EBUSY.
int open_parent(int root_fd, char (&rel)[PATH_LEN + 1], const char **leaf) {
    if (std::strcmp(rel, ".") == 0) {
        return -EBUSY;
    }
    char *slash = std::strrchr(rel, '/');
    if (slash == nullptr) {
        *leaf = rel;
        // A duplicate, so that the caller can close the result in every case without closing the
        // volume's root.
        int fd = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
        return fd >= 0 ? fd : -errno;
    }
    *slash = '\0';
    *leaf = slash + 1;
    int fd = open_beneath(root_fd, rel, O_PATH | O_DIRECTORY);
    *slash = '/';
    return fd;
}

OX_NORETURN void raise_errno(int err) {
    ox_raise_OSError(err);
}

// The normalised form of a path argument; raises for bad arguments and overlong paths.
void arg_path(hostdir_t *vol, ox_obj_t path, char (&rel)[PATH_LEN + 1]) {
    size_t len;
    const char *data = ox_obj_str_get_data(path, &len);
    // The path goes on as a C string; a NUL inside would silently cut it short.
    if (std::memchr(data, 0, len) != nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("embedded null byte"));
    }
    // After hostdir_del there is no directory left to resolve against.
    if (vol->root_fd < 0) {
        raise_errno(ENODEV);
    }
    if (int err = normalise(ox_obj_str_get_str(vol->cwd), data, rel); err != 0) {
        raise_errno(err);
    }
}

void check_writable(hostdir_t *vol) {
    if (vol->readonly) {
        raise_errno(EROFS);
    }
}

// ---------------------------------------------------------------------------------------------
// Files.

extern const ox_obj_type_t hostdir_fileio_type;
extern const ox_obj_type_t hostdir_textio_type;

void file_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<io.%q %p>", static_cast<qstr>(ox_obj_get_type(self)->name), OX_OBJ_TO_PTR(self));
}

uintptr_t file_read(ox_obj_t self, void *buf, uintptr_t size, int *errcode) {
    auto *f = OX_OBJ_TO_PTR<hostfile_t>(self);
    // A closed file takes the same error path as a failing read, with EINVAL as the reason. A
    // result of 0 is the end of the file.
    ssize_t n = f->fd < 0 ? (errno = EINVAL, -1) : read(f->fd, buf, size);
    if (n < 0) {
        *errcode = errno;
        return OX_STREAM_ERROR;
    }
    return static_cast<uintptr_t>(n);
}

uintptr_t file_write(ox_obj_t self, const void *buf, uintptr_t size, int *errcode) {
    auto *f = OX_OBJ_TO_PTR<hostfile_t>(self);
    ssize_t n = f->fd < 0 ? (errno = EINVAL, -1) : write(f->fd, buf, size);
    if (n < 0) {
        *errcode = errno;
        return OX_STREAM_ERROR;
    }
    // Accepting nothing of a nonempty write is reported as a full disk, so a caller that writes in
    // a loop does not go round without progress.
    if (n == 0 && size > 0) {
        *errcode = ENOSPC;
        return OX_STREAM_ERROR;
    }
    return static_cast<uintptr_t>(n);
}

uintptr_t file_ioctl(ox_obj_t self, uintptr_t request, uintptr_t arg, int *errcode) {
    auto *f = OX_OBJ_TO_PTR<hostfile_t>(self);
    // Handled before the test for a closed file, so closing twice succeeds. Setting fd to -1
    // matters because the kernel may soon give the same number to another file.
    if (request == OX_STREAM_CLOSE) {
        if (f->fd >= 0) {
            close(f->fd);
            f->fd = -1;
        }
        return 0;
    }
    if (f->fd < 0) {
        *errcode = EINVAL;
        return OX_STREAM_ERROR;
    }
    if (request == OX_STREAM_SEEK) {
        auto *s = reinterpret_cast<ox_stream_seek_t *>(arg);
        // Maps whence 0, 1 and 2 to the host's constants; the range check below protects the
        // lookup.
        static constexpr int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (s->whence < 0 || s->whence > 2) {
            *errcode = EINVAL;
            return OX_STREAM_ERROR;
        }
        off_t pos = lseek(f->fd, s->offset, whences[s->whence]);
        if (pos < 0) {
            *errcode = errno;
            return OX_STREAM_ERROR;
        }
        // The new position goes back to the caller in the same structure.
        s->offset = static_cast<int32_t>(pos);
        return 0;
    }
    if (request == OX_STREAM_FLUSH) {
        return 0;  // no buffer in between: written bytes are the kernel's already
    }
    *errcode = EINVAL;
    return OX_STREAM_ERROR;
}

const ox_stream_p_t fileio_stream_p = {
    .name = 0, .is_text = 0, .read = file_read, .write = file_write, .ioctl = file_ioctl,
};
// Reads and writes the same bytes as the binary protocol; only is_text differs.
const ox_stream_p_t textio_stream_p = {
    .name = 0, .is_text = 1, .read = file_read, .write = file_write, .ioctl = file_ioctl,
};



ox_obj_t hostdir_open(ox_obj_t self, ox_obj_t path, ox_obj_t mode_in) {
    hostdir_t *vol = get_volume(self);
    ox_vfs_open_mode_t mode = ox_vfs_parse_mode(ox_obj_str_get_str(mode_in));
    char rel[PATH_LEN + 1];
    arg_path(vol, path, rel);
    if (mode.write) {
        check_writable(vol);
    }
    // Allocated before the open: if the allocation raises, no descriptor is lost. fd is -1 until
    // the open has fully succeeded, so a failure leaves an object that counts as closed.
    auto *f = ox_obj_malloc_with_finaliser<hostfile_t>(mode.binary ? &hostdir_fileio_type : &hostdir_textio_type);
    f->fd = -1;
    int flags = mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
    flags |= (mode.create ? O_CREAT : 0) | (mode.truncate ? O_TRUNC : 0) | (mode.exclusive ? O_EXCL : 0) |
             (mode.append ? O_APPEND : 0);
    // Non-blocking while opening, so that a FIFO cannot hang the board; only regular files
    // are accepted.
    int fd = open_beneath(vol->root_fd, rel, flags | O_NONBLOCK, 0666);
    int err = fd < 0 ? -fd : 0;
    if (fd >= 0) {
        struct stat st;
        // The type is checked on the open descriptor, not on the path, so the file cannot be
        // exchanged between the check and its use.
        if (fstat(fd, &st) != 0) {
            err = errno;
        } else if (S_ISDIR(st.st_mode)) {
            err = EISDIR;
        } else if (!S_ISREG(st.st_mode)) {
            err = EACCES;
        } else {
            // Non-blocking was wanted for the open alone; reads and writes go on in normal mode.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            // An appending file starts at its end, as on the board's own volumes.
            if (mode.append && lseek(fd, 0, SEEK_END) < 0) {
                err = errno;
            }
        }
        // err is settled before this close, so the descriptor's cleanup cannot change the error
        // that is raised.
        if (err != 0) {
            close(fd);
        }
    }
    if (err != 0) {
        ox_raise_OSError_errno_str(err, path);
    }
    f->fd = fd;
    return OX_OBJ_FROM_PTR(f);
}

// ---------------------------------------------------------------------------------------------
// Directory listing.

ox_obj_t iter_next(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<hostdir_iter_t>(self);
    while (it->dir != nullptr) {
        dirent *de = readdir(it->dir);
        if (de == nullptr) {
            closedir(it->dir);
            it->dir = nullptr;
            break;
        }
        const char *name = de->d_name;
        size_t len = std::strlen(name);
        if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.')) {
            continue;
        }
        if (!it->as_bytes && !utf8_check(reinterpret_cast<const uint8_t *>(name), len)) {
            continue;  // a host name no str can hold
        }
        struct stat st;
        // These defaults also stand when fstatat fails, for example because the entry was deleted
        // after readdir returned it: it is then listed as a file of size 0.
        ox_int_t type = OX_VFS_S_IFREG;
        uint32_t size = 0;
        // A symbolic link is listed as a file of size 0 without following it (it may lead
        // out of the volume).
        if (fstatat(dirfd(it->dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) {
            type = S_ISDIR(st.st_mode) ? OX_VFS_S_IFDIR : OX_VFS_S_IFREG;
            size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(st.st_size);
        }
        return ox_vfs_new_ilistdir_entry(name, len, it->as_bytes, type, size);
    }
    return OX_OBJ_STOP_ITERATION;
}

// Releases the directory of a listing dropped before its end; after a complete one dir is null and
// nothing happens.
ox_obj_t iter_del(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<hostdir_iter_t>(self);
    if (it->dir != nullptr) {
        closedir(it->dir);
        it->dir = nullptr;
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(iter_del_obj, iter_del);

const ox_map_elem_t iter_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&iter_del_obj)},
};
OX_DEFINE_CONST_DICT(iter_locals_dict, iter_locals_table);

extern const ox_obj_type_t hostdir_iter_type;

ox_obj_t hostdir_ilistdir(size_t n_args, const ox_obj_t *args) {
    hostdir_t *vol = get_volume(args[0]);
    // Without an argument the empty path adds nothing to cwd, so the current directory is listed.
    ox_obj_t path = n_args > 1 ? args[1] : OX_OBJ_NEW_QSTR(OX_QSTR_);
    bool as_bytes = !ox_obj_is_qstr(path) && ox_obj_get_type(path) == &ox_type_bytes;
    char rel[PATH_LEN + 1];
    arg_path(vol, path, rel);
    auto *it = ox_obj_malloc_with_finaliser<hostdir_iter_t>(&hostdir_iter_type);
    // Needs a readable descriptor, not O_PATH, because readdir reads through it.
    int fd = open_beneath(vol->root_fd, rel, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        raise_errno(-fd);
    }
    it->dir = fdopendir(fd);
    if (it->dir == nullptr) {
        int err = errno;
        // fdopendir takes over the descriptor only when it succeeds; on failure it must be closed
        // here.
        close(fd);
        raise_errno(err);
    }
    it->as_bytes = as_bytes;
    return OX_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------------------------
// Directory operations.

// Runs op on the parent of path and its last component; a negative result is an errno.
template <typename Op>
void on_parent(hostdir_t *vol, ox_obj_t path, Op op) {
    char rel[PATH_LEN + 1];
    arg_path(vol, path, rel);
    const char *leaf;
    int parent = open_parent(vol->root_fd, rel, &leaf);
    if (parent < 0) {
        raise_errno(-parent);
    }
    int res = op(parent, leaf);
    int err = errno;
    close(parent);
    if (res < 0) {
        raise_errno(err);
    }
}

ox_obj_t hostdir_mkdir(ox_obj_t self, ox_obj_t path) {
    hostdir_t *vol = get_volume(self);
    check_writable(vol);
    char rel[PATH_LEN + 1];
    arg_path(vol, path, rel);
    // The root exists, so mkdir says EEXIST here instead of the EBUSY that open_parent gives for
    // it.
    if (std::strcmp(rel, ".") == 0) {
        raise_errno(EEXIST);
    }
    on_parent(vol, path, [](int dir, const char *leaf) { return mkdirat(dir, leaf, 0777); });
    return ox_const_none;
}

ox_obj_t hostdir_remove(ox_obj_t self, ox_obj_t path) {
    hostdir_t *vol = get_volume(self);
    check_writable(vol);
    // Without AT_REMOVEDIR a directory is refused. A symbolic link is removed itself, not what it
    // points to. Removing the root gives EBUSY through open_parent.
    on_parent(vol, path, [](int dir, const char *leaf) { return unlinkat(dir, leaf, 0); });
    return ox_const_none;
}

ox_obj_t hostdir_rmdir(ox_obj_t self, ox_obj_t path) {
    hostdir_t *vol = get_volume(self);
    check_writable(vol);
    // AT_REMOVEDIR makes the host refuse anything but an empty directory.
    on_parent(vol, path, [](int dir, const char *leaf) { return unlinkat(dir, leaf, AT_REMOVEDIR); });
    return ox_const_none;
}

// Both paths are resolved before anything is opened, since arg_path may raise. From there on
// errors are collected in err and raised only after both parents are closed. The host's renameat
// decides what happens when the new name exists.
ox_obj_t hostdir_rename(ox_obj_t self, ox_obj_t old_path, ox_obj_t new_path) {
    hostdir_t *vol = get_volume(self);
    check_writable(vol);
    char rel_old[PATH_LEN + 1];
    char rel_new[PATH_LEN + 1];
    arg_path(vol, old_path, rel_old);
    arg_path(vol, new_path, rel_new);
    const char *leaf_old;
    const char *leaf_new;
    int parent_new = open_parent(vol->root_fd, rel_new, &leaf_new);
    if (parent_new < 0) {
        raise_errno(-parent_new);
    }
    int err = 0;
    int parent_old = open_parent(vol->root_fd, rel_old, &leaf_old);
    if (parent_old < 0) {
        err = -parent_old;
    } else {
        if (renameat(parent_old, leaf_old, parent_new, leaf_new) != 0) {
            err = errno;
        }
        close(parent_old);
    }
    close(parent_new);
    if (err != 0) {
        raise_errno(err);
    }
    return ox_const_none;
}

ox_obj_t hostdir_chdir(ox_obj_t self, ox_obj_t path) {
    hostdir_t *vol = get_volume(self);
    char rel[PATH_LEN + 1];
    arg_path(vol, path, rel);
    // Opened only to prove that the path is a directory inside the volume; the descriptor is not
    // kept, so cwd remains a name that can later stop existing.
    int fd = open_beneath(vol->root_fd, rel, O_PATH | O_DIRECTORY);
    if (fd < 0) {
        raise_errno(-fd);
    }
    close(fd);
    vstr_t cwd;
    vstr_init(&cwd, std::strlen(rel) + 2);
    // normalise gives paths without a leading slash, so it is added back: "a/b" becomes "/a/b",
    // and "." becomes "/". The reserved size covers that slash and a NUL.
    vstr_add_byte(&cwd, '/');
    if (std::strcmp(rel, ".") != 0) {
        vstr_add_str(&cwd, rel);
    }
    vol->cwd = ox_obj_new_str_from_utf8_vstr(&cwd);
    return ox_const_none;
}

ox_obj_t hostdir_getcwd(ox_obj_t self) {
    return get_volume(self)->cwd;
}

// Fills st for path beneath the root, following links only while they stay inside; returns
// 0 or a positive errno. Allocates nothing.
int stat_beneath(hostdir_t *vol, const char *path, struct stat *st) {
    char rel[PATH_LEN + 1];
    if (vol->root_fd < 0) {
        return ENODEV;
    }
    if (int err = normalise(ox_obj_str_get_str(vol->cwd), path, rel); err != 0) {
        return err;
    }
    // O_PATH is enough for fstat and needs no read permission on the file; it also does not block
    // on a FIFO.
    int fd = open_beneath(vol->root_fd, rel, O_PATH);
    if (fd < 0) {
        return -fd;
    }
    int err = fstat(fd, st) == 0 ? 0 : errno;
    close(fd);
    return err;
}

ox_obj_t hostdir_stat(ox_obj_t self, ox_obj_t path) {
    hostdir_t *vol = get_volume(self);
    char rel[PATH_LEN + 1];
    // Called for the exceptions it raises; rel is not used further, since stat_beneath resolves
    // the path itself.
    arg_path(vol, path, rel);  // argument checks
    struct stat st;
    if (int err = stat_beneath(vol, ox_obj_str_get_str(path), &st); err != 0) {
        raise_errno(err);
    }
    bool is_dir = S_ISDIR(st.st_mode);
    // Whatever is not a directory is shown as a regular file, and a directory has size 0.
    return ox_vfs_new_stat(is_dir ? OX_VFS_S_IFDIR : OX_VFS_S_IFREG, is_dir ? 0 : static_cast<uint32_t>(st.st_size),
                           static_cast<uint32_t>(st.st_mtime));
}

ox_import_stat_t hostdir_import_stat(void *self, const char *path) {
    struct stat st;
    // Any failure, be it a missing file, a refused link or a finalised volume, makes the import go
    // on as if nothing were there.
    if (stat_beneath(static_cast<hostdir_t *>(self), path, &st) != 0) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? OX_IMPORT_STAT_DIR : OX_IMPORT_STAT_FILE;
}

ox_obj_t hostdir_statvfs(ox_obj_t self, ox_obj_t path) {
    hostdir_t *vol = get_volume(self);
    char rel[PATH_LEN + 1];
    // The path is checked for form but need not exist: the figures are those of the host file
    // system that holds the root.
    arg_path(vol, path, rel);
    struct statvfs sv;
    if (fstatvfs(vol->root_fd, &sv) != 0) {
        raise_errno(errno);
    }
    ox_obj_t items[10] = {
        ox_obj_new_int_from_ull(sv.f_bsize),  ox_obj_new_int_from_ull(sv.f_frsize), ox_obj_new_int_from_ull(sv.f_blocks),
        ox_obj_new_int_from_ull(sv.f_bfree),  ox_obj_new_int_from_ull(sv.f_bavail), OX_OBJ_NEW_SMALL_INT(0),
        OX_OBJ_NEW_SMALL_INT(0),              OX_OBJ_NEW_SMALL_INT(0),              OX_OBJ_NEW_SMALL_INT(0),
        ox_obj_new_int_from_ull(sv.f_namemax)};
    return ox_obj_new_tuple(10, items);
}

ox_obj_t hostdir_utime(ox_obj_t self, ox_obj_t path, ox_obj_t times) {
    hostdir_t *vol = get_volume(self);
    ox_arg_validate_type(times, &ox_type_tuple, OX_QSTR_times);
    ox_obj_t *items;
    ox_obj_get_array_fixed_n(times, 2, &items);
    // The nanoseconds stay 0, so times are set in whole seconds. The first item is the access
    // time, the second the modification time, as futimens expects.
    timespec ts[2] = {};
    for (int i = 0; i < 2; ++i) {
        uint32_t t = ox_vfs_time_arg(items[i]);
        // Matters only where time_t is 32 bits: larger values would turn negative in the cast.
        if (sizeof(time_t) < 8 && t > INT32_MAX) {
            ox_raise_OverflowError_varg(OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_times));
        }
        ts[i].tv_sec = static_cast<time_t>(t);
    }
    check_writable(vol);
    char rel[PATH_LEN + 1];
    arg_path(vol, path, rel);
    // futimens refuses an O_PATH descriptor, so the file is opened for reading; O_NONBLOCK keeps a
    // FIFO from blocking here.
    int fd = open_beneath(vol->root_fd, rel, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        raise_errno(-fd);
    }
    int err = futimens(fd, ts) == 0 ? 0 : errno;
    close(fd);
    if (err != 0) {
        raise_errno(err);
    }
    return ox_const_none;
}

ox_obj_t hostdir_mount(ox_obj_t self, ox_obj_t readonly, ox_obj_t) {
    // Replaces the value given to sim_hostdir_new: the last mount decides whether check_writable
    // lets changes through.
    get_volume(self)->readonly = ox_obj_is_true(readonly);
    return ox_const_none;
}

// Leaves root_fd open, so files can still be reached through the object and it can be mounted
// again; hostdir_del closes it.
ox_obj_t hostdir_umount(ox_obj_t) {
    return ox_const_none;
}

ox_obj_t hostdir_del(ox_obj_t self) {
    hostdir_t *vol = get_volume(self);
    if (vol->root_fd >= 0) {
        close(vol->root_fd);
        // Marks the volume as finalised: arg_path and stat_beneath then answer ENODEV, and a
        // second call does nothing.
        vol->root_fd = -1;
    }
    return ox_const_none;
}

void hostdir_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    // An empty dest[0] means the attribute is being read. Other requests leave dest untouched, so
    // readonly cannot be set this way.
    if (dest[0] == OX_OBJ_NULL && attr == OX_QSTR_readonly) {
        dest[0] = ox_obj_new_bool(get_volume(self)->readonly);
        return;
    }
    if (dest[0] == OX_OBJ_NULL) {
        dest[1] = OX_OBJ_SENTINEL;  // go on to the methods
    }
}

void hostdir_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<%q %p>", static_cast<qstr>(ox_obj_get_type(self)->name), OX_OBJ_TO_PTR(self));
}

OX_DEFINE_CONST_FUN_OBJ_3(hostdir_mount_obj, hostdir_mount);
OX_DEFINE_CONST_FUN_OBJ_1(hostdir_umount_obj, hostdir_umount);
OX_DEFINE_CONST_FUN_OBJ_3(hostdir_open_obj, hostdir_open);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hostdir_ilistdir_obj, 1, 2, hostdir_ilistdir);
OX_DEFINE_CONST_FUN_OBJ_2(hostdir_mkdir_obj, hostdir_mkdir);
OX_DEFINE_CONST_FUN_OBJ_2(hostdir_rmdir_obj, hostdir_rmdir);
OX_DEFINE_CONST_FUN_OBJ_2(hostdir_chdir_obj, hostdir_chdir);
OX_DEFINE_CONST_FUN_OBJ_1(hostdir_getcwd_obj, hostdir_getcwd);
OX_DEFINE_CONST_FUN_OBJ_2(hostdir_remove_obj, hostdir_remove);
OX_DEFINE_CONST_FUN_OBJ_3(hostdir_rename_obj, hostdir_rename);
OX_DEFINE_CONST_FUN_OBJ_2(hostdir_stat_obj, hostdir_stat);
OX_DEFINE_CONST_FUN_OBJ_2(hostdir_statvfs_obj, hostdir_statvfs);
OX_DEFINE_CONST_FUN_OBJ_3(hostdir_utime_obj, hostdir_utime);
OX_DEFINE_CONST_FUN_OBJ_1(hostdir_del_obj, hostdir_del);

const ox_map_elem_t hostdir_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_mount), OX_ROM_PTR(&hostdir_mount_obj)},
    {OX_ROM_QSTR(OX_QSTR_umount), OX_ROM_PTR(&hostdir_umount_obj)},
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&hostdir_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_ilistdir), OX_ROM_PTR(&hostdir_ilistdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_mkdir), OX_ROM_PTR(&hostdir_mkdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_rmdir), OX_ROM_PTR(&hostdir_rmdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_chdir), OX_ROM_PTR(&hostdir_chdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_getcwd), OX_ROM_PTR(&hostdir_getcwd_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&hostdir_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_rename), OX_ROM_PTR(&hostdir_rename_obj)},
    {OX_ROM_QSTR(OX_QSTR_stat), OX_ROM_PTR(&hostdir_stat_obj)},
    {OX_ROM_QSTR(OX_QSTR_statvfs), OX_ROM_PTR(&hostdir_statvfs_obj)},
    {OX_ROM_QSTR(OX_QSTR_utime), OX_ROM_PTR(&hostdir_utime_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&hostdir_del_obj)},
};
OX_DEFINE_CONST_DICT(hostdir_locals_dict, hostdir_locals_table);

const ox_vfs_proto_t hostdir_vfs_p = {
    .name = OX_QSTR_ilistdir,
    .import_stat = hostdir_import_stat,
};

OX_DEFINE_CONST_OBJ_TYPE(hostdir_fileio_type, OX_QSTR_FileIO, OX_TYPE_FLAG_ITER_STREAM, (print, file_print),
                         (iternext, ox_stream_unbuffered_iter), (protocol, &fileio_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ox_vfs_file_locals_dict)));
OX_DEFINE_CONST_OBJ_TYPE(hostdir_textio_type, OX_QSTR_TextIOWrapper, OX_TYPE_FLAG_ITER_STREAM, (print, file_print),
                         (iternext, ox_stream_unbuffered_iter), (protocol, &textio_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ox_vfs_file_locals_dict)));
OX_DEFINE_CONST_OBJ_TYPE(hostdir_iter_type, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_NEXT, (iternext, iter_next),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&iter_locals_dict)));

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(sim_type_vfs_hostdir, OX_QSTR_VfsHostDir, OX_TYPE_FLAG_NONE, (print, hostdir_print),
                         (attr, hostdir_attr), (protocol, &hostdir_vfs_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&hostdir_locals_dict)));

ox_obj_t sim_hostdir_new(const char *host_dir, bool readonly) {
    auto *vol = ox_obj_malloc_with_finaliser<hostdir_t>(&sim_type_vfs_hostdir);
    // Set before anything can raise, so that the finaliser of a volume whose open failed has
    // nothing to close.
    vol->root_fd = -1;
    vol->readonly = readonly;
    vol->cwd = OX_OBJ_NEW_QSTR(OX_QSTR__slash_);
    // host_dir is an ordinary host path and may pass through links; confinement starts at the
    // directory it leads to. O_PATH is enough, as the descriptor serves as a base for other calls.
    int fd = open(host_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        raise_errno(errno);
    }
    vol->root_fd = fd;
    return OX_OBJ_FROM_PTR(vol);
}

// Mounts the directory writable at "/". A failure to open it raises, so this must run where
// exceptions can be caught.
void sim_hostdir_mount_root(const char *host_dir) {
    ox_vfs_mount(sim_hostdir_new(host_dir, false), OX_OBJ_NEW_QSTR(OX_QSTR__slash_), false);
}
