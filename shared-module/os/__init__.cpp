// The os module's settings lookup and volume flushing.
#include "shared-module/os/__init__.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objstr.h"
#include "py/oxstate.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "supervisor/shared/settings.h"

ox_obj_t common_hal_os_getenv(const char *key, ox_obj_t default_value) {
    vstr_t buf;
    vstr_init(&buf, 64);
    if (settings_get_raw_vstr(key, &buf) != SETTINGS_OK ||
        !utf8_check(reinterpret_cast<const uint8_t *>(buf.buf), buf.len)) {
        vstr_clear(&buf);
        return default_value;
    }
    return ox_obj_new_str_from_utf8_vstr(&buf);
}

ox_obj_t common_hal_os_path_abspath(ox_obj_t path) {
    return ox_vfs_abspath(path);
}

void common_hal_os_sync(void) {
    for (ox_vfs_mount_t *vfs = OX_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (ox_obj_is_type(vfs->obj, &ox_fat_vfs_type)) {
            ox_vfs_blockdev_ioctl(&OX_OBJ_TO_PTR<fs_user_mount_t>(vfs->obj)->blockdev, OX_BLOCKDEV_IOCTL_SYNC, 0);
        }
    }
}

bool common_hal_os_urandom(uint8_t *buffer, size_t length) {
    (void)buffer;
    (void)length;
    return false;
}
