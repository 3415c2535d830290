// What the built-in functions and import need from other layers, and what they offer them.
#pragma once

#include "py/obj.h"

struct ox_obj_fun_builtin_var_t;

// The file system's answer for a path probed by import.
enum ox_import_stat_t : unsigned {
    OX_IMPORT_STAT_NO_EXIST = 0,
    OX_IMPORT_STAT_DIR = 1,
    OX_IMPORT_STAT_FILE = 2,
};

// Provided by the virtual file system (extmod/).
ox_import_stat_t ox_import_stat(const char *path);
extern const ox_obj_fun_builtin_var_t ox_builtin_open_obj;
