// The builtins module: its constant table, the last place a global name is looked up, and the
// functions the compiler calls by name (__build_class__) or that read the namespaces.
#include "py/builtin.h"
#include "py/builtinevex.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun_bc.h"
#include "py/objiter.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/oxstate.h"
#include "py/runtime.h"

// __build_class__(body, name, *bases, metaclass=None): the body runs with a fresh dict as its
// locals; the metaclass (the one named, else type, or the type of the first base) makes the
// class from (name, bases, dict).
struct build_class_restore_t {
    // Kept as the first member, so that the node's address given to nlr_push_jump_callback is also
    // the address of the whole struct; the callback's cast from ctx relies on this.
    nlr_jump_callback_node_t node;
    // The namespace to put back, set before the node is pushed because the callback may read it
    // from then on.
    ox_obj_dict_t *locals;
};

// Runs on both ways out of the class body: from nlr_pop_jump_callback(true) after a normal return,
// and during unwinding when the body raises. It puts back the saved pointer, so a class nested in
// another class's body returns to the outer class dict, not to the module's.
static void build_class_restore_locals(void *ctx) {
    OX_STATE_THREAD(dict_locals) = static_cast<build_class_restore_t *>(ctx)->locals;
}

// For `class C(A, B)` n_args is 4: args[0] is the body, args[1] the name, args[2] and args[3] the
// bases. The order matters: parse the keyword, run the body into a new dict, restore the
// namespace, choose and call the metaclass, then fill the __class__ cell. An exception at any step
// leaves the function without returning a class.
static ox_obj_t builtin___build_class__(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    // `class C(metaclass=M)` names the metaclass; no other class keyword is known.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_metaclass, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = nullptr}},
    };
    // Holds one value per entry of allowed; the array size, the table and the count passed to the
    // parser must change together.
    ox_arg_val_t vals[1];
    // The positional count is 0 because the code below reads those arguments straight from args.
    // Parsing comes first so that a rejected keyword stops the statement before the body has had
    // side effects.
    ox_arg_parse_all(0, nullptr, kwargs, 1, allowed, vals);

    // Allocated before the namespace is touched, so a failure here leaves dict_locals as it was.
    ox_obj_t class_locals = ox_obj_new_dict(0);
    // The enclosing namespace comes back however the body ends, or code after a failed class
    // statement would store its names into the class dict.
    build_class_restore_t restore;
    // Must precede both the push, whose callback reads this field, and the swap, after which
    // dict_locals no longer points to the enclosing dict.
    restore.locals = OX_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&restore.node, build_class_restore_locals);
    // Swapped only after the push, so there is no moment when the class dict is current with
    // nothing registered to restore the old one.
    OX_STATE_THREAD(dict_locals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(class_locals);
    // Names the body stores land in class_locals; its return value is kept for the cell test
    // below.
    ox_obj_t cell = ox_call_function_0(args[0]);
    // The node lives in this stack frame, so it must be unlinked before the function returns.
    // Passing true also runs the callback, so the metaclass below is called with the enclosing
    // namespace current.
    nlr_pop_jump_callback(true);

    // Null means that the keyword was omitted, as the default in allowed is null.
    ox_obj_t meta = vals[0].u_obj;
    if (meta == OX_OBJ_NULL) {
        // `class C` has n_args 2 and gets type; `class D(C)` has n_args 3 and gets the type of C,
        // so a metaclass carries over through the first base. Further bases are not consulted
        // here.
        meta = n_args > 2 ? OX_OBJ_FROM_PTR(ox_obj_get_type(args[2])) : OX_OBJ_FROM_PTR(&ox_type_type);
    }
    // n_args - 2 is unsigned and would wrap if n_args were below 2; the minimum in the function
    // object's definition rules that out. Without bases the tuple is empty.
    ox_obj_t meta_args[3] = {args[1], ox_obj_new_tuple(n_args - 2, args + 2), class_locals};
    ox_obj_t new_class = ox_call_function_n_kw(meta, 3, 0, meta_args);
    // A body whose methods use __class__ (or argument-less super) returns that cell.
    if (ox_obj_is_type(cell, &ox_type_cell)) {
        // The cell can be filled only now, as the class did not exist while the body ran. Methods
        // that captured the cell find the class through it.
        ox_obj_cell_set(cell, new_class);
    }
    return new_class;
}
// The 2 is the least number of positional arguments, body and name; the unchecked reads of args[0]
// and args[1] depend on it.
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin___build_class___obj, 2, builtin___build_class__);

// Returns the live dict, not a copy, so a store through the result changes the global names
// themselves.
static ox_obj_t builtin_globals() {
    return OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals));
}
OX_DEFINE_CONST_FUN_OBJ_0(ox_builtin_globals_obj, builtin_globals);

// Also the live dict. Called directly in a class body, it gives the dict that will be handed to
// the metaclass.
static ox_obj_t builtin_locals() {
    return OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals));
}
OX_DEFINE_CONST_FUN_OBJ_0(ox_builtin_locals_obj, builtin_locals);

// ---------------------------------------------------------------------------------------------
// The table. Its order is the order dir(builtins) and help(builtins) show.

#define BUILTIN_EXC_ENTRY_(name) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&ox_type_##name)},

// Rows hold only constant names and addresses of objects, so nothing has to be registered at
// startup. In the exception rows the macro supplies the comma: BUILTIN_EXC_ENTRY_(KeyError) pairs
// OX_QSTR_KeyError with &ox_type_KeyError.
static const ox_map_elem_t builtins_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_builtins)},
    {OX_ROM_QSTR(OX_QSTR___build_class__), OX_ROM_PTR(&ox_builtin___build_class___obj)},
    {OX_ROM_QSTR(OX_QSTR___import__), OX_ROM_PTR(&ox_builtin___import___obj)},
    {OX_ROM_QSTR(OX_QSTR___repl_print__), OX_ROM_PTR(&ox_builtin___repl_print___obj)},

    {OX_ROM_QSTR(OX_QSTR_bool), OX_ROM_PTR(&ox_type_bool)},
    {OX_ROM_QSTR(OX_QSTR_bytes), OX_ROM_PTR(&ox_type_bytes)},
    {OX_ROM_QSTR(OX_QSTR_bytearray), OX_ROM_PTR(&ox_type_bytearray)},
    {OX_ROM_QSTR(OX_QSTR_complex), OX_ROM_PTR(&ox_type_complex)},
    {OX_ROM_QSTR(OX_QSTR_dict), OX_ROM_PTR(&ox_type_dict)},
    {OX_ROM_QSTR(OX_QSTR_enumerate), OX_ROM_PTR(&ox_type_enumerate)},
    {OX_ROM_QSTR(OX_QSTR_filter), OX_ROM_PTR(&ox_type_filter)},
    {OX_ROM_QSTR(OX_QSTR_float), OX_ROM_PTR(&ox_type_float)},
    {OX_ROM_QSTR(OX_QSTR_frozenset), OX_ROM_PTR(&ox_type_frozenset)},
    {OX_ROM_QSTR(OX_QSTR_int), OX_ROM_PTR(&ox_type_int)},
    {OX_ROM_QSTR(OX_QSTR_list), OX_ROM_PTR(&ox_type_list)},
    {OX_ROM_QSTR(OX_QSTR_map), OX_ROM_PTR(&ox_type_map)},
    {OX_ROM_QSTR(OX_QSTR_memoryview), OX_ROM_PTR(&ox_type_memoryview)},
    {OX_ROM_QSTR(OX_QSTR_object), OX_ROM_PTR(&ox_type_object)},
    {OX_ROM_QSTR(OX_QSTR_property), OX_ROM_PTR(&ox_type_property)},
    {OX_ROM_QSTR(OX_QSTR_range), OX_ROM_PTR(&ox_type_range)},
    {OX_ROM_QSTR(OX_QSTR_reversed), OX_ROM_PTR(&ox_type_reversed)},
    {OX_ROM_QSTR(OX_QSTR_set), OX_ROM_PTR(&ox_type_set)},
    {OX_ROM_QSTR(OX_QSTR_slice), OX_ROM_PTR(&ox_type_slice)},
    {OX_ROM_QSTR(OX_QSTR_str), OX_ROM_PTR(&ox_type_str)},
    {OX_ROM_QSTR(OX_QSTR_super), OX_ROM_PTR(&ox_type_super)},
    {OX_ROM_QSTR(OX_QSTR_tuple), OX_ROM_PTR(&ox_type_tuple)},
    {OX_ROM_QSTR(OX_QSTR_type), OX_ROM_PTR(&ox_type_type)},
    {OX_ROM_QSTR(OX_QSTR_zip), OX_ROM_PTR(&ox_type_zip)},
    {OX_ROM_QSTR(OX_QSTR_classmethod), OX_ROM_PTR(&ox_type_classmethod)},
    {OX_ROM_QSTR(OX_QSTR_staticmethod), OX_ROM_PTR(&ox_type_staticmethod)},

    {OX_ROM_QSTR(OX_QSTR_Ellipsis), OX_ROM_PTR(&ox_const_ellipsis_obj)},
    {OX_ROM_QSTR(OX_QSTR_NotImplemented), OX_ROM_PTR(&ox_const_notimplemented_obj)},

    {OX_ROM_QSTR(OX_QSTR_abs), OX_ROM_PTR(&ox_builtin_abs_obj)},
    {OX_ROM_QSTR(OX_QSTR_all), OX_ROM_PTR(&ox_builtin_all_obj)},
    {OX_ROM_QSTR(OX_QSTR_any), OX_ROM_PTR(&ox_builtin_any_obj)},
    {OX_ROM_QSTR(OX_QSTR_bin), OX_ROM_PTR(&ox_builtin_bin_obj)},
    {OX_ROM_QSTR(OX_QSTR_callable), OX_ROM_PTR(&ox_builtin_callable_obj)},
    {OX_ROM_QSTR(OX_QSTR_compile), OX_ROM_PTR(&ox_builtin_compile_obj)},
    {OX_ROM_QSTR(OX_QSTR_chr), OX_ROM_PTR(&ox_builtin_chr_obj)},
    {OX_ROM_QSTR(OX_QSTR_delattr), OX_ROM_PTR(&ox_builtin_delattr_obj)},
    {OX_ROM_QSTR(OX_QSTR_dir), OX_ROM_PTR(&ox_builtin_dir_obj)},
    {OX_ROM_QSTR(OX_QSTR_divmod), OX_ROM_PTR(&ox_builtin_divmod_obj)},
    {OX_ROM_QSTR(OX_QSTR_eval), OX_ROM_PTR(&ox_builtin_eval_obj)},
    {OX_ROM_QSTR(OX_QSTR_exec), OX_ROM_PTR(&ox_builtin_exec_obj)},
    {OX_ROM_QSTR(OX_QSTR_getattr), OX_ROM_PTR(&ox_builtin_getattr_obj)},
    {OX_ROM_QSTR(OX_QSTR_setattr), OX_ROM_PTR(&ox_builtin_setattr_obj)},
    {OX_ROM_QSTR(OX_QSTR_globals), OX_ROM_PTR(&ox_builtin_globals_obj)},
    {OX_ROM_QSTR(OX_QSTR_hasattr), OX_ROM_PTR(&ox_builtin_hasattr_obj)},
    {OX_ROM_QSTR(OX_QSTR_hash), OX_ROM_PTR(&ox_builtin_hash_obj)},
    {OX_ROM_QSTR(OX_QSTR_help), OX_ROM_PTR(&ox_builtin_help_obj)},
    {OX_ROM_QSTR(OX_QSTR_hex), OX_ROM_PTR(&ox_builtin_hex_obj)},
    {OX_ROM_QSTR(OX_QSTR_id), OX_ROM_PTR(&ox_builtin_id_obj)},
    {OX_ROM_QSTR(OX_QSTR_input), OX_ROM_PTR(&ox_builtin_input_obj)},
    {OX_ROM_QSTR(OX_QSTR_isinstance), OX_ROM_PTR(&ox_builtin_isinstance_obj)},
    {OX_ROM_QSTR(OX_QSTR_issubclass), OX_ROM_PTR(&ox_builtin_issubclass_obj)},
    {OX_ROM_QSTR(OX_QSTR_iter), OX_ROM_PTR(&ox_builtin_iter_obj)},
    {OX_ROM_QSTR(OX_QSTR_len), OX_ROM_PTR(&ox_builtin_len_obj)},
    {OX_ROM_QSTR(OX_QSTR_locals), OX_ROM_PTR(&ox_builtin_locals_obj)},
    {OX_ROM_QSTR(OX_QSTR_max), OX_ROM_PTR(&ox_builtin_max_obj)},
    {OX_ROM_QSTR(OX_QSTR_min), OX_ROM_PTR(&ox_builtin_min_obj)},
    {OX_ROM_QSTR(OX_QSTR_next), OX_ROM_PTR(&ox_builtin_next_obj)},
    {OX_ROM_QSTR(OX_QSTR_oct), OX_ROM_PTR(&ox_builtin_oct_obj)},
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&ox_builtin_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_ord), OX_ROM_PTR(&ox_builtin_ord_obj)},
    {OX_ROM_QSTR(OX_QSTR_pow), OX_ROM_PTR(&ox_builtin_pow_obj)},
    {OX_ROM_QSTR(OX_QSTR_print), OX_ROM_PTR(&ox_builtin_print_obj)},
    {OX_ROM_QSTR(OX_QSTR_repr), OX_ROM_PTR(&ox_builtin_repr_obj)},
    {OX_ROM_QSTR(OX_QSTR_round), OX_ROM_PTR(&ox_builtin_round_obj)},
    {OX_ROM_QSTR(OX_QSTR_sorted), OX_ROM_PTR(&ox_builtin_sorted_obj)},
    {OX_ROM_QSTR(OX_QSTR_sum), OX_ROM_PTR(&ox_builtin_sum_obj)},

    BUILTIN_EXC_ENTRY_(BaseException)
    BUILTIN_EXC_ENTRY_(ArithmeticError)
    BUILTIN_EXC_ENTRY_(AssertionError)
    BUILTIN_EXC_ENTRY_(AttributeError)
    BUILTIN_EXC_ENTRY_(EOFError)
    BUILTIN_EXC_ENTRY_(Exception)
    BUILTIN_EXC_ENTRY_(GeneratorExit)
    BUILTIN_EXC_ENTRY_(ImportError)
    BUILTIN_EXC_ENTRY_(IndentationError)
    BUILTIN_EXC_ENTRY_(IndexError)
    BUILTIN_EXC_ENTRY_(KeyboardInterrupt)
    BUILTIN_EXC_ENTRY_(ReloadException)
    BUILTIN_EXC_ENTRY_(KeyError)
    BUILTIN_EXC_ENTRY_(LookupError)
    BUILTIN_EXC_ENTRY_(MemoryError)
    BUILTIN_EXC_ENTRY_(NameError)
    BUILTIN_EXC_ENTRY_(NotImplementedError)
    BUILTIN_EXC_ENTRY_(OSError)
    BUILTIN_EXC_ENTRY_(TimeoutError)
    BUILTIN_EXC_ENTRY_(ConnectionError)
    BUILTIN_EXC_ENTRY_(BrokenPipeError)
    BUILTIN_EXC_ENTRY_(OverflowError)
    BUILTIN_EXC_ENTRY_(RuntimeError)
    BUILTIN_EXC_ENTRY_(StopAsyncIteration)
    BUILTIN_EXC_ENTRY_(StopIteration)
    BUILTIN_EXC_ENTRY_(SyntaxError)
    BUILTIN_EXC_ENTRY_(SystemExit)
    BUILTIN_EXC_ENTRY_(TypeError)
    BUILTIN_EXC_ENTRY_(UnicodeError)
    BUILTIN_EXC_ENTRY_(ValueError)
    BUILTIN_EXC_ENTRY_(ZeroDivisionError)
    BUILTIN_EXC_ENTRY_(Warning)
    BUILTIN_EXC_ENTRY_(FutureWarning)
};
#undef BUILTIN_EXC_ENTRY_

// One dict object serves both the accessor below and the module object, so the two cannot
// disagree.
static OX_DEFINE_CONST_DICT(builtins_module_globals, builtins_module_globals_table);

// The table is static to this file; callers get it through a pointer to const, as it must not be
// written.
const ox_obj_dict_t *ox_builtins_module_globals() {
    return &builtins_module_globals;
}

// The cast only satisfies the non-const pointer in the module struct; the dict stays constant, and
// a store through this pointer would be undefined behaviour.
const ox_obj_module_t ox_module_builtins = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&builtins_module_globals)};

// The __main__ module's globals are the interpreter's main dictionary.
const ox_obj_module_t ox_module___main__ = {{&ox_type_module}, &ox_state_ctx.vm.dict_main};
