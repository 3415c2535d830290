// Import over an in-memory file system: the search order, packages, relative imports, the
// registry and the clean-up of failed loads. The file system and the source runner are
// replaced through ox_import_fs; "running" a file records it and follows a small script.
#include <map>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// What running a fake source file does besides recording its name and setting `ran`.
enum class Script { plain, raise, import_relative_sibling, import_self_relative };

// The fake file system: a path that is not a key does not exist. These three containers are
// globals because the hooks in ox_import_fs are plain functions with no context argument, so SetUp
// must empty them for each test.
std::map<std::string, ox_import_stat_t> fake_paths;
// Files without an entry run as Script::plain.
std::map<std::string, Script> fake_scripts;
// Files in the order they were run, with repeats kept, so tests can see both the load order and
// whether a file ran twice.
std::vector<std::string> ran_files;

// Uses find, not operator[], so that probing a path does not create it.
ox_import_stat_t fake_stat(const char *path) {
    auto it = fake_paths.find(path);
    return it == fake_paths.end() ? OX_IMPORT_STAT_NO_EXIST : it->second;
}

qstr N(const char *name) {
    return qstr_from_str(name);
}

// Stands in for compiling and running a file. globals is the namespace of the module being loaded,
// so what is stored there shows up as module attributes. The import scripts call back into the
// importer, so this function can be entered again before it returns.
void fake_exec_source(ox_obj_dict_t *globals, qstr filename) {
    Script script = Script::plain;
    {
        auto it = fake_scripts.find(qstr_str(filename));
        if (it != fake_scripts.end()) {
            script = it->second;
        }
        // Recorded before the script acts, so a file that raises is counted too;
        // FailedLoadLeavesNoModule relies on this.
        ran_files.push_back(qstr_str(filename));
    }
    ox_obj_dict_store(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(N("ran")), OX_OBJ_NEW_QSTR(filename));
    // Any non-empty fromlist makes the import return the module named last instead of the top
    // package. The name x itself need not exist.
    ox_obj_t fromlist = ox_obj_new_tuple(1, std::initializer_list<ox_obj_t>{OX_OBJ_NEW_QSTR(N("x"))}.begin());
    switch (script) {
        case Script::plain:
            break;
        case Script::raise:
            // Control leaves through the raise, so this case has no break.
            ox_raise_ValueError(nullptr);
        case Script::import_relative_sibling: {
            // from . import sibling
            ox_obj_t args[5] = {OX_OBJ_NEW_QSTR(OX_QSTR_), OX_OBJ_FROM_PTR(globals), ox_const_none, fromlist,
                                OX_OBJ_NEW_SMALL_INT(1)};
            // An empty name at level 1 stands for the package that holds the running module, so
            // for pkg.a this returns pkg.
            ox_obj_t pkg = ox_builtin___import___default(5, args);
            // ox_import_from loads pkg.sibling, as it is not yet an attribute of pkg. Storing the
            // result completes what the import statement would do.
            ox_obj_dict_store(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(N("sibling")),
                              ox_import_from(pkg, N("sibling")));
            break;
        }
        // Acts as "from .other import x". It is given to a top-level module, where the import is
        // expected to raise, so the result is not kept.
        case Script::import_self_relative: {
            ox_obj_t args[5] = {OX_OBJ_NEW_QSTR(N("other")), OX_OBJ_FROM_PTR(globals), ox_const_none, fromlist,
                                OX_OBJ_NEW_SMALL_INT(1)};
            ox_builtin___import___default(5, args);
            break;
        }
    }
}

// Needs static lifetime, because ox_import_fs holds only a pointer to it.
const ox_import_fs_t fake_fs = {fake_stat, fake_exec_source};

class ImportTest : public SizedHeapTest<32 * 1024> {
protected:
    // The heap must exist before ox_init, and ox_init must run before sys.path can be extended.
    // The list already starts with the current directory, so the search order becomes the current
    // directory, "/", then "/lib".
    void SetUp() override {
        SizedHeapTest::SetUp();
        ox_init();
        fake_paths.clear();
        fake_scripts.clear();
        ran_files.clear();
        ox_import_fs = &fake_fs;
        // Slot 0 of sys_mutable is the sys.path list.
        ox_obj_t path = OX_STATE_VM(sys_mutable)[0];
        ox_obj_list_append(path, OX_OBJ_NEW_QSTR(N("/")));
        ox_obj_list_append(path, OX_OBJ_NEW_QSTR(N("/lib")));
    }
    void TearDown() override {
        // Put back so that tests outside this fixture do not import through the fake hooks.
        ox_import_fs = saved_fs_;
        SizedHeapTest::TearDown();
    }

    void file(const char *path) { fake_paths[path] = OX_IMPORT_STAT_FILE; }
    void dir(const char *path) { fake_paths[path] = OX_IMPORT_STAT_DIR; }

    // Initialised when the fixture object is constructed, before SetUp replaces the pointer.
    const ox_import_fs_t *saved_fs_ = ox_import_fs;
};

// Calls the default importer directly, with arguments in the order of Python's __import__: name,
// globals, locals, fromlist, level. Leaving globals out passes None. With the default fromlist a
// dotted name returns its top package: import("pkg.sub") gives pkg.
ox_obj_t import(const char *name, ox_obj_t fromlist = ox_const_none, ox_int_t level = 0,
                ox_obj_t globals = OX_OBJ_NULL) {
    ox_obj_t args[5] = {ox_obj_new_str(name, std::strlen(name)),
                        globals == OX_OBJ_NULL ? ox_const_none : globals, ox_const_none, fromlist,
                        OX_OBJ_NEW_SMALL_INT(level)};
    return ox_builtin___import___default(5, args);
}

ox_obj_t some_fromlist() {
    return ox_obj_new_tuple(1, std::initializer_list<ox_obj_t>{OX_OBJ_NEW_QSTR(N("x"))}.begin());
}

std::string attr_text(ox_obj_t module, const char *name) {
    ox_obj_t dest[2];
    ox_load_method_maybe(module, N(name), dest);
    return dest[0] == OX_OBJ_NULL ? "<none>" : print_to_string(dest[0]);
}

// OX_MAP_LOOKUP only searches, so asking does not register the name.
bool in_sys_modules(const char *name) {
    return ox_map_lookup(&OX_STATE_VM(ox_loaded_modules_dict).map, OX_OBJ_NEW_QSTR(N(name)), OX_MAP_LOOKUP) !=
           nullptr;
}

// Runs f and gives the raised exception as "Type: message", or "no error" if nothing was raised.
// An exception without text ends right after the colon and space, as in "ValueError: ".
std::string import_error(const std::function<void()> &f) {
    ox_obj_t exc = catch_raise(f);
    if (exc == OX_OBJ_NULL) {
        return "no error";
    }
    return std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc);
}

// ---------------------------------------------------------------------------------------------

TEST_F(ImportTest, BuiltinModulesAndMissingOnes) {
    EXPECT_EQ(import("sys"), OX_OBJ_FROM_PTR(&ox_module_sys));
    EXPECT_EQ(import("usys"), OX_OBJ_FROM_PTR(&ox_module_sys));
    EXPECT_EQ(import("builtins"), OX_OBJ_FROM_PTR(&ox_module_builtins));
    EXPECT_EQ(import_error([] { import("nothere"); }), "ImportError: no module named 'nothere'");
    // sys.path exists as an attribute, but a dotted import needs a sub-module and sys is no
    // package.
    EXPECT_EQ(import_error([] { import("sys.path"); }), "ImportError: no module named 'sys.path'");
    // An empty name is refused at level 0 only; with a level of 1 it names the package, as the
    // sibling script uses it.
    EXPECT_EQ(import_error([] { import(""); }), "ValueError: ");
    EXPECT_EQ(import_error([] { import("sys..x"); }), "ImportError: no module named 'sys..x'");
    EXPECT_EQ(import_error([] { import("sys."); }), "ImportError: no module named 'sys.'");
    EXPECT_EQ(import_error([] { import("sys", ox_const_none, -1); }), "ValueError: ");
    // Whatever a program stores in sys.modules is returned, but has no sub-modules.
    ox_obj_dict_store(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict)), OX_OBJ_NEW_QSTR(N("fake")),
                      OX_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(import("fake"), OX_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(import_error([] { import("fake.sub"); }), "ImportError: no module named 'fake.sub'");
    EXPECT_TRUE(ran_files.empty());
}

TEST_F(ImportTest, SearchOrderAndRegistry) {
    file("/lib/foo.py");
    file("/lib/foo.oxb");
    file("/foo.oxb");  // an earlier entry wins, whatever its kind
    // "/" is searched before "/lib", so the compiled file is chosen and refused. The search does
    // not go on to the loadable /lib/foo.py.
    EXPECT_EQ(import_error([] { import("foo"); }), "ImportError: can't load compiled module '/foo.oxb'");
    EXPECT_FALSE(in_sys_modules("foo"));

    fake_paths.erase("/foo.oxb");
    ox_obj_t foo = import("foo");
    // Both /lib/foo.py and /lib/foo.oxb are present now; within one directory the source file is
    // taken first.
    EXPECT_EQ(attr_text(foo, "__file__"), "/lib/foo.py");
    EXPECT_EQ(attr_text(foo, "__name__"), "foo");
    EXPECT_EQ(repr(foo), "<module 'foo' from '/lib/foo.py'>");
    EXPECT_TRUE(in_sys_modules("foo"));
    // A second import finds the registered module and runs nothing.
    EXPECT_EQ(import("foo"), foo);
    EXPECT_EQ(ran_files, std::vector<std::string>{"/lib/foo.py"});

    // The current directory entry gives plain names.
    file("bar.py");
    EXPECT_EQ(attr_text(import("bar"), "__file__"), "bar.py");
}

TEST_F(ImportTest, BuiltinsShadowFilesUnlessExtensible) {
    file("/lib/gc.py");
    file("/lib/io.py");
    // gc cannot be replaced, so /lib/gc.py is ignored, whereas io gives way to a file of the same
    // name.
    EXPECT_EQ(import("gc"), OX_OBJ_FROM_PTR(&ox_module_gc));
    ox_obj_t io = import("io");
    EXPECT_NE(io, OX_OBJ_FROM_PTR(&ox_module_io));
    EXPECT_EQ(attr_text(io, "ran"), "/lib/io.py");
    // An empty sys.path skips the registry and the files: the built-in comes back.
    ox_obj_list_set_len(OX_STATE_VM(sys_mutable)[0], 0);
    EXPECT_EQ(import("io"), OX_OBJ_FROM_PTR(&ox_module_io));
    EXPECT_EQ(import("collections"), OX_OBJ_FROM_PTR(&ox_module_collections));
}

// Has no return statement because the raise never comes back.
ox_obj_t refuse_attr(ox_obj_t) {
    ox_raise_msg(&ox_type_AttributeError, nullptr);
}
OX_DEFINE_CONST_FUN_OBJ_1(refuse_attr_obj, refuse_attr);

TEST_F(ImportTest, PackagesAndSubmodules) {
    dir("/lib/pkg");
    file("/lib/pkg/__init__.py");
    file("/lib/pkg/sub.py");
    file("/lib/pkg/sibling.py");
    dir("/lib/pkg/inner");
    file("/lib/pkg/inner/deep.py");

    // Without a fromlist the result is pkg, the name that "import pkg.sub" binds; the sub-module
    // is reached as an attribute of it.
    ox_obj_t top = import("pkg.sub");
    EXPECT_EQ(attr_text(top, "__name__"), "pkg");
    EXPECT_EQ(attr_text(top, "__path__"), "/lib/pkg");
    EXPECT_EQ(attr_text(top, "__file__"), "/lib/pkg/__init__.py");
    EXPECT_EQ(attr_text(top, "sub"), "<module 'pkg.sub' from '/lib/pkg/sub.py'>");

    // With a fromlist the last module, deep, is returned instead of pkg.
    ox_obj_t deep = import("pkg.inner.deep", some_fromlist());
    EXPECT_EQ(attr_text(deep, "__name__"), "pkg.inner.deep");
    // A directory without __init__ is an empty package.
    ox_obj_t inner = ox_load_attr(top, N("inner"));
    EXPECT_EQ(attr_text(inner, "__path__"), "/lib/pkg/inner");
    EXPECT_EQ(attr_text(inner, "__file__"), "<none>");
    // Parents run before children, and the second import does not run pkg's __init__ again. inner
    // adds no entry because it has no __init__.py.
    EXPECT_EQ(ran_files, (std::vector<std::string>{"/lib/pkg/__init__.py", "/lib/pkg/sub.py", "/lib/pkg/inner/deep.py"}));

    EXPECT_EQ(import_error([] { import("pkg.missing"); }), "ImportError: no module named 'pkg.missing'");
    // A module is no package: nothing can be imported from inside it.
    EXPECT_EQ(import_error([] { import("pkg.sub.x"); }), "ImportError: no module named 'pkg.sub.x'");

    // from pkg import sibling: not an attribute yet, so it is imported.
    ox_obj_t sibling = ox_import_from(top, N("sibling"));
    EXPECT_EQ(attr_text(sibling, "__name__"), "pkg.sibling");
    // pkg has a __path__, so a missing name is tried as a sub-module and the error gives the full
    // module name. sibling has none, so below only the plain name is reported.
    EXPECT_EQ(import_error([&] { ox_import_from(top, N("nope")); }), "ImportError: no module named 'pkg.nope'");
    EXPECT_EQ(import_error([&] { ox_import_from(sibling, N("nope")); }), "ImportError: can't import name nope");
    // A module-level __getattr__ that refuses the name makes it missing, not an AttributeError.
    ox_store_attr(sibling, OX_QSTR___getattr__, OX_OBJ_FROM_PTR(&refuse_attr_obj));
    EXPECT_EQ(import_error([&] { ox_import_from(sibling, N("nope")); }), "ImportError: can't import name nope");
}

TEST_F(ImportTest, FileBesideDirectoryWins) {
    dir("/lib/both");
    file("/lib/both.py");
    // The file is taken even though a directory of the same name exists, and the missing __path__
    // shows that the result is not a package.
    EXPECT_EQ(attr_text(import("both"), "__file__"), "/lib/both.py");
    EXPECT_EQ(attr_text(import("both"), "__path__"), "<none>");
}

TEST_F(ImportTest, RelativeImports) {
    dir("/lib/pkg");
    file("/lib/pkg/__init__.py");
    file("/lib/pkg/a.py");
    file("/lib/pkg/sibling.py");
    file("/lib/top.py");
    fake_scripts["/lib/pkg/a.py"] = Script::import_relative_sibling;
    fake_scripts["/lib/top.py"] = Script::import_self_relative;

    // Inside pkg.a: from . import sibling.
    ox_obj_t a = import("pkg.a", some_fromlist());
    EXPECT_EQ(attr_text(a, "sibling"), "<module 'pkg.sibling' from '/lib/pkg/sibling.py'>");

    // Inside the package itself one level is the package.
    ox_obj_t pkg = import("pkg");
    // pkg's own globals describe a package, so level 1 means pkg and not its parent. The name
    // resolves to pkg.a, which is already loaded, so the same object must come back.
    ox_obj_t from_init = import("a", some_fromlist(), 1, OX_OBJ_FROM_PTR(ox_obj_module_get_globals(pkg)));
    EXPECT_EQ(from_init, ox_load_attr(pkg, N("a")));

    // A top-level module has no package to be relative to.
    EXPECT_EQ(import_error([] { import("top"); }), "ImportError: can't perform relative import");
    // The error was raised while the file ran, so the half-loaded module must be gone from the
    // registry.
    EXPECT_FALSE(in_sys_modules("top"));
    ox_obj_t sub_globals = OX_OBJ_FROM_PTR(ox_obj_module_get_globals(a));
    // From pkg.a one level is pkg, which has no parent, so three levels climb past the top.
    EXPECT_EQ(import_error([&] { import("x", some_fromlist(), 3, sub_globals); }),
              "ImportError: can't perform relative import");
    // globals must be a dict when a relative import reads it; an integer gives TypeError.
    EXPECT_EQ(import_error([] { import("x", some_fromlist(), 1, OX_OBJ_NEW_SMALL_INT(1)); }), "TypeError: ");
}

TEST_F(ImportTest, FailedLoadLeavesNoModule) {
    file("/lib/bad.py");
    fake_scripts["/lib/bad.py"] = Script::raise;
    EXPECT_TRUE(raises(&ox_type_ValueError, [] { import("bad"); }));
    // If the entry stayed, the next import would return the unfinished module without running the
    // file.
    EXPECT_FALSE(in_sys_modules("bad"));
    // Trying again runs the file again.
    EXPECT_TRUE(raises(&ox_type_ValueError, [] { import("bad"); }));
    EXPECT_EQ(ran_files.size(), 2u);
}

// Returns its argument count, so the caller can tell both that it was used and how many arguments
// it received.
ox_obj_t fake_import(size_t n_args, const ox_obj_t *) {
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(n_args));
}
OX_DEFINE_CONST_FUN_OBJ_VAR(fake_import_obj, 1, fake_import);

TEST_F(ImportTest, EntryPoints) {
    file("/lib/m.py");
    ox_obj_t m = ox_import_name(N("m"), ox_const_none, OX_OBJ_NEW_SMALL_INT(0));
    ox_store_attr(m, N("public"), OX_OBJ_NEW_SMALL_INT(1));
    ox_store_attr(m, N("_private"), OX_OBJ_NEW_SMALL_INT(2));
    // Copies the names of m into the current namespace, where ox_load_name finds them. Names that
    // begin with an underscore are left out, while ran, set by the fake runner, comes along.
    ox_import_all(m);
    EXPECT_EQ(ox_load_name(N("public")), OX_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(ox_load_name(N("ran")), OX_OBJ_NEW_QSTR(N("/lib/m.py")));
    EXPECT_TRUE(raises(&ox_type_NameError, [] { ox_load_name(N("_private")); }));

    // A program's own __import__ in builtins takes over the import statements.
    ox_store_attr(OX_OBJ_FROM_PTR(&ox_module_builtins), OX_QSTR___import__, OX_OBJ_FROM_PTR(&fake_import_obj));
    // m is already loaded, yet the replacement is called rather than the registry being used. The
    // 5 counts name, globals, locals, fromlist and level.
    EXPECT_EQ(ox_import_name(N("m"), ox_const_none, OX_OBJ_NEW_SMALL_INT(0)), OX_OBJ_NEW_SMALL_INT(5));
}

}  // namespace
