// The slice type: a plain record of three values, normalised only when a sequence uses it.
#include "py/objslice.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Stores the three values of a slice exactly as given and converts nothing until a length is
// known. Both the constructor slot and other code create slices through ox_obj_new_slice; the
// attribute slot hands the stored values back, and the indices method is the one place here where
// they become integers, through ox_obj_slice_indices. A single constructor argument is the stop,
// so slice(5) stores None, 5, None.
static ox_obj_t slice_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Only the exact type is accepted, so a subclass fails here before its arguments are counted.
    if (type != &ox_type_slice) {
        ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("Cannot subclass slice"));
    }
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 3, false));
    if (n_args == 1) {
        return ox_obj_new_slice(ox_const_none, args[0], ox_const_none);
    }
    return ox_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : ox_const_none);
}

static void slice_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    auto *s = OX_OBJ_TO_PTR<ox_obj_slice_t>(o);
    ox_print_str(print, "slice(");
    ox_obj_print_helper(print, s->start, PRINT_REPR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, s->stop, PRINT_REPR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, s->step, PRINT_REPR);
    ox_print_str(print, ")");
}

// Answers nothing: slices are not hashable (and are true, having no length).
static ox_obj_t slice_unary_op(ox_unary_op_t, ox_obj_t) {
    return OX_OBJ_NULL;
}

static void slice_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // the three values are read-only
    }
    auto *s = OX_OBJ_TO_PTR<ox_obj_slice_t>(self);
    if (attr == OX_QSTR_start) {
        dest[0] = s->start;
    } else if (attr == OX_QSTR_stop) {
        dest[0] = s->stop;
    } else if (attr == OX_QSTR_step) {
        dest[0] = s->step;
    } else {
        dest[1] = OX_OBJ_SENTINEL;  // go on to the methods
    }
}

// Resolves the slice against a sequence of the given length and returns the bounds as a tuple:
// slice(1, 3).indices(5) gives (1, 3, 1). A negative length is refused first, since no bound could
// be fitted to it.
static ox_obj_t slice_indices(ox_obj_t self, ox_obj_t length_in) {
    ox_int_t length = ox_obj_get_int(length_in);
    if (length < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("length should not be negative"));
    }
    ox_bound_slice_t bound;
    ox_obj_slice_indices(self, length, &bound);
    ox_obj_t items[3] = {ox_obj_new_int(bound.start), ox_obj_new_int(bound.stop), ox_obj_new_int(bound.step)};
    return ox_obj_new_tuple(3, items);
}
static OX_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static const ox_map_elem_t slice_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_indices), OX_ROM_PTR(&slice_indices_obj)},
};
static OX_DEFINE_CONST_DICT(slice_locals_dict, slice_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_slice, OX_QSTR_slice, OX_TYPE_FLAG_NONE, (make_new, slice_make_new),
                         (print, slice_print), (unary_op, slice_unary_op), (attr, slice_attr),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&slice_locals_dict)));

// Takes the values unchecked; a bad one shows up only when the slice is applied.
ox_obj_t ox_obj_new_slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step) {
    auto *s = ox_obj_malloc<ox_obj_slice_t>(&ox_type_slice);
    s->start = start;
    s->stop = stop;
    s->step = step;
    return OX_OBJ_FROM_PTR(s);
}
