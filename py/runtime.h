// The runtime: the operations the virtual machine and all native code use to act on values.
// Names, operators, calls, argument checking, attributes, iteration, unpacking, raising,
// pending exceptions, the machine-stack check and the start of an interpreter instance.
//
// Everything here runs on the interpreter thread. Errors are raised by non-local return;
// the _maybe and _protected forms report "not found" by leaving null words instead.
#pragma once

#include "py/messages.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"

struct ox_map_t;
struct ox_obj_dict_t;

// ---------------------------------------------------------------------------------------------
// Start and end of an interpreter instance (the heap and the interned strings must exist).

void ox_init();
void ox_deinit();

// ---------------------------------------------------------------------------------------------
// Names in the current locals and globals, then the built-ins.

ox_obj_t ox_load_name(qstr q);
ox_obj_t ox_load_global(qstr q);
void ox_store_name(qstr q, ox_obj_t v);
void ox_delete_name(qstr q);
void ox_store_global(qstr q, ox_obj_t v);
void ox_delete_global(qstr q);
ox_obj_t ox_load_build_class();

// The constant table of the `builtins` module (empty until the built-in functions arrive).
const ox_obj_dict_t *ox_builtins_module_globals();
// The built-in next(iterator[, default]); attribute `__next__` of native iterators binds it.
extern const struct ox_obj_fun_builtin_var_t ox_builtin_next_obj;

// ---------------------------------------------------------------------------------------------
// Operators. ox_unary_op answers OX_OBJ_NULL for the _MAYBE conversions a value does not
// support, and raises TypeError for any other unsupported operator. Small-integer arithmetic
// and comparisons neither allocate (unless the result needs a big integer) nor call a slot.

ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t o);
ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);

// ---------------------------------------------------------------------------------------------
// Calls. An argument array holds n_args positional values, then n_kw (key qstr word, value)
// pairs. Method calls pass [function, self or null, arguments...].

ox_obj_t ox_call_function_0(ox_obj_t fun);
ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg);
ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2);
ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args);
// The call with * and ** arguments. args: function, self (when have_self), n_args positional
// values, n_kw pairs, then a small-integer bitmap whose bit i marks positional i as *iterable;
// a pair with a null key carries a **mapping. n_args_n_kw = n_args | n_kw << 8.
ox_obj_t ox_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ox_obj_t *args);
// Calls fun(arg); an exception is printed on the console and swallowed. Returns the result,
// or OX_OBJ_NULL after an exception.
ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg);

// Bound methods: calling one calls meth with self before the arguments.
ox_obj_t ox_obj_new_bound_meth(ox_obj_t meth, ox_obj_t self);
ox_obj_t ox_call_method_self_n_kw(ox_obj_t meth, ox_obj_t self, size_t n_args, size_t n_kw, const ox_obj_t *args);
extern const ox_obj_type_t ox_type_bound_meth;

// A native method taken from its class without an instance: checks that the first argument
// is exactly of `type` before calling fun.
ox_obj_t ox_obj_new_checked_fun(const ox_obj_type_t *type, ox_obj_t fun);
extern const ox_obj_type_t ox_type_checked_fun;

// ---------------------------------------------------------------------------------------------
// Argument checking for native functions.

// Native-function signature word: min << 17 | max << 1 | takes-keywords.
void ox_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);

constexpr uint16_t OX_ARG_BOOL = 0x001;
constexpr uint16_t OX_ARG_INT = 0x002;
constexpr uint16_t OX_ARG_OBJ = 0x003;
constexpr uint16_t OX_ARG_KIND_MASK = 0x0FF;
constexpr uint16_t OX_ARG_REQUIRED = 0x100;
constexpr uint16_t OX_ARG_KW_ONLY = 0x200;

union ox_arg_val_t {
    bool u_bool;
    ox_int_t u_int;
    ox_obj_t u_obj;
    ox_const_obj_t u_rom_obj;
};

// One row of an argument table; qst 0 means the argument cannot be given by keyword.
struct ox_arg_t {
    uint16_t qst;
    uint16_t flags;
    ox_arg_val_t defval;
};
static_assert(sizeof(ox_arg_t) == 8);

// Fills out[i] for each row of allowed from the positional values and the keyword map (may be
// null); defaults are copied unconverted.
void ox_arg_parse_all(size_t n_pos, const ox_obj_t *pos, ox_map_t *kws, size_t n_allowed, const ox_arg_t *allowed,
                      ox_arg_val_t *out);
// The same over an argument array: n_pos values followed by n_kw keyword pairs.
void ox_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ox_obj_t *args, size_t n_allowed,
                               const ox_arg_t *allowed, ox_arg_val_t *out);

// Validators: each returns its value when valid and raises otherwise; arg_name names the
// argument in the message.
ox_int_t ox_arg_validate_int_min(ox_int_t i, ox_int_t min, qstr arg_name);
ox_int_t ox_arg_validate_int_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name);
size_t ox_arg_validate_length(size_t length, size_t n, qstr arg_name);
size_t ox_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t ox_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
ox_int_t ox_arg_validate_index_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name);
ox_obj_t ox_arg_validate_type(ox_obj_t o, const ox_obj_type_t *type, qstr arg_name);
ox_obj_t ox_arg_validate_type_or_none(ox_obj_t o, const ox_obj_type_t *type, qstr arg_name);
ox_int_t ox_arg_validate_type_int(ox_obj_t o, qstr arg_name);
ox_float_t ox_arg_validate_type_float(ox_obj_t o, qstr arg_name);
// o null means "not given": default_value is returned.
ox_float_t ox_arg_validate_obj_float_non_negative(ox_obj_t o, ox_float_t default_value, qstr arg_name);
OX_NORETURN void ox_arg_error_invalid(qstr arg_name);
OX_NORETURN void ox_arg_error_unimpl_kw();

// ---------------------------------------------------------------------------------------------
// Attributes. dest[0] receives the attribute (or the function of a method), dest[1] the self
// to bind it to, or null.

void ox_load_method_maybe(ox_obj_t o, qstr attr, ox_obj_t *dest);
void ox_load_method(ox_obj_t o, qstr attr, ox_obj_t *dest);
// As ox_load_method_maybe, but an AttributeError (any exception with catch_all) leaves dest null.
void ox_load_method_protected(ox_obj_t o, qstr attr, ox_obj_t *dest, bool catch_all);
ox_obj_t ox_load_attr(ox_obj_t o, qstr attr);
// value null deletes.
void ox_store_attr(ox_obj_t o, qstr attr, ox_obj_t value);
// How a member found in type's locals is handed out when looked up on self (null: on the class).
void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member, ox_obj_t *dest);

// ---------------------------------------------------------------------------------------------
// Iteration. iter_buf may be null; then an iterator that needs storage gets it from the heap.

enum ox_vm_return_kind_t : unsigned {
    OX_VM_RETURN_NORMAL = 0,
    OX_VM_RETURN_YIELD = 1,
    OX_VM_RETURN_EXCEPTION = 2,
};

ox_obj_t ox_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf);
// The next value, or OX_OBJ_STOP_ITERATION at the end (its value kept in stop_iteration_arg).
ox_obj_t ox_iternext(ox_obj_t it);
// The same, but a StopIteration raised by a __next__ method propagates.
ox_obj_t ox_iternext_allow_raise(ox_obj_t it);
// Exactly one of send_value and throw_value is non-null.
ox_vm_return_kind_t ox_resume(ox_obj_t o, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret);

// ---------------------------------------------------------------------------------------------
// Unpacking; items are written last element first, as the virtual machine pushes them.

void ox_unpack_sequence(ox_obj_t seq, size_t n, ox_obj_t *items);
void ox_unpack_ex(ox_obj_t seq, size_t n_left_n_right, ox_obj_t *items);

// ---------------------------------------------------------------------------------------------
// Raising. Every function here ends in a non-local jump.

OX_NORETURN void ox_raise_obj(ox_obj_t exc);
OX_NORETURN void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_msg_str(const ox_obj_type_t *exc_type, const char *text);
OX_NORETURN void ox_raise_ValueError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_TypeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_AttributeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_RuntimeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_IndexError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_NotImplementedError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_OSError_msg(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_ConnectionError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_ValueError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_TypeError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_RuntimeError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_IndexError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_NotImplementedError_varg(ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_OverflowError_varg(ox_rom_error_text_t fmt, ...);
// Calls the exception type's constructor with one argument.
OX_NORETURN void ox_raise_type_arg(const ox_obj_type_t *exc_type, ox_obj_t arg);
OX_NORETURN void ox_raise_OSError(int errno_);
OX_NORETURN void ox_raise_OSError_errno_str(int errno_, ox_obj_t text);
OX_NORETURN void ox_raise_BrokenPipeError();
// arg null raises StopIteration without arguments.
OX_NORETURN void ox_raise_StopIteration(ox_obj_t arg);
OX_NORETURN void ox_raise_ZeroDivisionError();
OX_NORETURN void ox_raise_TypeError_int_conversion(ox_obj_t o);
OX_NORETURN void ox_raise_recursion_depth();

// An exception type is instantiated without arguments, an instance used as it is; anything
// else becomes TypeError("exceptions must derive from BaseException").
ox_obj_t ox_make_raise_obj(ox_obj_t o);

// ---------------------------------------------------------------------------------------------
// Pending exceptions (keyboard interrupt, reload), set from the console input path.

enum ox_handle_pending_kind_t : unsigned {
    OX_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};

// Makes KeyboardInterrupt pending and gives ox_interrupt_sem (interrupt context allowed).
void ox_sched_keyboard_interrupt();
extern struct k_sem ox_interrupt_sem;
void ox_handle_pending_internal(ox_handle_pending_kind_t kind);

// ---------------------------------------------------------------------------------------------
// The collector calls this for each unreachable object that asked for a finaliser.
void ox_gc_run_finaliser(ox_obj_t obj);

// The machine-stack check: raises the recursion-depth RuntimeError when the recorded top
// minus the current stack address reaches the limit (a limit of 0 disables it).
void ox_stack_ctrl_init();
void ox_stack_set_top(void *top);
void ox_stack_set_limit(size_t limit);
size_t ox_stack_usage();
void ox_cstack_check();
