// Lists: a growable array of value words; capacity doubles on append and halves on pop.
#include "py/objlist.h"

#include <cstring>

#include "py/gc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Implements the Python list on a heap array of value words with a separate length and capacity,
// plus the slots and method table that expose it to the runtime. Operators, subscripts and the
// Python-level methods mostly unwrap their arguments and end in the shared ox_obj_list_* functions
// or the static helpers, which alone resize the array. Slots past the length are kept at the null
// word, so whatever drops items clears the vacated tail. Equality tests, key functions and
// comparisons can run Python code that changes the very list being worked on; loops therefore
// reread its fields, and sorting detaches the array first. Item pointers fetched before a resize
// or such a call may be stale after it.
static constexpr size_t LIST_MIN_ALLOC = 4;

static ox_obj_list_t *list_of(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_list_t>(o);
}

// Fresh slots come back zeroed from the heap, which is the null word.
static ox_obj_t *list_items_alloc(size_t n) {
    return static_cast<ox_obj_t *>(m_malloc(ox_seq_multiply_len(sizeof(ox_obj_t), n)));
}

// Sets the capacity to exactly alloc slots and may move the array, so item pointers taken earlier
// must be reloaded from self->items. The length is left alone: a caller must not ask for fewer
// slots than are in use.
static void list_set_alloc(ox_obj_list_t *self, size_t alloc) {
    auto *items = static_cast<ox_obj_t *>(m_realloc(self->items, ox_seq_multiply_len(sizeof(ox_obj_t), alloc)));
    if (alloc > self->alloc) {
        // Only the added slots are cleared; going from 4 to 8 zeroes slots 4 to 7. This keeps the
        // rule that slots past the length are null.
        std::memset(items + self->alloc, 0, (alloc - self->alloc) * sizeof(ox_obj_t));
    }
    self->items = items;
    self->alloc = alloc;
}

// Shrinking never moves the array; when the heap refuses (it is locked) the list simply keeps
// its larger capacity.
static void list_try_shrink(ox_obj_list_t *self, size_t alloc) {
    // The final false forbids moving the block, so a null answer means nothing changed and both
    // fields stay as they are. The callers bring the length down to alloc or below first, because
    // it is not adjusted here.
    void *items = m_realloc_maybe(self->items, alloc * sizeof(ox_obj_t), false);
    if (items != nullptr) {
        self->items = static_cast<ox_obj_t *>(items);
        self->alloc = alloc;
    }
}

static ox_obj_list_t *list_new(size_t n) {
    auto *self = ox_obj_malloc<ox_obj_list_t>(&ox_type_list);
    // The capacity has a floor of LIST_MIN_ALLOC while the length is n itself: n = 2 gives 4 slots
    // with 2 in use. A capacity of zero would break append, which grows by doubling.
    size_t alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    self->items = list_items_alloc(alloc);
    self->alloc = alloc;
    self->len = n;
    return self;
}

// With items null the new list has length n but holds null words, which are not Python values, so
// the caller must fill every slot before the list is used. Otherwise n words are copied and the
// source array stays the caller's.
ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items) {
    ox_obj_list_t *self = list_new(n);
    if (items != nullptr) {
        std::memcpy(self->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(self);
}

// Hands out the live array, not a copy. The pointer goes stale as soon as the list is resized, and
// writes through it change the list.
void ox_obj_list_get(ox_obj_t self, size_t *len, ox_obj_t **items) {
    *len = list_of(self)->len;
    *items = list_of(self)->items;
}

// Changes the length within the present capacity and never allocates. Raising it exposes slots
// that hold null words unless the caller has already written them; lowering it clears the dropped
// tail.
void ox_obj_list_set_len(ox_obj_t self_in, size_t len) {
    ox_obj_list_t *self = list_of(self_in);
    ox_assert(len <= self->alloc);
    if (len < self->len) {
        std::memset(self->items + len, 0, (self->len - len) * sizeof(ox_obj_t));
    }
    self->len = len;
}

ox_obj_t ox_obj_list_append(ox_obj_t self_in, ox_obj_t item) {
    ox_obj_list_t *self = list_of(self_in);
    if (self->len >= self->alloc) {
        // Doubling makes a run of appends cost constant time each on average. The capacity is
        // never zero here, since list_pop_at halves only above 4 slots and so leaves at least 2.
        list_set_alloc(self, ox_seq_multiply_len(2, self->alloc));
    }
    self->items[self->len++] = item;
    // None is returned so that this same function can serve directly as the Python method append.
    return ox_const_none;
}

// Returns the list itself, which is what the += operator needs; the Python method extend discards
// that and answers None. Exact lists are copied in one block, while other iterables are drained
// item by item, so an iterator that raises midway leaves the items appended so far in place.
ox_obj_t ox_obj_list_extend(ox_obj_t self_in, ox_obj_t iterable) {
    ox_obj_list_t *self = list_of(self_in);
    if (ox_obj_is_type(iterable, &ox_type_list)) {
        ox_obj_list_t *other = list_of(iterable);
        size_t n = other->len;  // other may be self
        if (self->len + n > self->alloc) {
            // Four spare slots beyond the need let a few appends follow without another resize:
            // length 3 plus 5 new items gives a capacity of 12. When other is self, the array may
            // move here, which is why other->items is read afterwards.
            list_set_alloc(self, self->len + n + 4);
        }
        // Source and target cannot overlap even for a list extended by itself: the source is the
        // first n slots and the target starts at slot n.
        std::memcpy(self->items + self->len, other->items, n * sizeof(ox_obj_t));
        self->len += n;
        return self_in;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_list_append(self_in, item);
    }
    return self_in;
}

// Removes item i (already normalised), then halves the capacity while less than half is used.
static ox_obj_t list_pop_at(ox_obj_list_t *self, size_t i) {
    ox_obj_t item = self->items[i];
    self->len--;
    std::memmove(self->items + i, self->items + i + 1, (self->len - i) * sizeof(ox_obj_t));
    // After the move the last item would still sit in the old final slot; clearing it keeps the
    // tail null and drops the stale reference.
    self->items[self->len] = OX_OBJ_NULL;
    // With capacity 8, popping from 4 items to 3 gives 6 < 8 and the capacity becomes 4. An odd
    // capacity rounds down and still fits: at 5 slots and 2 items left, 4 < 5 shrinks to 2.
    if (self->alloc > LIST_MIN_ALLOC && 2 * self->len < self->alloc) {
        list_try_shrink(self, self->alloc / 2);
    }
    return item;
}

static void raise_pop_from_empty() {
    ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("pop from empty %q"), static_cast<qstr>(OX_QSTR_list));
}

// The form for native callers, taking a machine integer. Emptiness is tested first so that an
// empty list gives its own message instead of an index error; otherwise the index is boxed and
// left to ox_get_index, as in the Python method.
ox_obj_t ox_obj_list_pop(ox_obj_t self_in, ox_int_t i) {
    ox_obj_list_t *self = list_of(self_in);
    if (self->len == 0) {
        raise_pop_from_empty();
    }
    // An index outside the small-integer range is out of range for any list.
    ox_int_t clamped = OX_SMALL_INT_FITS(i) ? i : i < 0 ? OX_SMALL_INT_MIN : OX_SMALL_INT_MAX;
    return list_pop_at(self, ox_get_index(self->base.type, self->len, OX_OBJ_NEW_SMALL_INT(clamped), false));
}

void ox_obj_list_insert(ox_obj_t self_in, ox_int_t i, ox_obj_t item) {
    ox_obj_list_t *self = list_of(self_in);
    size_t len = self->len;
    // The sum is done in 64 bits so that an extreme index cannot wrap. Positions out of range are
    // then clamped, not refused: with 3 items, -1 becomes 2, -10 becomes 0 and 10 becomes 3, which
    // appends.
    int64_t p = i < 0 ? static_cast<int64_t>(i) + static_cast<int64_t>(len) : i;
    size_t pos = p < 0 ? 0 : p > static_cast<int64_t>(len) ? len : static_cast<size_t>(p);
    // The None is a placeholder that gives the array its extra slot; the move below then
    // overwrites it. It has to come first because growing may move the array, and len keeps the
    // old length so that just the original tail is shifted.
    ox_obj_list_append(self_in, ox_const_none);  // grows as append does
    std::memmove(self->items + pos + 1, self->items + pos, (len - pos) * sizeof(ox_obj_t));
    self->items[pos] = item;
}

// The searches and comparisons call Python code (__eq__ and the like) that may change the
// list: they read the length and the item array afresh at every step.

// The position of the first item equal to value in [start, stop), or false.
static bool list_find(ox_obj_list_t *self, ox_obj_t value, size_t start, size_t stop, size_t *found) {
    // Both limits are tested: stop is the caller's bound and may be SIZE_MAX, while self->len is
    // reread because the previous comparison may have shortened the list.
    for (size_t i = start; i < stop && i < self->len; i++) {
        if (ox_obj_equal(self->items[i], value)) {
            *found = i;
            return true;
        }
    }
    return false;
}

OX_NORETURN static void raise_not_in_sequence() {
    ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
}

void ox_obj_list_remove(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    size_t i;
    // SIZE_MAX as the stop leaves the list's current length as the real limit, even if a
    // comparison makes the list longer.
    if (!list_find(self, value, 0, SIZE_MAX, &i)) {
        raise_not_in_sequence();
    }
    // The comparison that matched may itself have shortened the list.
    if (i < self->len) {
        list_pop_at(self, i);
    }
}

void ox_obj_list_clear(ox_obj_t self_in) {
    ox_obj_list_t *self = list_of(self_in);
    // The whole capacity is cleared, not just the used part, so the slots that survive the resize
    // below are null whatever they held.
    std::memset(self->items, 0, self->alloc * sizeof(ox_obj_t));
    self->len = 0;
    if (self->alloc > LIST_MIN_ALLOC) {
        list_try_shrink(self, LIST_MIN_ALLOC);
    } else if (self->alloc < LIST_MIN_ALLOC) {
        // Halving an odd capacity can leave 2 or 3 slots, so clearing also brings such a list back
        // up to the minimum.
        list_set_alloc(self, LIST_MIN_ALLOC);
    }
}

void ox_obj_list_store(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    self->items[ox_get_index(self->base.type, self->len, index, false)] = value;
}

// ---------------------------------------------------------------------------------------------
// Sorting.

static ox_obj_t sort_key(ox_obj_t key, ox_obj_t item) {
    // A null key stands for no key function. Keys are not stored: the function is called again for
    // each comparison an item takes part in, apart from the pivot, whose key is held for a whole
    // partition pass.
    return key == OX_OBJ_NULL ? item : ox_call_function_n_kw(key, 1, 0, &item);
}

static bool sort_less(ox_obj_t a, ox_obj_t b) {
    return ox_obj_is_true(ox_binary_op(OX_BINARY_OP_LESS, a, b));
}

// Sorts in place between head and tail, both inclusive, so a tail just before head means an empty
// range. less_result is the answer sort_less must give for an item to stay on its side of the
// pivot: true sorts ascending, false descending.
void ox_quicksort(ox_obj_t *head, ox_obj_t *tail, ox_obj_t key, ox_obj_t less_result) {
    ox_cstack_check();
    bool less = less_result == ox_const_true;
    // Positions relative to head; h starts one before it.
    ptrdiff_t lo = 0;
    ptrdiff_t hi = tail - head;
    while (lo < hi) {
        // Both scans step before they test, so h begins one below the range and t begins on the
        // pivot at hi, which is thus not compared with itself.
        ptrdiff_t h = lo - 1;
        ptrdiff_t t = hi;
        ox_obj_t pivot = sort_key(key, head[hi]);
        for (;;) {
            do {
                ++h;
            } while (h < t && sort_less(sort_key(key, head[h]), pivot) == less);
            do {
                --t;
            } while (h < t && sort_less(pivot, sort_key(key, head[t])) == less);
            // Once the scans meet, h is the first position of the right-hand part, so swapping it
            // with hi puts the pivot in its final place. For 3 1 2 the scans first swap 3 and 1,
            // then stop at h = 1, and the last swap gives 1 2 3.
            if (h >= t) {
                break;
            }
            ox_obj_t x = head[h];
            head[h] = head[t];
            head[t] = x;
        }
        ox_obj_t x = head[h];
        head[h] = head[hi];
        head[hi] = x;
        // The smaller part by recursion, the larger by the loop: the depth stays logarithmic.
        if (h - lo < hi - h) {
            ox_quicksort(head + lo, head + h - 1, key, less_result);
            lo = h + 1;
        } else {
            ox_quicksort(head + h + 1, head + hi, key, less_result);
            hi = h - 1;
        }
    }
}

// The list's own storage while it is being sorted; put back when the sort ends or raises, and
// whatever the list was given meanwhile is dropped.
struct list_sort_guard_t {
    // Must stay the first field: the callback receives a pointer to the node and casts it to the
    // whole guard.
    nlr_jump_callback_node_t node;
    ox_obj_list_t *list;
    ox_obj_t *items;
    size_t len;
    size_t alloc;
};

static void list_sort_restore(void *ctx) {
    auto *guard = static_cast<list_sort_guard_t *>(ctx);
    guard->list->items = guard->items;
    guard->list->len = guard->len;
    guard->list->alloc = guard->alloc;
}

ox_obj_t ox_obj_list_sort(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    enum { ARG_key, ARG_reverse };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_key, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_reverse, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t parsed[OX_ARRAY_SIZE(allowed_args)];
    // The list itself is args[0] and is skipped here; both options can be given by keyword alone.
    ox_arg_parse_all(n_args - 1, args + 1, kwargs, OX_ARRAY_SIZE(allowed_args), allowed_args, parsed);
    ox_obj_list_t *self = list_of(args[0]);
    // Lists of zero or one item skip everything below, so their key function is never called.
    if (self->len > 1) {
        ox_obj_t key = parsed[ARG_key].u_obj == ox_const_none ? OX_OBJ_NULL : parsed[ARG_key].u_obj;
        // The items are sorted detached from the list, which stays empty meanwhile: a key or
        // comparison that changes the list must not move the array the sort is working in.
        list_sort_guard_t guard = {{nullptr, nullptr}, self, self->items, self->len, self->alloc};
        // The guard has already saved the old fields, and it is not yet registered. If this
        // allocation raises, the assignment has not happened and the list still owns its items.
        self->items = list_items_alloc(LIST_MIN_ALLOC);
        self->alloc = LIST_MIN_ALLOC;
        self->len = 0;
        ox_obj_t *scratch = self->items;
        nlr_push_jump_callback(&guard.node, list_sort_restore);
        // The tail is inclusive, hence the -1, which the length test above keeps valid. Reversal
        // is expressed by passing false as the wanted result of the comparison.
        ox_quicksort(guard.items, guard.items + guard.len - 1, key, ox_obj_new_bool(!parsed[ARG_reverse].u_bool));
        // This has to be judged before the callback is popped, because restoring overwrites the
        // three fields. A change that was fully undone, such as an append followed by a pop, goes
        // unnoticed and does no harm, as the items were never in that array.
        bool modified = self->items != scratch || self->len != 0 || self->alloc != LIST_MIN_ALLOC;
        // The true argument runs the callback as well as removing it, so the normal path restores
        // the list through the same code as an exception does. The error below is raised with the
        // items already back in place.
        nlr_pop_jump_callback(true);
        if (modified) {
            ox_raise_ValueError(OX_ERROR_TEXT("list modified during sort"));
        }
    }
    return ox_const_none;
}

// ---------------------------------------------------------------------------------------------
// Slices.

// self[slice] = value for a step-1 slice; value must be a tuple or list, whose items are taken
// as they were before the store (value may be self).
static void list_store_slice(ox_obj_list_t *self, ox_obj_t slice, ox_obj_t value) {
    size_t value_len;
    ox_obj_t *value_items;
    ox_obj_get_array(value, &value_len, &value_items);
    ox_bound_slice_t bound;
    if (!ox_seq_get_fast_slice_indexes(self->len, slice, &bound)) {
        ox_raise_msg(&ox_type_NotImplementedError, nullptr);
    }
    size_t start = static_cast<size_t>(bound.start);
    size_t stop = static_cast<size_t>(bound.stop);
    size_t len = self->len;
    ox_obj_t *copy = nullptr;
    // When value is the list itself, its array is about to be shifted or moved, so the items are
    // copied first. An empty value needs no copy, since nothing is read from it.
    if (value_items == self->items && value_len != 0) {
        copy = list_items_alloc(value_len);
        std::memcpy(copy, value_items, value_len * sizeof(ox_obj_t));
        value_items = copy;
    }
    size_t replaced = stop - start;
    // With 5 items, storing 1 item over [1:4] gives replaced = 3 and shrink = 2: the item goes to
    // slot 1, the old slot 4 moves to slot 2, slots 3 and 4 are cleared and the length becomes 3.
    // Deletion takes this path with no new items.
    if (value_len <= replaced) {
        size_t shrink = replaced - value_len;
        std::memcpy(self->items + start, value_items, value_len * sizeof(ox_obj_t));
        std::memmove(self->items + start + value_len, self->items + stop, (len - stop) * sizeof(ox_obj_t));
        std::memset(self->items + len - shrink, 0, shrink * sizeof(ox_obj_t));
        self->len = len - shrink;
    } else {
        size_t grow = value_len - replaced;
        if (len + grow > self->alloc) {
            list_set_alloc(self, len + grow);
        }
        // The tail must move before the new items are written, or they would overwrite it. With 4
        // items and 3 values stored over [1:2], grow is 2: slots 2 and 3 move to 4 and 5, the
        // values fill 1 to 3, and the length becomes 6.
        std::memmove(self->items + stop + grow, self->items + stop, (len - stop) * sizeof(ox_obj_t));
        std::memcpy(self->items + start, value_items, value_len * sizeof(ox_obj_t));
        self->len = len + grow;
    }
    if (copy != nullptr) {
        m_free(copy);
    }
}

// One slot serves load, delete and store, told apart by value: the sentinel asks for a load, null
// for a delete, and anything else is the value to store.
static ox_obj_t list_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    bool is_slice = ox_obj_is_type(index, &ox_type_slice);
    if (value == OX_OBJ_SENTINEL) {
        if (!is_slice) {
            return self->items[ox_get_index(self->base.type, self->len, index, false)];
        }
        ox_bound_slice_t bound;
        // A slice of step 1 is one contiguous run and is copied as a block. For other steps the
        // call answers false but has filled in bound, which the general extraction then uses.
        if (ox_seq_get_fast_slice_indexes(self->len, index, &bound)) {
            return ox_obj_new_list(static_cast<size_t>(bound.stop - bound.start), self->items + bound.start);
        }
        return ox_seq_extract_slice(self->items, &bound);
    }
    if (value == OX_OBJ_NULL) {
        if (is_slice) {
            // Deleting a slice is storing an empty sequence over it, so it shares the step
            // restriction of slice stores.
            list_store_slice(self, index, ox_const_empty_tuple);
        } else {
            list_pop_at(self, ox_get_index(self->base.type, self->len, index, false));
        }
        return ox_const_none;
    }
    if (is_slice) {
        list_store_slice(self, index, value);
    } else {
        ox_obj_list_store(self_in, index, value);
    }
    return ox_const_none;
}

// ---------------------------------------------------------------------------------------------
// The type's slots.

static ox_obj_t list_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    ox_obj_t self = ox_obj_new_list(0, nullptr);
    if (n_args == 1) {
        ox_obj_list_extend(self, args[0]);
    }
    return self;
}

static void list_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    ox_obj_list_t *self = list_of(o);
    bool json = kind == PRINT_JSON;
    // In JSON form the sink is an extended one that carries the separators.
    const char *separator = json ? reinterpret_cast<const ox_print_ext_t *>(print)->item_separator : ", ";
    ox_print_str(print, "[");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            ox_print_str(print, separator);
        }
        // Nested items are printed in repr form even when the list itself is printed as plain
        // text, so strings inside a list keep their quotes. JSON mode is passed down unchanged.
        ox_obj_print_helper(print, self->items[i], json ? PRINT_JSON : PRINT_REPR);
    }
    ox_print_str(print, "]");
}

static ox_obj_t list_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_obj_list_t *self = list_of(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(self->len));
        default:
            return OX_OBJ_NULL;  // lists are not hashable
    }
}

// Instances of Python classes derived from list are excluded: their record is not a list's
// (the list is their native part).
static bool is_list(ox_obj_t o) {
    return ox_obj_is_obj(o) && !(ox_obj_get_type(o)->flags & OX_TYPE_FLAG_INSTANCE) &&
           ox_obj_type_is_subclass_native(ox_obj_get_type(o), &ox_type_list);
}

// A repetition count: an integer (bool included), or false for anything else.
static bool repeat_count(ox_obj_t o, ox_int_t *n) {
    // The type is tested before converting, so an unsuitable operand makes the operator answer
    // null instead of raising from the conversion.
    if (!ox_obj_is_small_int(o) && !ox_obj_is_type(o, &ox_type_int) && o != ox_const_true && o != ox_const_false) {
        return false;
    }
    *n = ox_obj_get_int(o);
    return true;
}

// Sequence comparison as for tuples: the first unequal pair decides, else the lengths.
static bool list_compare(ox_binary_op_t op, ox_obj_list_t *a, ox_obj_list_t *b) {
    ox_cstack_check();  // nested lists compare recursively
    // Lists of different length cannot be equal, so this answers without calling any item's
    // comparison. The ordering operators cannot use this shortcut, as an early item may decide.
    if (op == OX_BINARY_OP_EQUAL && a->len != b->len) {
        return false;
    }
    // a < b is computed as b > a, leaving two ordering cases below. For [1, 2] < [1, 3] the
    // swapped test finds 3 > 2 and answers true; for [1] < [1, 2] no pair differs and the lengths
    // decide, 2 > 1.
    if (op == OX_BINARY_OP_LESS || op == OX_BINARY_OP_LESS_EQUAL) {
        ox_obj_list_t *t = a;
        a = b;
        b = t;
        op = op == OX_BINARY_OP_LESS ? OX_BINARY_OP_MORE : OX_BINARY_OP_MORE_EQUAL;
    }
    for (size_t i = 0; i < a->len && i < b->len; i++) {
        // Both items are held in locals because the equality test may change either list, and the
        // deciding comparison must use the pair that was tested.
        ox_obj_t x = a->items[i];
        ox_obj_t y = b->items[i];
        if (!ox_obj_equal(x, y)) {
            if (i >= a->len || i >= b->len) {
                break;  // the test shortened a list: only the lengths are left to compare
            }
            return op == OX_BINARY_OP_EQUAL ? false : ox_obj_is_true(ox_binary_op(op, x, y));
        }
    }
    if (op == OX_BINARY_OP_EQUAL) {
        return a->len == b->len;
    }
    return op == OX_BINARY_OP_MORE ? a->len > b->len : a->len >= b->len;
}

static ox_obj_t list_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_list_t *self = list_of(lhs);
    switch (op) {
        case OX_BINARY_OP_ADD: {
            // Plain + accepts just another list, while += below goes through extend and takes any
            // iterable.
            if (!is_list(rhs)) {
                return OX_OBJ_NULL;
            }
            ox_obj_list_t *other = list_of(rhs);
            ox_obj_list_t *sum = list_new(ox_seq_multiply_len(1, self->len + other->len));
            std::memcpy(sum->items, self->items, self->len * sizeof(ox_obj_t));
            std::memcpy(sum->items + self->len, other->items, other->len * sizeof(ox_obj_t));
            return OX_OBJ_FROM_PTR(sum);
        }
        case OX_BINARY_OP_INPLACE_ADD:
            return ox_obj_list_extend(lhs, rhs);
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_INPLACE_MULTIPLY:
        case OX_BINARY_OP_REVERSE_MULTIPLY: {
            ox_int_t n;
            if (!repeat_count(rhs, &n)) {
                return OX_OBJ_NULL;
            }
            // Zero and negative counts give an empty list. The test also makes the later casts to
            // an unsigned size valid.
            if (n <= 0) {
                return ox_obj_new_list(0, nullptr);
            }
            ox_obj_list_t *result = list_new(ox_seq_multiply_len(self->len, static_cast<size_t>(n)));
            ox_seq_multiply(self->items, sizeof(ox_obj_t), self->len, static_cast<size_t>(n), result->items);
            return OX_OBJ_FROM_PTR(result);
        }
        case OX_BINARY_OP_CONTAINS:
            for (size_t i = 0; i < self->len; i++) {
                if (ox_obj_equal(self->items[i], rhs)) {
                    return ox_const_true;
                }
            }
            return ox_const_false;
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL: {
            if (!is_list(rhs)) {
                // Equality with a non-list is a definite false, whereas ordering answers null,
                // meaning the operation is not supported here.
                return op == OX_BINARY_OP_EQUAL ? ox_const_false : OX_OBJ_NULL;
            }
            return ox_obj_new_bool(list_compare(op, self, list_of(rhs)));
        }
        default:
            return OX_OBJ_NULL;
    }
}

// buf[1] is the list, buf[2] the next index (a plain number); the length is read at every step
// because the list may change while it is iterated.
static ox_obj_t list_it_iternext(ox_obj_t it_in) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(it_in);
    ox_obj_list_t *self = list_of(it->buf[1]);
    size_t i = it->buf[2];
    if (i >= self->len) {
        return OX_OBJ_STOP_ITERATION;
    }
    it->buf[2] = i + 1;
    return self->items[i];
}

static ox_obj_t list_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        // Callers that pass no buffer get the iterator record on the heap; otherwise the caller's
        // buffer is used, and it must outlive the iteration.
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    iter_buf->base.type = &ox_type_polymorph_iter;
    // buf[0] lies where ox_obj_polymorph_iter_t has its iternext field, which is how the shared
    // iterator type finds the step function.
    iter_buf->buf[0] = reinterpret_cast<ox_obj_t>(&list_it_iternext);
    iter_buf->buf[1] = self;
    iter_buf->buf[2] = 0;
    return OX_OBJ_FROM_PTR(iter_buf);
}

// ---------------------------------------------------------------------------------------------
// Methods.

static ox_obj_t list_clear(ox_obj_t self) {
    ox_obj_list_clear(self);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);

static ox_obj_t list_copy(ox_obj_t self) {
    // The copy is shallow: the new list has its own array but refers to the same items.
    return ox_obj_new_list(list_of(self)->len, list_of(self)->items);
}
static OX_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

static ox_obj_t list_count(ox_obj_t self_in, ox_obj_t value) {
    ox_obj_list_t *self = list_of(self_in);
    ox_int_t n = 0;
    for (size_t i = 0; i < self->len; i++) {
        if (ox_obj_equal(self->items[i], value)) {
            n++;
        }
    }
    return OX_OBJ_NEW_SMALL_INT(n);
}
static OX_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

static ox_obj_t list_extend(ox_obj_t self, ox_obj_t iterable) {
    ox_obj_list_extend(self, iterable);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);

static ox_obj_t list_index(size_t n_args, const ox_obj_t *args) {
    ox_obj_list_t *self = list_of(args[0]);
    size_t start = n_args >= 3 ? ox_get_index(&ox_type_list, self->len, args[2], true) : 0;
    // Without a stop argument SIZE_MAX is passed, so list_find is limited by the list's current
    // length alone. The position returned counts from the start of the list, not from start.
    size_t stop = n_args >= 4 ? ox_get_index(&ox_type_list, self->len, args[3], true) : SIZE_MAX;
    size_t i;
    if (!list_find(self, args[1], start, stop, &i)) {
        raise_not_in_sequence();
    }
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(i));
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

static ox_obj_t list_insert(ox_obj_t self, ox_obj_t index, ox_obj_t item) {
    ox_obj_list_insert(self, ox_obj_get_int(index), item);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);

static ox_obj_t list_pop(size_t n_args, const ox_obj_t *args) {
    ox_obj_list_t *self = list_of(args[0]);
    // Checked before the index is resolved, so popping an empty list reports that and not a bad
    // index. With no argument the index is -1, the last item.
    if (self->len == 0) {
        raise_pop_from_empty();
    }
    size_t i = ox_get_index(self->base.type, self->len, n_args == 1 ? OX_OBJ_NEW_SMALL_INT(-1) : args[1], false);
    return list_pop_at(self, i);
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

static ox_obj_t list_remove(ox_obj_t self, ox_obj_t value) {
    ox_obj_list_remove(self, value);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove);

static ox_obj_t list_reverse(ox_obj_t self_in) {
    ox_obj_list_t *self = list_of(self_in);
    // j is one past the right-hand item, and the test i + 1 < j avoids subtracting from a zero
    // length. With 5 items the swaps are 0 with 4 and 1 with 3, and the middle item stays.
    for (size_t i = 0, j = self->len; i + 1 < j; i++) {
        j--;
        ox_obj_t x = self->items[i];
        self->items[i] = self->items[j];
        self->items[j] = x;
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

// These two are bound without a wrapper, as both native functions already return None.
static OX_DEFINE_CONST_FUN_OBJ_2(list_append_obj, ox_obj_list_append);
static OX_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, ox_obj_list_sort);

static const ox_map_elem_t list_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&list_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&list_clear_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&list_copy_obj)},
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&list_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&list_extend_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&list_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_insert), OX_ROM_PTR(&list_insert_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&list_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&list_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_reverse), OX_ROM_PTR(&list_reverse_obj)},
    {OX_ROM_QSTR(OX_QSTR_sort), OX_ROM_PTR(&list_sort_obj)},
};
static OX_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

// OX_TYPE_FLAG_JSON goes with list_print handling the JSON print kind. The const_cast only
// satisfies the slot's pointer type: the method table is constant and must not be written through
// it.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_list, OX_QSTR_list, OX_TYPE_FLAG_JSON, (make_new, list_make_new), (print, list_print),
                         (unary_op, list_unary_op), (binary_op, list_binary_op), (subscr, list_subscr),
                         (getiter, list_getiter), (locals_dict, const_cast<ox_obj_dict_t *>(&list_locals_dict)));
