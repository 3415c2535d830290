// Helpers shared by the files that make up classes and instances; not for other modules.
#pragma once

#include "py/objtype.h"

// Whether a native type has the slot whose index byte lies at slot_offset (an iterating type
// counts as having the iter slot whatever its flags make of it).
bool ox_class_type_has_slot_at(const ox_obj_type_t *type, size_t slot_offset);

// Looks attr up in the class of an instance, as a special method would be: dest[0] becomes
// the member (or OX_OBJ_SENTINEL when a native base implements that slot), dest[1] its self.
void ox_class_instance_lookup(ox_obj_instance_t *self, qstr attr, size_t slot_offset, ox_obj_t *dest);

// Calls a member found by a lookup (dest[0], bound to dest[1] when that is not null) with
// n_args positional values and n_kw keyword pairs.
ox_obj_t ox_class_call_found(const ox_obj_t *dest, size_t n_args, size_t n_kw, const ox_obj_t *args);

// Whether a class dictionary entry makes attribute access go through the accessor paths:
// __setattr__ or __delattr__ as a key, a property, or a value with __get__, __set__ or
// __delete__.
bool ox_class_is_special_accessor(ox_obj_t key, ox_obj_t value);

// The getter of a property called on self; AttributeError for a property without one.
ox_obj_t ox_class_property_get(ox_obj_t property, ox_obj_t self);

// The slots of every class record besides those in objtype.h.
void instance_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t kind);
ox_obj_t instance_unary_op(ox_unary_op_t op, ox_obj_t self);
ox_obj_t instance_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
ox_obj_t instance_subscr(ox_obj_t self, ox_obj_t index, ox_obj_t value);
int instance_get_buffer(ox_obj_t self, ox_buffer_info_t *bufinfo, unsigned flags);
