// The runtime's entry points used across the interpreter: raising, protected calls, method
// lookup, pending exceptions and the machine-stack check.
#pragma once

#include "py/messages.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"

// Raising. Every function here ends in a non-local jump.
OX_NORETURN void ox_raise_obj(ox_obj_t exc);
OX_NORETURN void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...);
OX_NORETURN void ox_raise_ValueError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_TypeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_RuntimeError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_IndexError(ox_rom_error_text_t msg);
OX_NORETURN void ox_raise_OSError(int errno_);
OX_NORETURN void ox_raise_recursion_depth();

// Operators. ox_unary_op answers OX_OBJ_NULL for the _MAYBE conversions a value does not
// support, and raises TypeError for any other unsupported operator.
ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t o);
ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);

// Looks up method `name` of `obj` for a call: dest[0] = function, dest[1] = self (or null for
// a plain attribute); dest[0] = null when there is none.
void ox_load_method_maybe(ox_obj_t obj, qstr name, ox_obj_t *dest);

// Calls fun(arg); an exception is printed on the console and swallowed. Returns the result,
// or OX_OBJ_NULL after an exception.
ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg);
ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);

// The collector calls this for each unreachable object that asked for a finaliser.
void ox_gc_run_finaliser(ox_obj_t obj);

// The machine-stack check: raises the recursion-depth RuntimeError when the recorded top
// minus the current stack address reaches the limit.
void ox_stack_ctrl_init();
void ox_stack_set_top(void *top);
void ox_stack_set_limit(size_t limit);
size_t ox_stack_usage();
void ox_cstack_check();
