// The built-in functions compile, eval and exec, and the code objects compile returns.
//
// A code object holds the module function of the compiled text; running it (eval or exec)
// binds that function's module context to the globals given for the run.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

struct ox_obj_code_t {
    ox_obj_base_t base;
    ox_obj_t module_fun;
};

extern const ox_obj_type_t ox_type_code;

extern const ox_obj_fun_builtin_var_t ox_builtin_compile_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_eval_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_exec_obj;
