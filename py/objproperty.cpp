// property: a getter, setter and deleter that attribute access calls instead of reading or
// writing the instance's members.
#include "py/objfun.h"
#include "py/runtime.h"

// Stores the three accessor functions in proxy, in the fixed order getter, setter, deleter. The
// constructor parses them from its arguments, and the getter, setter and deleter methods each make
// a changed copy through property_with. Functions that are not given are None.
static ox_obj_t property_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The three functions are positional only; doc is accepted and not kept.
    static const ox_arg_t allowed[] = {
        {0, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {0, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {0, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_doc, OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    auto *o = ox_obj_malloc<ox_obj_property_t>(type);
    // Stops at 3 so the fourth parsed value, doc, is left out. property(g) gives [g, None, None].
    for (size_t i = 0; i < 3; i++) {
        o->proxy[i] = vals[i].u_obj;
    }
    return OX_OBJ_FROM_PTR(o);
}

// A new property with function `which` replaced.
static ox_obj_t property_with(ox_obj_t self_in, size_t which, ox_obj_t fun) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_property_t>(self_in);
    // A fresh object leaves the original untouched, so a property that is shared, say with a base
    // class, keeps its own functions. If p holds [g, None, None], p.setter(s) returns [g, s,
    // None].
    auto *o = ox_obj_malloc<ox_obj_property_t>(&ox_type_property);
    for (size_t i = 0; i < 3; i++) {
        o->proxy[i] = self->proxy[i];
    }
    // Must follow the copy loop, which would otherwise overwrite the new function with the old
    // one.
    o->proxy[which] = fun;
    return OX_OBJ_FROM_PTR(o);
}

static ox_obj_t property_getter(ox_obj_t self, ox_obj_t fun) {
    return property_with(self, 0, fun);
}
static OX_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static ox_obj_t property_setter(ox_obj_t self, ox_obj_t fun) {
    return property_with(self, 1, fun);
}
static OX_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static ox_obj_t property_deleter(ox_obj_t self, ox_obj_t fun) {
    return property_with(self, 2, fun);
}
static OX_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

// These methods are what make the decorator form work: @x.setter calls setter with the new
// function and binds the property it returns.
static const ox_map_elem_t property_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_getter), OX_ROM_PTR(&property_getter_obj)},
    {OX_ROM_QSTR(OX_QSTR_setter), OX_ROM_PTR(&property_setter_obj)},
    {OX_ROM_QSTR(OX_QSTR_deleter), OX_ROM_PTR(&property_deleter_obj)},
};
static OX_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_property, OX_QSTR_property, OX_TYPE_FLAG_NONE, (make_new, property_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&property_locals_dict)));
