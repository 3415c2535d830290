// Slice normalisation, comparison, repetition, index and count for every sequence type.
#include "py/sequence.h"

#include <climits>
#include <cstring>

#include "py/objlist.h"
#include "py/objslice.h"
#include "py/runtime.h"

// A bound given for a negative step: negative counts from the end, and the result lies in
// [-1, len - 1], -1 meaning "before the first item".
static ox_int_t bound_for_negative_step(ox_int_t b, ox_int_t len) {
    // With len 5, -2 becomes 3, -9 becomes -1 and 7 becomes 4. An empty sequence gives -1 for
    // every bound.
    if (b < 0) {
        b += len;
        return b < 0 ? -1 : b;
    }
    return b >= len ? len - 1 : b;
}

// Bounds for a forward walk are limited to len rather than len - 1, because stop is exclusive:
// with len 5, -2 becomes 3, -9 becomes 0 and 7 becomes 5.
static ox_int_t bound_for_positive_step(ox_int_t b, ox_int_t len) {
    if (b < 0) {
        b += len;
        return b < 0 ? 0 : b;
    }
    return b > len ? len : b;
}

void ox_obj_slice_indices(ox_obj_t slice, ox_int_t len, ox_bound_slice_t *result) {
    auto *s = OX_OBJ_TO_PTR<ox_obj_slice_t>(slice);
    ox_int_t step = 1;
    if (s->step != ox_const_none) {
        step = ox_obj_get_int(s->step);
        // Zero has to be refused here, since the test below would send it down the negative-step
        // branch.
        if (step == 0) {
            ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%q step cannot be zero"),
                              static_cast<qstr>(OX_QSTR_slice));
        }
    }
    if (step > 0) {
        result->start = s->start == ox_const_none ? 0 : bound_for_positive_step(ox_obj_get_int(s->start), len);
        result->stop = s->stop == ox_const_none ? len : bound_for_positive_step(ox_obj_get_int(s->stop), len);
    } else {
        // The default stop of -1 is stored directly. Passed through the helper it would count from
        // the end and become len - 1, which is what an explicit -1 from the caller does.
        result->start = s->start == ox_const_none ? len - 1 : bound_for_negative_step(ox_obj_get_int(s->start), len);
        result->stop = s->stop == ox_const_none ? -1 : bound_for_negative_step(ox_obj_get_int(s->stop), len);
    }
    result->step = step;
}

bool ox_seq_get_fast_slice_indexes(size_t len, ox_obj_t slice, ox_bound_slice_t *indexes) {
    ox_obj_slice_indices(slice, static_cast<ox_int_t>(len), indexes);
    // Both bounds lie in [-1, len] here, so the additions cannot overflow.
    if (indexes->step < 0) {
        // The exclusive stop becomes an inclusive lower bound. With len 5, [::-1] gives start 4
        // and stop -1, stored as 0. For the empty [1:3:-1] the cap applies: min(4, 2) = 2, one
        // above start, which the extraction counts as no items.
        ox_int_t lower = indexes->stop + 1;
        indexes->stop = lower < indexes->start + 1 ? lower : indexes->start + 1;
    } else if (indexes->stop < indexes->start) {
        // An empty forward range such as [4:2] becomes [4, 4), so stop - start is never negative
        // for callers.
        indexes->stop = indexes->start;
    }
    return indexes->step == 1;
}

ox_obj_t ox_seq_extract_slice(const ox_obj_t *seq, const ox_bound_slice_t *indexes) {
    // 64-bit positions: start + step may leave the 32-bit range when the step is large.
    int64_t start = indexes->start;
    int64_t stop = indexes->stop;
    int64_t step = indexes->step;
    size_t n = 0;
    if (step > 0 && stop > start) {
        // Rounds up so that a partial last step still counts: 0 to 5 by 2 gives (5 + 1) / 2 = 3
        // items, at 0, 2 and 4.
        n = static_cast<size_t>((stop - start + step - 1) / step);
    } else if (step < 0 && start >= stop) {
        // Here stop is inclusive, hence the + 1: 4 down to 0 by -2 gives 4 / 2 + 1 = 3 items.
        n = static_cast<size_t>((start - stop) / -step + 1);
    }
    ox_obj_t list = ox_obj_new_list(n, nullptr);
    ox_obj_t *dest = OX_OBJ_TO_PTR<ox_obj_list_t>(list)->items;
    for (size_t i = 0; i < n; i++, start += step) {
        dest[i] = seq[start];
    }
    return list;
}

// LESS and LESS_EQUAL become MORE and MORE_EQUAL with the operands swapped, so the walks below
// only ever ask "greater".
template <typename T, typename Differ, typename Apply>
static bool seq_cmp(ox_binary_op_t op, const T *a, size_t alen, const T *b, size_t blen, Differ differ, Apply apply) {
    // Different lengths settle equality without comparing any element.
    if (op == OX_BINARY_OP_EQUAL && alen != blen) {
        return false;
    }
    if (op == OX_BINARY_OP_LESS || op == OX_BINARY_OP_LESS_EQUAL) {
        const T *t = a;
        a = b;
        b = t;
        size_t tl = alen;
        alen = blen;
        blen = tl;
        op = op == OX_BINARY_OP_LESS ? OX_BINARY_OP_MORE : OX_BINARY_OP_MORE_EQUAL;
    }
    size_t n = alen < blen ? alen : blen;
    for (size_t i = 0; i < n; i++) {
        if (differ(a[i], b[i])) {
            // The first differing pair decides the result, whatever the lengths are.
            return op == OX_BINARY_OP_EQUAL ? false : apply(op, a[i], b[i]);
        }
    }
    if (op == OX_BINARY_OP_EQUAL) {
        return true;
    }
    // One operand is a prefix of the other, so length decides. For (1, 2) < (1, 2, 3) the swap
    // leaves alen 3 and blen 2, and 3 > 2 gives true.
    return op == OX_BINARY_OP_MORE ? alen > blen : alen >= blen;
}

bool ox_seq_cmp_bytes(ox_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2) {
    // The operator can be ignored because only differing bytes reach the second lambda, where
    // "greater" and "greater or equal" agree.
    return seq_cmp(
        op, data1, len1, data2, len2, [](uint8_t x, uint8_t y) { return x != y; },
        [](ox_binary_op_t, uint8_t x, uint8_t y) { return x > y; });
}

bool ox_seq_cmp_objs(ox_binary_op_t op, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2) {
    ox_cstack_check();  // nested sequences compare recursively
    // Equality locates the first difference and only that pair is ordered, so later items need not
    // support ordering at all.
    return seq_cmp(
        op, items1, len1, items2, len2, [](ox_obj_t x, ox_obj_t y) { return !ox_obj_equal(x, y); },
        [](ox_binary_op_t o, ox_obj_t x, ox_obj_t y) { return ox_obj_is_true(ox_binary_op(o, x, y)); });
}

size_t ox_seq_multiply_len(size_t item_size, size_t len) {
    // Dividing the limit avoids overflowing in the check itself, and the zero test guards that
    // division.
    if (item_size != 0 && len > static_cast<size_t>(INTPTR_MAX) / item_size) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
    }
    return item_size * len;
}

void ox_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t bytes = item_size * len;
    auto *d = static_cast<uint8_t *>(dest);
    for (size_t i = 0; i < times; i++, d += bytes) {
        std::memcpy(d, items, bytes);
    }
}

ox_obj_t ox_seq_index_obj(const ox_obj_t *items, size_t len, size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    // Omitted bounds default to the whole sequence. If start is not below stop, the loop is
    // skipped and the search ends in ValueError.
    size_t start = n_args >= 3 ? ox_get_index(type, len, args[2], true) : 0;
    size_t stop = n_args >= 4 ? ox_get_index(type, len, args[3], true) : len;
    for (size_t i = start; i < stop; i++) {
        if (ox_obj_equal(items[i], args[1])) {
            // The position counts from the beginning of the sequence, not from start.
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(i));
        }
    }
    ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
}

ox_obj_t ox_seq_count_obj(const ox_obj_t *items, size_t len, ox_obj_t value) {
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        if (ox_obj_equal(items[i], value)) {
            n++;
        }
    }
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(n));
}
