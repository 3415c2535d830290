// staticmethod and classmethod: wrappers that change how a class member is bound when it is
// looked up (not at all, or to the class).
#include "py/objfun.h"
#include "py/runtime.h"

static ox_obj_t static_class_method_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    auto *o = ox_obj_malloc<ox_obj_static_class_method_t>(type);
    o->fun = args[0];
    return OX_OBJ_FROM_PTR(o);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_staticmethod, OX_QSTR_staticmethod, OX_TYPE_FLAG_NONE,
                         (make_new, static_class_method_make_new));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_classmethod, OX_QSTR_classmethod, OX_TYPE_FLAG_NONE,
                         (make_new, static_class_method_make_new));
