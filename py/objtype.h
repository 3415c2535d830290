// Classes written in Python and their instances: class creation, the walk over the bases,
// instance and class attributes, the native part of an instance, subclass tests and super.
//
// A Python class is a type record on the heap with OX_TYPE_FLAG_INSTANCE. Its slots answer
// every operation by looking up the matching special method; a lookup that reaches a native
// base answers OX_OBJ_SENTINEL, which hands the operation to the instance's native part.
//
// Invariants:
// - An instance has 0 or 1 native part (subobj[0]); it has one exactly when a native type
//   other than object is among the bases, counted once however many paths lead to it.
// - Until the native base's constructor ran, subobj[0] holds native_base_init_wrapper_obj.
//   Native code never sees the placeholder or the instance itself as its self: native methods
//   found on a native base are bound to subobj[0], and the placeholder there raises
//   NotImplementedError before any native code runs.
// - The lookup walk is depth first, left to right; object is never searched by it.
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ox_obj_instance_t {
    ox_obj_base_t base;
    ox_map_t members;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    ox_obj_t subobj[];
#pragma GCC diagnostic pop
};

// A request to the class walk. slot_offset: offsetof(ox_obj_type_t, slot_index_X) of the
// slot the method stands for, or 0; a native type that has that slot answers with the
// sentinel. obj: the instance, or for a lookup on a class the class itself (is_type set).
// raw: hand out the member unconverted (for stores), with nothing looked up on a native part.
// owner receives the type on which the member (or the sentinel) was found.
struct ox_class_lookup_data_t {
    ox_obj_instance_t *obj;
    qstr attr;
    size_t slot_offset;
    ox_obj_t *dest;
    bool is_type;
    bool raw;
    const ox_obj_type_t *owner;
};

#define OX_CLASS_SLOT_OFFSET(slot) (offsetof(ox_obj_type_t, slot_index_##slot))

// True for a class created by Python code.
inline bool ox_obj_type_is_instance_type(const ox_obj_type_t *type) {
    return (type->flags & OX_TYPE_FLAG_INSTANCE) != 0;
}
inline bool ox_obj_is_instance(ox_obj_t o) {
    return ox_obj_is_obj(o) && ox_obj_type_is_instance_type(OX_OBJ_TO_PTR<ox_obj_base_t>(o)->type);
}

// type(name, bases, dict) and type(obj).
ox_obj_t ox_obj_new_type(qstr name, ox_obj_t bases_tuple, ox_obj_t locals_dict);

// dest[0] must be null on entry; it stays null when nothing is found.
void ox_obj_class_lookup(ox_class_lookup_data_t *lookup, const ox_obj_type_t *type);

// A bare instance of a Python class (members empty, native part pending); *native_base
// receives the native base type or null.
ox_obj_instance_t *ox_obj_new_instance(const ox_obj_type_t *cls, const ox_obj_type_t **native_base);
ox_obj_t ox_obj_instance_make_new(const ox_obj_type_t *cls, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t ox_obj_instance_call(ox_obj_t self, size_t n_args, size_t n_kw, const ox_obj_t *args);
void ox_obj_instance_attr(ox_obj_t self, qstr attr, ox_obj_t *dest);
// The first step of an instance's attribute load: its own member attr, or null. The VM reads
// members through it directly when the instance's type uses ox_obj_instance_attr.
ox_map_elem_t *ox_obj_instance_find_member(ox_obj_t self, qstr attr);
ox_obj_t ox_obj_instance_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf);
// Whether an instance's class (or a native base) can be called.
bool ox_obj_instance_is_callable(ox_obj_t self);

// The number of native bases (object not counted); *last receives the last one found.
size_t ox_obj_instance_count_native_bases(const ox_obj_type_t *type, const ox_obj_type_t **last);

// The native part of obj as a native_type: obj itself when it is exactly of that type, the
// built sub-object of an instance whose native base is native_type or derives from it, else
// null. Raises NotImplementedError when that native part is not built yet.
ox_obj_t ox_obj_cast_to_native_base(ox_obj_t obj, const ox_obj_type_t *native_type);
// Raises NotImplementedError when o is the placeholder of a native part not built yet.
void ox_obj_assert_native_inited(ox_obj_t o);
// super().__init__(...) with a native next base: builds the native part; returns None.
extern const struct ox_obj_fun_builtin_var_t native_base_init_wrapper_obj;
// super().__new__(cls, ...) with a native next base: a new instance of cls whose native part
// is built from the arguments (so immutable native bases such as tuple get their value).
extern const struct ox_obj_fun_builtin_var_t native_base_new_wrapper_obj;

// Subclass tests. The fast one takes any two values and follows parents only; the full one
// accepts a type or a tuple of types as classinfo and counts object as everyone's base.
bool ox_obj_is_subclass_fast(ox_obj_t object, ox_obj_t classinfo);
ox_obj_t ox_obj_is_subclass(ox_obj_t object, ox_obj_t classinfo);
ox_obj_t ox_builtin_isinstance(ox_obj_t object, ox_obj_t classinfo);
ox_obj_t ox_builtin_issubclass(ox_obj_t object, ox_obj_t classinfo);
// The built-in isinstance and issubclass, for the builtins table.
extern const struct ox_obj_fun_builtin_fixed_t ox_builtin_isinstance_obj;
extern const struct ox_obj_fun_builtin_fixed_t ox_builtin_issubclass_obj;

// super: the object built by super(type, obj), and the method load the virtual machine does
// for `super().name`: dest[1] = class and dest[2] = self on entry, and the result leaves as
// from ox_load_method in dest[0], dest[1].
extern const ox_obj_type_t ox_type_super;
struct ox_obj_super_t {
    ox_obj_base_t base;
    ox_obj_t type;
    ox_obj_t obj;
};
void ox_load_super_method(qstr attr, ox_obj_t *dest);

// The class `object`'s own methods for Python classes (__init__, __new__, __setattr__,
// __delattr__) live in its dictionary; object.__new__ is also reached directly here.
ox_obj_t ox_obj_object_new(ox_obj_t cls);
