// The bounded double-ended queue of the collections module: a fixed ring of value words.
//
// Invariants: items has alloc = maxlen + 1 slots and one of them is always empty, so the deque
// is empty exactly when i_get == i_put and holds (i_put - i_get) mod alloc items. Slots outside
// the held range hold the null word, so the collector keeps nothing alive that was removed.
// The ring never grows or moves after construction.
#pragma once

#include "py/obj.h"

// Bit 0 of flags: an append to a full deque raises IndexError instead of dropping the item at
// the other end.
constexpr uint32_t OX_DEQUE_FLAG_RAISE_WHEN_FULL = 1;

struct ox_obj_deque_t {
    ox_obj_base_t base;
    size_t alloc;
    size_t i_get;  // slot of the leftmost item
    size_t i_put;  // slot the next right append fills
    ox_obj_t *items;
    uint32_t flags;
};

extern const ox_obj_type_t ox_type_deque;

// deque(iterable, maxlen[, flags]) from C++: a negative maxlen raises ValueError, a maxlen
// whose ring cannot be sized raises OverflowError or MemoryError.
ox_obj_t ox_obj_new_deque(ox_obj_t iterable, ox_int_t maxlen, uint32_t flags);
ox_obj_t ox_obj_deque_append(ox_obj_t deque, ox_obj_t item);      // returns None
ox_obj_t ox_obj_deque_appendleft(ox_obj_t deque, ox_obj_t item);  // returns None
ox_obj_t ox_obj_deque_extend(ox_obj_t deque, ox_obj_t iterable);  // returns None
ox_obj_t ox_obj_deque_pop(ox_obj_t deque);
ox_obj_t ox_obj_deque_popleft(ox_obj_t deque);
size_t ox_obj_deque_len(ox_obj_t deque);
// The deque's iterator, laid into iter_buf (or the heap when it is null).
ox_obj_t ox_obj_new_deque_it(ox_obj_t deque, ox_obj_iter_buf_t *iter_buf);
