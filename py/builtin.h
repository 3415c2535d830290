// What the built-in functions and import need from other layers, and what they offer them.
#pragma once

#include "py/obj.h"

struct ox_obj_fun_builtin_var_t;
struct ox_obj_fun_builtin_fixed_t;
struct ox_map_t;

// The file system's answer for a path probed by import.
enum ox_import_stat_t : unsigned {
    OX_IMPORT_STAT_NO_EXIST = 0,
    OX_IMPORT_STAT_DIR = 1,
    OX_IMPORT_STAT_FILE = 2,
};

// Provided by the virtual file system (extmod/).
ox_import_stat_t ox_import_stat(const char *path);
extern const ox_obj_fun_builtin_var_t ox_builtin_open_obj;

// The name of an error number in errno.errorcode ("ENOENT"), or 0 when it has none.
qstr ox_errno_to_str(ox_obj_t errno_val);

// ---------------------------------------------------------------------------------------------
// The built-in functions, by the number of arguments their objects take.

#define OX_BUILTIN_FIXED_FUN_LIST(X) \
    X(__repl_print__) X(abs) X(all) X(any) X(bin) X(callable) X(chr) X(delattr) X(divmod) \
    X(globals) X(hasattr) X(hash) X(hex) X(id) X(iter) X(len) X(locals) X(oct) X(ord) \
    X(repr) X(setattr)
#define OX_BUILTIN_VAR_FUN_LIST(X) \
    X(__build_class__) X(__import__) X(dir) X(getattr) X(help) X(input) X(max) X(min) \
    X(pow) X(print) X(round) X(sorted) X(sum)

#define OX_BUILTIN_DECLARE_FIXED_(name) extern const ox_obj_fun_builtin_fixed_t ox_builtin_##name##_obj;
#define OX_BUILTIN_DECLARE_VAR_(name) extern const ox_obj_fun_builtin_var_t ox_builtin_##name##_obj;
OX_BUILTIN_FIXED_FUN_LIST(OX_BUILTIN_DECLARE_FIXED_)
OX_BUILTIN_VAR_FUN_LIST(OX_BUILTIN_DECLARE_VAR_)
#undef OX_BUILTIN_DECLARE_FIXED_
#undef OX_BUILTIN_DECLARE_VAR_

// How import reaches the file system: the path probe, and running a source file or a
// compiled module with the given dict as globals and locals. Tests may point this at their
// own table; a table without exec_compiled cannot load compiled modules.
struct ox_import_fs_t {
    ox_import_stat_t (*stat)(const char *path);
    void (*exec_source)(struct ox_obj_dict_t *globals, qstr filename);
    void (*exec_compiled)(struct ox_obj_dict_t *globals, qstr filename);
};
extern const ox_import_fs_t *ox_import_fs;

// The runtime's import entry points: `import name` (fromlist None or a tuple of names, level a
// small integer), `from module import name`, and `from module import *` into the locals.
ox_obj_t ox_import_name(qstr name, ox_obj_t fromlist, ox_obj_t level);
ox_obj_t ox_import_from(ox_obj_t module, qstr name);
void ox_import_all(ox_obj_t module);

// The default import: args = (name[, globals[, locals[, fromlist[, level]]]]).
ox_obj_t ox_builtin___import___default(size_t n_args, const ox_obj_t *args);

// Adds each key of map that list does not hold yet to list (for help("modules")).
void ox_help_add_from_map(ox_obj_t list, const ox_map_t *map);
