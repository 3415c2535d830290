// The workflows' shared file operations over the FAT engine.
#include "supervisor/shared/workflow_files.h"

#include <cstring>

#include "py/oxstate.h"
#include "py/runtime.h"
#include "supervisor/shared/fattime.h"
#include "supervisor/shared/filesystem.h"

namespace {

bool is_root(const char *inner) {
    return inner[0] == '\0' || (inner[0] == '/' && inner[1] == '\0');
}

// Empties a directory, deepest entries first; the recursion stops at the interpreter's stack
// limit (FR_INT_ERR), leaving what was removed so far removed.
FRESULT delete_directory_contents(FATFS *fs, const char *dir) {
    size_t limit = OX_STATE_THREAD(stack_limit);
    if (limit != 0 && ox_stack_usage() >= limit) {
        return FR_INT_ERR;
    }
    size_t dir_len = strlen(dir);
    for (;;) {
        FF_DIR d;
        FILINFO info;
        FRESULT res = f_opendir(fs, &d, dir);
        if (res != FR_OK) {
            return res;
        }
        res = f_readdir(&d, &info);
        f_closedir(&d);
        if (res != FR_OK) {
            return res;
        }
        if (info.fname[0] == '\0') {
            return FR_OK;
        }
        size_t name_len = strlen(info.fname);
        char path[2 * (FF_MAX_LFN + 1)];
        if (dir_len + 1 + name_len + 1 > sizeof(path)) {
            return FR_INVALID_NAME;
        }
        memcpy(path, dir, dir_len);
        path[dir_len] = '/';
        memcpy(path + dir_len + 1, info.fname, name_len + 1);
        if (info.fattrib & AM_DIR) {
            res = delete_directory_contents(fs, path);
            if (res != FR_OK) {
                return res;
            }
        }
        res = f_unlink(fs, path);
        if (res != FR_OK) {
            return res;
        }
    }
}

}  // namespace

FRESULT supervisor_workflow_move(const char *old_path, const char *new_path) {
    const char *old_inner;
    const char *new_inner;
    fs_user_mount_t *old_vfs = filesystem_for_path(old_path, &old_inner);
    fs_user_mount_t *new_vfs = filesystem_for_path(new_path, &new_inner);
    if (old_vfs == nullptr || old_vfs != new_vfs || !filesystem_native_fatfs(OX_OBJ_FROM_PTR(old_vfs))) {
        return FR_NO_PATH;
    }
    if (is_root(old_inner) || is_root(new_inner)) {
        return FR_DENIED;
    }
    if (!filesystem_lock(old_vfs)) {
        return FR_WRITE_PROTECTED;
    }
    FRESULT res = f_rename(&old_vfs->fatfs, old_inner, new_inner);
    filesystem_unlock(old_vfs);
    return res;
}

FRESULT supervisor_workflow_mkdir(uint32_t fattime, const char *path) {
    const char *inner;
    fs_user_mount_t *vfs = filesystem_for_path(path, &inner);
    if (vfs == nullptr || !filesystem_native_fatfs(OX_OBJ_FROM_PTR(vfs))) {
        return FR_NO_PATH;
    }
    FILINFO info;
    if (is_root(inner) || f_stat(&vfs->fatfs, inner, &info) == FR_OK) {
        return FR_EXIST;
    }
    if (!filesystem_lock(vfs)) {
        return FR_WRITE_PROTECTED;
    }
    override_fattime(fattime);
    FRESULT res = f_mkdir(&vfs->fatfs, inner);
    override_fattime(0);
    filesystem_unlock(vfs);
    return res;
}

FRESULT supervisor_workflow_mkdir_parents(uint32_t fattime, char *path) {
    override_fattime(fattime);
    for (char *p = path + 1; *p != '\0'; p++) {
        if (*p != '/') {
            continue;
        }
        *p = '\0';
        FRESULT res = supervisor_workflow_mkdir(fattime, path);
        *p = '/';
        if (res != FR_OK && res != FR_EXIST) {
            override_fattime(0);
            return res;
        }
    }
    FRESULT res = supervisor_workflow_mkdir(fattime, path);
    override_fattime(0);
    return res;
}

FRESULT supervisor_workflow_delete_recursive(const char *path) {
    const char *inner;
    fs_user_mount_t *vfs = filesystem_for_path(path, &inner);
    if (vfs == nullptr || !filesystem_native_fatfs(OX_OBJ_FROM_PTR(vfs))) {
        return FR_NO_PATH;
    }
    if (is_root(inner)) {
        return FR_DENIED;
    }
    if (!filesystem_lock(vfs)) {
        return FR_WRITE_PROTECTED;
    }
    FILINFO info;
    FRESULT res = f_stat(&vfs->fatfs, inner, &info);
    if (res == FR_OK && (info.fattrib & AM_DIR)) {
        res = delete_directory_contents(&vfs->fatfs, inner);
    }
    if (res == FR_OK) {
        res = f_unlink(&vfs->fatfs, inner);
    }
    filesystem_unlock(vfs);
    return res;
}
