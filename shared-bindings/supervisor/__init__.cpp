// The supervisor module: run control, the next program to run, the status line, settings and
// the program's millisecond clock.
#include <cstring>

#include "extmod/vfs.h"
#include "main.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-bindings/setting_key_args.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/supervisor/Runtime.h"
#include "shared-bindings/supervisor/StatusBar.h"
#include "shared-module/supervisor/__init__.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/settings.h"

namespace {

// Turns Python-level calls into common_hal and settings calls, after checking arguments and
// converting them to C values. Most of the work is in set_next_code_file, which resolves and
// checks both paths before it hands the original texts and an option byte to the supervisor.
// Values that may be absent travel as null pointers inside and as None outside. The globals table
// at the end publishes the functions next to the runtime and status bar objects, which are defined
// elsewhere.
ox_obj_t supervisor_reload() {
    common_hal_supervisor_reload();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// A str or None argument: its text, or null for None.
const char *str_or_none(ox_obj_t o, qstr arg_name) {
    // None is tested before the type, so null is returned only for an explicit None; other non-str
    // objects raise a TypeError that names the argument.
    if (o == ox_const_none) {
        return nullptr;
    }
    if (ox_obj_get_type(o) != &ox_type_str) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                static_cast<qstr>(OX_QSTR_str), static_cast<qstr>(OX_QSTR_None),
                                ox_obj_get_type_qstr(o));
    }
    size_t len;
    const char *text = ox_obj_str_get_data(o, &len);
    // The callers treat the result as a C string, which would stop at the first zero byte. Without
    // this check "a\0b" would be looked up and stored as "a".
    if (std::memchr(text, 0, len) != nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("embedded null byte"));
    }
    // The pointer refers to the str's own data, so it is good only while that object is alive.
    return text;
}

// path as the next run will resolve it: it starts in "/" and changes to base (absolute, may
// be null) first.
const char *next_run_path(const char *base, const char *path) {
    vstr_t full;
    vstr_init(&full, 32);
    // An absolute path ignores base. For "main.py" with base "/apps" the text built is
    // "/apps/main.py"; with a null base it is "//main.py", which then goes through ox_vfs_abspath.
    if (path[0] != '/') {
        vstr_add_str(&full, base != nullptr ? base : "/");
        vstr_add_byte(&full, '/');
    }
    vstr_add_str(&full, path);
    // The joined text starts with a slash in each case, so the result does not depend on the
    // current directory of the program that is running now.
    return ox_obj_str_get_str(ox_vfs_abspath(ox_obj_new_str_from_vstr(&full)));
}

// The root is answered from the mount table and not by a stat: it counts as a directory only when
// something is mounted at "/".
ox_import_stat_t path_kind(const char *abs) {
    if (std::strcmp(abs, "/") == 0) {
        return ox_vfs_getmount(OX_OBJ_NEW_QSTR(OX_QSTR__slash_)) != OX_OBJ_NULL ? OX_IMPORT_STAT_DIR
                                                                                : OX_IMPORT_STAT_NO_EXIST;
    }
    return ox_vfs_import_stat(abs);
}

// The option keywords, in the order of their bits.
#define NEXT_CODE_OPTION_LIST(X) \
    X(reload_on_success, SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) \
    X(reload_on_error, SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) \
    X(sticky_on_success, SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS) \
    X(sticky_on_error, SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR) \
    X(sticky_on_reload, SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD)

ox_obj_t supervisor_set_next_code_file(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // Both tables expand the same list, so bit i always belongs to keyword i. A new option needs
    // just one more entry in the list.
    static const uint8_t option_bits[] = {
#define NEXT_CODE_BIT_(name, bit) bit,
        NEXT_CODE_OPTION_LIST(NEXT_CODE_BIT_)
#undef NEXT_CODE_BIT_
    };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_filename, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_working_directory, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_obj = ox_const_none}},
#define NEXT_CODE_ARG_(name, bit) {OX_QSTR_##name, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
        NEXT_CODE_OPTION_LIST(NEXT_CODE_ARG_)
#undef NEXT_CODE_ARG_
    };
    constexpr size_t FIRST_OPTION = 2;
    // Ties the two tables to the offset used below: option i is read from vals[2 + i], so
    // sticky_on_success, third in the list, comes from vals[4].
    static_assert(OX_ARRAY_SIZE(allowed) == FIRST_OPTION + OX_ARRAY_SIZE(option_bits));
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);

    const char *filename = str_or_none(vals[0].u_obj, OX_QSTR_filename);
    const char *working_directory = str_or_none(vals[1].u_obj, OX_QSTR_working_directory);
    // Checked as the next run will look them up, so the file found now is the file run then.
    const char *abs_directory = nullptr;
    if (working_directory != nullptr) {
        // The directory is resolved first, from "/", because a relative filename is then looked up
        // inside it.
        abs_directory = next_run_path(nullptr, working_directory);
        if (path_kind(abs_directory) != OX_IMPORT_STAT_DIR) {
            ox_arg_error_invalid(OX_QSTR_working_directory);
        }
    }
    // A None filename skips the lookup. A directory of that name is refused too, since the result
    // must be a regular file.
    if (filename != nullptr && path_kind(next_run_path(abs_directory, filename)) != OX_IMPORT_STAT_FILE) {
        ox_raise_ValueError(OX_ERROR_TEXT("File not found"));
    }
    uint8_t options = 0;
    for (size_t i = 0; i < OX_ARRAY_SIZE(option_bits); i++) {
        if (vals[FIRST_OPTION + i].u_bool) {
            options |= option_bits[i];
        }
    }
    // The caller's own texts are passed, not the resolved paths. A None filename becomes a
    // non-null text, while a None directory stays null.
    if (!common_hal_supervisor_set_next_code_file(filename != nullptr ? filename : "", working_directory, options)) {
        // A false result is reported as a failed allocation of the record plus both texts with
        // their terminators. "code.py" and "/lib" add 8 and 5 bytes to the record's size; a None
        // filename still counts 1.
        m_malloc_fail(sizeof(supervisor_next_code_info_t) + (filename != nullptr ? std::strlen(filename) + 1 : 1) +
                      (working_directory != nullptr ? std::strlen(working_directory) + 1 : 0));
    }
    return ox_const_none;
}
// The positional minimum is 0 so that filename can also be given by keyword; the parser's required
// flag still insists on it.
OX_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 0, supervisor_set_next_code_file);

ox_obj_t supervisor_ticks_ms() {
    return OX_OBJ_NEW_SMALL_INT(common_hal_supervisor_ticks_ms());
}
OX_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

// The text lives outside the heap until this run's teardown, so the str may share it.
ox_obj_t supervisor_get_previous_traceback() {
    const char *text = supervisor_previous_traceback();
    // No text and empty text both read as None, so a program has a single case to test.
    if (text == nullptr || text[0] == '\0') {
        return ox_const_none;
    }
    return ox_obj_new_str_static(text, std::strlen(text));
}
OX_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

ox_obj_t supervisor_get_setting(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_obj_t default_value;
    // One parse yields both the key and the default, so default_value is set before the lookup can
    // need it.
    const char *key = setting_key_args_parse(n_args, args, kw_args, &default_value);
    ox_obj_t value;
    settings_err_t err = settings_get_obj(key, &value);
    // Only a settings file that cannot be opened or a key that is not there falls back to the
    // default. The remaining errors raise, so a bad value is not hidden behind the default.
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return default_value;
    }
    if (err != SETTINGS_OK) {
        ox_arg_error_invalid(OX_QSTR_value);
    }
    return value;
}
OX_DEFINE_CONST_FUN_OBJ_KW(supervisor_get_setting_obj, 1, supervisor_get_setting);

ox_obj_t supervisor_reset_terminal(ox_obj_t x_pixels, ox_obj_t y_pixels) {
    // The range check must come before the narrowing to 16 bits, where 65536 would turn into 0.
    // Zero itself is accepted.
    ox_int_t x = ox_arg_validate_int_range(ox_obj_get_int(x_pixels), 0, 0xFFFF, OX_QSTR_x_pixels);
    ox_int_t y = ox_arg_validate_int_range(ox_obj_get_int(y_pixels), 0, 0xFFFF, OX_QSTR_y_pixels);
    common_hal_supervisor_reset_terminal(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

// The USB device is described once, at build time; this board cannot change it.
ox_obj_t supervisor_set_usb_identification(size_t, const ox_obj_t *, ox_map_t *) {
    // The arguments are not looked at, so the outcome is the same whatever values are passed.
    ox_raise_obj(ox_obj_new_exception(&ox_type_NotImplementedError));
}
OX_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// SafeModeReason is present but bound to None, so importing the name works while looking up a
// member on it fails.
const ox_map_elem_t supervisor_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_supervisor)},
    {OX_ROM_QSTR(OX_QSTR_runtime), OX_ROM_PTR(&common_hal_supervisor_runtime_obj)},
    {OX_ROM_QSTR(OX_QSTR_reload), OX_ROM_PTR(&supervisor_reload_obj)},
    {OX_ROM_QSTR(OX_QSTR_RunReason), OX_ROM_PTR(&supervisor_run_reason_type)},
    {OX_ROM_QSTR(OX_QSTR_SafeModeReason), ox_const_none},
    {OX_ROM_QSTR(OX_QSTR_set_next_code_file), OX_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {OX_ROM_QSTR(OX_QSTR_ticks_ms), OX_ROM_PTR(&supervisor_ticks_ms_obj)},
    {OX_ROM_QSTR(OX_QSTR_get_previous_traceback), OX_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {OX_ROM_QSTR(OX_QSTR_get_setting), OX_ROM_PTR(&supervisor_get_setting_obj)},
    {OX_ROM_QSTR(OX_QSTR_reset_terminal), OX_ROM_PTR(&supervisor_reset_terminal_obj)},
    {OX_ROM_QSTR(OX_QSTR_set_usb_identification), OX_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {OX_ROM_QSTR(OX_QSTR_status_bar), OX_ROM_PTR(&supervisor_status_bar_obj)},
};
OX_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

}  // namespace

// The module record takes a non-const dict pointer, hence the cast on a table that is itself
// constant.
const ox_obj_module_t ox_module_supervisor = {{&ox_type_module},
                                              const_cast<ox_obj_dict_t *>(&supervisor_module_globals)};
