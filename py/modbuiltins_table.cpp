// The table of the builtins module, the last place a global name is looked up. It is empty
// until the built-in functions and types are written; the lookup path already goes through it.
#include "py/objfun.h"
#include "py/oxstate.h"
#include "py/runtime.h"

static const ox_obj_dict_t builtins_module_globals_empty = {
    {&ox_type_dict}, {1, 1, 1, 0, 0, nullptr}};

const ox_obj_dict_t *ox_builtins_module_globals() {
    return &builtins_module_globals_empty;
}

// next(iterator[, default]): the next value; at the end the default, or StopIteration.
static ox_obj_t builtin_next(size_t n_args, const ox_obj_t *args) {
    if (n_args == 1) {
        ox_obj_t v = ox_iternext_allow_raise(args[0]);
        if (v == OX_OBJ_STOP_ITERATION) {
            ox_raise_StopIteration(OX_STATE_THREAD(stop_iteration_arg));
        }
        return v;
    }
    ox_obj_t v = ox_iternext(args[0]);
    return v == OX_OBJ_STOP_ITERATION ? args[1] : v;
}

OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_next_obj, 1, 2, builtin_next);
