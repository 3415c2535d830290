// The range type: start, stop and step as machine integers, items computed on demand.
#include "py/objrange.h"

#include <climits>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

// ---------------------------------------------------------------------------------------------
// The iterator, built in the caller's iterator buffer.

static ox_obj_t range_it_iternext(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_range_it_t>(self);
    // The sign of step decides on which side of stop the iteration is finished. A step of 0 would
    // satisfy neither test and end it at once.
    if ((it->step > 0 && it->cur < it->stop) || (it->step < 0 && it->cur > it->stop)) {
        ox_int_t value = it->cur;
        // Adding in 64 bits keeps the sum exact where machine integers are 32 bits wide.
        int64_t next = static_cast<int64_t>(value) + it->step;
        // A step past the machine-integer range is a step past stop.
        it->cur = next > INTPTR_MAX || next < INTPTR_MIN ? it->stop : static_cast<ox_int_t>(next);
        return ox_obj_new_int(value);
    }
    return OX_OBJ_STOP_ITERATION;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_range_it, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_NEXT, (iternext, range_it_iternext));

// ---------------------------------------------------------------------------------------------
// The range.

static int64_t range_len(const ox_obj_range_t *r) {
    int64_t span = static_cast<int64_t>(r->stop) - r->start;
    // Rounds the span up to whole steps by adding step - 1 for a positive step, or step + 1 for a
    // negative one, before the truncating division. range(0, 10, 3) gives (10 + 2) / 3 = 4 and
    // range(10, 0, -3) gives (-10 - 2) / -3 = 4.
    int64_t len = r->step > 0 ? (span + r->step - 1) / r->step : (span + r->step + 1) / r->step;
    // A range that runs away from its stop gives a negative quotient, as range(5, 0) does with -5,
    // and counts as empty.
    return len < 0 ? 0 : len;
}

static ox_int_t saturate(int64_t v) {
    return v > INTPTR_MAX ? INTPTR_MAX : v < INTPTR_MIN ? INTPTR_MIN : static_cast<ox_int_t>(v);
}

ox_obj_t ox_obj_new_range(ox_int_t start, ox_int_t stop, ox_int_t step) {
    // Refused here so that range_len can divide by step and the iterator can rely on its sign.
    if (step == 0) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%q step cannot be zero"), static_cast<qstr>(OX_QSTR_range));
    }
    auto *r = ox_obj_malloc<ox_obj_range_t>(&ox_type_range);
    r->start = start;
    r->stop = stop;
    r->step = step;
    return OX_OBJ_FROM_PTR(r);
}

static ox_obj_t range_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 3, false));
    // A single argument is the stop: range(5) runs from 0 in steps of 1.
    if (n_args == 1) {
        return ox_obj_new_range(0, ox_obj_get_int(args[0]), 1);
    }
    ox_int_t start = ox_obj_get_int(args[0]);
    ox_int_t stop = ox_obj_get_int(args[1]);
    return ox_obj_new_range(start, stop, n_args == 3 ? ox_obj_get_int(args[2]) : 1);
}

static void range_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    auto *r = OX_OBJ_TO_PTR<ox_obj_range_t>(o);
    ox_print_str(print, "range(");
    ox_print_int(print, r->start);
    ox_print_str(print, ", ");
    ox_print_int(print, r->stop);
    // A step of 1 is left out, so range(5) prints as range(0, 5).
    if (r->step != 1) {
        ox_print_str(print, ", ");
        ox_print_int(print, r->step);
    }
    ox_print_str(print, ")");
}

static ox_obj_t range_unary_op(ox_unary_op_t op, ox_obj_t o) {
    auto *r = OX_OBJ_TO_PTR<ox_obj_range_t>(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(range_len(r) > 0);
        case OX_UNARY_OP_LEN: {
            int64_t len = range_len(r);
            // The count can exceed a machine integer even when both bounds fit, for instance from
            // INTPTR_MIN to INTPTR_MAX with 32-bit integers.
            if (len > INTPTR_MAX) {
                ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
            }
            return ox_obj_new_int(static_cast<ox_int_t>(len));
        }
        case OX_UNARY_OP_HASH:
            // Equality is identity, so the hash is too.
            return o | 1;
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t range_subscr(ox_obj_t self, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;  // ranges are immutable
    }
    auto *r = OX_OBJ_TO_PTR<ox_obj_range_t>(self);
    int64_t len = range_len(r);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        if (len > INTPTR_MAX) {
            ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
        }
        ox_bound_slice_t s;
        ox_obj_slice_indices(index, static_cast<ox_int_t>(len), &s);
        // Position p of this range holds start + step * p, so slice bounds map the same way and
        // the two steps multiply: range(0, 10, 2)[1:3] becomes range(2, 6, 2), which holds 2 and
        // 4.
        int64_t step = static_cast<int64_t>(r->step) * s.step;
        if (step > INTPTR_MAX || step < INTPTR_MIN) {
            ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
        }
        // A bound beyond the machine-integer range lies beyond every item of this range, so
        // saturating it keeps the same items.
        return ox_obj_new_range(saturate(r->start + static_cast<int64_t>(r->step) * s.start),
                                saturate(r->start + static_cast<int64_t>(r->step) * s.stop), static_cast<ox_int_t>(step));
    }
    ox_int_t i;
    if (!ox_obj_get_int_maybe(index, &i)) {
        ox_get_index(&ox_type_range, 0, index, false);  // raises the TypeError for the index's type
    }
    // A negative index counts from the end and is out of range if adding len leaves it negative.
    // In range(0, 10, 3), whose len is 4, index -1 becomes 3 and yields 0 + 3 * 3 = 9.
    int64_t pos = i < 0 ? i + len : i;
    if (pos < 0 || pos >= len) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_index));
    }
    return ox_obj_new_int(static_cast<ox_int_t>(r->start + pos * r->step));
}

static ox_obj_t range_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    auto *r = OX_OBJ_TO_PTR<ox_obj_range_t>(self);
    // A caller's buffer does not pass through ox_obj_malloc, so its type has to be set explicitly
    // below.
    auto *it = iter_buf != nullptr ? reinterpret_cast<ox_obj_range_it_t *>(iter_buf)
                                   : ox_obj_malloc<ox_obj_range_it_t>(&ox_type_range_it);
    it->base.type = &ox_type_range_it;
    it->cur = r->start;
    it->stop = r->stop;
    it->step = r->step;
    return OX_OBJ_FROM_PTR(it);
}

// A load arrives with dest[0] null and is answered by filling it; a name other than the three
// leaves dest as it came.
static void range_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // read-only
    }
    auto *r = OX_OBJ_TO_PTR<ox_obj_range_t>(self);
    if (attr == OX_QSTR_start) {
        dest[0] = ox_obj_new_int(r->start);
    } else if (attr == OX_QSTR_stop) {
        dest[0] = ox_obj_new_int(r->stop);
    } else if (attr == OX_QSTR_step) {
        dest[0] = ox_obj_new_int(r->step);
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_range, OX_QSTR_range, OX_TYPE_FLAG_NONE, (make_new, range_make_new),
                         (print, range_print), (unary_op, range_unary_op), (subscr, range_subscr),
                         (getiter, range_getiter), (attr, range_attr));
