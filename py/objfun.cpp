// The native function types: their call slots check the argument count (and keywords)
// against the function's signature before calling the C++ function.
#include "py/objfun.h"

#include "py/runtime.h"

static ox_obj_t fun_builtin_0_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    return OX_OBJ_TO_PTR<ox_obj_fun_builtin_fixed_t>(self_in)->fun._0();
}

static ox_obj_t fun_builtin_1_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    return OX_OBJ_TO_PTR<ox_obj_fun_builtin_fixed_t>(self_in)->fun._1(args[0]);
}

static ox_obj_t fun_builtin_2_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    return OX_OBJ_TO_PTR<ox_obj_fun_builtin_fixed_t>(self_in)->fun._2(args[0], args[1]);
}

static ox_obj_t fun_builtin_3_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(3, 3, false));
    return OX_OBJ_TO_PTR<ox_obj_fun_builtin_fixed_t>(self_in)->fun._3(args[0], args[1], args[2]);
}

// The keyword form sees the caller's keyword pairs through a fixed map laid over them (the
// pairs have the layout of map elements), so nothing is copied; with no keywords the map is
// empty, never null.
static ox_obj_t fun_builtin_var_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_fun_builtin_var_t>(self_in);
    ox_arg_check_num_sig(n_args, n_kw, self->sig);
    if ((self->sig & 1) == 0) {
        return self->fun.var(n_args, args);
    }
    ox_map_t kw_args;
    ox_map_init_fixed_table(&kw_args, n_kw, args + n_args);
    return self->fun.kw(n_args, args, &kw_args);
}

#define OX_DEFINE_FUN_BUILTIN_TYPE(sym, call_fun) \
    OX_DEFINE_CONST_OBJ_TYPE(sym, OX_QSTR_function, OX_TYPE_FLAG_BINDS_SELF | OX_TYPE_FLAG_NATIVE_FUN, \
                             (call, call_fun))
OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_0, fun_builtin_0_call);
OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_1, fun_builtin_1_call);
OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_2, fun_builtin_2_call);
OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_3, fun_builtin_3_call);
OX_DEFINE_FUN_BUILTIN_TYPE(ox_type_fun_builtin_var, fun_builtin_var_call);
#undef OX_DEFINE_FUN_BUILTIN_TYPE
