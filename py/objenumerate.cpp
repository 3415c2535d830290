// enumerate(iterable, start=0): (index, item) pairs.
#include "py/gc.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// cur is an integer value word, a small integer until it outgrows that range, so the count
// never wraps however large start is.
struct ox_obj_enumerate_t {
    ox_obj_base_t base;
    ox_obj_t iter;
    ox_obj_t cur;
};

static ox_obj_t enumerate_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_iterable, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_start, OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_SMALL_INT(0)}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    ox_obj_t start = vals[1].u_obj;
    if (!ox_obj_is_small_int(start) && !ox_obj_is_type(start, &ox_type_int)) {
        // A bool counts as its integer; anything else raises the usual conversion error.
        start = ox_obj_new_int(ox_obj_get_int(start));
    }
    auto *self = ox_obj_malloc<ox_obj_enumerate_t>(type);
    self->iter = ox_getiter(vals[0].u_obj, nullptr);
    self->cur = start;
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t enumerate_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_enumerate_t>(self_in);
    ox_obj_t item = ox_iternext(self->iter);
    if (item == OX_OBJ_STOP_ITERATION) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_obj_t pair[2] = {self->cur, item};
    self->cur = ox_binary_op(OX_BINARY_OP_ADD, self->cur, OX_OBJ_NEW_SMALL_INT(1));
    return ox_obj_new_tuple(2, pair);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_enumerate, OX_QSTR_enumerate, OX_TYPE_FLAG_ITER_NEXT,
                         (make_new, enumerate_make_new), (iternext, enumerate_iternext));
