// The storage module: mounting file systems, handing the flash drive between Python code and
// the USB host, and erasing it.
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/storage/__init__.h"

namespace {

// Checks the arguments of the Python storage functions and turns failures reported by the
// common-hal layer into Python exceptions. Mounting, remounting and looking up a mount first make
// sure the path is a string, then call the matching common_hal_storage function, which does the
// work. Lookup and remount signal failure by return value, and that becomes an OSError here. The
// USB drive functions are present but only raise.
void check_path_is_str(ox_obj_t path, qstr arg_name) {
    // The type is compared by identity, so an instance of a str subclass is refused as well as
    // bytes or a number.
    if (ox_obj_get_type(path) != &ox_type_str) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                static_cast<qstr>(OX_QSTR_str), ox_obj_get_type_qstr(path));
    }
}

ox_obj_t storage_mount(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // The enumerators index vals, which the parser fills in the order of the allowed table. Both
    // lists have to be changed together, or an argument would be read from the wrong slot.
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_filesystem, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_mount_path, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_readonly, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Only a FAT file system object gets past this point, so other objects that offer a mount
    // interface are rejected before the path is examined.
    ox_obj_t vfs = ox_arg_validate_type(vals[ARG_filesystem].u_obj, &ox_fat_vfs_type, OX_QSTR_filesystem);
    ox_obj_t path = vals[ARG_mount_path].u_obj;
    check_path_is_str(path, OX_QSTR_mount_path);
    common_hal_storage_mount(vfs, path, vals[ARG_readonly].u_bool);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

// Unlike its neighbours, this hands the argument on without a string check, so the common-hal call
// receives whatever object Python passed.
ox_obj_t storage_umount(ox_obj_t mnt) {
    common_hal_storage_umount(mnt);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

// Here readonly may be given by position or keyword, whereas mount takes it by keyword only. Both
// default to false, so a bare remount of a path asks for a writable mount.
ox_obj_t storage_remount(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_mount_path, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_readonly, OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_disable_concurrent_write_protection, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t path = vals[ARG_mount_path].u_obj;
    check_path_is_str(path, OX_QSTR_mount_path);
    // A false result means the remount was refused. No cause comes with it, so every such refusal
    // reaches Python as the same OSError with OX_VFS_EINVAL.
    if (!common_hal_storage_remount(path, vals[ARG_readonly].u_bool,
                                    vals[ARG_disable_concurrent_write_protection].u_bool)) {
        ox_raise_OSError(OX_VFS_EINVAL);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

ox_obj_t storage_getmount(ox_obj_t mount_path) {
    check_path_is_str(mount_path, OX_QSTR_mount_path);
    ox_obj_t vfs = common_hal_storage_getmount(mount_path);
    // OX_OBJ_NULL is a native marker for "nothing found" and not a Python object, so it must be
    // turned into an exception and not be returned.
    if (vfs == OX_OBJ_NULL) {
        ox_raise_OSError(OX_VFS_EINVAL);
    }
    return vfs;
}
OX_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

ox_obj_t storage_erase_filesystem(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    enum { ARG_extended };
    // The option is taken as an object with None as default, so leaving it out, passing None and
    // passing False all count as not extended.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_extended, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Tested before the erase call, so an unsupported request raises "extended=True" while the
    // file system is still untouched.
    if (ox_obj_is_true(vals[ARG_extended].u_obj)) {
        ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("%q=%q"), static_cast<qstr>(OX_QSTR_extended),
                                          static_cast<qstr>(OX_QSTR_True));
    }
    common_hal_storage_erase_filesystem();
}
OX_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// The USB device is built once per boot, before any of these could run.
ox_obj_t storage_change_usb_drive() {
    ox_raise_RuntimeError(OX_ERROR_TEXT("Cannot change USB devices now"));
}
// Three function objects share one body, so the names exist for scripts that look them up, and
// calling any of them raises RuntimeError.
OX_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_change_usb_drive);
OX_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_change_usb_drive);
OX_DEFINE_CONST_FUN_OBJ_0(storage_unsafe_disable_usb_drive_obj, storage_change_usb_drive);

// VfsFat is exported here because mount accepts that type alone, so scripts can build the object
// to mount from this same module.
const ox_map_elem_t storage_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_storage)},
    {OX_ROM_QSTR(OX_QSTR_mount), OX_ROM_PTR(&storage_mount_obj)},
    {OX_ROM_QSTR(OX_QSTR_umount), OX_ROM_PTR(&storage_umount_obj)},
    {OX_ROM_QSTR(OX_QSTR_remount), OX_ROM_PTR(&storage_remount_obj)},
    {OX_ROM_QSTR(OX_QSTR_getmount), OX_ROM_PTR(&storage_getmount_obj)},
    {OX_ROM_QSTR(OX_QSTR_erase_filesystem), OX_ROM_PTR(&storage_erase_filesystem_obj)},
    {OX_ROM_QSTR(OX_QSTR_disable_usb_drive), OX_ROM_PTR(&storage_disable_usb_drive_obj)},
    {OX_ROM_QSTR(OX_QSTR_enable_usb_drive), OX_ROM_PTR(&storage_enable_usb_drive_obj)},
    {OX_ROM_QSTR(OX_QSTR_unsafe_disable_usb_drive), OX_ROM_PTR(&storage_unsafe_disable_usb_drive_obj)},
    {OX_ROM_QSTR(OX_QSTR_VfsFat), OX_ROM_PTR(&ox_fat_vfs_type)},
};
OX_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_storage = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&storage_module_globals)};
