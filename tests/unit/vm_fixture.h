// Running source text through the compiler and the virtual machine in a test: a fresh
// interpreter whose module globals hold a few natives of the test's own (emit, tname, next,
// range and the exception types used), and CPython as the oracle for the same program.
#pragma once

#include <string>

#include "heap_fixture.h"
#include "py/builtinevex.h"
#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"
#include "tests/support/python_oracle.h"

namespace vm_test {

inline ox_obj_t out_list() {
    return ox_obj_dict_get(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), OX_OBJ_NEW_QSTR(qstr_from_str("_out")));
}

// emit(x) appends x to the module's _out list; emit(a, b, ...) appends the tuple.
inline ox_obj_t emit_fn(size_t n_args, const ox_obj_t *args) {
    ox_obj_list_append(out_list(), n_args == 1 ? args[0] : ox_obj_new_tuple(n_args, args));
    return ox_const_none;
}
inline const ox_obj_fun_builtin_var_t emit_obj = {
    {&ox_type_fun_builtin_var}, OX_OBJ_FUN_MAKE_SIG(1, OX_OBJ_FUN_ARGS_MAX, false), {.var = emit_fn}};

// tname(x): the name of x's type.
inline ox_obj_t tname_fn(ox_obj_t x) {
    return OX_OBJ_NEW_QSTR(ox_obj_get_type(x)->name);
}
inline const ox_obj_fun_builtin_fixed_t tname_obj = {{&ox_type_fun_builtin_1}, {._1 = tname_fn}};

// CM(name, swallow=False): a context manager that emits ('enter', name) and returns name
// from __enter__, and emits ('exit', name, t is None, v is None) from __exit__,
// answering swallow. (The traceback argument is always None here, so it is not compared.)
struct cm_t {
    ox_obj_base_t base;
    ox_obj_t name;
    ox_obj_t swallow;
};
inline ox_obj_t cm_enter(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<cm_t>(self_in);
    ox_obj_t items[2] = {OX_OBJ_NEW_QSTR(qstr_from_str("enter")), self->name};
    ox_obj_list_append(out_list(), ox_obj_new_tuple(2, items));
    return self->name;
}
inline const ox_obj_fun_builtin_fixed_t cm_enter_obj = {{&ox_type_fun_builtin_1}, {._1 = cm_enter}};
inline ox_obj_t cm_exit(size_t, const ox_obj_t *args) {
    auto *self = OX_OBJ_TO_PTR<cm_t>(args[0]);
    ox_obj_t items[4] = {OX_OBJ_NEW_QSTR(qstr_from_str("exit")), self->name, ox_obj_new_bool(args[1] == ox_const_none),
                         ox_obj_new_bool(args[2] == ox_const_none)};
    ox_obj_list_append(out_list(), ox_obj_new_tuple(4, items));
    return self->swallow;
}
inline const ox_obj_fun_builtin_var_t cm_exit_obj = {
    {&ox_type_fun_builtin_var}, OX_OBJ_FUN_MAKE_SIG(4, 4, false), {.var = cm_exit}};
inline ox_obj_t cm_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 2, false));
    auto *o = ox_obj_malloc<cm_t>(type);
    o->name = args[0];
    o->swallow = n_args > 1 ? args[1] : ox_const_false;
    return OX_OBJ_FROM_PTR(o);
}
inline const ox_map_elem_t cm_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&cm_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&cm_exit_obj)},
};
inline OX_DEFINE_CONST_DICT(cm_locals_dict, cm_locals_table);
extern const ox_obj_type_t cm_type;  // defined in vm_fixture.cpp

// Countdown(n): an iterator of n, n - 1, ..., 1 whose end raises StopIteration.
struct countdown_t {
    ox_obj_base_t base;
    ox_int_t n;
};
inline ox_obj_t countdown_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<countdown_t>(self_in);
    if (self->n <= 0) {
        ox_raise_StopIteration(OX_OBJ_NULL);
    }
    return OX_OBJ_NEW_SMALL_INT(self->n--);
}
inline ox_obj_t countdown_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    auto *o = ox_obj_malloc<countdown_t>(type);
    o->n = ox_obj_get_int(args[0]);
    return OX_OBJ_FROM_PTR(o);
}
extern const ox_obj_type_t countdown_type;  // defined in vm_fixture.cpp

// StackProbe() and HeapProbe(): subscripting emits (start, stop, step, on_heap) of the index, a
// slice; only StackProbe accepts slices built on the machine's own frame.
inline ox_obj_t probe_subscr(ox_obj_t, ox_obj_t index, ox_obj_t value) {
    ox_obj_t items[4];
    (void)value;
    items[0] = ox_load_attr(index, OX_QSTR_start);
    items[1] = ox_load_attr(index, OX_QSTR_stop);
    items[2] = ox_load_attr(index, OX_QSTR_step);
    items[3] = ox_obj_new_bool(gc_ptr_on_heap(OX_OBJ_TO_PTR(index)));
    ox_obj_list_append(out_list(), ox_obj_new_tuple(4, items));
    return ox_const_none;
}
inline ox_obj_t probe_make_new(const ox_obj_type_t *type, size_t, size_t, const ox_obj_t *) {
    return OX_OBJ_FROM_PTR(ox_obj_malloc<ox_obj_base_t>(type));
}
extern const ox_obj_type_t probe_stack_type;  // defined in vm_fixture.cpp
extern const ox_obj_type_t probe_heap_type;  // defined in vm_fixture.cpp

// The same helpers for CPython.
inline const char *kPythonPrelude =
    "_out = []\n"
    "def emit(*a):\n"
    "    _out.append(a[0] if len(a) == 1 else a)\n"
    "def tname(x):\n"
    "    return type(x).__name__\n"
    "class CM:\n"
    "    def __init__(self, name, swallow=False):\n"
    "        self.name = name\n"
    "        self.swallow = swallow\n"
    "    def __enter__(self):\n"
    "        emit('enter', self.name)\n"
    "        return self.name\n"
    "    def __exit__(self, t, v, tb):\n"
    "        emit('exit', self.name, t is None, v is None)\n"
    "        return self.swallow\n"
    "class Countdown:\n"
    "    def __init__(self, n):\n"
    "        self.n = n\n"
    "    def __iter__(self):\n"
    "        return self\n"
    "    def __next__(self):\n"
    "        if self.n <= 0:\n"
    "            raise StopIteration\n"
    "        self.n -= 1\n"
    "        return self.n + 1\n";

}  // namespace vm_test

template <size_t HeapBytes = 256 * 1024, size_t PystackBytes = 16 * 1024>
class VmTestBase : public SizedHeapTest<HeapBytes, PystackBytes> {
protected:
    void SetUp() override {
        SizedHeapTest<HeapBytes, PystackBytes>::SetUp();
        ox_init();
        globals_ = OX_OBJ_TO_PTR<ox_obj_dict_t>(ox_obj_new_dict(16));
        OX_STATE_THREAD(dict_globals) = globals_;
        OX_STATE_THREAD(dict_locals) = globals_;
        define("_out", ox_obj_new_list(0, nullptr));
        define("emit", OX_OBJ_FROM_PTR(&vm_test::emit_obj));
        define("tname", OX_OBJ_FROM_PTR(&vm_test::tname_obj));
        define("next", OX_OBJ_FROM_PTR(&ox_builtin_next_obj));
        define("range", OX_OBJ_FROM_PTR(&ox_type_range));
        define("exec", OX_OBJ_FROM_PTR(&ox_builtin_exec_obj));
        define("eval", OX_OBJ_FROM_PTR(&ox_builtin_eval_obj));
        define("compile", OX_OBJ_FROM_PTR(&ox_builtin_compile_obj));
        define("CM", OX_OBJ_FROM_PTR(&vm_test::cm_type));
        define("Countdown", OX_OBJ_FROM_PTR(&vm_test::countdown_type));
        define("StackProbe", OX_OBJ_FROM_PTR(&vm_test::probe_stack_type));
        define("HeapProbe", OX_OBJ_FROM_PTR(&vm_test::probe_heap_type));
#define VM_TEST_DEFINE_EXC_(name, base) define(#name, OX_OBJ_FROM_PTR(&ox_type_##name));
        OX_EXCEPTION_LIST(VM_TEST_DEFINE_EXC_)
#undef VM_TEST_DEFINE_EXC_
    }

    void define(const char *name, ox_obj_t value) {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(globals_), OX_OBJ_NEW_QSTR(qstr_from_str(name)), value);
    }

    ox_obj_t global(const char *name) {
        return ox_obj_dict_get(OX_OBJ_FROM_PTR(globals_), OX_OBJ_NEW_QSTR(qstr_from_str(name)));
    }

    // Runs src as a module in the test's globals; the exception that escaped, or null.
    ox_obj_t run(const std::string &src) {
        const char *text = src.c_str();
        size_t len = src.size();
        ox_obj_dict_t *g = globals_;
        return catch_raise([text, len, g] {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("t.py"), text, len, 0);
            ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, g, g);
        });
    }

    // The repr of what the program emitted; "!<Type>: <message>" appended when it raised.
    std::string run_out(const std::string &src) {
        define("_out", ox_obj_new_list(0, nullptr));
        ox_obj_t exc = run(src);
        std::string text = repr(global("_out"));
        if (exc != OX_OBJ_NULL) {
            text += "!" + std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc);
        }
        return text;
    }

    // What CPython emits for the same program (empty when it cannot be run or raised).
    static std::string python_out(const std::string &src) {
        std::string out = run_python(std::string(vm_test::kPythonPrelude) + src + "\nprint(repr(_out), end='')\n");
        return out;
    }

    // "TypeError: message" of the exception escaping src, or "OK".
    std::string outcome(const std::string &src) {
        ox_obj_t exc = run(src);
        if (exc == OX_OBJ_NULL) {
            return "OK";
        }
        return std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc);
    }

    ox_obj_dict_t *globals_ = nullptr;
};

using VmTest = VmTestBase<>;

// Checks that a program emits the same values here as under CPython.
#define EXPECT_SAME_AS_PYTHON(src) \
    do { \
        std::string vm_src_ = (src); \
        std::string expected_ = python_out(vm_src_); \
        ASSERT_FALSE(expected_.empty()) << "CPython failed on:\n" << vm_src_; \
        EXPECT_EQ(run_out(vm_src_), expected_) << vm_src_; \
    } while (0)
