// zip(iterable, ...): tuples of one item from each iterable, until the shortest is exhausted.
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Steps several iterators in lockstep and yields one tuple per round. Construction turns the
// arguments into iterators and keeps them in an array at the end of the object; a step then pulls
// one item from each, in argument order, into a new tuple. The first iterator to run out ends the
// step, and items already taken in that round are lost: with lengths 3 and 2, the third step uses
// up the longer one's last item.
struct ox_obj_zip_t {
    ox_obj_base_t base;
    size_t n_iters;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    ox_obj_t iters[];
#pragma GCC diagnostic pop
};

static ox_obj_t zip_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, OX_OBJ_FUN_ARGS_MAX, false));
    auto *self = ox_obj_malloc_var<ox_obj_zip_t>(ox_seq_multiply_len(sizeof(ox_obj_t), n_args), type);
    self->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        self->iters[i] = ox_getiter(args[i], nullptr);
    }
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t zip_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_zip_t>(self_in);
    // Without iterators the loop below has nothing to exhaust, so zip() would yield empty tuples
    // for ever.
    if (self->n_iters == 0) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_obj_t tuple = ox_obj_new_tuple(self->n_iters, nullptr);
    ox_obj_t *items = OX_OBJ_TO_PTR<ox_obj_tuple_t>(tuple)->items;
    for (size_t i = 0; i < self->n_iters; i++) {
        ox_obj_t item = ox_iternext(self->iters[i]);
        if (item == OX_OBJ_STOP_ITERATION) {
            // The partly filled tuple has not been handed to anyone, so it can be released here.
            ox_obj_tuple_del(tuple);
            return OX_OBJ_STOP_ITERATION;
        }
        items[i] = item;
    }
    return tuple;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_zip, OX_QSTR_zip, OX_TYPE_FLAG_ITER_NEXT, (make_new, zip_make_new),
                         (iternext, zip_iternext));
