// The os module: files and directories through the virtual file system, settings lookup and
// the system's identification.
#include "extmod/vfs.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/setting_key_args.h"
#include "shared-module/os/__init__.h"

namespace {

// Constant str objects in flash, laid out as the str type expects.
#define OS_CONST_STR(name, text) \
    const ox_obj_str_t name = {{&ox_type_str}, 0, sizeof(text) - 1, reinterpret_cast<const uint8_t *>(text)}

// Builds the os module from two kinds of entries. File and directory names map straight to the
// virtual file system's function objects, while uname, getenv, sync and urandom are thin wrappers
// that convert arguments and call the shared module. The uname strings, their field names and the
// tuple holding them are constants linked by address, so uname allocates nothing.
OS_CONST_STR(os_uname_sysname_obj, "rp2040");
OS_CONST_STR(os_uname_nodename_obj, "rp2040");
OS_CONST_STR(os_uname_release_obj, "10.3.0");
OS_CONST_STR(os_uname_version_obj, "10.3.0-alpha.4 on 2026-07-23");
OS_CONST_STR(os_uname_machine_obj, "Raspberry Pi Pico with rp2040");
#undef OS_CONST_STR

// The order must match the items of os_uname_info_obj, since the name at position i belongs to the
// item at position i.
const qstr os_uname_fields[] = {OX_QSTR_sysname, OX_QSTR_nodename, OX_QSTR_release, OX_QSTR_version,
                                OX_QSTR_machine};

// An attribute tuple: its items, then the word naming their fields (not counted in len).
struct os_uname_tuple_t {
    // The base comes first so that a pointer to the struct can serve as an object pointer.
    ox_obj_base_t base;
    size_t len;
    // Five values plus one slot for the pointer to os_uname_fields. With len at 5, the sixth slot
    // stays out of indexing and iteration.
    ox_obj_t items[6];
};
const os_uname_tuple_t os_uname_info_obj = {
    {&ox_type_attrtuple},
    5,
    {OX_ROM_PTR(&os_uname_sysname_obj), OX_ROM_PTR(&os_uname_nodename_obj), OX_ROM_PTR(&os_uname_release_obj),
     OX_ROM_PTR(&os_uname_version_obj), OX_ROM_PTR(&os_uname_machine_obj), OX_ROM_PTR(os_uname_fields)}};

// Each call returns the same constant object.
ox_obj_t os_uname() {
    return OX_OBJ_FROM_PTR(&os_uname_info_obj);
}
OX_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

ox_obj_t os_getenv(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_obj_t default_value;
    // Parsing also fills default_value, so it has to come before the lookup that uses both.
    const char *key = setting_key_args_parse(n_args, args, kw_args, &default_value);
    return common_hal_os_getenv(key, default_value);
}
OX_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 1, os_getenv);

ox_obj_t os_sync() {
    common_hal_os_sync();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

ox_obj_t os_urandom(ox_obj_t size_in) {
    // A negative size is refused here because the cast to size_t below would turn -1 into a huge
    // length. Zero is allowed.
    ox_int_t size = ox_arg_validate_int_min(ox_obj_get_int(size_in), 0, OX_QSTR_size);
    vstr_t buf;
    vstr_init_len(&buf, static_cast<size_t>(size));
    if (!common_hal_os_urandom(reinterpret_cast<uint8_t *>(buf.buf), buf.len)) {
        // The raise does not return, so the buffer has to be released first.
        vstr_clear(&buf);
        ox_raise_NotImplementedError(OX_ERROR_TEXT("No hardware random available"));
    }
    // The filled buffer is handed over to the new bytes object, which is why this path has no
    // vstr_clear.
    return ox_obj_new_bytes_from_vstr(&buf);
}
OX_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// remove and unlink share one function object, so a change to it affects both names.
const ox_map_elem_t os_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_os)},
    {OX_ROM_QSTR(OX_QSTR_uname), OX_ROM_PTR(&os_uname_obj)},
    {OX_ROM_QSTR(OX_QSTR_chdir), OX_ROM_PTR(&ox_vfs_chdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_getcwd), OX_ROM_PTR(&ox_vfs_getcwd_obj)},
    {OX_ROM_QSTR(OX_QSTR_getenv), OX_ROM_PTR(&os_getenv_obj)},
    {OX_ROM_QSTR(OX_QSTR_listdir), OX_ROM_PTR(&ox_vfs_listdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_mkdir), OX_ROM_PTR(&ox_vfs_mkdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&ox_vfs_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_rename), OX_ROM_PTR(&ox_vfs_rename_obj)},
    {OX_ROM_QSTR(OX_QSTR_rmdir), OX_ROM_PTR(&ox_vfs_rmdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_stat), OX_ROM_PTR(&ox_vfs_stat_obj)},
    {OX_ROM_QSTR(OX_QSTR_statvfs), OX_ROM_PTR(&ox_vfs_statvfs_obj)},
    {OX_ROM_QSTR(OX_QSTR_unlink), OX_ROM_PTR(&ox_vfs_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_utime), OX_ROM_PTR(&ox_vfs_utime_obj)},
    {OX_ROM_QSTR(OX_QSTR_sync), OX_ROM_PTR(&os_sync_obj)},
    {OX_ROM_QSTR(OX_QSTR_urandom), OX_ROM_PTR(&os_urandom_obj)},
    {OX_ROM_QSTR(OX_QSTR_sep), OX_ROM_QSTR(OX_QSTR__slash_)},
};
OX_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

}  // namespace

// The cast only satisfies the field's non-const pointer type; the dictionary is still constant and
// must not be written.
const ox_obj_module_t ox_module_os = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&os_module_globals)};
