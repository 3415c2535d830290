// object: the root of every class, and the methods Python classes reach through super() or
// by name (object.__setattr__(self, ...)).
#include "py/objclass_internal.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Defines the root class and the default methods that Python classes fall back on. Calling
// object() allocates a bare header, while __new__ builds an instance of a Python class.
// __setattr__ and __delattr__ both go through members_for, which checks the receiver and the name
// and hands back the instance's own member map to change.
static ox_obj_t object_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 0, false));
    return OX_OBJ_FROM_PTR(ox_obj_malloc<ox_obj_base_t>(type));
}

static void object_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<object object at %p>", OX_OBJ_TO_PTR<void>(self));
}

// Does nothing, so a chain of super().__init__() calls can end here.
static ox_obj_t object___init__(ox_obj_t) {
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

ox_obj_t ox_obj_object_new(ox_obj_t cls) {
    // The type_type test comes first because cls is read as a type record only once it is known to
    // be one.
    if (!ox_obj_is_type(cls, &ox_type_type) || !ox_obj_type_is_instance_type(OX_OBJ_TO_PTR<ox_obj_type_t>(cls))) {
        ox_raise_TypeError(OX_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    const ox_obj_type_t *native = nullptr;
    return OX_OBJ_FROM_PTR(ox_obj_new_instance(OX_OBJ_TO_PTR<ox_obj_type_t>(cls), &native));
}
static OX_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, ox_obj_object_new);
// Wrapped as a staticmethod so that no receiver is bound: the caller passes cls explicitly, as in
// object.__new__(cls).
static const ox_obj_static_class_method_t object___new___obj = {{&ox_type_staticmethod},
                                                                  OX_OBJ_FROM_PTR(&object___new___fun_obj)};

// The member map of self, which must be an instance of a Python class; name must be a str.
static ox_map_t *members_for(ox_obj_t self, ox_obj_t name) {
    // The receiver may be anything when the method is called through the class, and a value of
    // another kind has no members field to read.
    if (!ox_obj_is_instance(self)) {
        ox_raise_TypeError(OX_ERROR_TEXT("arg must be user-type"));
    }
    if (!ox_obj_is_qstr(name) && !ox_obj_is_type(name, &ox_type_str)) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
    // This is the address of the map inside the instance, not a copy, so lookups that add or
    // remove change the object itself.
    return &OX_OBJ_TO_PTR<ox_obj_instance_t>(self)->members;
}

static ox_obj_t object___setattr__(ox_obj_t self, ox_obj_t name, ox_obj_t value) {
    ox_map_t *members = members_for(self, name);
    // Writes straight into the member map without consulting the class, so a __setattr__ defined
    // in Python can call this without recursing into itself. The name is interned first, so the
    // key is a qstr even for a str built at run time.
    ox_map_lookup(members, OX_OBJ_NEW_QSTR(ox_obj_str_get_qstr(name)), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static ox_obj_t object___delattr__(ox_obj_t self, ox_obj_t name) {
    ox_map_t *members = members_for(self, name);
    // A null result means there was no such entry to remove. An attribute found on the class but
    // not in the instance's members therefore raises too.
    if (ox_map_lookup(members, OX_OBJ_NEW_QSTR(ox_obj_str_get_qstr(name)), OX_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ox_raise_AttributeError(OX_ERROR_TEXT("no such attribute"));
    }
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const ox_map_elem_t object_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR___init__), OX_ROM_PTR(&object___init___obj)},
    {OX_ROM_QSTR(OX_QSTR___new__), OX_ROM_PTR(&object___new___obj)},
    {OX_ROM_QSTR(OX_QSTR___setattr__), OX_ROM_PTR(&object___setattr___obj)},
    {OX_ROM_QSTR(OX_QSTR___delattr__), OX_ROM_PTR(&object___delattr___obj)},
};
static OX_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_object, OX_QSTR_object, OX_TYPE_FLAG_NONE, (make_new, object_make_new),
                         (print, object_print), (locals_dict, const_cast<ox_obj_dict_t *>(&object_locals_dict)));
