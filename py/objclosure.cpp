// Closures: a function together with the cells of the variables it closes over.
#include <cstring>

#include "py/gc.h"
#include "py/objfun_bc.h"
#include "py/oxprint.h"

// The cells arrive as the first positional values (the function's free-variable slots).
static ox_obj_t closure_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_closure_t>(self_in);
    size_t n_words = self->n_closed + n_args + 2 * n_kw;
    constexpr size_t kOnStack = 5;
    if (n_words <= kOnStack) {
        ox_obj_t words[kOnStack];
        std::memcpy(words, self->closed, self->n_closed * sizeof(ox_obj_t));
        if (n_args + n_kw > 0) {  // args may be null when there are none
            std::memcpy(words + self->n_closed, args, (n_args + 2 * n_kw) * sizeof(ox_obj_t));
        }
        return ox_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, words);
    }
    // Longer arrays go to the Python stack, which a raise also releases.
    auto *words = static_cast<ox_obj_t *>(ox_pystack_alloc(n_words * sizeof(ox_obj_t)));
    std::memcpy(words, self->closed, self->n_closed * sizeof(ox_obj_t));
    if (n_args + n_kw > 0) {
        std::memcpy(words + self->n_closed, args, (n_args + 2 * n_kw) * sizeof(ox_obj_t));
    }
    ox_obj_t result = ox_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, words);
    ox_pystack_free(words);
    return result;
}

static void closure_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_closure_t>(o);
    ox_obj_print_helper(print, self->fun, kind);
}

// Loads go to the function; nothing can be stored.
static void closure_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    ox_load_method_maybe(OX_OBJ_TO_PTR<ox_obj_closure_t>(self_in)->fun, attr, dest);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_closure, OX_QSTR_closure, OX_TYPE_FLAG_BINDS_SELF, (call, closure_call),
                         (print, closure_print), (attr, closure_attr));

ox_obj_t ox_obj_new_closure(ox_obj_t fun, size_t n_closed, const ox_obj_t *closed) {
    auto *o = ox_obj_malloc_var<ox_obj_closure_t>(n_closed * sizeof(ox_obj_t), &ox_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    std::memcpy(o->closed, closed, n_closed * sizeof(ox_obj_t));
    return OX_OBJ_FROM_PTR(o);
}
