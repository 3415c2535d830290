// map(function, iterable, ...): function applied to one item of each iterable at a time,
// until the shortest is exhausted.
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/runtime.h"
#include "py/sequence.h"

struct ox_obj_map_t {
    ox_obj_base_t base;
    size_t n_iters;
    ox_obj_t fun;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    ox_obj_t iters[];
#pragma GCC diagnostic pop
};

static ox_obj_t map_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, OX_OBJ_FUN_ARGS_MAX, false));
    size_t n_iters = n_args - 1;
    auto *self = ox_obj_malloc_var<ox_obj_map_t>(ox_seq_multiply_len(sizeof(ox_obj_t), n_iters), type);
    self->n_iters = n_iters;
    self->fun = args[0];
    for (size_t i = 0; i < n_iters; i++) {
        self->iters[i] = ox_getiter(args[i + 1], nullptr);
    }
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t map_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_map_t>(self_in);
    ox_obj_t *items = m_new<ox_obj_t>(self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        ox_obj_t item = ox_iternext(self->iters[i]);
        if (item == OX_OBJ_STOP_ITERATION) {
            m_free(items);
            return OX_OBJ_STOP_ITERATION;
        }
        items[i] = item;
    }
    // The function may keep its arguments (a *args tuple can share them), so the array is left
    // to the collector.
    return ox_call_function_n_kw(self->fun, self->n_iters, 0, items);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_map, OX_QSTR_map, OX_TYPE_FLAG_ITER_NEXT, (make_new, map_make_new),
                         (iternext, map_iternext));
