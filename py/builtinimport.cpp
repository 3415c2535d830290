// The import machinery: the default __import__, finding modules on sys.path, loading them,
// and the runtime's import entry points.
#include <cstring>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxstate.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"
#include "py/vstr.h"

// ---------------------------------------------------------------------------------------------
// The file-system side, replaceable by tests.

// A module's source runs with its globals as both namespaces.
static void import_exec_source(ox_obj_dict_t *globals, qstr filename) {
    ox_lexer_t *lex = ox_lexer_new_from_file(filename);
    ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, globals, globals);
}

static void import_exec_compiled(ox_obj_dict_t *globals, qstr filename) {
    ox_raw_code_exec_file(filename, globals);
}

// The order must follow the fields of ox_import_fs_t. The last two functions have the same
// signature, so swapping them would still compile.
static const ox_import_fs_t import_fs_default = {ox_import_stat, import_exec_source, import_exec_compiled};
const ox_import_fs_t *ox_import_fs = &import_fs_default;

// ---------------------------------------------------------------------------------------------
// Finding a module.

enum import_found_t : unsigned {
    IMPORT_FOUND_NONE,
    IMPORT_FOUND_FILE,     // path holds the file's name, extension included
    IMPORT_FOUND_PACKAGE,  // path holds the directory; init holds its __init__ file or is empty
};

// The probe wants a C string, while the callers track the path by length, so the terminator is put
// in place anew for each probe.
static ox_import_stat_t stat_path(vstr_t *path) {
    return ox_import_fs->stat(vstr_null_terminated_str(path));
}

// Tries path + ext; on a miss path is left as it was.
static bool stat_file_with_ext(vstr_t *path, const char *ext) {
    size_t len = path->len;
    vstr_add_str(path, ext);
    if (stat_path(path) == OX_IMPORT_STAT_FILE) {
        return true;
    }
    // Cutting the length back is enough, because the bytes past it are overwritten by the next
    // append or terminator.
    path->len = len;
    return false;
}

// Source wins when both files exist. On success path keeps the extension, which do_load uses to
// choose how to run the file.
static bool stat_module_file(vstr_t *path) {
    return stat_file_with_ext(path, ".py") || stat_file_with_ext(path, ".oxb");
}

// Examines the candidate path (without extension). A directory with an __init__ file is a
// package; a file beside a directory of the same name wins over the bare directory.
static import_found_t stat_module(vstr_t *path, vstr_t *init) {
    // The buffer is reused from one candidate to the next, and load_found takes a non-zero length
    // to mean that there is a file to run.
    init->len = 0;
    if (stat_path(path) != OX_IMPORT_STAT_DIR) {
        return stat_module_file(path) ? IMPORT_FOUND_FILE : IMPORT_FOUND_NONE;
    }
    // For the path "lib/foo" this tries "lib/foo/__init__.py" and then "lib/foo/__init__.oxb".
    vstr_add_strn(init, path->buf, path->len);
    vstr_add_str(init, "/__init__");
    if (stat_module_file(init)) {
        return IMPORT_FOUND_PACKAGE;
    }
    // The failed probe leaves "/__init__" without an extension in init; it must be emptied, or
    // load_found would try to run it.
    init->len = 0;
    if (stat_module_file(path)) {
        return IMPORT_FOUND_FILE;
    }
    // A bare directory still counts as a package: it gets a __path__ and runs no code.
    return IMPORT_FOUND_PACKAGE;
}

static bool ends_with(const vstr_t *v, const char *suffix) {
    size_t n = std::strlen(suffix);
    // The length test comes first, since a shorter string would make the subtraction wrap around.
    return v->len >= n && std::memcmp(v->buf + v->len - n, suffix, n) == 0;
}

// ---------------------------------------------------------------------------------------------
// Loading.

static void do_load(ox_obj_t module, vstr_t *file) {
    qstr file_q = qstr_from_strn(file->buf, file->len);
    ox_obj_dict_t *globals = ox_obj_module_get_globals(module);
    // stat_module_file accepts just two extensions, so whatever does not end in ".py" is a
    // compiled ".oxb" file.
    bool compiled = !ends_with(file, ".py");
    if (compiled && ox_import_fs->exec_compiled == nullptr) {
        ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("can't load compiled module '%q'"), file_q);
    }
    // Stored before the code runs, so the module's own top-level statements can read __file__.
    ox_obj_dict_store(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(OX_QSTR___file__), OX_OBJ_NEW_QSTR(file_q));
    if (compiled) {
        ox_import_fs->exec_compiled(globals, file_q);
    } else {
        ox_import_fs->exec_source(globals, file_q);
    }
}

// The callback receives the node's address and casts it to this struct, so node has to remain the
// first member.
struct import_cleanup_t {
    nlr_jump_callback_node_t node;
    qstr module_name;
};

// A module whose loading raised must not stay in sys.modules half made.
static void import_remove_failed_module(void *ctx) {
    qstr name = static_cast<import_cleanup_t *>(ctx)->module_name;
    // A module may have deleted its own entry while running; the lookup then finds nothing and
    // changes nothing.
    ox_map_lookup(&OX_STATE_VM(ox_loaded_modules_dict).map, OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Creates the module, then runs its file with a cleanup armed that drops the sys.modules entry if
// the run raises. The entry exists while the file runs, so a circular import finds the partly
// filled module instead of loading it a second time.
static ox_obj_t load_found(qstr full_name, import_found_t found, vstr_t *path, vstr_t *init) {
    ox_obj_t module = ox_obj_new_module(full_name);
    import_cleanup_t cleanup;
    cleanup.module_name = full_name;
    nlr_push_jump_callback(&cleanup.node, import_remove_failed_module);
    if (found == IMPORT_FOUND_PACKAGE) {
        // __path__ has to be in place before __init__ runs, because import_component needs it to
        // find sub-modules that __init__ itself imports.
        ox_obj_t package_path = ox_obj_new_str(path->buf, path->len);
        ox_store_attr(module, OX_QSTR___path__, package_path);
        if (init->len != 0) {
            do_load(module, init);
        }
    } else {
        do_load(module, path);
    }
    // False removes the callback without running it: the load succeeded and the module stays
    // registered.
    nlr_pop_jump_callback(false);
    gc_collect();
    return module;
}

// The candidate path for a component under a directory ("" is the current one).
static void make_candidate(vstr_t *path, const char *dir, size_t dir_len, const char *component, size_t comp_len) {
    path->len = 0;
    // Directory "lib" or "lib/" with component "foo" gives "lib/foo"; an empty directory gives
    // plain "foo", with no leading slash that would make it absolute.
    if (dir_len != 0) {
        vstr_add_strn(path, dir, dir_len);
        if (dir[dir_len - 1] != '/') {
            vstr_add_byte(path, '/');
        }
    }
    vstr_add_strn(path, component, comp_len);
}

OX_NORETURN static void raise_no_module(qstr full_name) {
    ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("no module named '%q'"), full_name);
}

static ox_obj_t builtin_with_init(ox_obj_t module) {
    ox_module_call_init(module);
    return module;
}

// One step of the walk along a dotted name: the module for full_name, whose last component
// is `component`, inside outer (null for the first component).
static ox_obj_t import_component(ox_obj_t outer, qstr full_name, qstr component, vstr_t *path, vstr_t *init) {
    size_t sys_path_len;
    ox_obj_t *sys_path;
    // Read again for every component, since a package loaded in the previous step may have changed
    // sys.path.
    ox_obj_get_array(OX_STATE_VM(sys_mutable)[0], &sys_path_len, &sys_path);

    // An empty sys.path forces fresh loading from the built-ins.
    if (sys_path_len != 0) {
        // The key is the full dotted name, so "a.b" and a top-level "b" are separate entries.
        ox_map_elem_t *loaded =
            ox_map_lookup(&OX_STATE_VM(ox_loaded_modules_dict).map, OX_OBJ_NEW_QSTR(full_name), OX_MAP_LOOKUP);
        if (loaded != nullptr) {
            return loaded->value;
        }
    }

    size_t comp_len;
    const char *comp = reinterpret_cast<const char *>(qstr_data(component, &comp_len));

    if (outer != OX_OBJ_NULL) {
        // sys.modules may hold anything a program put there; only a module has sub-modules.
        if (!ox_obj_is_module(outer)) {
            raise_no_module(full_name);
        }
        ox_obj_dict_t *outer_globals = ox_obj_module_get_globals(outer);
        // A fixed map is a read-only table that cannot take a new attribute. A sub-module listed
        // there is found under its last component alone, without touching the file system.
        if (outer_globals->map.is_fixed) {
            ox_map_elem_t *elem = ox_map_lookup(&outer_globals->map, OX_OBJ_NEW_QSTR(component), OX_MAP_LOOKUP);
            if (elem != nullptr && ox_obj_is_module(elem->value)) {
                return builtin_with_init(elem->value);
            }
        }
        // A module without __path__ is not a package, so nothing can be imported from below it.
        ox_map_elem_t *outer_path = ox_map_lookup(&outer_globals->map, OX_OBJ_NEW_QSTR(OX_QSTR___path__), OX_MAP_LOOKUP);
        if (outer_path == nullptr) {
            raise_no_module(full_name);
        }
        size_t dir_len;
        const char *dir = ox_obj_str_get_data(outer_path->value, &dir_len);
        make_candidate(path, dir, dir_len, comp, comp_len);
        import_found_t found = stat_module(path, init);
        if (found == IMPORT_FOUND_NONE) {
            raise_no_module(full_name);
        }
        ox_obj_t module = load_found(full_name, found, path, init);
        // Binds the sub-module in its parent, which makes a.b usable after "import a.b". This
        // happens only after a successful load; a hit in sys.modules returns earlier and leaves
        // the parent as it is.
        ox_store_attr(outer, component, module);
        return module;
    }

    // Two built-in lookups surround the file search. A module found with false cannot be shadowed
    // by a file, while one found only with true is the fallback when no sys.path entry has the
    // name.
    ox_obj_t builtin = ox_module_get_builtin(full_name, false);
    if (builtin != OX_OBJ_NULL) {
        return builtin_with_init(builtin);
    }
    // The first entry with any match wins, so a bare directory in an earlier entry hides a module
    // file in a later one. Returning straight from the load also means sys_path is not read again
    // after module code has run.
    for (size_t i = 0; i < sys_path_len; ++i) {
        size_t dir_len;
        const char *dir = ox_obj_str_get_data(sys_path[i], &dir_len);
        make_candidate(path, dir, dir_len, comp, comp_len);
        import_found_t found = stat_module(path, init);
        if (found != IMPORT_FOUND_NONE) {
            return load_found(full_name, found, path, init);
        }
    }
    builtin = ox_module_get_builtin(full_name, true);
    if (builtin != OX_OBJ_NULL) {
        return builtin_with_init(builtin);
    }
    raise_no_module(full_name);
}

// ---------------------------------------------------------------------------------------------
// __import__

// The absolute name of a relative import: `level` trailing components of the importing
// module's name removed (one fewer when it is a package), then name appended.
static qstr resolve_relative(const char *name, size_t name_len, ox_obj_t globals, ox_int_t level) {
    // Without explicit globals the import is relative to the module whose code is running now.
    if (globals == OX_OBJ_NULL || globals == ox_const_none) {
        globals = OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals));
    } else if (!ox_obj_is_dict_or_ordereddict(globals)) {
        ox_raise_TypeError(nullptr);
    }
    ox_map_t *map = ox_obj_dict_get_map(globals);
    ox_map_elem_t *this_name_elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_MAP_LOOKUP);
    if (this_name_elem == nullptr || !ox_obj_is_str_or_bytes(this_name_elem->value)) {
        ox_raise_msg(&ox_type_ImportError, OX_ERROR_TEXT("can't perform relative import"));
    }
    // A package's __name__ already names the level that one dot refers to, so level 1 inside
    // package "a.b" removes nothing.
    if (ox_map_lookup(map, OX_OBJ_NEW_QSTR(OX_QSTR___path__), OX_MAP_LOOKUP) != nullptr) {
        --level;
    }
    size_t this_len;
    const char *this_name = ox_obj_str_get_data(this_name_elem->value, &this_len);
    size_t keep = this_len;
    // Each round drops one component and its dot. For "a.b.c" with level 2, keep goes from 5 to 3
    // ("a.b") and then to 1 ("a"), so the name "x" resolves to "a.x".
    for (; level > 0; --level) {
        while (keep > 0 && this_name[keep - 1] != '.') {
            --keep;
        }
        // No dot was left, so the import climbs above the top-level package; "m" with level 1 ends
        // here.
        if (keep == 0) {
            ox_raise_msg(&ox_type_ImportError, OX_ERROR_TEXT("can't perform relative import"));
        }
        --keep;  // the dot
    }
    // Catches an empty prefix that the loop let through, such as an empty __name__ in a package at
    // level 1, where no round runs.
    if (keep == 0) {
        ox_raise_msg(&ox_type_ImportError, OX_ERROR_TEXT("can't perform relative import"));
    }
    // The dot is counted only when a name follows: "from . import x" passes an empty name and
    // resolves to the package itself.
    size_t total = keep + (name_len != 0 ? 1 + name_len : 0);
    char *buf = static_cast<char *>(ox_pystack_alloc(total));
    std::memcpy(buf, this_name, keep);
    if (name_len != 0) {
        buf[keep] = '.';
        std::memcpy(buf + keep + 1, name, name_len);
    }
    qstr q = qstr_from_strn(buf, total);
    ox_pystack_free(buf);
    return q;
}

ox_obj_t ox_builtin___import___default(size_t n_args, const ox_obj_t *args) {
    ox_obj_t fromlist = n_args > 3 ? args[3] : ox_const_none;
    ox_int_t level = n_args > 4 ? ox_obj_get_int(args[4]) : 0;
    if (level < 0) {
        ox_raise_ValueError(nullptr);
    }
    size_t name_len;
    const char *name = ox_obj_str_get_data(args[0], &name_len);
    if (level > 0) {
        qstr abs_name = resolve_relative(name, name_len, n_args > 1 ? args[1] : OX_OBJ_NULL, level);
        name = reinterpret_cast<const char *>(qstr_data(abs_name, &name_len));
    }
    // An empty name is allowed only in a relative import, where it has been replaced by the
    // resolved name by now.
    if (name_len == 0) {
        ox_raise_ValueError(nullptr);
    }

    vstr_t path;
    vstr_init(&path, 32);
    vstr_t init;
    vstr_init(&init, 32);
    ox_obj_t top = OX_OBJ_NULL;
    ox_obj_t outer = OX_OBJ_NULL;
    size_t start = 0;
    // The bound includes name_len so that a trailing dot gives one more, empty component: for "a."
    // start becomes 2, equal to the length, and the check below raises. For "a.b" start becomes 4
    // and the loop ends.
    while (start <= name_len) {
        size_t end = start;
        while (end < name_len && name[end] != '.') {
            ++end;
        }
        if (end == start) {
            // An empty component ("a..b", a leading or trailing dot) names no module.
            raise_no_module(qstr_from_strn(name, name_len));
        }
        // For "a.b.c" the steps use the full names "a", "a.b" and "a.b.c" with the components "a",
        // "b" and "c".
        qstr full = qstr_from_strn(name, end);
        qstr component = qstr_from_strn(name + start, end - start);
        outer = import_component(outer, full, component, &path, &init);
        if (top == OX_OBJ_NULL) {
            top = outer;
        }
        start = end + 1;
    }
    vstr_clear(&path);
    vstr_clear(&init);
    // "import a.b" binds a, so it needs the first module; "from a.b import c" takes names out of
    // the last one.
    if (fromlist != ox_const_none && ox_obj_is_true(fromlist)) {
        return outer;
    }
    return top;
}

static ox_obj_t builtin___import__(size_t n_args, const ox_obj_t *args) {
    return ox_builtin___import___default(n_args, args);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin___import___obj, 1, 5, builtin___import__);

// ---------------------------------------------------------------------------------------------
// The runtime's entry points, used by the import statements.

ox_obj_t ox_import_name(qstr name, ox_obj_t fromlist, ox_obj_t level) {
    ox_obj_t args[5] = {OX_OBJ_NEW_QSTR(name), OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), ox_const_none,
                        fromlist, level};
    // A program's replacement for __import__ is honoured here, with the same five positional
    // arguments the default takes.
    ox_obj_dict_t *override = OX_STATE_VM(ox_module_builtins_override_dict);
    if (override != nullptr) {
        ox_map_elem_t *elem = ox_map_lookup(&override->map, OX_OBJ_NEW_QSTR(OX_QSTR___import__), OX_MAP_LOOKUP);
        if (elem != nullptr) {
            return ox_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return ox_builtin___import___default(5, args);
}

ox_obj_t ox_import_from(ox_obj_t module, qstr name) {
    // An AttributeError (from a module-level __getattr__, say) means "not there", as absence does.
    ox_obj_t dest[2];
    ox_load_method_protected(module, name, dest, false);
    // A filled second slot means a method and its self; binding them keeps self with the imported
    // name.
    if (dest[1] != OX_OBJ_NULL) {
        return ox_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != OX_OBJ_NULL) {
        return dest[0];
    }
    // Not an attribute: a package's sub-module that was not imported yet.
    ox_map_elem_t *package_path = nullptr;
    ox_map_elem_t *package_name = nullptr;
    // The fallback needs both the package's __path__ and its __name__, so an object that is not a
    // module goes straight to the ImportError.
    if (ox_obj_is_module(module)) {
        ox_map_t *globals = &ox_obj_module_get_globals(module)->map;
        package_path = ox_map_lookup(globals, OX_OBJ_NEW_QSTR(OX_QSTR___path__), OX_MAP_LOOKUP);
        package_name = ox_map_lookup(globals, OX_OBJ_NEW_QSTR(OX_QSTR___name__), OX_MAP_LOOKUP);
    }
    if (package_path == nullptr || package_name == nullptr || !ox_obj_is_str_or_bytes(package_name->value)) {
        ox_raise_msg_varg(&ox_type_ImportError, OX_ERROR_TEXT("can't import name %q"), name);
    }
    size_t pkg_len;
    const char *pkg = ox_obj_str_get_data(package_name->value, &pkg_len);
    size_t name_len;
    const uint8_t *name_data = qstr_data(name, &name_len);
    size_t total = pkg_len + 1 + name_len;
    char *buf = static_cast<char *>(ox_pystack_alloc(total));
    std::memcpy(buf, pkg, pkg_len);
    buf[pkg_len] = '.';
    std::memcpy(buf + pkg_len + 1, name_data, name_len);
    qstr dotted = qstr_from_strn(buf, total);
    ox_pystack_free(buf);
    // The name is already absolute, hence level 0. The true fromlist makes the import return the
    // sub-module itself instead of the top package.
    return ox_import_name(dotted, ox_const_true, OX_OBJ_NEW_SMALL_INT(0));
}

void ox_import_all(ox_obj_t module) {
    if (!ox_obj_is_module(module)) {
        ox_raise_TypeError(nullptr);
    }
    ox_obj_dict_t *globals = ox_obj_module_get_globals(module);
    size_t cursor = 0;
    ox_map_elem_t *elem;
    while ((elem = ox_dict_iter_next(globals, &cursor)) != nullptr) {
        size_t len;
        const char *key = ox_obj_str_get_data(elem->key, &len);
        // The leading underscore is the only filter; a module's __all__ is not consulted.
        if (len == 0 || key[0] != '_') {
            ox_store_name(ox_obj_str_get_qstr(elem->key), elem->value);
        }
    }
}
