// collections.deque: a ring of maxlen + 1 slots fixed at construction.
#include "py/objdeque.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Methods reached through the class get any first argument; refuse anything but a deque
// before reading it as one.
static ox_obj_deque_t *deque_self(ox_obj_t o) {
    if (!ox_obj_is_type(o, &ox_type_deque)) {
        ox_raise_TypeError(OX_ERROR_TEXT("deque required"));
    }
    return OX_OBJ_TO_PTR<ox_obj_deque_t>(o);
}

// Slots run from 0 to alloc - 1 in a circle: with alloc 4, slot 3 is followed by slot 0. With
// alloc 1 the only slot follows itself.
static size_t deque_next(const ox_obj_deque_t *self, size_t i) {
    return i + 1 == self->alloc ? 0 : i + 1;
}

static size_t deque_prev(const ox_obj_deque_t *self, size_t i) {
    return i == 0 ? self->alloc - 1 : i - 1;
}

// When i_put has wrapped round below i_get, alloc makes up the difference: alloc 5, i_get 4 and
// i_put 1 give 1 + 5 - 4 = 2 items.
static size_t deque_len(const ox_obj_deque_t *self) {
    return self->i_put >= self->i_get ? self->i_put - self->i_get : self->i_put + self->alloc - self->i_get;
}

ox_obj_t ox_obj_new_deque(ox_obj_t iterable, ox_int_t maxlen, uint32_t flags) {
    if (maxlen < 0) {
        ox_raise_obj(ox_obj_new_exception(&ox_type_ValueError));
    }
    // maxlen + 1 cannot wrap (maxlen is a non-negative signed word); the byte size can, and
    // must be refused rather than allocated short.
    size_t alloc = static_cast<size_t>(maxlen) + 1;
    size_t bytes = ox_seq_multiply_len(sizeof(ox_obj_t), alloc);
    auto *self = ox_obj_malloc<ox_obj_deque_t>(&ox_type_deque);
    // The memory is zeroed so that unfilled slots start out as the null word.
    self->items = static_cast<ox_obj_t *>(m_malloc0(bytes));
    self->alloc = alloc;
    self->i_get = 0;
    self->i_put = 0;
    self->flags = flags;
    ox_obj_t o = OX_OBJ_FROM_PTR(self);
    // Filling goes through the ordinary append, so maxlen and the flags already apply: items 1, 2,
    // 3 with maxlen 2 leave 2, 3, or raise IndexError if the flag is set.
    ox_obj_deque_extend(o, iterable);
    return o;
}

static ox_obj_t deque_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // maxlen has no default, so the count must be checked before args[1] is read.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 3, false));
    ox_int_t maxlen = ox_obj_get_int(args[1]);
    uint32_t flags = n_args > 2 ? static_cast<uint32_t>(ox_obj_get_int(args[2])) : 0;
    return ox_obj_new_deque(args[0], maxlen, flags);
}

ox_obj_t ox_obj_deque_append(ox_obj_t deque, ox_obj_t item) {
    ox_obj_deque_t *self = deque_self(deque);
    size_t n = deque_next(self, self->i_put);
    // The deque is full when the slot after i_put is i_get. The test comes before any write, so a
    // refused append changes nothing.
    if ((self->flags & OX_DEQUE_FLAG_RAISE_WHEN_FULL) && n == self->i_get) {
        ox_raise_IndexError(OX_ERROR_TEXT("full"));
    }
    self->items[self->i_put] = item;
    self->i_put = n;
    // With maxlen 2 (alloc 3), i_get 0 and i_put 2, the item goes into slot 2 and i_put wraps to
    // 0. That equals i_get, which would read as empty, so slot 0 is cleared and i_get moves to 1,
    // leaving two items.
    if (self->i_put == self->i_get) {
        // The deque held maxlen items: the leftmost one falls out. With maxlen 0 this drops the
        // item just stored.
        self->items[self->i_get] = OX_OBJ_NULL;
        self->i_get = deque_next(self, self->i_get);
    }
    return ox_const_none;
}

ox_obj_t ox_obj_deque_appendleft(ox_obj_t deque, ox_obj_t item) {
    ox_obj_deque_t *self = deque_self(deque);
    size_t g = deque_prev(self, self->i_get);
    if ((self->flags & OX_DEQUE_FLAG_RAISE_WHEN_FULL) && g == self->i_put) {
        ox_raise_IndexError(OX_ERROR_TEXT("full"));
    }
    self->i_get = g;
    self->items[g] = item;
    // Here the rightmost item falls out. With alloc 3, i_get 0 and i_put 2, the new item takes
    // slot 2, then i_put steps back to 1 and that slot is cleared.
    if (self->i_put == self->i_get) {
        self->i_put = deque_prev(self, self->i_put);
        self->items[self->i_put] = OX_OBJ_NULL;
    }
    return ox_const_none;
}

ox_obj_t ox_obj_deque_extend(ox_obj_t deque, ox_obj_t iterable) {
    ox_obj_deque_t *self = deque_self(deque);
    if (iterable == deque) {
        // Iterating the deque while appending to it would chase its own right end forever:
        // take the items as they are now.
        size_t n = deque_len(self);
        if (n == 0) {
            return ox_const_none;
        }
        ox_obj_t *snapshot = m_new<ox_obj_t>(n);
        for (size_t i = 0, j = self->i_get; i < n; i++, j = deque_next(self, j)) {
            snapshot[i] = self->items[j];
        }
        // The copy is unaffected by items that fall out meanwhile: a deque of 1, 2 with maxlen 3
        // ends as 2, 1, 2.
        for (size_t i = 0; i < n; i++) {
            ox_obj_deque_append(deque, snapshot[i]);
        }
        m_free(snapshot);
        return ox_const_none;
    }
    // The buffer must live as long as the loop, since an iterator may be laid out inside it, as
    // the deque's own is.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_deque_append(deque, item);
    }
    return ox_const_none;
}

ox_obj_t ox_obj_deque_pop(ox_obj_t deque) {
    ox_obj_deque_t *self = deque_self(deque);
    if (self->i_put == self->i_get) {
        ox_raise_IndexError(OX_ERROR_TEXT("empty"));
    }
    // i_put is one past the rightmost item, so it moves back before the read; popleft reads first,
    // because i_get already names its item.
    self->i_put = deque_prev(self, self->i_put);
    ox_obj_t item = self->items[self->i_put];
    self->items[self->i_put] = OX_OBJ_NULL;
    return item;
}

ox_obj_t ox_obj_deque_popleft(ox_obj_t deque) {
    ox_obj_deque_t *self = deque_self(deque);
    // Without this test i_get would step past i_put, and an empty deque would then seem to hold
    // alloc - 1 items.
    if (self->i_put == self->i_get) {
        ox_raise_IndexError(OX_ERROR_TEXT("empty"));
    }
    ox_obj_t item = self->items[self->i_get];
    self->items[self->i_get] = OX_OBJ_NULL;
    self->i_get = deque_next(self, self->i_get);
    return item;
}

size_t ox_obj_deque_len(ox_obj_t deque) {
    return deque_len(deque_self(deque));
}

static ox_obj_t deque_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_obj_deque_t *self = OX_OBJ_TO_PTR<ox_obj_deque_t>(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->i_get != self->i_put);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(deque_len(self)));
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t deque_subscr(ox_obj_t o, ox_obj_t index, ox_obj_t value) {
    // The value word selects the operation: null is a deletion, which is not supported, the
    // sentinel is a load, and anything else is stored.
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    ox_obj_deque_t *self = OX_OBJ_TO_PTR<ox_obj_deque_t>(o);
    size_t i = ox_get_index(self->base.type, deque_len(self), index, false);
    // i < len < alloc and i_get < alloc, so the sum cannot wrap.
    size_t slot = self->i_get + i;
    // One subtraction is enough, as the sum is below 2 * alloc: alloc 5, i_get 4 and index 1 give
    // 5, which becomes slot 0.
    if (slot >= self->alloc) {
        slot -= self->alloc;
    }
    if (value == OX_OBJ_SENTINEL) {
        return self->items[slot];
    }
    self->items[slot] = value;
    return ox_const_none;
}

// Iterator in the caller's buffer: the step function, the deque, the next slot to return.
struct ox_obj_deque_it_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_obj_t deque;
    size_t cur;
};
// The iterator is written over the caller's buffer, so a larger record would overrun it.
static_assert(sizeof(ox_obj_deque_it_t) <= sizeof(ox_obj_iter_buf_t));

static ox_obj_t deque_it_iternext(ox_obj_t self_in) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_deque_it_t>(self_in);
    ox_obj_deque_t *deque = OX_OBJ_TO_PTR<ox_obj_deque_t>(it->deque);
    // The end is read from the deque at each step, so items appended on the right during iteration
    // are returned too. This is why extending a deque with itself needs a copy.
    if (it->cur == deque->i_put) {
        return OX_OBJ_STOP_ITERATION;
    }
    ox_obj_t item = deque->items[it->cur];
    it->cur = deque_next(deque, it->cur);
    return item;
}

ox_obj_t ox_obj_new_deque_it(ox_obj_t deque, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_deque_t *self = deque_self(deque);
    if (iter_buf == nullptr) {
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    auto *it = reinterpret_cast<ox_obj_deque_it_t *>(iter_buf);
    it->base.type = &ox_type_polymorph_iter;
    it->iternext = &deque_it_iternext;
    // Keeping the deque, not just its slots, lets each step see the current i_put.
    it->deque = deque;
    it->cur = self->i_get;
    return OX_OBJ_FROM_PTR(it);
}

// The C++ entry points double as the Python methods, which is why they take a plain object, check
// it themselves and return None where there is no result.
static OX_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, ox_obj_deque_append);
static OX_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, ox_obj_deque_appendleft);
static OX_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, ox_obj_deque_extend);
static OX_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, ox_obj_deque_pop);
static OX_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, ox_obj_deque_popleft);

static const ox_map_elem_t deque_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&deque_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_appendleft), OX_ROM_PTR(&deque_appendleft_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&deque_extend_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&deque_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_popleft), OX_ROM_PTR(&deque_popleft_obj)},
};
static OX_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

// Length, truth, indexing and iteration work through these slots; only the named methods come from
// the dictionary.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_deque, OX_QSTR_deque, OX_TYPE_FLAG_NONE, (make_new, deque_make_new),
                         (unary_op, deque_unary_op), (subscr, deque_subscr), (getiter, ox_obj_new_deque_it),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&deque_locals_dict)));
