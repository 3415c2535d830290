// reversed(seq): seq.__reversed__() when it has one, else seq[len - 1] down to seq[0].
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/runtime.h"

struct ox_obj_reversed_t {
    ox_obj_base_t base;
    ox_obj_t seq;
    size_t cur_index;  // items still to return; the next one is seq[cur_index - 1]
};

static ox_obj_t reversed_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_obj_t dest[2];
    ox_load_method_maybe(args[0], OX_QSTR___reversed__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, dest);
    }
    // A length from Python code may be anything: it must be a non-negative integer.
    ox_int_t len = ox_obj_get_int(ox_obj_len(args[0]));
    if (len < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("__len__() should return >= 0"));
    }
    auto *self = ox_obj_malloc<ox_obj_reversed_t>(type);
    self->seq = args[0];
    self->cur_index = static_cast<size_t>(len);
    return OX_OBJ_FROM_PTR(self);
}

static ox_obj_t reversed_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_reversed_t>(self_in);
    if (self->cur_index == 0) {
        return OX_OBJ_STOP_ITERATION;
    }
    self->cur_index -= 1;
    return ox_obj_subscr(self->seq, ox_obj_new_int(static_cast<ox_int_t>(self->cur_index)), OX_OBJ_SENTINEL);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_reversed, OX_QSTR_reversed, OX_TYPE_FLAG_ITER_NEXT, (make_new, reversed_make_new),
                         (iternext, reversed_iternext));
