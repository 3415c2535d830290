// The displayio.Group class: a list of layers with position, scale and hiding.
#include "shared-module/displayio/Group.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"

namespace {

// Presents displayio_group_t to scripts as a sequence of layers with position, scale and hidden
// properties. Script calls on an existing group first pass through native_group, which finds the
// native record behind the object and raises ValueError when there is none. Adding, replacing and
// removing layers goes through the common_hal functions, while searching, sorting and iterating
// work on the `members` list directly. Indexes are resolved against the current length before a
// layer is touched.
displayio_group_t *native_group(ox_obj_t self_in) {
    displayio_group_t *self = displayio_group_of(self_in);
    if (self == nullptr) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Must be a %q subclass."), static_cast<qstr>(OX_QSTR_Group));
    }
    return self;
}

// Range-checks before narrowing, so 40000 raises an error that names the property instead of
// wrapping to a negative position.
int16_t coord(ox_obj_t value, qstr name) {
    return static_cast<int16_t>(ox_arg_validate_int_range(ox_obj_get_int(value), -32768, 32767, name));
}

ox_obj_t group_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_scale, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_x, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Scale starts at 1, so zero and negative factors are refused. All three arguments are checked
    // before the group is allocated.
    ox_int_t scale = ox_arg_validate_int_range(vals[0].u_int, 1, 32767, OX_QSTR_scale);
    int16_t x = static_cast<int16_t>(ox_arg_validate_int_range(vals[1].u_int, -32768, 32767, OX_QSTR_x));
    int16_t y = static_cast<int16_t>(ox_arg_validate_int_range(vals[2].u_int, -32768, 32767, OX_QSTR_y));
    auto *self = ox_obj_malloc<displayio_group_t>(type);
    common_hal_displayio_group_construct(self, static_cast<uint32_t>(scale), x, y);
    return OX_OBJ_FROM_PTR(self);
}

// Generates the getter, the setter, their function objects and the property for one name. The
// expressions passed in are pasted into the bodies, so they rely on the local names `self` and
// `value`; renaming either here breaks each use below. Getters read the field directly, while
// setters go through a common_hal function.
#define GROUP_PROPERTY(name, getter_expr, setter_stmt) \
    ox_obj_t group_get_##name(ox_obj_t self_in) { \
        displayio_group_t *self = native_group(self_in); \
        return getter_expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(group_get_##name##_obj, group_get_##name); \
    ox_obj_t group_set_##name(ox_obj_t self_in, ox_obj_t value) { \
        displayio_group_t *self = native_group(self_in); \
        setter_stmt; \
        return ox_const_none; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_2(group_set_##name##_obj, group_set_##name); \
    OX_DEFINE_CONST_PROPERTY(group_##name##_obj, &group_get_##name##_obj, &group_set_##name##_obj);

// Accepts any object by its truth value, unlike the scale, x and y setters, which need an integer
// in range.
GROUP_PROPERTY(hidden, ox_obj_new_bool(self->hidden),
               common_hal_displayio_group_set_hidden(self, ox_obj_is_true(value)))
GROUP_PROPERTY(scale, OX_OBJ_NEW_SMALL_INT(self->scale),
               common_hal_displayio_group_set_scale(
                   self, static_cast<uint32_t>(ox_arg_validate_int_range(ox_obj_get_int(value), 1, 32767, OX_QSTR_scale))))
GROUP_PROPERTY(x, OX_OBJ_NEW_SMALL_INT(self->x), common_hal_displayio_group_set_x(self, coord(value, OX_QSTR_x)))
GROUP_PROPERTY(y, OX_OBJ_NEW_SMALL_INT(self->y), common_hal_displayio_group_set_y(self, coord(value, OX_QSTR_y)))

ox_obj_t group_append(ox_obj_t self_in, ox_obj_t layer) {
    displayio_group_t *self = native_group(self_in);
    // Appending is an insert at the current length, so append and insert share one path into the
    // group.
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(group_append_obj, group_append);

ox_obj_t group_insert(ox_obj_t self_in, ox_obj_t index_in, ox_obj_t layer) {
    displayio_group_t *self = native_group(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    ox_int_t i = ox_obj_get_int(index_in);
    size_t index = len;
    // An index equal to the length is valid for an insert but names no existing layer, so it skips
    // ox_get_index. With 3 layers, 3 adds at the end, while -1 resolves to 2 and inserts before
    // the last layer. In an empty group this branch is what lets index 0 through.
    if (!(i >= 0 && static_cast<size_t>(i) == len)) {
        index = ox_get_index(&displayio_group_type, len, index_in, false);
    }
    common_hal_displayio_group_insert(self, index, layer);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(group_insert_obj, group_insert);

// Finds the first entry that is the very same object; an equal but distinct object does not match.
// It raises ValueError when nothing matches, so callers can use the result unchecked.
ox_obj_t find_index(displayio_group_t *self, ox_obj_t layer) {
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(self->members, &len, &items);
    for (size_t i = 0; i < len; i++) {
        if (items[i] == layer) {
            // Returned as a small int object because group_index hands it straight to the script;
            // group_remove unpacks it again.
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(i));
        }
    }
    ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
}

ox_obj_t group_index(ox_obj_t self_in, ox_obj_t layer) {
    return find_index(native_group(self_in), layer);
}
OX_DEFINE_CONST_FUN_OBJ_2(group_index_obj, group_index);

ox_obj_t group_pop(size_t n_args, const ox_obj_t *args) {
    displayio_group_t *self = native_group(args[0]);
    size_t len = common_hal_displayio_group_get_len(self);
    // Tested first so that an empty group gets this message rather than an index error from
    // ox_get_index.
    if (len == 0) {
        ox_raise_IndexError(OX_ERROR_TEXT("pop from empty list"));
    }
    // Without an argument the index is -1, the last layer: with 3 layers it resolves to 2.
    size_t index = ox_get_index(&displayio_group_type, len, n_args > 1 ? args[1] : OX_OBJ_NEW_SMALL_INT(-1), false);
    return common_hal_displayio_group_pop(self, index);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(group_pop_obj, 1, 2, group_pop);

ox_obj_t group_remove(ox_obj_t self_in, ox_obj_t layer) {
    displayio_group_t *self = native_group(self_in);
    ox_obj_t index = find_index(self, layer);
    // The lookup has already raised if the layer is absent, so the index is valid here. If a layer
    // appears more than once, only the first entry is removed.
    common_hal_displayio_group_pop(self, static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(index)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(group_remove_obj, group_remove);

ox_obj_t group_sort(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    displayio_group_t *self = native_group(args[0]);
    // Lends the member list to the list type's own sort as its `self` argument; the keyword
    // arguments are passed on unchanged. The list is sorted in place.
    ox_obj_t list_args[1] = {self->members};
    (void)n_args;
    return ox_obj_list_sort(1, list_args, kw_args);
}
OX_DEFINE_CONST_FUN_OBJ_KW(group_sort_obj, 1, group_sort);

ox_obj_t group_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    size_t len = common_hal_displayio_group_get_len(native_group(self_in));
    switch (op) {
        // Defining truth by length makes an empty group false, as with a list, so scripts must
        // compare with None to test whether a group exists.
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(len));
        default:
            // OX_OBJ_NULL tells the runtime that the operator is not supported.
            return OX_OBJ_NULL;
    }
}

// Serves reads, deletes and stores, chosen by `value`. The index is resolved once up front, so all
// three accept the same range and a bad index raises before the group changes.
ox_obj_t group_subscr(ox_obj_t self_in, ox_obj_t index_in, ox_obj_t value) {
    displayio_group_t *self = native_group(self_in);
    if (ox_obj_is_type(index_in, &ox_type_slice)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Slices not supported"));
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(self->members, &len, &items);
    size_t index = ox_get_index(&displayio_group_type, len, index_in, false);
    if (value == OX_OBJ_SENTINEL) {
        return items[index];
    }
    // Deletes and stores use the common_hal functions rather than writing through `items`, so they
    // follow the same route as pop and the other layer changes. `items` points into the list's
    // storage and must not be used after this point.
    if (value == OX_OBJ_NULL) {
        common_hal_displayio_group_pop(self, index);
    } else {
        common_hal_displayio_group_set(self, index, value);
    }
    return ox_const_none;
}

// Iterating a group iterates its member list.
ox_obj_t group_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    // No copy of the list is made, so the iterator works on the group's own members.
    return ox_getiter(native_group(self_in)->members, iter_buf);
}

const ox_map_elem_t group_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_hidden), OX_ROM_PTR(&group_hidden_obj)},
    {OX_ROM_QSTR(OX_QSTR_scale), OX_ROM_PTR(&group_scale_obj)},
    {OX_ROM_QSTR(OX_QSTR_x), OX_ROM_PTR(&group_x_obj)},
    {OX_ROM_QSTR(OX_QSTR_y), OX_ROM_PTR(&group_y_obj)},
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&group_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_insert), OX_ROM_PTR(&group_insert_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&group_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&group_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&group_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_sort), OX_ROM_PTR(&group_sort_obj)},
};
OX_DEFINE_CONST_DICT(group_locals_dict, group_locals_table);

}  // namespace

// The type connects indexing, len(), truth and iteration to the hooks above; named methods and
// properties are found through the locals dict instead.
OX_DEFINE_CONST_OBJ_TYPE(displayio_group_type, OX_QSTR_Group, OX_TYPE_FLAG_ACCESSORS, (make_new, group_make_new),
                         (unary_op, group_unary_op), (subscr, group_subscr), (getiter, group_getiter),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&group_locals_dict)));
