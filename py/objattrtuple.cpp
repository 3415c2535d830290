// Attribute tuples: records of native code (such as os.uname()) that are tuples whose items
// can also be read by name.
#include "py/objnamedtuple.h"

#include "py/oxprint.h"
#include "py/runtime.h"

// Builds and reads tuples that keep a pointer to their field-name array in one extra slot, just
// past the last counted item. Creation allocates n + 1 slots, stores the names pointer in slot n
// and sets len to n, so code that goes by len sees only the values. Printing and attribute loads
// get the names back from items[len].
static const qstr *attrtuple_fields(const ox_obj_tuple_t *t) {
    return reinterpret_cast<const qstr *>(t->items[t->len]);
}

void ox_obj_attrtuple_print_helper(const ox_print_t *print, const qstr *fields, const ox_obj_tuple_t *o) {
    ox_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_printf(print, "%q=", fields[i]);
        ox_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    ox_print_str(print, ")");
}

static void attrtuple_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    const auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(o);
    ox_obj_attrtuple_print_helper(print, attrtuple_fields(t), t);
}

void ox_obj_attrtuple_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    // Only loads, which arrive with dest[0] null, are answered; a load of an unknown name also
    // leaves dest untouched.
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    const auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self);
    const qstr *fields = attrtuple_fields(t);
    for (size_t i = 0; i < t->len; i++) {
        if (fields[i] == attr) {
            dest[0] = t->items[i];
            return;
        }
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_attrtuple, OX_QSTR_tuple, OX_TYPE_FLAG_EQ_ANY_TYPE, (print, attrtuple_print),
                         (unary_op, ox_obj_tuple_unary_op), (binary_op, ox_obj_tuple_binary_op),
                         (attr, ox_obj_attrtuple_attr), (subscr, ox_obj_tuple_subscr),
                         (getiter, ox_obj_tuple_getiter));

ox_obj_t ox_obj_new_attrtuple(const qstr *fields, size_t n, const ox_obj_t *items) {
    ox_obj_t o = ox_obj_new_tuple(n + 1, nullptr);
    auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(o);
    for (size_t i = 0; i < n; i++) {
        t->items[i] = items[i];
    }
    // Only the pointer is stored, so the names array must outlive the tuple. With n = 2 it sits in
    // items[2].
    t->items[n] = reinterpret_cast<ox_obj_t>(fields);
    t->len = n;
    t->base.type = &ox_type_attrtuple;
    return o;
}
