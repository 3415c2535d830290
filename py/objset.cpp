// Sets and frozensets: construction, operators, methods, hashing, printing and iteration.
#include "py/objset.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Implements mutable and frozen sets over one shared record, a hash table with a slot count and a
// member count. Methods check their receiver through set_self or set_self_mutable, while the
// operator slots cast directly; both then use the same helpers. Non-mutating forms work on a copy
// or a fresh result that takes the left operand's type, and in-place forms change the receiver.
// Methods accept iterables as the other operand, either walked item by item or first collapsed
// into a temporary set that is cleared after use.
static ox_obj_t set_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);

// A bare cast with no check, for use where the type is already established, as in a slot called
// for that type.
static ox_obj_set_t *set_of(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_set_t>(o);
}

// Methods reached through the class (set.add(x, 1)) get any first argument; everything that
// reads the set record goes through here, so a value of another kind raises instead of being
// read as a set. Instances of classes derived from set or frozenset carry the same record.
// The mutating methods also refuse a frozenset, whose hash must never change.
static ox_obj_set_t *set_self_checked(ox_obj_t o, bool mutating) {
    // Must come first: a value that is not an object pointer has no set record behind it.
    if (!ox_obj_is_obj(o)) {
        ox_raise_TypeError(OX_ERROR_TEXT("set or frozenset required"));
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    // A derived type is recognised by its make_new slot pointing at set_make_new, which is why
    // that function is declared ahead of its definition.
    if (type != &ox_type_set && type != &ox_type_frozenset &&
        OX_OBJ_TYPE_GET_SLOT_OR_NULL(type, make_new) != &set_make_new) {
        ox_raise_TypeError(OX_ERROR_TEXT("set or frozenset required"));
    }
    // The subclass test also catches classes derived from frozenset, which an exact comparison
    // would let through.
    if (mutating && ox_obj_type_is_subclass_native(type, &ox_type_frozenset)) {
        ox_raise_TypeError(OX_ERROR_TEXT("set required"));
    }
    return set_of(o);
}

static ox_obj_set_t *set_self(ox_obj_t o) {
    return set_self_checked(o, false);
}

static ox_obj_set_t *set_self_mutable(ox_obj_t o) {
    return set_self_checked(o, true);
}

// An exact match: a frozenset or an instance of a derived class gives false.
static bool is_mutable_set(ox_obj_t o) {
    return ox_obj_is_type(o, &ox_type_set);
}

static ox_obj_set_t *set_new(const ox_obj_type_t *type, size_t n) {
    // The table is n words; refuse a count whose byte size does not fit.
    ox_seq_multiply_len(sizeof(ox_obj_t), n);
    auto *self = ox_obj_malloc<ox_obj_set_t>(type);
    ox_set_init(&self->set, n);
    return self;
}

// n sizes the table and is not the final length, since repeated items collapse: 1, 1, 2 gives a
// set of two members.
ox_obj_t ox_obj_new_set(size_t n, const ox_obj_t *items) {
    ox_obj_set_t *self = set_new(&ox_type_set, n);
    for (size_t i = 0; i < n; i++) {
        ox_set_lookup(&self->set, items[i], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return OX_OBJ_FROM_PTR(self);
}

// Checks its target as the methods do, so storing into a frozenset raises TypeError.
void ox_obj_set_store(ox_obj_t set, ox_obj_t item) {
    ox_set_lookup(&set_self_mutable(set)->set, item, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// Adds (or with kind, toggles / removes) every item of an iterable.
static void set_apply_iterable(ox_obj_set_t *self, ox_obj_t iterable, ox_map_lookup_kind_t kind) {
    // The iterator may live in this stack buffer, so it must not be kept after the return.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    // If the iterable raises partway, the items already handled stay applied to self.
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_set_lookup(&self->set, item, kind);
    }
}

// Serves both set and frozenset; the type argument decides which the result becomes. With no
// argument the set stays empty.
static ox_obj_t set_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    // Built as a plain set and retyped at the end, so a frozenset is never seen half-filled.
    ox_obj_set_t *self = set_new(&ox_type_set, 0);
    if (n_args == 1) {
        set_apply_iterable(self, args[0], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    self->base.type = type;
    return OX_OBJ_FROM_PTR(self);
}

// A new object of self's type holding a copy of its table (same size, same slots).
static ox_obj_set_t *set_copy_of(ox_obj_set_t *self) {
    auto *copy = ox_obj_malloc<ox_obj_set_t>(self->base.type);
    copy->set.alloc = self->set.alloc;
    copy->set.used = self->set.used;
    // Copying the slots as they are keeps every member at its hash position, so nothing is hashed
    // or compared again. A table of 0 slots is represented by a null pointer.
    copy->set.table = self->set.alloc == 0 ? nullptr : m_new<ox_obj_t>(self->set.alloc);
    if (self->set.alloc != 0) {
        std::memcpy(copy->set.table, self->set.table, self->set.alloc * sizeof(ox_obj_t));
    }
    return copy;
}

// The member in slot *pos or the next filled one after it, advancing *pos past it; null at
// the end. alloc and table are read afresh each time, as a lookup may have rehashed the table.
static ox_obj_t set_next_member(const ox_set_t *set, size_t *pos) {
    // With the table [null, A, sentinel, B] and *pos = 0, the first call returns A and sets *pos
    // to 2, the second returns B and sets it to 4, and the third returns null.
    for (size_t i = *pos; i < set->alloc; i++) {
        ox_obj_t item = set->table[i];
        // Neither an empty slot nor one holding the sentinel is a member.
        if (item != OX_OBJ_NULL && item != OX_OBJ_SENTINEL) {
            *pos = i + 1;
            return item;
        }
    }
    *pos = set->alloc;
    return OX_OBJ_NULL;
}

// Relies on the lookup returning null for an absent item; null is never a member.
static bool set_contains(ox_obj_set_t *self, ox_obj_t item) {
    return ox_set_lookup(&self->set, item, OX_MAP_LOOKUP) != OX_OBJ_NULL;
}

// ---------------------------------------------------------------------------------------------
// The algorithms shared by the methods and the operators.

static void set_update(ox_obj_set_t *self, ox_obj_t other) {
    set_apply_iterable(self, other, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// Removes the items of other from self; self minus itself is empty.
static void set_difference_update_one(ox_obj_set_t *self, ox_obj_t other) {
    // Handled apart because the general path would remove entries from the very table it is
    // walking.
    if (other == OX_OBJ_FROM_PTR(self)) {
        ox_set_clear(&self->set);
        return;
    }
    set_apply_iterable(self, other, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Toggles each distinct item of other. An iterable that repeats an item would toggle it back,
// so anything but a set is first collapsed into a temporary one.
static ox_obj_set_t *set_or_temporary(ox_obj_t o, bool *is_temporary);

static void set_symmetric_difference_update(ox_obj_set_t *self, ox_obj_t other) {
    // Every member would be toggled out, so the answer is empty; as above, this also avoids
    // changing the table being walked.
    if (other == OX_OBJ_FROM_PTR(self)) {
        ox_set_clear(&self->set);
        return;
    }
    bool is_temporary;
    // With self empty and other = [1, 1], toggling directly would add 1 and then remove it; the
    // collapsed set {1} toggles it once and leaves {1}.
    ox_obj_set_t *items = set_or_temporary(other, &is_temporary);
    set_apply_iterable(self, OX_OBJ_FROM_PTR(items), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    // A temporary's table can be released at once. When the flag is false, items is the caller's
    // own set and must not be cleared.
    if (is_temporary) {
        ox_set_clear(&items->set);
    }
}

// A new object of self's type holding the items of other that are in self. Like every other
// product of a frozenset it is a frozenset, so it stays hashable.
static ox_obj_set_t *set_intersection(ox_obj_set_t *self, ox_obj_t other) {
    if (other == OX_OBJ_FROM_PTR(self)) {
        return set_copy_of(self);
    }
    // Built as a plain set and given self's type at the end, in the same way as in set_make_new.
    ox_obj_set_t *result = set_new(&ox_type_set, 0);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        if (set_contains(self, item)) {
            // The object stored is the one from other, which matters when two equal objects are
            // not identical. Repeats in other are harmless, as adding a present item changes
            // nothing.
            ox_set_lookup(&result->set, item, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    result->base.type = self->base.type;
    return result;
}

static void set_intersection_update(ox_obj_set_t *self, ox_obj_t other) {
    if (other == OX_OBJ_FROM_PTR(self)) {
        return;
    }
    // The result is complete before self is touched, so an exception raised while walking other
    // leaves self as it was.
    ox_obj_set_t *result = set_intersection(self, other);
    m_free(self->set.table);
    // Moves the table over rather than copying it. Emptying result afterwards leaves the table
    // with a single owner.
    self->set = result->set;
    result->set.alloc = 0;
    result->set.used = 0;
    result->set.table = nullptr;
}

// o as a set record: o itself when it is one, else a temporary set of its items.
static ox_obj_set_t *set_or_temporary(ox_obj_t o, bool *is_temporary) {
    // When this sets the flag to false the caller gets the object's own record, not a copy, and
    // may only read it.
    if (ox_obj_is_set_or_frozenset(o)) {
        *is_temporary = false;
        return set_of(o);
    }
    *is_temporary = true;
    ox_obj_set_t *tmp = set_new(&ox_type_set, 0);
    set_update(tmp, o);
    return tmp;
}

// True when every member of a is in b (and, with proper, the two differ).
static bool set_issubset_internal(ox_obj_t a_in, ox_obj_t b_in, bool proper) {
    // Each operand gets its own flag, since either may be a set while the other is some iterable.
    bool a_tmp;
    bool b_tmp;
    ox_obj_set_t *a = set_or_temporary(a_in, &a_tmp);
    ox_obj_set_t *b = set_or_temporary(b_in, &b_tmp);
    bool result = true;
    // With equal counts the sets are either the same or a is not contained in b, and both make a
    // proper subset impossible. {1, 2} < {1, 3} is settled here as 2 == 2, while {1, 2} < {1, 2,
    // 3} goes on to look up 1 and 2.
    if (proper && a->set.used == b->set.used) {
        result = false;
    } else {
        size_t pos = 0;
        ox_obj_t item;
        // If a has more members than b, some lookup must fail, so that case needs no test. An
        // empty a gives true without any lookup.
        while ((item = set_next_member(&a->set, &pos)) != OX_OBJ_NULL) {
            if (!set_contains(b, item)) {
                result = false;
                break;
            }
        }
    }
    // The break above also ends up here, so temporaries are cleared on either outcome.
    if (a_tmp) {
        ox_set_clear(&a->set);
    }
    if (b_tmp) {
        ox_set_clear(&b->set);
    }
    return result;
}

// Given equal counts, a being a subset of b already means that they match, so one direction is
// enough.
static bool set_equal(ox_obj_set_t *a, ox_obj_set_t *b) {
    if (a->set.used != b->set.used) {
        return false;
    }
    return set_issubset_internal(OX_OBJ_FROM_PTR(a), OX_OBJ_FROM_PTR(b), false);
}

// ---------------------------------------------------------------------------------------------
// Slots.

static void set_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_obj_set_t *self = set_of(o);
    bool frozen = ox_obj_is_type(o, &ox_type_frozenset);
    // An empty set needs its own form, because bare braces would read as an empty dict.
    if (self->set.used == 0) {
        ox_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    ox_print_str(print, frozen ? "frozenset({" : "{");
    size_t pos = 0;
    bool first = true;
    ox_obj_t item;
    while ((item = set_next_member(&self->set, &pos)) != OX_OBJ_NULL) {
        if (!first) {
            ox_print_str(print, ", ");
        }
        first = false;
        // Members print as their repr, so strings appear quoted whatever print kind was asked for.
        ox_obj_print_helper(print, item, PRINT_REPR);
    }
    ox_print_str(print, frozen ? "})" : "}");
}

static ox_obj_t set_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_obj_set_t *self = set_of(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->set.used != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(self->set.used));
        case OX_UNARY_OP_HASH: {
            // Null reports the operation as unsupported. A mutable set must not be hashed: its
            // hash would change with its members and a table holding it could no longer find it.
            if (!ox_obj_is_type(o, &ox_type_frozenset)) {
                return OX_OBJ_NULL;
            }
            // A sum, so the slot order of the members does not matter; unsigned so it wraps.
            ox_cstack_check();  // members may be frozensets in turn
            // The sum starts from the address of the type, so an empty frozenset still gets a
            // hash.
            ox_uint_t hash = static_cast<ox_uint_t>(reinterpret_cast<uintptr_t>(&ox_type_frozenset));
            size_t pos = 0;
            ox_obj_t item;
            while ((item = set_next_member(&self->set, &pos)) != OX_OBJ_NULL) {
                // Goes through the general hash operation, so each member supplies its own value.
                hash += static_cast<ox_uint_t>(OX_OBJ_SMALL_INT_VALUE(ox_unary_op(OX_UNARY_OP_HASH, item)));
            }
            // Keep the low 31 bits as a signed small integer.
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(hash << 1) >> 1);
        }
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t set_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_set_t *self = set_of(lhs);
    // Must come before the check on rhs: here rhs is the item sought and need not be a set.
    if (op == OX_BINARY_OP_CONTAINS) {
        return ox_obj_new_bool(set_contains(self, rhs));
    }
    // Operators take only sets on the right, so {1} | [2] is reported as unsupported, whereas the
    // union method accepts the list.
    if (!ox_obj_is_set_or_frozenset(rhs)) {
        return OX_OBJ_NULL;
    }
    // Decides whether an in-place operator may change lhs. When false, the in-place cases fall
    // through to the copying ones, so |= on a frozenset returns a new object and the old one keeps
    // its members and hash.
    bool update = is_mutable_set(lhs);
    switch (op) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(set_issubset_internal(lhs, rhs, true));
        case OX_BINARY_OP_MORE:
            // a > b is answered as b < a by swapping the operands; >= below does the same.
            return ox_obj_new_bool(set_issubset_internal(rhs, lhs, true));
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(set_equal(self, set_of(rhs)));
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(set_issubset_internal(lhs, rhs, false));
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(set_issubset_internal(rhs, lhs, false));
        case OX_BINARY_OP_INPLACE_OR:
            if (update) {
                set_update(self, rhs);
                return lhs;
            }
            [[fallthrough]];
        case OX_BINARY_OP_OR: {
            // The copy carries the left operand's type, so a set | a frozenset is a set and the
            // reverse is a frozenset. The other copying operators follow the same rule.
            ox_obj_set_t *result = set_copy_of(self);
            set_update(result, rhs);
            return OX_OBJ_FROM_PTR(result);
        }
        case OX_BINARY_OP_INPLACE_XOR:
            if (update) {
                set_symmetric_difference_update(self, rhs);
                return lhs;
            }
            [[fallthrough]];
        case OX_BINARY_OP_XOR: {
            ox_obj_set_t *result = set_copy_of(self);
            set_symmetric_difference_update(result, rhs);
            return OX_OBJ_FROM_PTR(result);
        }
        case OX_BINARY_OP_INPLACE_AND:
            if (update) {
                set_intersection_update(self, rhs);
                return lhs;
            }
            [[fallthrough]];
        case OX_BINARY_OP_AND:
            return OX_OBJ_FROM_PTR(set_intersection(self, rhs));
        case OX_BINARY_OP_INPLACE_SUBTRACT:
            if (update) {
                set_difference_update_one(self, rhs);
                return lhs;
            }
            [[fallthrough]];
        case OX_BINARY_OP_SUBTRACT: {
            ox_obj_set_t *result = set_copy_of(self);
            set_difference_update_one(result, rhs);
            return OX_OBJ_FROM_PTR(result);
        }
        default:
            return OX_OBJ_NULL;
    }
}

// Iterator in the caller's buffer: the step function, the set, the next slot to examine.
struct ox_obj_set_it_t {
    ox_obj_base_t base;
    // Must be the first field after base: polymorph_iternext calls whatever lies in buf[0] of the
    // buffer, which is this position.
    ox_fun_1_t iternext;
    ox_obj_t set;
    // Counts slots, not members, so it runs up to the table's alloc.
    size_t cur;
};
// The record is laid over the caller's buffer, so a larger one would write past its end.
static_assert(sizeof(ox_obj_set_it_t) <= sizeof(ox_obj_iter_buf_t));

static ox_obj_t set_it_iternext(ox_obj_t self_in) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_set_it_t>(self_in);
    // set_next_member moves cur past the slot it returns, so the next call resumes there.
    ox_obj_t item = set_next_member(&set_of(it->set)->set, &it->cur);
    return item == OX_OBJ_NULL ? OX_OBJ_STOP_ITERATION : item;
}

static ox_obj_t set_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    // With no caller's buffer, one is allocated on the heap and filled in just like the other.
    if (iter_buf == nullptr) {
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    auto *it = reinterpret_cast<ox_obj_set_it_t *>(iter_buf);
    // A caller's buffer arrives without a type, so it is set here for both cases.
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = &set_it_iternext;
    it->set = self;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------------------------
// Methods.

static ox_obj_t set_add(ox_obj_t self, ox_obj_t item) {
    ox_set_lookup(&set_self_mutable(self)->set, item, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static ox_obj_t set_clear(ox_obj_t self) {
    ox_set_clear(&set_self_mutable(self)->set);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

static ox_obj_t set_copy(ox_obj_t self) {
    return OX_OBJ_FROM_PTR(set_copy_of(set_self(self)));
}
static OX_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

static ox_obj_t set_discard(ox_obj_t self, ox_obj_t item) {
    // The lookup result is ignored, so discarding an absent item is not an error; set_remove tests
    // the same result and raises.
    ox_set_lookup(&set_self_mutable(self)->set, item, OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static ox_obj_t set_difference(size_t n_args, const ox_obj_t *args) {
    // args[0] is the receiver and is checked before the copy. {1, 2, 3}.difference([1], [2])
    // removes 1, then 2, and returns {3}; with no other argument the result is a plain copy.
    ox_obj_set_t *result = set_copy_of(set_self(args[0]));
    for (size_t i = 1; i < n_args; i++) {
        set_difference_update_one(result, args[i]);
    }
    return OX_OBJ_FROM_PTR(result);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static ox_obj_t set_difference_update(size_t n_args, const ox_obj_t *args) {
    ox_obj_set_t *self = set_self_mutable(args[0]);
    // The iterables are applied one after another to self, so if a later one raises, the removals
    // made for the earlier ones remain.
    for (size_t i = 1; i < n_args; i++) {
        set_difference_update_one(self, args[i]);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

static ox_obj_t set_intersect(ox_obj_t self, ox_obj_t other) {
    return OX_OBJ_FROM_PTR(set_intersection(set_self(self), other));
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_intersect_obj, set_intersect);

static ox_obj_t set_intersect_update(ox_obj_t self, ox_obj_t other) {
    set_intersection_update(set_self_mutable(self), other);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_intersect_update_obj, set_intersect_update);

static ox_obj_t set_isdisjoint(ox_obj_t self_in, ox_obj_t other) {
    ox_obj_set_t *self = set_self(self_in);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(other, &iter_buf);
    ox_obj_t item;
    // Stops at the first shared item, leaving the rest of other unread. An empty other shares
    // nothing and gives true.
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        if (set_contains(self, item)) {
            return ox_const_false;
        }
    }
    return ox_const_true;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

static ox_obj_t set_issubset(ox_obj_t self, ox_obj_t other) {
    // The receiver is checked first; other may be any iterable, which the helper collapses into a
    // temporary set when needed.
    return ox_obj_new_bool(set_issubset_internal(OX_OBJ_FROM_PTR(set_self(self)), other, false));
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

static ox_obj_t set_issuperset(ox_obj_t self, ox_obj_t other) {
    // self contains other exactly when other is a subset of self, so the operands are swapped.
    return ox_obj_new_bool(set_issubset_internal(other, OX_OBJ_FROM_PTR(set_self(self)), false));
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

static ox_obj_t set_pop(ox_obj_t self) {
    // Which member comes out depends on the table, not on the order of insertion. Null means there
    // was none to remove.
    ox_obj_t item = ox_set_remove_first(&set_self_mutable(self)->set);
    if (item == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_KeyError, OX_ERROR_TEXT("pop from empty %q"), static_cast<qstr>(OX_QSTR_set));
    }
    return item;
}
static OX_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static ox_obj_t set_remove(ox_obj_t self, ox_obj_t item) {
    // Null means nothing was removed; the KeyError then carries the missing item itself.
    if (ox_set_lookup(&set_self_mutable(self)->set, item, OX_MAP_LOOKUP_REMOVE_IF_FOUND) == OX_OBJ_NULL) {
        ox_raise_type_arg(&ox_type_KeyError, item);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static ox_obj_t set_symmetric_difference(ox_obj_t self, ox_obj_t other) {
    // Toggling is done on the copy, so the receiver is unchanged; if other is the receiver, the
    // copy is a different object and the general path empties it.
    ox_obj_set_t *result = set_copy_of(set_self(self));
    set_symmetric_difference_update(result, other);
    return OX_OBJ_FROM_PTR(result);
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static ox_obj_t set_symmetric_difference_update_m(ox_obj_t self, ox_obj_t other) {
    set_symmetric_difference_update(set_self_mutable(self), other);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update_m);

static ox_obj_t set_union(ox_obj_t self, ox_obj_t other) {
    // Starting from a copy gives the result the receiver's type, so a frozenset's union is a
    // frozenset.
    ox_obj_set_t *result = set_copy_of(set_self(self));
    set_update(result, other);
    return OX_OBJ_FROM_PTR(result);
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

static ox_obj_t set_update_m(size_t n_args, const ox_obj_t *args) {
    ox_obj_set_t *self = set_self_mutable(args[0]);
    // With no iterables given the loop does not run and the set is left alone.
    for (size_t i = 1; i < n_args; i++) {
        set_update(self, args[i]);
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update_m);

static ox_obj_t set_contains_m(ox_obj_t self, ox_obj_t item) {
    return ox_obj_new_bool(set_contains(set_self(self), item));
}
static OX_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains_m);

// Both tables come from one list; M marks a method only a mutable set has.
#define OX_SET_METHOD_LIST(BOTH, M) \
    M(OX_QSTR_add, set_add_obj) \
    M(OX_QSTR_clear, set_clear_obj) \
    BOTH(OX_QSTR_copy, set_copy_obj) \
    M(OX_QSTR_discard, set_discard_obj) \
    BOTH(OX_QSTR_difference, set_difference_obj) \
    M(OX_QSTR_difference_update, set_difference_update_obj) \
    BOTH(OX_QSTR_intersection, set_intersect_obj) \
    M(OX_QSTR_intersection_update, set_intersect_update_obj) \
    BOTH(OX_QSTR_isdisjoint, set_isdisjoint_obj) \
    BOTH(OX_QSTR_issubset, set_issubset_obj) \
    BOTH(OX_QSTR_issuperset, set_issuperset_obj) \
    M(OX_QSTR_pop, set_pop_obj) \
    M(OX_QSTR_remove, set_remove_obj) \
    BOTH(OX_QSTR_symmetric_difference, set_symmetric_difference_obj) \
    M(OX_QSTR_symmetric_difference_update, set_symmetric_difference_update_obj) \
    BOTH(OX_QSTR_union, set_union_obj) \
    M(OX_QSTR_update, set_update_obj) \
    BOTH(OX_QSTR___contains__, set_contains_obj)

// The two macros stand in for BOTH and M: one writes a table row, the other expands to nothing.
#define OX_SET_ENTRY(name, obj) {OX_ROM_QSTR(name), OX_ROM_PTR(&obj)},
#define OX_SET_SKIP(name, obj)

// Passing OX_SET_ENTRY for both parameters keeps all 18 methods.
static const ox_map_elem_t set_locals_dict_table[] = {OX_SET_METHOD_LIST(OX_SET_ENTRY, OX_SET_ENTRY)};
static OX_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// Passing OX_SET_SKIP for M leaves 9 methods, none of which changes its receiver. A new mutating
// method must be listed under M or frozensets would offer it as well.
static const ox_map_elem_t frozenset_locals_dict_table[] = {OX_SET_METHOD_LIST(OX_SET_ENTRY, OX_SET_SKIP)};
static OX_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_set, OX_QSTR_set, OX_TYPE_FLAG_NONE, (make_new, set_make_new), (print, set_print),
                         (unary_op, set_unary_op), (binary_op, set_binary_op), (getiter, set_getiter),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&set_locals_dict)));

// Shares its slot functions with set, which is why set_print and the hash case ask the object for
// its type at run time.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_frozenset, OX_QSTR_frozenset, OX_TYPE_FLAG_EQ_ANY_TYPE, (make_new, set_make_new),
                         (print, set_print), (unary_op, set_unary_op), (binary_op, set_binary_op),
                         (getiter, set_getiter), (locals_dict, const_cast<ox_obj_dict_t *>(&frozenset_locals_dict)));
