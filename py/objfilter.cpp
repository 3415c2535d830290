// filter(function, iterable): the items for which function (or, with None, the item itself)
// is true.
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/runtime.h"

struct ox_obj_filter_t {
    ox_obj_base_t base;
    ox_obj_t fun;
    ox_obj_t iter;
};

static ox_obj_t filter_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    auto *self = ox_obj_malloc<ox_obj_filter_t>(type);
    self->fun = args[0];
    self->iter = ox_getiter(args[1], nullptr);
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t filter_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_filter_t>(self_in);
    ox_obj_t item;
    while ((item = ox_iternext(self->iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_t verdict = self->fun == ox_const_none ? item : ox_call_function_1(self->fun, item);
        if (ox_obj_is_true(verdict)) {
            return item;
        }
    }
    return OX_OBJ_STOP_ITERATION;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_filter, OX_QSTR_filter, OX_TYPE_FLAG_ITER_NEXT, (make_new, filter_make_new),
                         (iternext, filter_iternext));
