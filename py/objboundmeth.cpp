// Bound methods: a method and the self it was looked up on, called with self first.
#include <cstring>

#include "py/gc.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Pairs a callable with the object it belongs to and puts that object in front of the arguments at
// call time. A call unpacks the pair and goes through ox_call_method_self_n_kw, which builds the
// longer argument array on the pystack and can also be used without a bound method object. Hash
// and equality both work on the identity of the two parts, so two separately created pairs of the
// same parts are interchangeable as dict keys.
struct ox_obj_bound_meth_t {
    ox_obj_base_t base;
    ox_obj_t meth;
    ox_obj_t self;
};

ox_obj_t ox_call_method_self_n_kw(ox_obj_t meth, ox_obj_t self, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // A keyword takes two words, name and value: 2 positional and 1 keyword argument make 4 words,
    // and 5 slots with self.
    size_t n_words = n_args + 2 * n_kw;
    auto *args2 = static_cast<ox_obj_t *>(ox_pystack_alloc((n_words + 1) * sizeof(ox_obj_t)));
    args2[0] = self;
    // With no arguments args may be null, which memcpy does not accept even for zero bytes.
    if (n_words != 0) {
        std::memcpy(args2 + 1, args, n_words * sizeof(ox_obj_t));
    }
    // Only the positional count grows by one; the keyword pairs still follow the positionals.
    ox_obj_t result = ox_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    ox_pystack_free(args2);
    return result;
}

static ox_obj_t bound_meth_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_bound_meth_t>(self_in);
    return ox_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static void bound_meth_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_printf(print, "<bound_method %p>", OX_OBJ_TO_PTR(o));
}

static ox_obj_t bound_meth_unary_op(ox_unary_op_t op, ox_obj_t o) {
    if (op != OX_UNARY_OP_HASH) {
        return OX_OBJ_NULL;
    }
    const auto *self = OX_OBJ_TO_PTR<ox_obj_bound_meth_t>(o);
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(self->meth ^ self->self));
}

static ox_obj_t bound_meth_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op != OX_BINARY_OP_EQUAL || !ox_obj_is_type(rhs, &ox_type_bound_meth)) {
        return OX_OBJ_NULL;
    }
    const auto *a = OX_OBJ_TO_PTR<ox_obj_bound_meth_t>(lhs);
    const auto *b = OX_OBJ_TO_PTR<ox_obj_bound_meth_t>(rhs);
    // Compares the raw object words, not Python equality, which keeps it in step with the hash.
    return ox_obj_new_bool(a->meth == b->meth && a->self == b->self);
}

// Loads go to the method; nothing can be stored.
static void bound_meth_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    ox_load_method_maybe(OX_OBJ_TO_PTR<ox_obj_bound_meth_t>(self_in)->meth, attr, dest);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bound_meth, OX_QSTR_bound_method, OX_TYPE_FLAG_NONE, (print, bound_meth_print),
                         (call, bound_meth_call), (unary_op, bound_meth_unary_op),
                         (binary_op, bound_meth_binary_op), (attr, bound_meth_attr));

ox_obj_t ox_obj_new_bound_meth(ox_obj_t meth, ox_obj_t self) {
    auto *o = ox_obj_malloc<ox_obj_bound_meth_t>(&ox_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return OX_OBJ_FROM_PTR(o);
}
