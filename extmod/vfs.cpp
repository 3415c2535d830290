// The virtual file system: mount table, path lookup, and the operations on mounted objects.
#include "extmod/vfs.h"

#include <cstring>

#include "extmod/vfs_fat.h"

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/stream.h"
#include "py/oxstate.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/background_callback.h"

// ---------------------------------------------------------------------------------------------
// Paths.

// The bytes of a path argument (str or bytes); a NUL inside would silently cut the path
// short, so it is refused.
static const char *path_data(ox_obj_t path, size_t *len) {
    // The length comes from the object, not from a terminator, so memchr covers the whole text and
    // finds a NUL that strlen would stop at.
    const char *data = ox_obj_str_get_data(path, len);
    if (std::memchr(data, 0, *len) != nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("embedded null byte"));
    }
    return data;
}

// Appends the components of text[0..len) to out (which holds an absolute path without a
// trailing '/'), resolving "." and "..".
static void append_components(vstr_t *out, const char *text, size_t len) {
    // Each pass takes the text up to the next '/' or the end. With out holding "/a/b" and text
    // "../c", the first pass cuts out to "/a" and the second makes it "/a/c".
    const char *end = text + len;
    while (text < end) {
        const char *slash = static_cast<const char *>(std::memchr(text, '/', end - text));
        const char *comp_end = slash != nullptr ? slash : end;
        size_t n = comp_end - text;
        if (n == 0 || (n == 1 && text[0] == '.')) {
            // repeated '/' or "."
        } else if (n == 2 && text[0] == '.' && text[1] == '.') {
            // Dropping bytes back to the separator removes the last component's name. With out
            // already empty both steps do nothing, so ".." at the root stays at the root.
            while (out->len > 0 && out->buf[out->len - 1] != '/') {
                --out->len;
            }
            if (out->len > 0) {
                --out->len;  // the separator; "/" itself is the empty path here
            }
        } else {
            vstr_add_byte(out, '/');
            vstr_add_strn(out, text, n);
        }
        // Steps over the slash if there was one. Without one, text lands exactly on end and the
        // loop stops.
        text = comp_end + (slash != nullptr ? 1 : 0);
    }
}

// Turns a str or bytes path into a normalized absolute one of the same kind. The current directory
// and the argument go through the same component parser, so the result starts with '/', has no "."
// or ".." left, and ends in '/' only when it is "/" itself. With "/sd" current, "x/../y/" gives
// "/sd/y".
ox_obj_t ox_vfs_abspath(ox_obj_t path) {
    size_t len;
    const char *data = path_data(path, &len);
    bool is_bytes = !ox_obj_is_qstr(path) && ox_obj_get_type(path) == &ox_type_bytes;
    vstr_t out;
    vstr_init(&out, len + 16);
    // An empty path counts as relative and so resolves to the current directory. A null cwd_path
    // stands for "/", which out already represents by being empty.
    if (len == 0 || data[0] != '/') {
        ox_obj_t cwd = OX_STATE_VM(cwd_path);
        if (cwd != OX_OBJ_NULL) {
            size_t cwd_len;
            const char *cwd_data = ox_obj_str_get_data(cwd, &cwd_len);
            append_components(&out, cwd_data, cwd_len);
        }
    }
    append_components(&out, data, len);
    // The root was kept as an empty buffer so that components could be joined with a leading '/';
    // it gets its visible form here.
    if (out.len == 0) {
        vstr_add_byte(&out, '/');
    }
    return is_bytes ? ox_obj_new_bytes_from_vstr(&out) : ox_obj_new_str_from_utf8_vstr(&out);
}

// A path inside a mount, of the same type (str or bytes) as the path it came from.
static ox_obj_t rest_obj(ox_obj_t like, const char *rest) {
    size_t len = std::strlen(rest);
    if (!ox_obj_is_qstr(like) && ox_obj_get_type(like) == &ox_type_bytes) {
        return ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(rest), len);
    }
    return ox_obj_new_str(rest, len);
}

// ---------------------------------------------------------------------------------------------
// The mount table.

ox_vfs_mount_t *ox_vfs_lookup_path(const char *path, const char **path_out) {
    // Returns a mount record, or one of two sentinels: OX_VFS_ROOT for the virtual root and
    // OX_VFS_NONE when nothing matches. *path_out is written only along with a real record, so a
    // caller must test for the sentinels before reading it.
    bool is_abs = path[0] == '/';
    // The leading slash is skipped so that absolute paths, and relative ones seen from the virtual
    // root, are compared alike. A relative path with a mount current goes to that mount untouched,
    // without a table search.
    if (is_abs) {
        ++path;
    } else if (OX_STATE_VM(vfs_cur) != OX_VFS_ROOT) {
        *path_out = path;
        return OX_STATE_VM(vfs_cur);
    }
    // "/" gives the sentinel even when a volume is mounted there. Callers that want that volume
    // ask root_mount for it.
    if (*path == '\0') {
        return OX_VFS_ROOT;
    }
    // This board has no configured SD card to mount on first use.
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // Length of the mount path without its leading slash: 2 for "/sd", 0 for "/".
        size_t len = vfs->len - 1;
        // The "/" mount matches whatever path reaches it and ends the search, so list order
        // matters: records placed after it are not looked at. For an absolute path the pointer
        // moves back by one to give the volume its leading slash again.
        if (len == 0) {
            *path_out = path - (is_abs ? 1 : 0);
            return vfs;
        }
        // A prefix match counts only at a component boundary. For a mount at "/sd", "/sd/x"
        // matches and leaves "/x", while "/sdcard" has 'c' at index 2 and the search goes on.
        // path[len] can be read because equal prefixes mean that path has at least len characters.
        if (std::strncmp(path, vfs->str + 1, len) == 0) {
            if (path[len] == '/') {
                *path_out = path + len;
                return vfs;
            }
            // The path is the mount point itself, which inside the volume is its top directory.
            if (path[len] == '\0') {
                *path_out = "/";
                return vfs;
            }
        }
    }
    return OX_VFS_NONE;
}

// The record mounted at "/", or null.
static ox_vfs_mount_t *root_mount() {
    // len includes the leading slash, so a length of 1 can only be "/".
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

// Calls a method of the mounted object with up to two arguments. The sentinels are turned into
// OSError before anything is dereferenced, which lets callers pass on the result of lookup
// unchecked, even though the path inside the mount is then null.
ox_obj_t ox_vfs_proxy_call(ox_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ox_obj_t *args) {
    if (vfs == OX_VFS_ROOT) {
        ox_raise_OSError(OX_VFS_EPERM);
    }
    if (vfs == OX_VFS_NONE) {
        ox_raise_OSError(OX_VFS_ENODEV);
    }
    // ox_load_method fills the first two slots with the method and its self; the other two hold
    // arguments, so n_args must not exceed 2.
    ox_obj_t meth[2 + 2];
    ox_load_method(vfs->obj, meth_name, meth);
    for (size_t i = 0; i < n_args; ++i) {
        meth[2 + i] = args[i];
    }
    return ox_call_method_n_kw(n_args, 0, meth);
}

// Looks an argument path up after making it absolute; *rest becomes the path inside the mount.
static ox_vfs_mount_t *lookup(ox_obj_t path, ox_obj_t *abs, ox_obj_t *rest) {
    *abs = ox_vfs_abspath(path);
    // Stays null for the sentinels, which is why the inner path is built only for a real record.
    const char *p_out = nullptr;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(ox_obj_str_get_str(*abs), &p_out);
    if (vfs != OX_VFS_ROOT && vfs != OX_VFS_NONE) {
        *rest = rest_obj(*abs, p_out);
    } else {
        *rest = OX_OBJ_NULL;
    }
    return vfs;
}

// Shared path for operations that take one path and treat the virtual root as an error: there
// ox_vfs_proxy_call raises EPERM.
static ox_obj_t call_path(ox_obj_t path, qstr meth) {
    ox_obj_t abs, rest;
    ox_vfs_mount_t *vfs = lookup(path, &abs, &rest);
    return ox_vfs_proxy_call(vfs, meth, 1, &rest);
}

// Whether path names an existing directory; any error means no.
static bool is_directory(ox_obj_t path) {
    // Volatile because it is set after nlr_push and read after a possible jump back, where a value
    // cached in a register could be lost.
    volatile bool is_dir = false;
    nlr_buf_t nlr;
    // ox_vfs_stat signals a missing path by raising. An OSError leaves is_dir false; an exception
    // of another type is raised again.
    if (nlr_push(&nlr) == 0) {
        ox_obj_t st = ox_vfs_stat(path);
        ox_obj_t *items;
        ox_obj_get_array_fixed_n(st, 10, &items);
        is_dir = (ox_obj_get_int(items[0]) & OX_VFS_S_IFDIR) != 0;
        nlr_pop();
    } else if (!ox_obj_exception_match(reinterpret_cast<ox_obj_t>(nlr.ret_val), &ox_type_OSError)) {
        nlr_jump(nlr.ret_val);  // only a path that is not there means no directory
    }
    return is_dir;
}

static void call_umount(ox_obj_t obj) {
    ox_obj_t meth[2];
    ox_load_method(obj, OX_QSTR_umount, meth);
    ox_call_method_n_kw(0, 0, meth);
}

// A failing umount must not stop the teardown of the other mounts.
static void call_umount_protected(ox_obj_t obj) {
    // Whatever is raised lands back at nlr_push with a nonzero result and is dropped there.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        call_umount(obj);
        nlr_pop();
    }
}

// Links a record at the head of the table, so a later mount is found before an earlier one.
// Neither the path nor the object is checked and the object's mount method is not called. The
// record is linked, not copied, so it must stay valid while it is in the table.
void ox_vfs_mount_static(ox_vfs_mount_t *record) {
    record->next = OX_STATE_VM(vfs_mount_table);
    OX_STATE_VM(vfs_mount_table) = record;
}

// Mounts obj at a path. The path checks come first, then the object's own mount method, and the
// record is linked last, so an exception at an earlier step leaves the table as it was.
void ox_vfs_mount(ox_obj_t obj, ox_obj_t mount_path, bool readonly) {
    ox_obj_t abs = ox_vfs_abspath(mount_path);
    size_t len;
    const char *str = ox_obj_str_get_data(abs, &len);
    // Mounting over a directory hides it; the directory must exist so that the mount shows
    // up in listings of its parent.
    if (len != 1 && !is_directory(abs)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Mount point directory missing"));
    }
    const char *p_out;
    ox_vfs_mount_t *existing = ox_vfs_lookup_path(str, &p_out);
    // For "/" the lookup yields just the sentinel, so root_mount decides. Elsewhere, a path that
    // is a mount point or lies inside one is refused: with "/sd" mounted, both "/sd" and "/sd/x"
    // give EPERM. A match on the "/" mount is allowed, since that is the normal parent of other
    // mounts.
    if (len == 1 ? root_mount() != nullptr : (existing != OX_VFS_NONE && existing != OX_VFS_ROOT && existing->len != 1)) {
        ox_raise_OSError(OX_VFS_EPERM);
    }
    ox_obj_t meth[4];
    ox_load_method(obj, OX_QSTR_mount, meth);
    meth[2] = ox_obj_new_bool(readonly);
    meth[3] = ox_const_false;
    ox_call_method_n_kw(2, 0, meth);
    if (ox_obj_is_type(obj, &ox_fat_vfs_type)) {
        // Only one side may write: with readonly the USB host, else Python.
        OX_OBJ_TO_PTR<fs_user_mount_t>(obj)->blockdev.flags |= OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    }

    // The record holds pointers to the object, the path and the next record, hence the request to
    // have it scanned by the collector. Being on the heap also makes it one of those that
    // ox_vfs_deinit removes.
    auto *record = static_cast<ox_vfs_mount_t *>(m_malloc_helper(sizeof(ox_vfs_mount_t), M_MALLOC_RAISE | M_MALLOC_SCAN));
    // The table keeps its own copy, including the terminating NUL; len does not count that byte.
    char *copy = static_cast<char *>(m_malloc(len + 1));
    std::memcpy(copy, str, len + 1);
    record->str = copy;
    record->len = len;
    record->obj = obj;
    ox_vfs_mount_static(record);
}

// Accepts either a mount path or the mounted object. A path is normalized first, so "/sd/" finds
// "/sd", but it must equal the mount point: "/sd/x" raises EINVAL. An object is matched by
// identity.
void ox_vfs_umount(ox_obj_t mnt) {
    const char *str = nullptr;
    size_t len = 0;
    if (ox_obj_is_str_or_bytes(mnt)) {
        str = ox_obj_str_get_data(ox_vfs_abspath(mnt), &len);
    }
    // link is the address of the pointer that leads to the record, so unlinking the first record
    // and a later one is the same assignment.
    for (ox_vfs_mount_t **link = &OX_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        ox_vfs_mount_t *vfs = *link;
        bool match = str != nullptr ? (vfs->len == len && std::memcmp(vfs->str, str, len) == 0) : vfs->obj == mnt;
        if (match) {
            *link = vfs->next;
            // vfs_cur must not go on pointing at a record that has left the table.
            if (OX_STATE_VM(vfs_cur) == vfs) {
                OX_STATE_VM(vfs_cur) = OX_VFS_ROOT;
            }
            // Runs after the unlinking, so the mount is gone from the table even if the object's
            // umount raises.
            call_umount(vfs->obj);
            return;
        }
    }
    ox_raise_OSError(OX_VFS_EINVAL);
}

// Returns the object mounted for a path, or OX_OBJ_NULL instead of raising when there is none. For
// "/" the sentinel is replaced by the "/" record, which may itself be missing, hence the two tests
// at the end.
ox_obj_t ox_vfs_getmount(ox_obj_t path) {
    ox_obj_t abs = ox_vfs_abspath(path);
    const char *p_out;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(ox_obj_str_get_str(abs), &p_out);
    if (vfs == OX_VFS_ROOT) {
        vfs = root_mount();
    }
    return vfs == nullptr || vfs == OX_VFS_NONE ? OX_OBJ_NULL : vfs->obj;
}

// Unmounts the records that live on the garbage-collected heap and leaves the others linked. The
// loop has no step expression: link advances past a record that is kept, while after a removal
// *link already is the next one.
void ox_vfs_deinit() {
    for (ox_vfs_mount_t **link = &OX_STATE_VM(vfs_mount_table); *link != nullptr;) {
        ox_vfs_mount_t *vfs = *link;
        if (!gc_ptr_on_heap(vfs)) {
            link = &vfs->next;
            continue;
        }
        *link = vfs->next;
        call_umount_protected(vfs->obj);
    }
    ox_vfs_mount_t *cur = OX_STATE_VM(vfs_cur);
    // The sentinel is ruled out first because it is not a real record. A current mount on the heap
    // was unlinked by the loop above and must not stay referenced.
    if (cur != OX_VFS_ROOT && gc_ptr_on_heap(cur)) {
        OX_STATE_VM(vfs_cur) = OX_VFS_ROOT;
    }
    // Null is read as "/" by ox_vfs_abspath and ox_vfs_getcwd.
    OX_STATE_VM(cwd_path) = OX_OBJ_NULL;
}

// ---------------------------------------------------------------------------------------------
// Import stat.

ox_import_stat_t ox_vfs_import_stat(const char *path) {
    const char *p_out;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(path, &p_out);
    // The virtual root has no volume to ask, so "/" is also reported as not existing here.
    if (vfs == OX_VFS_ROOT || vfs == OX_VFS_NONE) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    // A volume with a native protocol answers directly through import_stat. Others are asked
    // through their stat method below, at the cost of creating objects and catching exceptions.
    auto *proto = static_cast<const ox_vfs_proto_t *>(ox_proto_get(OX_QSTR_ilistdir, vfs->obj));
    if (proto != nullptr) {
        return proto->import_stat(OX_OBJ_TO_PTR(vfs->obj), p_out);
    }
    // Remains the answer if stat raises, whatever the exception type. Volatile for the same reason
    // as in is_directory.
    volatile ox_import_stat_t result = OX_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t arg = ox_obj_new_str(p_out, std::strlen(p_out));
        ox_obj_t st = ox_vfs_proxy_call(vfs, OX_QSTR_stat, 1, &arg);
        ox_obj_t *items;
        ox_obj_get_array_fixed_n(st, 10, &items);
        result = (ox_obj_get_int(items[0]) & OX_VFS_S_IFDIR) != 0 ? OX_IMPORT_STAT_DIR : OX_IMPORT_STAT_FILE;
        nlr_pop();
    }
    return result;
}

ox_import_stat_t ox_import_stat(const char *path) {
    // Import paths are relative to the current directory like any other path.
    if (path[0] != '/') {
        ox_obj_t abs = ox_vfs_abspath(ox_obj_new_str(path, std::strlen(path)));
        return ox_vfs_import_stat(ox_obj_str_get_str(abs));
    }
    // An absolute path is passed on as it is, without resolving "." or "..".
    return ox_vfs_import_stat(path);
}

// ---------------------------------------------------------------------------------------------
// Operations.

ox_vfs_open_mode_t ox_vfs_parse_mode(const char *mode) {
    // Flags are only ever set, so the order of the letters does not matter. "rb+" gives read,
    // write and binary; "r+" adds write without create or truncate, unlike "w+".
    ox_vfs_open_mode_t m = {};
    unsigned kinds = 0, plus = 0, bt = 0;
    for (const char *c = mode; *c != '\0'; ++c) {
        switch (*c) {
            case 'r':
                m.read = true;
                ++kinds;
                break;
            case 'w':
                m.write = m.create = m.truncate = true;
                ++kinds;
                break;
            case 'x':
                m.write = m.create = m.exclusive = true;
                ++kinds;
                break;
            case 'a':
                m.write = m.create = m.append = true;
                ++kinds;
                break;
            case '+':
                m.read = m.write = true;
                ++plus;
                break;
            case 'b':
                m.binary = true;
                ++bt;
                break;
            case 't':
                ++bt;
                break;
            default:
                // Puts the count out of reach of 1, so a valid letter before or after the unknown
                // one cannot make the mode acceptable.
                kinds = 99;
                break;
        }
    }
    // Exactly one of r, w, x and a is needed, with at most one '+' and one of b or t. An empty
    // mode has a count of 0 and "rw" a count of 2; both are refused.
    if (kinds != 1 || plus > 1 || bt > 1) {
        ox_arg_error_invalid(OX_QSTR_mode);
    }
    return m;
}

ox_obj_t ox_vfs_open(ox_obj_t path, ox_obj_t mode) {
    ox_obj_t abs, rest;
    ox_vfs_mount_t *vfs = lookup(path, &abs, &rest);
    // Filled before nlr_push and not changed afterwards, so args[0] can still be relied on when an
    // exception jumps back.
    ox_obj_t args[2] = {rest, mode};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t file = ox_vfs_proxy_call(vfs, OX_QSTR_open, 2, args);
        nlr_pop();
        return file;
    }
    // The volume names the path inside it; the error names the path the caller gave.
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    ox_obj_exception_t *e = ox_obj_exception_get_native(exc);
    // Comparing by identity with the path object handed to the volume picks out errors about this
    // very path. Only then is the error rebuilt with the same errno and the caller's path; other
    // exceptions go on unchanged.
    if (ox_obj_get_type(exc) == &ox_type_OSError && e->args->len == 2 && e->args->items[1] == args[0]) {
        ox_raise_OSError_errno_str(static_cast<int>(ox_obj_get_int(e->args->items[0])), path);
    }
    nlr_jump(nlr.ret_val);
}

void ox_vfs_chdir(ox_obj_t path) {
    ox_obj_t abs, rest;
    ox_vfs_mount_t *vfs = lookup(path, &abs, &rest);
    // Tested here to report ENOENT; ox_vfs_proxy_call would raise ENODEV for the same case.
    if (vfs == OX_VFS_NONE) {
        ox_raise_OSError(OX_VFS_ENOENT);
    }
    if (vfs == OX_VFS_ROOT) {
        // Relative paths from the virtual root go to the "/" mount, from its top.
        ox_vfs_mount_t *root = root_mount();
        if (root != nullptr) {
            ox_obj_t slash = OX_OBJ_NEW_QSTR(OX_QSTR__slash_);
            ox_vfs_proxy_call(root, OX_QSTR_chdir, 1, &slash);
        }
    } else {
        ox_vfs_proxy_call(vfs, OX_QSTR_chdir, 1, &rest);
    }
    // Reached only once the volume has accepted the directory, so a failed chdir keeps the old
    // one. The two fields describe one place and are set together; for "/" vfs_cur holds the
    // sentinel, not the "/" record.
    OX_STATE_VM(vfs_cur) = vfs;
    OX_STATE_VM(cwd_path) = abs;
}

ox_obj_t ox_vfs_getcwd() {
    // Null until the first chdir and again after ox_vfs_deinit.
    ox_obj_t cwd = OX_STATE_VM(cwd_path);
    return cwd != OX_OBJ_NULL ? cwd : OX_OBJ_NEW_QSTR(OX_QSTR__slash_);
}

ox_obj_t ox_vfs_ilistdir(ox_obj_t path) {
    // Null means that no argument was given, and the current directory is listed.
    if (path == OX_OBJ_NULL) {
        path = ox_vfs_getcwd();
    }
    ox_obj_t abs, rest;
    ox_vfs_mount_t *vfs = lookup(path, &abs, &rest);
    if (vfs == OX_VFS_ROOT) {
        vfs = root_mount();
        if (vfs == nullptr) {
            // With nothing mounted at "/" the root lists as empty and does not raise.
            return ox_getiter(ox_obj_new_tuple(0, nullptr), nullptr);
        }
        // lookup leaves rest null for the virtual root, so the volume's top path is made here, as
        // str or bytes to match the argument.
        rest = rest_obj(abs, "/");
    }
    return ox_vfs_proxy_call(vfs, OX_QSTR_ilistdir, 1, &rest);
}

ox_obj_t ox_vfs_listdir(ox_obj_t path) {
    ox_obj_t iter = ox_vfs_ilistdir(path);
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (ox_obj_t entry; (entry = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_t *items;
        size_t n;
        // The entry length is left open because only the name, in the first place, is used.
        ox_obj_get_array(entry, &n, &items);
        ox_obj_list_append(list, items[0]);
        // Run once per entry so that background work is not held up until a long listing ends.
        background_callback_run_all();
    }
    return list;
}

void ox_vfs_mkdir(ox_obj_t path) {
    ox_obj_t abs, rest;
    ox_vfs_mount_t *vfs = lookup(path, &abs, &rest);
    // The root and mount points exist already, so they get EEXIST without asking a volume. For a
    // mount at "/sd", mkdir of "/sd" has "/" as its inner path and stops here, while "/sd/x" goes
    // on to the volume.
    if (vfs == OX_VFS_ROOT || (vfs != OX_VFS_NONE && vfs->len != 1 && std::strcmp(ox_obj_str_get_str(rest), "/") == 0)) {
        ox_raise_OSError(OX_VFS_EEXIST);
    }
    ox_vfs_proxy_call(vfs, OX_QSTR_mkdir, 1, &rest);
}

void ox_vfs_remove(ox_obj_t path) {
    call_path(path, OX_QSTR_remove);
}

void ox_vfs_rmdir(ox_obj_t path) {
    call_path(path, OX_QSTR_rmdir);
}

// Renames within one mount; two different mounts give EPERM, as nothing is copied between volumes.
// If both paths give the same sentinel they pass the comparison, and ox_vfs_proxy_call raises
// before the null inner paths are used.
void ox_vfs_rename(ox_obj_t old_path, ox_obj_t new_path) {
    ox_obj_t abs_old, rest_old, abs_new, rest_new;
    ox_vfs_mount_t *vfs_old = lookup(old_path, &abs_old, &rest_old);
    ox_vfs_mount_t *vfs_new = lookup(new_path, &abs_new, &rest_new);
    if (vfs_old != vfs_new) {
        ox_raise_OSError(OX_VFS_EPERM);
    }
    ox_obj_t args[2] = {rest_old, rest_new};
    ox_vfs_proxy_call(vfs_old, OX_QSTR_rename, 2, args);
}

// Converts a time argument to 32 unsigned bits. Negative values and big integers that do not fit
// fall through the cases to the OverflowError at the end.
uint32_t ox_vfs_time_arg(ox_obj_t t) {
    if (ox_obj_is_small_int(t) && OX_OBJ_SMALL_INT_VALUE(t) >= 0) {
        return static_cast<uint32_t>(OX_OBJ_SMALL_INT_VALUE(t));
    }
    // Handles values too large for a small int on the platform. 4294967295 needs 32 bits and fits;
    // 4294967296 needs 33 and is refused.
    if (ox_obj_is_int(t) && !ox_obj_is_small_int(t) && ox_obj_int_sign(t) > 0 && ox_obj_int_bit_length_impl(t) <= 32) {
        return static_cast<uint32_t>(ox_obj_int_get_truncated(t));
    }
    if (!ox_obj_is_int(t)) {
        ox_int_t v = ox_obj_get_int(t);  // TypeError for what is not an integer; a bool is its value
        if (v >= 0) {
            return static_cast<uint32_t>(v);
        }
    }
    ox_raise_OverflowError_varg(OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_times));
}

// Builds the ten-item tuple in the order of Python's os.stat: mode first, size at index 6, then
// three times that share one value. is_directory and ox_vfs_import_stat rely on the mode being at
// index 0. Size and time go through the unsigned constructor because 32 bits may exceed a small
// int.
ox_obj_t ox_vfs_new_stat(ox_int_t mode, uint32_t size, uint32_t time) {
    ox_obj_t t = ox_obj_new_int_from_uint(time);
    ox_obj_t items[10] = {OX_OBJ_NEW_SMALL_INT(mode),      OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(0),
                          OX_OBJ_NEW_SMALL_INT(0),         OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(0),
                          ox_obj_new_int_from_uint(size), t,                       t,
                          t};
    return ox_obj_new_tuple(10, items);
}

// Builds one listing entry: name, mode, a zero and the size. ox_vfs_listdir depends on the name
// coming first.
ox_obj_t ox_vfs_new_ilistdir_entry(const char *name, size_t len, bool as_bytes, ox_int_t mode, uint32_t size) {
    ox_obj_t items[4] = {
        as_bytes ? ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(name), len) : ox_obj_new_str(name, len),
        OX_OBJ_NEW_SMALL_INT(mode), OX_OBJ_NEW_SMALL_INT(0), ox_obj_new_int_from_uint(size)};
    return ox_obj_new_tuple(4, items);
}

ox_obj_t ox_vfs_stat(ox_obj_t path) {
    ox_obj_t abs, rest;
    ox_vfs_mount_t *vfs = lookup(path, &abs, &rest);
    // The virtual root is always a directory, even with no volume mounted at "/", so it is
    // answered without calling one.
    if (vfs == OX_VFS_ROOT) {
        return ox_vfs_new_stat(OX_VFS_S_IFDIR, 0, 0);
    }
    return ox_vfs_proxy_call(vfs, OX_QSTR_stat, 1, &rest);
}

ox_obj_t ox_vfs_statvfs(ox_obj_t path) {
    ox_obj_t abs, rest;
    ox_vfs_mount_t *vfs = lookup(path, &abs, &rest);
    if (vfs == OX_VFS_ROOT) {
        vfs = root_mount();
        // Without a "/" mount there is no volume to ask, so a fixed tuple of the usual ten items
        // is returned.
        if (vfs == nullptr) {
            ox_obj_t items[10];
            for (ox_obj_t &item : items) {
                item = OX_OBJ_NEW_SMALL_INT(0);
            }
            items[9] = OX_OBJ_NEW_SMALL_INT(96);
            return ox_obj_new_tuple(10, items);
        }
        rest = OX_OBJ_NEW_QSTR(OX_QSTR__slash_);
    }
    return ox_vfs_proxy_call(vfs, OX_QSTR_statvfs, 1, &rest);
}

void ox_vfs_utime(ox_obj_t path, ox_obj_t times) {
    ox_obj_t abs, rest;
    ox_vfs_mount_t *vfs = lookup(path, &abs, &rest);
    // times is handed to the volume unexamined. For a sentinel, rest is null, but
    // ox_vfs_proxy_call raises before using it.
    ox_obj_t args[2] = {rest, times};
    ox_vfs_proxy_call(vfs, OX_QSTR_utime, 2, args);
}

// ---------------------------------------------------------------------------------------------
// Function objects.

static ox_obj_t vfs_open(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // The values index vals, so their order must match the rows of the table below.
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_file, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_mode, OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_QSTR(OX_QSTR_r)}},
        {OX_QSTR_buffering, OX_ARG_INT, {.u_int = -1}},
        {OX_QSTR_encoding, OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // buffering and encoding are accepted in the call but have no effect: only the file and the
    // mode are passed on.
    return ox_vfs_open(vals[ARG_file].u_obj, vals[ARG_mode].u_obj);
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_open_obj, 1, vfs_open);

static ox_obj_t vfs_chdir(ox_obj_t path) {
    ox_vfs_chdir(path);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_vfs_chdir_obj, vfs_chdir);

// Needs no wrapper, since the function already returns an object; the void operations get one that
// returns None.
OX_DEFINE_CONST_FUN_OBJ_0(ox_vfs_getcwd_obj, ox_vfs_getcwd);

static ox_obj_t vfs_ilistdir(size_t n_args, const ox_obj_t *args) {
    // A missing argument becomes OX_OBJ_NULL, which ox_vfs_ilistdir replaces with the current
    // directory.
    return ox_vfs_ilistdir(n_args > 0 ? args[0] : OX_OBJ_NULL);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_vfs_ilistdir_obj, 0, 1, vfs_ilistdir);

static ox_obj_t vfs_listdir(size_t n_args, const ox_obj_t *args) {
    return ox_vfs_listdir(n_args > 0 ? args[0] : OX_OBJ_NULL);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_vfs_listdir_obj, 0, 1, vfs_listdir);

// Generates a wrapper returning None and its function object for a void operation with one
// argument. The umount instance also accepts a mounted object, because ox_vfs_umount takes both.
#define VFS_PATH_FUN(name) \
    static ox_obj_t vfs_##name(ox_obj_t path) { \
        ox_vfs_##name(path); \
        return ox_const_none; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(ox_vfs_##name##_obj, vfs_##name);
VFS_PATH_FUN(mkdir)
VFS_PATH_FUN(remove)
VFS_PATH_FUN(rmdir)
VFS_PATH_FUN(umount)
#undef VFS_PATH_FUN

static ox_obj_t vfs_rename(ox_obj_t old_path, ox_obj_t new_path) {
    ox_vfs_rename(old_path, new_path);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_vfs_rename_obj, vfs_rename);

OX_DEFINE_CONST_FUN_OBJ_1(ox_vfs_stat_obj, ox_vfs_stat);
OX_DEFINE_CONST_FUN_OBJ_1(ox_vfs_statvfs_obj, ox_vfs_statvfs);

static ox_obj_t vfs_utime(ox_obj_t path, ox_obj_t times) {
    ox_vfs_utime(path, times);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_vfs_utime_obj, vfs_utime);

// The methods of every volume's file objects: the stream protocol does the work.
static OX_DEFINE_CONST_FUN_OBJ_1(file_enter_obj, ox_identity);

// close and __del__ share one function, so finalizing a file object closes it. __enter__ returns
// the file itself, which is what a with statement binds.
static const ox_map_elem_t file_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
    {OX_ROM_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_seek), OX_ROM_PTR(&ox_stream_seek_obj)},
    {OX_ROM_QSTR(OX_QSTR_tell), OX_ROM_PTR(&ox_stream_tell_obj)},
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&file_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream___exit___obj)},
};
OX_DEFINE_CONST_DICT(ox_vfs_file_locals_dict, file_locals_table);
