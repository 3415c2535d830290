// Named tuples and attribute tuples: tuples whose items can also be read by field name.
//
// A named-tuple type is a type record with 8 slots followed by its field count and field
// qstrs; its instances are tuples whose type is that record. An attribute tuple is a tuple of
// type ox_type_attrtuple whose len items are followed by one more word, not counted in len:
// a pointer to its field-name qstrs (a constant array of native code).
#pragma once

#include "py/obj.h"
#include "py/objtuple.h"

struct ox_namedtuple_fields_t {
    size_t n_fields;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    qstr fields[];
#pragma GCC diagnostic pop
};

constexpr size_t OX_NAMEDTUPLE_TYPE_SLOTS = 8;

// The field table that follows a named-tuple type record.
inline ox_namedtuple_fields_t *ox_obj_namedtuple_fields(const ox_obj_type_t *type) {
    auto *p = reinterpret_cast<const uint8_t *>(type) + sizeof(ox_obj_type_t) +
              OX_NAMEDTUPLE_TYPE_SLOTS * sizeof(ox_type_slot_u);
    return reinterpret_cast<ox_namedtuple_fields_t *>(const_cast<uint8_t *>(p));
}

// A type record with room for n fields, fields copied in; name and slots not yet set.
ox_obj_type_t *ox_obj_new_namedtuple_base(size_t n, const ox_obj_t *fields);
// A complete named-tuple type; fields are str or qstr objects.
ox_obj_t ox_obj_new_namedtuple_type(qstr name, size_t n, const ox_obj_t *fields);
// The field's index, or -1.
ox_int_t ox_obj_namedtuple_find_field(const ox_obj_type_t *type, qstr name);
// collections.namedtuple(name, fields)
extern const struct ox_obj_fun_builtin_fixed_t ox_collections_namedtuple_obj;

extern const ox_obj_type_t ox_type_attrtuple;
// A new attribute tuple of n items named by fields (which must outlive it).
ox_obj_t ox_obj_new_attrtuple(const qstr *fields, size_t n, const ox_obj_t *items);
void ox_obj_attrtuple_print_helper(const ox_print_t *print, const qstr *fields, const ox_obj_tuple_t *o);
void ox_obj_attrtuple_attr(ox_obj_t self, qstr attr, ox_obj_t *dest);
