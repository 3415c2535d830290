// dict, OrderedDict and the dictionary views.
#include "py/objdict.h"

#include "py/gc.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// The record of a keys, values or items view.
enum dict_view_kind_t : size_t {
    // These numbers also index the names table in dict_view_print and are stored raw in an
    // iterator's buf[0], so changing the order here means changing that table too.
    DICT_VIEW_ITEMS = 0,
    DICT_VIEW_KEYS = 1,
    DICT_VIEW_VALUES = 2,
};

// A view stores no entries. Printing, length, membership and iteration each go back to the dict
// when asked, so later changes to the dict show through an existing view.
struct ox_obj_dict_view_t {
    ox_obj_base_t base;
    ox_obj_t dict;
    dict_view_kind_t kind;
};

static ox_obj_t dict_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
static ox_obj_t dict_update(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs);

// The dict a method works on. For an instance of a Python class derived from dict, the
// attribute lookup and the checked functions hand over its native part, never the instance.
static ox_obj_dict_t *native_dict(ox_obj_t self) {
    return OX_OBJ_TO_PTR<ox_obj_dict_t>(self);
}

// Types are told apart by their constructor, so both built-in types pass with one comparison. The
// object check comes first because a value that is not an object has no type field to read.
bool ox_obj_is_dict_or_ordereddict(ox_obj_t o) {
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *type = OX_OBJ_TO_PTR<ox_obj_base_t>(o)->type;
    return OX_OBJ_TYPE_HAS_SLOT(type, make_new) && OX_OBJ_TYPE_GET_SLOT(type, make_new) == dict_make_new;
}

// Every mutator calls this before it touches the map, so a refused change leaves the table as it
// was. It also decides which error wins: deleting a missing key from a fixed dict raises
// TypeError, not KeyError.
void ox_ensure_not_fixed(const ox_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
}

// Being declared as never returning lets dict_pop end with this call and lets lookups use their
// element right after the null test.
OX_NORETURN static void raise_key_error(ox_obj_t key) {
    ox_raise_type_arg(&ox_type_KeyError, key);
}

// The cursor is a slot index, not a pointer, so a walk can go on after the table has been
// reallocated between calls. The returned element points into the table and must be read before
// anything can change the map. With slots 0 and 2 filled out of 4, a cursor starting at 0 becomes
// 1, then 3; the third call returns null and leaves it at 3.
ox_map_elem_t *ox_dict_iter_next(ox_obj_dict_t *dict, size_t *cursor) {
    const ox_map_t *map = &dict->map;
    for (size_t i = *cursor; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            *cursor = i + 1;
            return &map->table[i];
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Helpers for native code.

void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n) {
    // The storage is the caller's, so the type word that ox_obj_malloc would otherwise set is
    // written by hand.
    dict->base.type = &ox_type_dict;
    ox_map_init(&dict->map, n);
}

ox_obj_t ox_obj_new_dict(size_t n) {
    auto *dict = ox_obj_malloc<ox_obj_dict_t>(&ox_type_dict);
    ox_map_init(&dict->map, n);
    return OX_OBJ_FROM_PTR(dict);
}

size_t ox_obj_dict_len(ox_obj_t self) {
    return native_dict(self)->map.used;
}

ox_map_t *ox_obj_dict_get_map(ox_obj_t self) {
    return &native_dict(self)->map;
}

ox_obj_t ox_obj_dict_get(ox_obj_t self, ox_obj_t key) {
    // A plain lookup never adds the key, so reading a missing one leaves the dict unchanged.
    ox_map_elem_t *elem = ox_map_lookup(&native_dict(self)->map, key, OX_MAP_LOOKUP);
    if (elem == nullptr) {
        raise_key_error(key);
    }
    return elem->value;
}

ox_obj_t ox_obj_dict_store(ox_obj_t self, ox_obj_t key, ox_obj_t value) {
    ox_obj_dict_t *dict = native_dict(self);
    ox_ensure_not_fixed(dict);
    // The lookup returns the slot for a new or an existing key alike, so one assignment covers
    // insert and overwrite. The pointer is used at once because a later insertion may move the
    // table.
    ox_map_lookup(&dict->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self;
}

ox_obj_t ox_obj_dict_delete(ox_obj_t self, ox_obj_t key) {
    ox_obj_dict_t *dict = native_dict(self);
    ox_ensure_not_fixed(dict);
    if (ox_map_lookup(&dict->map, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        raise_key_error(key);
    }
    return self;
}

ox_obj_t ox_obj_dict_copy(ox_obj_t self) {
    const ox_obj_dict_t *src = native_dict(self);
    // The type comes from the native part, so copying an instance of a Python class derived from
    // dict gives the built-in type, not the derived class.
    auto *dict = ox_obj_malloc<ox_obj_dict_t>(src->base.type);
    // The new table gets the same number of slots as the source, not just room for its entries,
    // because the copy below goes slot by slot and keeps each entry at its index. Nothing is
    // hashed again and no __eq__ runs.
    ox_map_init(&dict->map, src->map.alloc);
    // A map without slots may have a null table, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (src->map.alloc != 0) {
        std::memcpy(dict->map.table, src->map.table, src->map.alloc * sizeof(ox_map_elem_t));
    }
    // The count and flags describe the copied slots and must match them: a wrong count would break
    // len() and, for an ordered map, the index of the last entry. The fixed flag is deliberately
    // left out of what is carried over.
    dict->map.used = src->map.used;
    dict->map.all_keys_are_qstrs = src->map.all_keys_are_qstrs;
    dict->map.is_ordered = src->map.is_ordered;
    return OX_OBJ_FROM_PTR(dict);
}

// ---------------------------------------------------------------------------------------------
// Type slots.

static ox_obj_t new_dict_of_type(const ox_obj_type_t *type, size_t n) {
    auto *dict = ox_obj_malloc<ox_obj_dict_t>(type);
    ox_map_init(&dict->map, n);
    // Order is a property of the map, set from the type at creation. Later code tests this flag
    // rather than the type.
    dict->map.is_ordered = type == &ox_type_ordereddict;
    return OX_OBJ_FROM_PTR(dict);
}

// Builds an empty dict and then runs the same code as update(), so dict(x) and d.update(x) accept
// the same arguments and raise the same errors for bad pairs.
static ox_obj_t dict_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_obj_t dict = new_dict_of_type(type, 0);
    if (n_args > 0 || n_kw > 0) {
        // update() takes self first and the keywords as a map over the pairs of the array.
        ox_obj_t update_args[2] = {dict, n_args > 0 ? args[0] : OX_OBJ_NULL};
        if (n_args > 1) {
            // With two or more positional arguments this raises. It counts without self, so the
            // allowed range is 0 to 1, whereas dict_update would count self as well.
            ox_arg_check_num_sig(n_args, 0, OX_OBJ_FUN_MAKE_SIG(0, 1, true));
        }
        ox_map_t kwargs;
        ox_map_init_fixed_table(&kwargs, n_kw, args + n_args);
        // The count includes self. For dict(a=1), n_args is 0 and n_kw is 1, so dict_update gets a
        // count of 1, skips the null second element and stores only the keyword.
        dict_update(n_args + 1, update_args, n_kw > 0 ? &kwargs : nullptr);
    }
    return dict;
}

// Prints key and value as JSON demands: a key that is not a string goes inside quotes.
static void print_json_key(const ox_print_t *print, ox_obj_t key) {
    // Unwrapping first lets an instance of a class derived from str count as a string, so it is
    // not quoted twice. The key 1 comes out as "1" in quotes, while a string key gets its quotes
    // from its own JSON form.
    key = ox_obj_native_value(key);
    bool is_str = ox_obj_is_qstr(key) || ox_obj_is_type(key, &ox_type_str);
    if (!is_str) {
        ox_print_str(print, "\"");
    }
    ox_obj_print_helper(print, key, PRINT_JSON);
    if (!is_str) {
        ox_print_str(print, "\"");
    }
}

static void dict_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    ox_obj_dict_t *dict = native_dict(o);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    bool json = kind == PRINT_JSON;
    if (json) {
        // Printing in JSON form always comes with the extended sink.
        const auto *ext = reinterpret_cast<const ox_print_ext_t *>(print);
        item_separator = ext->item_separator;
        key_separator = ext->key_separator;
    }
    // JSON has no notation for a type name, so only the other forms wrap the braces: an
    // OrderedDict holding 1: 2 prints as OrderedDict({1: 2}), and an empty one as OrderedDict({}).
    bool named = !json && dict->base.type != &ox_type_dict;
    if (named) {
        ox_printf(print, "%q(", static_cast<qstr>(dict->base.type->name));
    }
    ox_print_str(print, "{");
    size_t cursor = 0;
    bool first = true;
    for (ox_map_elem_t *elem; (elem = ox_dict_iter_next(dict, &cursor)) != nullptr; first = false) {
        if (!first) {
            ox_print_str(print, item_separator);
        }
        // Printing runs __repr__, which may change the dict: the entry is read first.
        ox_obj_t key = elem->key;
        ox_obj_t value = elem->value;
        if (json) {
            print_json_key(print, key);
        } else {
            ox_obj_print_helper(print, key, PRINT_REPR);
        }
        ox_print_str(print, key_separator);
        ox_obj_print_helper(print, value, json ? PRINT_JSON : PRINT_REPR);
    }
    ox_print_str(print, "}");
    if (named) {
        ox_print_str(print, ")");
    }
}

static ox_obj_t dict_unary_op(ox_unary_op_t op, ox_obj_t o) {
    const ox_obj_dict_t *dict = native_dict(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(dict->map.used != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(dict->map.used);
        // Null means this type has no answer for the operator. Hashing ends up here too, which is
        // what keeps a dict from being used as a key.
        default:
            return OX_OBJ_NULL;
    }
}

// Two ordered maps must agree entry by entry in order; in any other pairing order is ignored.
// Comparing the counts first is what lets the unordered case check in one direction only: {1: 2,
// 3: 4} against {1: 2, 5: 4} passes the count and fails when key 3 is not found.
static bool dict_equal(ox_obj_dict_t *d, ox_obj_dict_t *e) {
    ox_cstack_check();  // nested dicts compare recursively
    if (d->map.used != e->map.used) {
        return false;
    }
    if (d->map.is_ordered && e->map.is_ordered) {
        size_t cd = 0, ce = 0;
        for (;;) {
            ox_map_elem_t *a = ox_dict_iter_next(d, &cd);
            ox_map_elem_t *b = ox_dict_iter_next(e, &ce);
            if (a == nullptr || b == nullptr) {
                // At least one walk has ended here, so the pointers are equal only if both have,
                // that is, if neither dict has an entry left over.
                return a == b;
            }
            // __eq__ may change either dict: the entries are read before the first test.
            ox_obj_t a_value = a->value;
            ox_obj_t b_value = b->value;
            if (!ox_obj_equal(a->key, b->key) || !ox_obj_equal(a_value, b_value)) {
                return false;
            }
        }
    }
    size_t cursor = 0;
    for (ox_map_elem_t *a; (a = ox_dict_iter_next(d, &cursor)) != nullptr;) {
        ox_obj_t a_value = a->value;  // the lookup's __eq__ may change d
        ox_map_elem_t *b = ox_map_lookup(&e->map, a->key, OX_MAP_LOOKUP);
        // A missing key and a differing value both end the comparison, so a key stored with None
        // is not confused with an absent one.
        if (b == nullptr || !ox_obj_equal(a_value, b->value)) {
            return false;
        }
    }
    return true;
}

static ox_obj_t dict_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_dict_t *dict = native_dict(lhs);
    switch (op) {
        case OX_BINARY_OP_CONTAINS:
            // The container is the left operand and the key the right one. Only keys are searched,
            // never values.
            return ox_obj_new_bool(ox_map_lookup(&dict->map, rhs, OX_MAP_LOOKUP) != nullptr);
        case OX_BINARY_OP_EQUAL:
            // A dict and an OrderedDict compare as dicts; other operands get their own say.
            if (!ox_obj_is_dict_or_ordereddict(rhs)) {
                return OX_OBJ_NULL;
            }
            return ox_obj_new_bool(dict_equal(dict, native_dict(rhs)));
        case OX_BINARY_OP_OR: {
            if (!ox_obj_is_dict_or_ordereddict(rhs)) {
                return OX_OBJ_NULL;
            }
            // The result starts as a copy of the left operand, so it has the left operand's type
            // and the right one's values win: {1: 2} | {1: 3, 4: 5} gives {1: 3, 4: 5}. The copy
            // is not fixed, so this also works when the left operand is.
            ox_obj_t update_args[2] = {ox_obj_dict_copy(lhs), rhs};
            dict_update(2, update_args, nullptr);
            return update_args[0];
        }
        // Unlike the plain operator this does not test the right operand: it takes whatever
        // update() takes, including an iterable of pairs. It changes the left dict itself and so
        // raises TypeError if that one is fixed.
        case OX_BINARY_OP_INPLACE_OR: {
            ox_obj_t update_args[2] = {lhs, rhs};
            dict_update(2, update_args, nullptr);
            return lhs;
        }
        default:
            return OX_OBJ_NULL;
    }
}

// Load (value SENTINEL), store, or delete (value null).
static ox_obj_t dict_subscr(ox_obj_t self, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_SENTINEL) {
        return ox_obj_dict_get(self, index);
    }
    if (value == OX_OBJ_NULL) {
        ox_obj_dict_delete(self, index);
    } else {
        ox_obj_dict_store(self, index, value);
    }
    return ox_const_none;
}

// ---------------------------------------------------------------------------------------------
// The iterator over a dict or view: buf[0] kind, buf[1] dict, buf[2] cursor (small integer).

static ox_obj_t dict_view_it_iternext(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(self);
    size_t cursor = static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(it->buf[2]));
    // Only the slot index carries over between steps, so changing the dict during a loop is not
    // detected: entries put in slots already passed are missed, and those put further on are
    // visited.
    ox_map_elem_t *elem = ox_dict_iter_next(OX_OBJ_TO_PTR<ox_obj_dict_t>(it->buf[1]), &cursor);
    if (elem == nullptr) {
        return OX_OBJ_STOP_ITERATION;
    }
    it->buf[2] = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(cursor));
    switch (static_cast<dict_view_kind_t>(it->buf[0])) {
        case DICT_VIEW_KEYS:
            return elem->key;
        case DICT_VIEW_VALUES:
            return elem->value;
        default:
            // The tuple is built from two consecutive words starting at the key, which relies on
            // value directly following key in ox_map_elem_t.
            return ox_obj_new_tuple(2, &elem->key);
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict_view_it, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_NEXT,
                         (iternext, dict_view_it_iternext));

// With a buffer from the caller the iterator lives there and must not outlast it; with null it is
// allocated on the heap. Either way it refers to the native dict, so the step function needs no
// unwrapping.
static ox_obj_t new_dict_iter(ox_obj_dict_t *dict, dict_view_kind_t kind, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = static_cast<ox_obj_iter_buf_t *>(m_malloc(sizeof(ox_obj_iter_buf_t)));
    }
    iter_buf->base.type = &ox_type_dict_view_it;
    iter_buf->buf[0] = kind;
    iter_buf->buf[1] = OX_OBJ_FROM_PTR(dict);
    iter_buf->buf[2] = OX_OBJ_NEW_SMALL_INT(0);
    return OX_OBJ_FROM_PTR(iter_buf);
}

static ox_obj_t dict_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    // Iterating over a dict itself gives its keys, exactly as iterating over its keys view does.
    return new_dict_iter(native_dict(self), DICT_VIEW_KEYS, iter_buf);
}

// ---------------------------------------------------------------------------------------------
// Methods.

static ox_obj_t dict_clear(ox_obj_t self) {
    ox_obj_dict_t *dict = native_dict(self);
    ox_ensure_not_fixed(dict);
    ox_map_clear(&dict->map);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static OX_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, ox_obj_dict_copy);

// fromkeys(iterable, value=None), called on the class.
static ox_obj_t dict_fromkeys(size_t n_args, const ox_obj_t *args) {
    const auto *type = OX_OBJ_TO_PTR<const ox_obj_type_t>(args[0]);
    ox_obj_t value = n_args > 2 ? args[2] : ox_const_none;
    ox_obj_t iterable = args[1];
    ox_obj_t dict;
    if (type == &ox_type_dict || type == &ox_type_ordereddict) {
        ox_obj_t len = ox_obj_len_maybe(iterable);
        // The length is only a size hint that saves growing the table; an iterable without a
        // length starts at 0. Repeated keys simply overwrite: "aab" asks for room for 3 and ends
        // with 2 entries.
        dict = new_dict_of_type(type, len == OX_OBJ_NULL ? 0 : static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(len)));
    } else {
        // Any other class is called without arguments to make its own object, which may be an
        // instance rather than a bare dict. That is why the loop below stores through the general
        // subscript operation and not straight into a map.
        dict = ox_call_function_0(args[0]);
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    for (ox_obj_t key; (key = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_subscr(dict, key, value);
    }
    return dict;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
static const ox_obj_static_class_method_t dict_fromkeys_obj = {{&ox_type_classmethod},
                                                               OX_ROM_PTR(&dict_fromkeys_fun_obj)};

static ox_obj_t dict_get(size_t n_args, const ox_obj_t *args) {
    ox_map_elem_t *elem = ox_map_lookup(&native_dict(args[0])->map, args[1], OX_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    // The default is returned but not stored; dict_setdefault is the variant that stores it.
    return n_args > 2 ? args[2] : ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static ox_obj_t dict_setdefault(size_t n_args, const ox_obj_t *args) {
    ox_obj_dict_t *dict = native_dict(args[0]);
    ox_ensure_not_fixed(dict);
    ox_map_elem_t *elem = ox_map_lookup(&dict->map, args[1], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value marks an entry the lookup has just added, since a stored value is never null.
    // It must be filled before anything else looks at the map. A key already stored with None
    // keeps None.
    if (elem->value == OX_OBJ_NULL) {
        elem->value = n_args > 2 ? args[2] : ox_const_none;
    }
    return elem->value;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

static ox_obj_t dict_pop(size_t n_args, const ox_obj_t *args) {
    ox_obj_dict_t *dict = native_dict(args[0]);
    ox_ensure_not_fixed(dict);
    ox_map_elem_t *elem = ox_map_lookup(&dict->map, args[1], OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem != nullptr) {
        // The removed element is still readable through the returned pointer, and its value is
        // taken before any other map operation could reuse the slot.
        return elem->value;
    }
    if (n_args > 2) {
        // The default applies only to a missing key. A fixed dict has already raised by now, even
        // when a default was given.
        return args[2];
    }
    raise_key_error(args[1]);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static ox_obj_t dict_popitem(ox_obj_t self) {
    ox_obj_dict_t *dict = native_dict(self);
    ox_ensure_not_fixed(dict);
    ox_map_t *map = &dict->map;
    if (map->used == 0) {
        ox_raise_msg_varg(&ox_type_KeyError, OX_ERROR_TEXT("pop from empty %q"), static_cast<qstr>(OX_QSTR_dict));
    }
    ox_map_elem_t *elem;
    if (map->is_ordered) {
        // An ordered map keeps its entries packed in slots 0 to used - 1, so the newest is at used
        // - 1: with 3 entries it is slot 2. An unordered map has gaps, so there the first filled
        // slot is taken instead.
        elem = &map->table[map->used - 1];
    } else {
        size_t cursor = 0;
        elem = ox_dict_iter_next(dict, &cursor);
    }
    // The pair has to be built before the key is overwritten. The entry is then removed by hand,
    // without a lookup: SENTINEL in the key marks the slot as vacated, and the count must drop
    // with it.
    ox_obj_t pair = ox_obj_new_tuple(2, &elem->key);
    elem->key = OX_OBJ_SENTINEL;
    --map->used;
    return pair;
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

// Stores the (key, value) pairs of other into dict: a dict's entries in its iteration order,
// or the items of any iterable, each of which must iterate to exactly two values.
static void dict_update_from(ox_obj_dict_t *dict, ox_obj_t other) {
    if (ox_obj_is_dict_or_ordereddict(ox_obj_native_value(other))) {
        other = ox_obj_native_value(other);  // a dict subclass's instance gives its entries
    }
    if (ox_obj_is_dict_or_ordereddict(other)) {
        ox_obj_dict_t *src = native_dict(other);
        if (src == dict) {
            // Every key is already there with its own value.
            return;
        }
        size_t cursor = 0;
        for (ox_map_elem_t *elem; (elem = ox_dict_iter_next(src, &cursor)) != nullptr;) {
            ox_map_lookup(&dict->map, elem->key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = elem->value;
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_iter_buf_t pair_buf;
        ox_obj_t pair = ox_getiter(item, &pair_buf);
        ox_obj_t key = ox_iternext(pair);
        // An empty item gives the end marker as its key; the iterator is then not asked again and
        // the marker is passed on as the value, so one test below covers items of length 0 and 1.
        ox_obj_t value = key == OX_OBJ_STOP_ITERATION ? OX_OBJ_STOP_ITERATION : ox_iternext(pair);
        // The third step must find the end, which rejects items with more than two values. Pairs
        // stored before a bad item stay: [(1, 2), (3,)] stores 1: 2 and then raises.
        if (value == OX_OBJ_STOP_ITERATION || ox_iternext(pair) != OX_OBJ_STOP_ITERATION) {
            ox_raise_ValueError(OX_ERROR_TEXT("dict update sequence has wrong length"));
        }
        ox_map_lookup(&dict->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
}

static ox_obj_t dict_update(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    ox_obj_dict_t *dict = native_dict(args[0]);
    ox_ensure_not_fixed(dict);
    // The count includes self, so at most one positional argument is accepted. The constructor, |,
    // |= and the update() method all come through here.
    ox_arg_check_num_sig(n_args, 0, OX_OBJ_FUN_MAKE_SIG(1, 2, true));
    if (n_args == 2) {
        dict_update_from(dict, args[1]);
    }
    // Keywords are stored after the positional argument and so win over it: dict({"a": 1}, a=2)
    // gives {"a": 2}.
    if (kwargs != nullptr) {
        for (size_t i = 0; i < kwargs->alloc; i++) {
            if (ox_map_slot_is_filled(kwargs, i)) {
                ox_map_lookup(&dict->map, kwargs->table[i].key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                    kwargs->table[i].value;
            }
        }
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

static ox_obj_t dict_view_new(ox_obj_t dict, dict_view_kind_t kind) {
    auto *view = ox_obj_malloc<ox_obj_dict_view_t>(&ox_type_dict_view);
    view->dict = dict;
    view->kind = kind;
    return OX_OBJ_FROM_PTR(view);
}

static ox_obj_t dict_keys(ox_obj_t self) {
    return dict_view_new(self, DICT_VIEW_KEYS);
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static ox_obj_t dict_values(ox_obj_t self) {
    return dict_view_new(self, DICT_VIEW_VALUES);
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static ox_obj_t dict_items(ox_obj_t self) {
    return dict_view_new(self, DICT_VIEW_ITEMS);
}
static OX_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

// The three subscript methods all go through dict_subscr with its value convention, so calling
// d.__getitem__(k) behaves as d[k] does on a plain dict, including the KeyError.
static ox_obj_t dict_getitem(ox_obj_t self, ox_obj_t key) {
    return dict_subscr(self, key, OX_OBJ_SENTINEL);
}
static OX_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);

static ox_obj_t dict_setitem(ox_obj_t self, ox_obj_t key, ox_obj_t value) {
    return dict_subscr(self, key, value);
}
static OX_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);

static ox_obj_t dict_delitem(ox_obj_t self, ox_obj_t key) {
    return dict_subscr(self, key, OX_OBJ_NULL);
}
static OX_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

// move_to_end(key, last=True): OrderedDict only.
static ox_obj_t ordereddict_move_to_end(size_t n_args, const ox_obj_t *args) {
    ox_obj_dict_t *dict = native_dict(args[0]);
    // native_dict is a mere cast, so the type test must come first; only when it passes may the
    // map's flag be read.
    if (!ox_obj_is_dict_or_ordereddict(args[0]) || !dict->map.is_ordered) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q must be of type %q, not %q"),
                          static_cast<qstr>(OX_QSTR_self), static_cast<qstr>(OX_QSTR_OrderedDict),
                          static_cast<qstr>(ox_obj_get_type_qstr(args[0])));
    }
    ox_ensure_not_fixed(dict);
    // Testing the argument's truth can run Python code that changes the dict, so it is done before
    // the lookup, whose pointer must stay valid through the moves below.
    bool last = n_args < 3 || ox_obj_is_true(args[2]);
    ox_map_t *map = &dict->map;
    ox_map_elem_t *elem = ox_map_lookup(map, args[1], OX_MAP_LOOKUP);
    if (elem == nullptr) {
        raise_key_error(args[1]);
    }
    // The entry is saved first because the shift overwrites its slot. The shifts need the packed
    // layout of an ordered map, and memmove because the ranges overlap.
    ox_map_elem_t moved = *elem;
    size_t pos = static_cast<size_t>(elem - map->table);
    if (last) {
        // Closes the gap and puts the entry last. With A B C D and B at position 1, 4 - 1 - 1 = 2
        // entries move down, giving A C D B. For an entry already last, nothing moves.
        std::memmove(elem, elem + 1, (map->used - pos - 1) * sizeof(ox_map_elem_t));
        map->table[map->used - 1] = moved;
    } else {
        // Moves the entries before it up by one. With B at position 1 in A B C D, one entry moves,
        // giving B A C D.
        std::memmove(map->table + 1, map->table, pos * sizeof(ox_map_elem_t));
        map->table[0] = moved;
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ordereddict_move_to_end_obj, 2, 3, ordereddict_move_to_end);

// Both method tables are filled from this one list, so a method added here appears in dict and
// OrderedDict alike.
#define DICT_METHOD_ENTRIES \
    {OX_ROM_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&dict_getitem_obj)}, \
        {OX_ROM_QSTR(OX_QSTR___setitem__), OX_ROM_PTR(&dict_setitem_obj)}, \
        {OX_ROM_QSTR(OX_QSTR___delitem__), OX_ROM_PTR(&dict_delitem_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&dict_clear_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&dict_copy_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_fromkeys), OX_ROM_PTR(&dict_fromkeys_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_get), OX_ROM_PTR(&dict_get_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_items), OX_ROM_PTR(&dict_items_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_keys), OX_ROM_PTR(&dict_keys_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&dict_pop_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_popitem), OX_ROM_PTR(&dict_popitem_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_setdefault), OX_ROM_PTR(&dict_setdefault_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_update), OX_ROM_PTR(&dict_update_obj)}, \
        {OX_ROM_QSTR(OX_QSTR_values), OX_ROM_PTR(&dict_values_obj)}

static const ox_map_elem_t dict_locals_dict_table[] = {DICT_METHOD_ENTRIES};
static OX_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

static const ox_map_elem_t ordereddict_locals_dict_table[] = {
    DICT_METHOD_ENTRIES,
    {OX_ROM_QSTR(OX_QSTR_move_to_end), OX_ROM_PTR(&ordereddict_move_to_end_obj)},
};
static OX_DEFINE_CONST_DICT(ordereddict_locals_dict, ordereddict_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict, OX_QSTR_dict, OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_JSON, (make_new, dict_make_new),
                         (print, dict_print), (unary_op, dict_unary_op), (binary_op, dict_binary_op),
                         (subscr, dict_subscr), (getiter, dict_getiter),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&dict_locals_dict)));

// It shares its constructor and all other operations with dict; what differs is the type pointer,
// from which new_dict_of_type makes the map ordered, and the extra method in its table.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_ordereddict, OX_QSTR_OrderedDict, OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_JSON,
                         (make_new, dict_make_new),
                         (print, dict_print), (unary_op, dict_unary_op), (binary_op, dict_binary_op),
                         (subscr, dict_subscr), (getiter, dict_getiter), (parent, &ox_type_dict),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ordereddict_locals_dict)));

const ox_obj_dict_t ox_const_empty_dict_obj = {{&ox_type_dict}, {1, 1, 1, 0, 0, nullptr}};

// ---------------------------------------------------------------------------------------------
// Views.

static void dict_view_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    static const char *const names[] = {"dict_items", "dict_keys", "dict_values"};
    auto *view = OX_OBJ_TO_PTR<ox_obj_dict_view_t>(o);
    // The kind picks the name. For {1: 2} the three kinds print dict_items([(1, 2)]),
    // dict_keys([1]) and dict_values([2]).
    ox_print_str(print, names[view->kind]);
    ox_print_str(print, "([");
    ox_obj_dict_t *dict = native_dict(view->dict);
    size_t cursor = 0;
    bool first = true;
    for (ox_map_elem_t *elem; (elem = ox_dict_iter_next(dict, &cursor)) != nullptr; first = false) {
        if (!first) {
            ox_print_str(print, ", ");
        }
        ox_obj_t key = elem->key;  // read before any __repr__ can change the dict
        ox_obj_t value = elem->value;
        if (view->kind == DICT_VIEW_ITEMS) {
            ox_print_str(print, "(");
            ox_obj_print_helper(print, key, PRINT_REPR);
            ox_print_str(print, ", ");
            ox_obj_print_helper(print, value, PRINT_REPR);
            ox_print_str(print, ")");
        } else {
            ox_obj_print_helper(print, view->kind == DICT_VIEW_KEYS ? key : value, PRINT_REPR);
        }
    }
    ox_print_str(print, "])");
}

static ox_obj_t dict_view_unary_op(ox_unary_op_t op, ox_obj_t o) {
    auto *view = OX_OBJ_TO_PTR<ox_obj_dict_view_t>(o);
    switch (op) {
        case OX_UNARY_OP_HASH:
            // Only a values view is hashable, by identity.
            return view->kind == DICT_VIEW_VALUES ? (o | 1) : OX_OBJ_NULL;
        case OX_UNARY_OP_BOOL:
        case OX_UNARY_OP_LEN:
            // Each kind of view has one element per entry, so length and truth are those of the
            // dict at this moment.
            return dict_unary_op(op, view->dict);
        default:
            return OX_OBJ_NULL;
    }
}

// Membership by lookup for keys views; the others fall back to iteration.
static ox_obj_t dict_view_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    auto *view = OX_OBJ_TO_PTR<ox_obj_dict_view_t>(lhs);
    if (op == OX_BINARY_OP_CONTAINS && view->kind == DICT_VIEW_KEYS) {
        return dict_binary_op(op, view->dict, rhs);
    }
    return OX_OBJ_NULL;
}

static ox_obj_t dict_view_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    auto *view = OX_OBJ_TO_PTR<ox_obj_dict_view_t>(self);
    // Each call starts a new cursor at slot 0, so one view can be looped over repeatedly, even in
    // nested loops.
    return new_dict_iter(native_dict(view->dict), view->kind, iter_buf);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_dict_view, OX_QSTR_dict_view, OX_TYPE_FLAG_NONE, (print, dict_view_print),
                         (unary_op, dict_view_unary_op), (binary_op, dict_view_binary_op),
                         (getiter, dict_view_getiter));
