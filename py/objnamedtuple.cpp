// Named tuples: collections.namedtuple builds a tuple type whose items are also fields.
#include "py/objnamedtuple.h"

#include "py/gc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/sequence.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Creates a new type record for each named tuple and lets its instances be built, printed and read
// by field name. collections_namedtuple turns the field argument, a string or a sequence, into an
// array of names; ox_obj_new_namedtuple_type then has ox_obj_new_namedtuple_base allocate the
// record with the field table behind it, and fills in header and slots. An instance is a tuple
// record whose type pointer leads back to that table. A linear search there turns a name into an
// item index, for attribute reads and keyword arguments alike.
ox_int_t ox_obj_namedtuple_find_field(const ox_obj_type_t *type, qstr name) {
    const ox_namedtuple_fields_t *f = ox_obj_namedtuple_fields(type);
    for (size_t i = 0; i < f->n_fields; i++) {
        if (f->fields[i] == name) {
            return static_cast<ox_int_t>(i);
        }
    }
    return -1;
}

static void namedtuple_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    const auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(o);
    ox_printf(print, "%q", static_cast<qstr>(t->base.type->name));
    ox_obj_attrtuple_print_helper(print, ox_obj_namedtuple_fields(t->base.type)->fields, t);
}

// A non-null dest[0] on entry marks a store or delete, which is refused because the items are
// fixed. For a load, a name that is no field leaves dest[0] null instead of raising here.
static void namedtuple_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        ox_raise_AttributeError(OX_ERROR_TEXT("can't set attribute"));
    }
    const auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self);
    ox_int_t i = ox_obj_namedtuple_find_field(t->base.type, attr);
    if (i >= 0) {
        dest[0] = t->items[i];
    }
}

// Positional arguments fill the first items, then keywords go in by name. In args the keywords
// follow as name and value pairs: for fields x and y, a call with (1, y=2) gives args = [1, 'y',
// 2], n_args = 1 and n_kw = 1, so the name is args[1], the value args[2] and the index 1.
static ox_obj_t namedtuple_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    size_t n = ox_obj_namedtuple_fields(type)->n_fields;
    // With the total equal to n, and each keyword below having to hit a known field that is still
    // null, no field can be left unfilled; a missing field needs no check of its own.
    if (n_args + n_kw != n) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(n), static_cast<int>(n_args + n_kw));
    }
    ox_obj_t tuple = ox_obj_new_tuple(n, nullptr);
    auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(tuple);
    for (size_t i = 0; i < n_args; i++) {
        t->items[i] = args[i];
    }
    for (size_t i = 0; i < n_kw; i++) {
        qstr name = ox_obj_str_get_qstr(args[n_args + 2 * i]);
        ox_int_t at = ox_obj_namedtuple_find_field(type, name);
        if (at < 0) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        if (t->items[at] != OX_OBJ_NULL) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function got multiple values for argument '%q'"), name);
        }
        t->items[at] = args[n_args + 2 * i + 1];
    }
    // Only now is the object a complete tuple of this type.
    t->base.type = type;
    return tuple;
}

ox_obj_type_t *ox_obj_new_namedtuple_base(size_t n, const ox_obj_t *fields) {
    // The sum must follow the layout that ox_obj_namedtuple_fields computes: type record, 8 slots,
    // field count, then n qstrs.
    size_t bytes = sizeof(ox_obj_type_t) + OX_NAMEDTUPLE_TYPE_SLOTS * sizeof(ox_type_slot_u) +
                   sizeof(ox_namedtuple_fields_t) + ox_seq_multiply_len(sizeof(qstr), n);
    // Zeroed memory leaves the index of a slot that is not filled in at 0, a value the filled
    // slots avoid by storing position + 1.
    auto *type = static_cast<ox_obj_type_t *>(m_malloc0(bytes));
    ox_namedtuple_fields_t *f = ox_obj_namedtuple_fields(type);
    f->n_fields = n;
    for (size_t i = 0; i < n; i++) {
        qstr q = ox_obj_str_get_qstr(fields[i]);
        // A field named twice could never be given by keyword, nor read but the first.
        for (size_t j = 0; j < i; j++) {
            // Equal strings are interned to the same qstr, so comparing the numbers is enough.
            if (f->fields[j] == q) {
                ox_raise_ValueError_varg(OX_ERROR_TEXT("duplicate field name '%q'"), q);
            }
        }
        f->fields[i] = q;
    }
    return type;
}

// The slots of a named-tuple type, in their positions.
#define OX_NAMEDTUPLE_SLOT_LIST(X) \
    X(make_new, make_new, namedtuple_make_new) \
    X(print, print, namedtuple_print) \
    X(unary_op, unary_op, ox_obj_tuple_unary_op) \
    X(binary_op, binary_op, ox_obj_tuple_binary_op) \
    X(attr, attr, namedtuple_attr) \
    X(subscr, subscr, ox_obj_tuple_subscr) \
    X(iter, getiter, ox_obj_tuple_getiter) \
    X(parent, parent, &ox_type_tuple)

// The order of the list gives the positions: make_new is 0, parent is 7, and the count is
// therefore 8.
enum : uint8_t {
#define OX_NAMEDTUPLE_SLOT_POS(slot, member, value) NAMEDTUPLE_POS_##slot,
    OX_NAMEDTUPLE_SLOT_LIST(OX_NAMEDTUPLE_SLOT_POS)
#undef OX_NAMEDTUPLE_SLOT_POS
        NAMEDTUPLE_POS_COUNT,
};
// The field table starts right after OX_NAMEDTUPLE_TYPE_SLOTS slots, so a longer list without a
// larger constant would write slots over the field count.
static_assert(NAMEDTUPLE_POS_COUNT == OX_NAMEDTUPLE_TYPE_SLOTS);

ox_obj_t ox_obj_new_namedtuple_type(qstr name, size_t n, const ox_obj_t *fields) {
    ox_obj_type_t *type = ox_obj_new_namedtuple_base(n, fields);
    type->base.type = &ox_type_type;
    type->flags = OX_TYPE_FLAG_EQ_ANY_TYPE;
    type->name = name;
// For make_new this sets index 1 and slots[0]; for parent, index 8 and slots[7].
#define OX_NAMEDTUPLE_SLOT_FILL(slot, member, value) \
    type->slot_index_##slot = NAMEDTUPLE_POS_##slot + 1; \
    type->slots[NAMEDTUPLE_POS_##slot].member = value;
    OX_NAMEDTUPLE_SLOT_LIST(OX_NAMEDTUPLE_SLOT_FILL)
#undef OX_NAMEDTUPLE_SLOT_FILL
    return OX_OBJ_FROM_PTR(type);
}

static bool is_field_separator(char c) {
    // Commas as well as whitespace: "x, y" names the fields x and y.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ',';
}

static ox_obj_t collections_namedtuple(ox_obj_t name_in, ox_obj_t fields_in) {
    qstr name = ox_obj_str_get_qstr(name_in);
    if (!ox_obj_is_qstr(fields_in) && !ox_obj_is_type(fields_in, &ox_type_str)) {
        size_t n;
        ox_obj_t *items;
        ox_obj_get_array(fields_in, &n, &items);
        return ox_obj_new_namedtuple_type(name, n, items);
    }
    size_t len;
    const char *s = ox_obj_str_get_data(fields_in, &len);
    // First pass, counting names. For "x, y" it counts x at 0, skips the comma and space, and
    // counts y at 3, giving 2. Trailing separators run i up to len and add nothing.
    size_t n = 0;
    for (size_t i = 0; i < len;) {
        while (i < len && is_field_separator(s[i])) {
            i++;
        }
        if (i < len) {
            n++;
        }
        while (i < len && !is_field_separator(s[i])) {
            i++;
        }
    }
    // A string that is empty or all separators has no names; one word is still allocated so the
    // request is not for zero.
    ox_obj_t *names = m_new<ox_obj_t>(n == 0 ? 1 : n);
    // The second pass takes the same steps as the first, so k ends at n and stays inside the
    // array.
    size_t k = 0;
    for (size_t i = 0; i < len;) {
        while (i < len && is_field_separator(s[i])) {
            i++;
        }
        size_t start = i;
        while (i < len && !is_field_separator(s[i])) {
            i++;
        }
        if (i > start) {
            names[k++] = OX_OBJ_NEW_QSTR(qstr_from_strn(s + start, i - start));
        }
    }
    ox_obj_t type = ox_obj_new_namedtuple_type(name, n, names);
    // The type holds its own table of qstrs by now, so the array of names is no longer needed.
    m_free(names);
    return type;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_collections_namedtuple_obj, collections_namedtuple);
