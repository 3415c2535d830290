// The built-in functions over iterables: all, any, iter, next, len, min, max, sorted.
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/oxstate.h"
#include "py/runtime.h"

// Implements the built-ins that consume or measure iterables, mostly by pulling items with
// ox_iternext until it returns the stop sentinel. This one and builtin_any stop at the first item
// that decides the answer, leaving the rest of an iterator unread; an empty iterable gives True
// here and False there. Loops that finish inside a call lend ox_getiter a buffer in their own
// stack frame, so such an iterator must not outlive the call. min and max share min_max and differ
// only in the comparison passed to it, while sorted hands its work to the list functions.
static ox_obj_t builtin_all(ox_obj_t iterable) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t it = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        if (!ox_obj_is_true(item)) {
            return ox_const_false;
        }
    }
    return ox_const_true;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_all_obj, builtin_all);

// Returns at the first true item without reading further; running out of items, or having none,
// gives False.
static ox_obj_t builtin_any(ox_obj_t iterable) {
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t it = ox_getiter(iterable, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        if (ox_obj_is_true(item)) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_any_obj, builtin_any);

static ox_obj_t builtin_iter(ox_obj_t o) {
    // No buffer is offered, since the iterator is returned and one built in this frame would be
    // gone by then.
    return ox_getiter(o, nullptr);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_iter_obj, builtin_iter);

// next(iterator): the next value; at the end StopIteration carrying the iterator's return
// value. (This system's next takes no default.)
static ox_obj_t builtin_next(size_t, const ox_obj_t *args) {
    ox_obj_t v = ox_iternext_allow_raise(args[0]);
    // The sentinel is internal to the runtime and must not reach the program as a value, so it is
    // turned into an exception here.
    if (v == OX_OBJ_STOP_ITERATION) {
        ox_raise_StopIteration(OX_STATE_THREAD(stop_iteration_arg));
    }
    return v;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_next_obj, 1, 1, builtin_next);

static ox_obj_t builtin_len(ox_obj_t o) {
    return ox_obj_len(o);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_len_obj, builtin_len);

// min and max: keyword key; default only with a single iterable. On ties the first item
// stays: an item replaces the best only when strictly smaller (min) or larger (max).
static ox_obj_t min_max(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs, ox_binary_op_t op) {
    enum { ARG_key, ARG_default };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_key, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = nullptr}},
        {OX_QSTR_default, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = nullptr}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all(0, nullptr, kwargs, 2, allowed, vals);
    // key=None means the same as no key. default is not treated that way: default=None is a real
    // value, returned for an empty iterable.
    ox_obj_t key = vals[ARG_key].u_obj == ox_const_none ? OX_OBJ_NULL : vals[ARG_key].u_obj;
    ox_obj_t default_value = vals[ARG_default].u_obj;
    // With two or more positional arguments there is always an item to return, so a default is
    // refused as a mistake in the call.
    if (n_args > 1 && default_value != OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unexpected keyword argument '%q'"), static_cast<qstr>(OX_QSTR_default));
    }
    ox_obj_t tuple_args = OX_OBJ_NULL;
    if (n_args > 1) {
        // Separate arguments are packed into a tuple so that one loop serves both call forms.
        tuple_args = ox_obj_new_tuple(n_args, args);
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t it = ox_getiter(n_args > 1 ? tuple_args : args[0], &iter_buf);
    ox_obj_t best = OX_OBJ_NULL;
    ox_obj_t best_key = OX_OBJ_NULL;
    ox_obj_t item;
    while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        // key runs once per item; the winner's result is kept in best_key and not computed again.
        ox_obj_t item_key = key == OX_OBJ_NULL ? item : ox_call_function_1(key, item);
        // A null best means no item has been seen, so the first is taken without a comparison. For
        // max over "aa", "b", "cc" with key=len the keys are 2, 1, 2: neither 1 > 2 nor 2 > 2
        // holds, and "aa" stays.
        if (best == OX_OBJ_NULL || ox_obj_is_true(ox_binary_op(op, item_key, best_key))) {
            best = item;
            best_key = item_key;
        }
    }
    if (best == OX_OBJ_NULL) {
        if (default_value != OX_OBJ_NULL) {
            // Returned as given; key is not applied to it.
            return default_value;
        }
        ox_raise_ValueError(OX_ERROR_TEXT("arg is an empty sequence"));
    }
    return best;
}

static ox_obj_t builtin_max(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    return min_max(n_args, args, kwargs, OX_BINARY_OP_MORE);
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_max_obj, 1, builtin_max);

static ox_obj_t builtin_min(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    return min_max(n_args, args, kwargs, OX_BINARY_OP_LESS);
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_min_obj, 1, builtin_min);

static ox_obj_t builtin_sorted(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    if (n_args > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("must use keyword argument for key function"));
    }
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    // Copying into a new list leaves the argument unchanged and lets any iterable be sorted, not
    // just lists.
    ox_obj_list_extend(list, args[0]);
    // The keywords are passed on untouched, so which ones are accepted is decided by the list
    // sort.
    ox_obj_list_sort(1, &list, kwargs);
    return list;
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_sorted_obj, 1, builtin_sorted);
