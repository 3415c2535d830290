// Module objects and the small core modules: attribute rules of run-time and built-in modules,
// the built-ins override, sys, the console streams, gc, errno and the module tables.
#include <string>

#include "heap_fixture.h"
#include "py/builtin.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/runtime/sys_stdio.h"

namespace {

// Each test gets its own heap of 32 * 1024 bytes from the base fixture, with the runtime started
// on top of it, so the modules it makes, attributes it stores and overrides it sets are not meant
// to reach the next test.
class ModuleTest : public SizedHeapTest<32 * 1024> {
protected:
    void SetUp() override {
        // The base set-up has to be called by hand because this override replaces it, and it goes
        // first so that ox_init() finds the heap ready.
        SizedHeapTest::SetUp();
        ox_init();
    }
};

// The same text gives the same qstr, so tests may compare names and short strings as plain values.
qstr N(const char *name) {
    return qstr_from_str(name);
}
// A small int carries its value in the object word itself, so EXPECT_EQ against I(n) compares
// numbers without a call to ox_obj_equal().
ox_obj_t I(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}
// Only the address is wrapped, so the argument must be one of the static module objects and not a
// temporary.
ox_obj_t mod(const ox_obj_module_t &m) {
    return OX_OBJ_FROM_PTR(&m);
}
// A missing attribute raises out of ox_load_attr() before any text is made. Expected failures
// therefore go through error_of(), not through this helper.
std::string attr(ox_obj_t o, const char *name, ox_print_kind_t kind = PRINT_REPR) {
    return print_to_string(ox_load_attr(o, N(name)), kind);
}
// Runs f under a handler and gives "Type: text", or "no error" when catch_raise() returns
// OX_OBJ_NULL. Comparing the whole string checks the exception type and its message together.
std::string error_of(const std::function<void()> &f) {
    ox_obj_t exc = catch_raise(f);
    return exc == OX_OBJ_NULL ? "no error"
                              : std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc);
}

// Answers a lookup with the asked name doubled, so the result proves which name reached the hook:
// "ab" gives "abab".
ox_obj_t module_getattr(ox_obj_t name) {
    return ox_binary_op(OX_BINARY_OP_ADD, name, name);
}
// Wraps the C function as a callable that takes one argument, so it can be stored in a module like
// a Python function.
OX_DEFINE_CONST_FUN_OBJ_1(module_getattr_obj, module_getattr);

TEST_F(ModuleTest, RunTimeModules) {
    ox_obj_t m = ox_obj_new_module(N("mine"));
    EXPECT_EQ(ox_obj_new_module(N("mine")), m);  // the registered one comes back
    EXPECT_EQ(repr(m), "<module 'mine'>");
    EXPECT_EQ(attr(m, "__dict__"), "{'__name__': 'mine'}");
    // Unlike the built-in modules of the next test, a module made at run time accepts new
    // attributes.
    ox_store_attr(m, N("x"), I(1));
    EXPECT_EQ(attr(m, "x"), "1");
    EXPECT_EQ(error_of([&] { ox_load_attr(m, N("y")); }), "AttributeError: 'module' object has no attribute 'y'");
    // A module-level __getattr__ answers the names the globals lack (not itself).
    ox_store_attr(m, OX_QSTR___getattr__, OX_OBJ_FROM_PTR(&module_getattr_obj));
    // "ab" is not in the globals, so the hook is called with it. The next check reads x, which is
    // there, and the stored 1 wins over the hook.
    EXPECT_EQ(attr(m, "ab"), "'abab'");
    EXPECT_EQ(attr(m, "x"), "1");
    // Storing OX_OBJ_NULL deletes the attribute. With x gone from the globals the hook answers for
    // it, which gives 'xx'.
    ox_store_attr(m, N("x"), OX_OBJ_NULL);
    EXPECT_EQ(attr(m, "x"), "'xx'");
}

TEST_F(ModuleTest, BuiltinModulesAreFixed) {
    EXPECT_EQ(repr(mod(ox_module_gc)), "<module 'gc'>");
    EXPECT_EQ(error_of([] { ox_store_attr(mod(ox_module_gc), N("x"), I(1)); }),
              "AttributeError: can't set attribute 'x'");
    // An existing name is refused in the same way as the new name x above, and with the same
    // message form.
    EXPECT_EQ(error_of([] { ox_store_attr(mod(ox_module_sys), N("version"), I(1)); }),
              "AttributeError: can't set attribute 'version'");
    EXPECT_EQ(ox_module_get_builtin(N("sys"), false), mod(ox_module_sys));
    // "usys" is a second name for sys: both lookups must give the very same object.
    EXPECT_EQ(ox_module_get_builtin(N("usys"), false), mod(ox_module_sys));
    // The flag chooses which names are looked at: io is not found with false, and OX_OBJ_NULL
    // reports that without raising. The same name with true finds it.
    EXPECT_EQ(ox_module_get_builtin(N("io"), false), OX_OBJ_NULL);
    EXPECT_EQ(ox_module_get_builtin(N("io"), true), mod(ox_module_io));
    // The globals of __main__ are the VM's own dict_main, not a copy, so a store through either
    // one is seen through the other.
    EXPECT_EQ(ox_obj_module_get_globals(mod(ox_module___main__)), &OX_STATE_VM(dict_main));
    EXPECT_EQ(attr(mod(ox_module___future__), "annotations"), "True");
    // Called as a plain function, const() hands its argument back unchanged.
    EXPECT_EQ(ox_call_function_1(ox_load_attr(mod(ox_module_orvix), N("const")), I(7)), I(7));
    EXPECT_EQ(attr(mod(ox_module_collections), "OrderedDict"), "<class 'OrderedDict'>");
    EXPECT_EQ(attr(mod(ox_module_collections), "deque"), "<class 'deque'>");
    EXPECT_EQ(ox_module_get_builtin(N("array"), true), mod(ox_module_array));
    EXPECT_EQ(attr(mod(ox_module_io), "StringIO"), "<class 'StringIO'>");
}

TEST_F(ModuleTest, BuiltinsOverride) {
    ox_obj_t builtins = mod(ox_module_builtins);
    // No override dict exists until something is stored into builtins.
    EXPECT_EQ(OX_STATE_VM(ox_module_builtins_override_dict), nullptr);
    // Kept before the override so that the same object can be recognised once the override is
    // deleted.
    ox_obj_t original_print = ox_load_global(OX_QSTR_print);
    ox_store_attr(builtins, OX_QSTR_print, I(5));
    EXPECT_EQ(ox_load_global(OX_QSTR_print), I(5));
    // The attribute path must agree with the global lookup just above, since both have to consult
    // the override before the fixed table.
    EXPECT_EQ(ox_load_attr(builtins, OX_QSTR_print), I(5));
    // A name the fixed table lacks can be added too, and code then finds it as a global.
    ox_store_attr(builtins, N("brand_new"), I(6));
    EXPECT_EQ(ox_load_global(N("brand_new")), I(6));
    // Deleting the override makes the built-in visible again; the table itself is untouched.
    ox_store_attr(builtins, OX_QSTR_print, OX_OBJ_NULL);
    EXPECT_EQ(ox_load_global(OX_QSTR_print), original_print);
    // The first deletion removed the override, so now only the table entry is left and that cannot
    // be deleted. The same holds for len below, which was never overridden.
    EXPECT_TRUE(raises(&ox_type_AttributeError, [&] { ox_store_attr(builtins, OX_QSTR_print, OX_OBJ_NULL); }));
    EXPECT_TRUE(raises(&ox_type_AttributeError, [&] { ox_store_attr(builtins, OX_QSTR_len, OX_OBJ_NULL); }));
}

TEST_F(ModuleTest, BuiltinsTableHasEveryName) {
    const char *names[] = {
        "__name__", "__build_class__", "__import__", "__repl_print__", "bool", "bytes", "bytearray",
        "complex", "dict", "enumerate", "filter", "float", "frozenset", "int", "list", "map", "memoryview",
        "object", "property", "range", "reversed", "set", "slice", "str", "super", "tuple", "type", "zip",
        "classmethod", "staticmethod", "Ellipsis", "NotImplemented", "abs", "all", "any", "bin", "callable",
        "compile", "chr", "delattr", "dir", "divmod", "eval", "exec", "getattr", "setattr", "globals",
        "hasattr", "hash", "help", "hex", "id", "input", "isinstance", "issubclass", "iter", "len", "locals",
        "max", "min", "next", "oct", "open", "ord", "pow", "print", "repr", "round", "sorted", "sum", "BaseException", "ArithmeticError",
        "AssertionError", "AttributeError", "EOFError", "Exception", "GeneratorExit", "ImportError",
        "IndentationError", "IndexError", "KeyboardInterrupt", "ReloadException", "KeyError",
        "LookupError", "MemoryError", "NameError", "NotImplementedError", "OSError", "TimeoutError",
        "ConnectionError", "BrokenPipeError", "OverflowError", "RuntimeError", "StopAsyncIteration",
        "StopIteration", "SyntaxError", "SystemExit", "TypeError", "UnicodeError", "ValueError",
        "ZeroDivisionError", "Warning", "FutureWarning"};
    for (const char *name : names) {
        // A name that cannot be found would raise, so OX_OBJ_NULL from catch_raise() means the
        // lookup worked. The name is added to the message because the loop shares one check.
        EXPECT_EQ(catch_raise([&] { ox_load_global(N(name)); }), OX_OBJ_NULL) << name;
    }
    // Asked of the module itself, so the answer does not depend on what the current globals hold
    // under __name__.
    EXPECT_EQ(attr(mod(ox_module_builtins), "__name__"), "'builtins'");
    EXPECT_EQ(attr(mod(ox_module_builtins), "ValueError"), "<class 'ValueError'>");
}

TEST_F(ModuleTest, SysAttributes) {
    ox_obj_t sys = mod(ox_module_sys);
    // PRINT_STR leaves out the quotes that the default PRINT_REPR puts around strings, as in
    // 'Zephyr' below.
    EXPECT_EQ(attr(sys, "version", PRINT_STR), "3.4.0; Lumora 10.3.0-alpha.4 on 2026-07-23");
    EXPECT_EQ(attr(sys, "version_info"), "(3, 4, 0)");
    EXPECT_EQ(attr(sys, "platform"), "'Zephyr'");
    EXPECT_EQ(attr(sys, "byteorder"), "'little'");
    EXPECT_EQ(attr(sys, "maxsize"), "2147483647");
    // maxsize is 2 to the power 31 less 1, so adding 1 must give 1 << 31. ox_obj_equal() compares
    // the values, which works even if the results are not small ints.
    EXPECT_TRUE(ox_obj_equal(ox_binary_op(OX_BINARY_OP_ADD, ox_load_attr(sys, N("maxsize")), I(1)),
                             ox_binary_op(OX_BINARY_OP_LSHIFT, I(1), I(31))));
    EXPECT_EQ(attr(sys, "argv"), "[]");
    // sys.modules is the VM's live table of loaded modules and not a snapshot.
    EXPECT_EQ(ox_load_attr(sys, N("modules")), OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict)));
    EXPECT_EQ(attr(sys, "stdout"), "<io.FileIO 1>");
    EXPECT_EQ(attr(sys, "implementation"),
              "(name='lumora', version=(10, 3, 0, ''), _machine='Raspberry Pi Pico with rp2040', _oxb=774)");
    EXPECT_EQ(attr(ox_load_attr(sys, N("implementation")), "_oxb"), "774");

    // path: read, mutated in place, and replaced as a whole.
    EXPECT_EQ(attr(sys, "path"), "['']");
    // The list read from sys is the one in use: appending to it shows up at the next read, with no
    // store needed.
    ox_obj_list_append(ox_load_attr(sys, N("path")), OX_OBJ_NEW_QSTR(N("/lib")));
    EXPECT_EQ(attr(sys, "path"), "['', '/lib']");
    ox_obj_t fresh = ox_obj_new_list(0, nullptr);
    ox_store_attr(sys, N("path"), fresh);
    EXPECT_EQ(ox_load_attr(sys, N("path")), fresh);
    // path may be replaced but not deleted, so code that reads it can count on finding a value.
    EXPECT_TRUE(raises(&ox_type_AttributeError, [&] { ox_store_attr(sys, N("path"), OX_OBJ_NULL); }));

    ox_obj_t exit = ox_load_attr(sys, N("exit"));
    // exit() ends a program by raising SystemExit with its argument as the value, so it has to be
    // called under a handler here.
    ox_obj_t exc = catch_raise([&] { ox_call_function_1(exit, I(3)); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_SystemExit));
    EXPECT_EQ(exception_text(exc), "3");
    exc = catch_raise([&] { ox_call_function_0(exit); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_SystemExit));
    // Without an argument the exception has empty args, which keeps exit() distinct from exit(3).
    EXPECT_EQ(repr(ox_load_attr(exc, N("args"))), "()");
}

TEST_F(ModuleTest, ConsoleStreamsKeepToTheirDirection) {
    ox_obj_t out = OX_OBJ_FROM_PTR(&ox_sys_stdout_obj);
    ox_obj_t in = OX_OBJ_FROM_PTR(&ox_sys_stdin_obj);
    int err = 0;
    char byte;
    // Each stream refuses the direction it does not serve. The stream call itself does not raise:
    // it returns OX_STREAM_ERROR and puts the number in err, here 1, which is EPERM in the errno
    // table tested below.
    EXPECT_EQ(ox_get_stream(out)->read(out, &byte, 1, &err), OX_STREAM_ERROR);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ox_get_stream(in)->write(in, "x", 1, &err), OX_STREAM_ERROR);
    EXPECT_EQ(err, 1);
    // Seeking has no meaning on a console and gives 22, EINVAL, while flush and close succeed with
    // 0.
    EXPECT_EQ(ox_get_stream(out)->ioctl(out, OX_STREAM_SEEK, 0, &err), OX_STREAM_ERROR);
    EXPECT_EQ(err, 22);
    EXPECT_EQ(ox_get_stream(out)->ioctl(out, OX_STREAM_FLUSH, 0, &err), 0u);
    // Closing is accepted but does not end the stream: the writes below still go out through the
    // same object.
    EXPECT_EQ(ox_get_stream(out)->ioctl(out, OX_STREAM_CLOSE, 0, &err), 0u);

    testing::internal::CaptureStdout();
    // The handler sits inside the capture so that a raise cannot skip GetCapturedStdout(), which
    // must follow each CaptureStdout().
    ox_obj_t exc = catch_raise([&] {
        // ox_load_method() fills the first two slots with the method and its self, and the third
        // holds the single argument of write().
        ox_obj_t dest[3];
        ox_load_method(out, OX_QSTR_write, dest);
        dest[2] = OX_OBJ_NEW_QSTR(N("a\nb\r\nc"));
        ox_call_method_n_kw(1, 0, dest);
        ox_print_str(&ox_sys_stdout_print, "\n");
    });
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(exc, OX_OBJ_NULL);
    // A lone \n gains a \r, while the \r\n already in the text is not doubled. The final \n came
    // through the print object, so both output paths convert alike.
    EXPECT_EQ(text, "a\r\nb\r\nc\r\n");
    // At the Python level the stream's error number turns into an OSError.
    EXPECT_TRUE(raises(&ox_type_OSError, [&] { ox_call_function_1(ox_load_attr(in, OX_QSTR_write), OX_OBJ_NEW_QSTR(N("x"))); }));
}

TEST_F(ModuleTest, GcModule) {
    ox_obj_t gc = mod(ox_module_gc);
    auto call0 = [&](const char *name) { return ox_call_function_0(ox_load_attr(gc, N(name))); };
    EXPECT_EQ(call0("isenabled"), ox_const_true);
    EXPECT_EQ(call0("disable"), ox_const_none);
    EXPECT_EQ(call0("isenabled"), ox_const_false);
    call0("enable");
    EXPECT_EQ(call0("isenabled"), ox_const_true);

    gc_info_t info;
    EXPECT_EQ(call0("collect"), ox_const_none);
    // The figures are taken right after a collection, and the two calls below must match them
    // exactly, so nothing that allocates may be put in between.
    gc_info(&info);
    EXPECT_EQ(call0("mem_alloc"), I(static_cast<ox_int_t>(info.used)));
    // mem_free() counts the room the heap could still grow into, max_new_split, as well as what is
    // free now.
    EXPECT_EQ(call0("mem_free"), I(static_cast<ox_int_t>(info.free + info.max_new_split)));
    // Garbage made and dropped is given back by collect().
    ox_obj_t before = call0("mem_alloc");
    // The results are dropped at once, so these twenty lists are garbage that still counts as
    // allocated until the next collection.
    for (int i = 0; i < 20; ++i) {
        ox_obj_new_list(8, nullptr);
    }
    EXPECT_GT(OX_OBJ_SMALL_INT_VALUE(call0("mem_alloc")), OX_OBJ_SMALL_INT_VALUE(before));
    call0("collect");
    // The bound allows 64 above the earlier figure, so the test does not depend on every last
    // block being given back.
    EXPECT_LE(OX_OBJ_SMALL_INT_VALUE(call0("mem_alloc")), OX_OBJ_SMALL_INT_VALUE(before) + 64);
}

TEST_F(ModuleTest, ErrnoModule) {
    ox_obj_t errno_mod = mod(ox_module_errno);
    struct {
        const char *name;
        int number;
    } some[] = {{"EPERM", 1}, {"ENOENT", 2}, {"EAGAIN", 11}, {"EINVAL", 22}, {"ETIMEDOUT", 116}, {"ENOTCONN", 128}};
    ox_obj_t errorcode = ox_load_attr(errno_mod, N("errorcode"));
    for (auto &e : some) {
        EXPECT_EQ(ox_load_attr(errno_mod, N(e.name)), I(e.number)) << e.name;
        // errorcode maps the other way, from number to name, so each pair is checked in both
        // directions.
        EXPECT_EQ(ox_obj_dict_get(errorcode, I(e.number)), OX_OBJ_NEW_QSTR(N(e.name)));
        EXPECT_STREQ(qstr_str(ox_errno_to_str(I(e.number))), e.name);
    }
    // The table is counted as a whole, so adding or removing an errno name means changing this
    // number too.
    EXPECT_EQ(ox_obj_dict_len(errorcode), 24u);
    // An unknown number gives the null qstr from the C function, but a KeyError from the dict
    // below.
    EXPECT_EQ(ox_errno_to_str(I(3)), 0u);
    EXPECT_TRUE(raises(&ox_type_KeyError, [&] { ox_obj_dict_get(errorcode, I(3)); }));
}

}  // namespace
