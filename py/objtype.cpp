// The type of types: calling a type, type(obj), type(name, bases, dict) that builds a
// Python class, and the attributes of classes.
#include "py/gc.h"
#include "py/objclass_internal.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static void type_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_printf(print, "<class '%q'>", static_cast<qstr>(OX_OBJ_TO_PTR<ox_obj_type_t>(o)->name));
}

static ox_obj_t type_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (n_kw == 0 && n_args == 1) {
        return OX_OBJ_FROM_PTR(ox_obj_get_type(args[0]));
    }
    if (n_kw != 0 || n_args != 3) {
        ox_raise_TypeError(OX_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    return ox_obj_new_type(ox_obj_str_get_qstr(args[0]), args[1], args[2]);
}

static ox_obj_t type_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_type_t>(self_in);
    if (!OX_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("cannot create '%q' instances"), static_cast<qstr>(self->name));
    }
    return OX_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// A dict the caller may read but not change: the dict itself when already fixed, else a copy.
static ox_obj_t fixed_view_of(ox_obj_dict_t *dict) {
    if (dict == nullptr) {
        return ox_const_empty_dict;
    }
    if (dict->map.is_fixed) {
        return OX_OBJ_FROM_PTR(dict);
    }
    ox_obj_t copy = ox_obj_dict_copy(OX_OBJ_FROM_PTR(dict));
    OX_OBJ_TO_PTR<ox_obj_dict_t>(copy)->map.is_fixed = 1;
    return copy;
}

static ox_obj_t type_bases(const ox_obj_type_t *self) {
    if (self == &ox_type_object) {
        return ox_const_empty_tuple;
    }
    if (!OX_OBJ_TYPE_HAS_SLOT(self, parent) || OX_OBJ_TYPE_GET_SLOT(self, parent) == nullptr) {
        ox_obj_t object = OX_OBJ_FROM_PTR(&ox_type_object);
        return ox_obj_new_tuple(1, &object);
    }
    ox_obj_t parent = OX_OBJ_FROM_PTR(OX_OBJ_TYPE_GET_SLOT(self, parent));
    if (ox_obj_is_type(parent, &ox_type_tuple)) {
        return parent;
    }
    return ox_obj_new_tuple(1, &parent);
}

static void type_store(ox_obj_type_t *self, qstr attr, ox_obj_t *dest) {
    if (!OX_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    ox_obj_dict_t *locals = OX_OBJ_TYPE_GET_SLOT(self, locals_dict);
    if (locals->map.is_fixed) {
        return;
    }
    ox_obj_t key = OX_OBJ_NEW_QSTR(attr);
    if (dest[1] == OX_OBJ_NULL) {
        if (ox_map_lookup(&locals->map, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
    // Classes already used as bases were built assuming no accessors: their subclasses'
    // flags were computed from theirs, so the flag cannot be turned on after the fact.
    if (!(self->flags & OX_TYPE_FLAG_ACCESSORS) && ox_class_is_special_accessor(key, dest[1])) {
        if (self->flags & OX_TYPE_FLAG_SUBCLASSED) {
            ox_raise_AttributeError(OX_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= OX_TYPE_FLAG_ACCESSORS;
    }
    ox_map_lookup(&locals->map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = OX_OBJ_NULL;
}

static void type_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_type_t>(self_in);
    if (dest[0] != OX_OBJ_NULL) {
        // Native type records are constants; only a Python class's dictionary can change.
        if (ox_obj_type_is_instance_type(self)) {
            type_store(self, attr, dest);
        }
        return;
    }
    if (attr == OX_QSTR___name__) {
        dest[0] = OX_OBJ_NEW_QSTR(self->name);
        return;
    }
    if (attr == OX_QSTR___dict__) {
        dest[0] = fixed_view_of(OX_OBJ_TYPE_HAS_SLOT(self, locals_dict) ? OX_OBJ_TYPE_GET_SLOT(self, locals_dict)
                                                                       : nullptr);
        return;
    }
    if (attr == OX_QSTR___bases__) {
        dest[0] = type_bases(self);
        return;
    }
    ox_class_lookup_data_t lookup = {};
    lookup.obj = reinterpret_cast<ox_obj_instance_t *>(self);
    lookup.attr = attr;
    lookup.dest = dest;
    lookup.is_type = true;
    ox_obj_class_lookup(&lookup, self);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_type, OX_QSTR_type, OX_TYPE_FLAG_NONE, (make_new, type_make_new),
                         (print, type_print), (call, type_call), (attr, type_attr));

// ---------------------------------------------------------------------------------------------
// Building a class.

bool ox_class_is_special_accessor(ox_obj_t key, ox_obj_t value) {
    if (key == OX_OBJ_NEW_QSTR(OX_QSTR___setattr__) || key == OX_OBJ_NEW_QSTR(OX_QSTR___delattr__) ||
        ox_obj_is_type(value, &ox_type_property)) {
        return true;
    }
    static const uint16_t descriptor_methods[] = {OX_QSTR___get__, OX_QSTR___set__, OX_QSTR___delete__};
    for (uint16_t q : descriptor_methods) {
        ox_obj_t dest[2];
        ox_load_method_protected(value, q, dest, true);
        if (dest[0] != OX_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

// The slots every class record has, in their positions; the locals dictionary follows, then
// parent and protocol when the bases call for them.
#define OX_CLASS_SLOT_LIST(X) \
    X(make_new, make_new, ox_obj_instance_make_new) \
    X(print, print, instance_print) \
    X(call, call, ox_obj_instance_call) \
    X(unary_op, unary_op, instance_unary_op) \
    X(binary_op, binary_op, instance_binary_op) \
    X(attr, attr, ox_obj_instance_attr) \
    X(subscr, subscr, instance_subscr) \
    X(iter, getiter, ox_obj_instance_getiter) \
    X(buffer, buffer, instance_get_buffer)

enum : uint8_t {
#define OX_CLASS_SLOT_POS(slot, member, fun) CLASS_POS_##slot,
    OX_CLASS_SLOT_LIST(OX_CLASS_SLOT_POS)
#undef OX_CLASS_SLOT_POS
        CLASS_POS_locals_dict,
    CLASS_POS_parent,
    CLASS_POS_protocol,
};

constexpr uint16_t CLASS_FLAGS =
    OX_TYPE_FLAG_INSTANCE | OX_TYPE_FLAG_EQ_OWN_NE | OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_EQ_IRREFLEXIVE;
static_assert(CLASS_FLAGS == 0x021C);

// parent: null without bases, else the one base or the tuple of several. protocol: the first
// base's protocol record, or null.
static ox_obj_type_t *new_class_record(qstr name, const void *parent, const void *protocol, ox_obj_dict_t *locals) {
    size_t n_slots = CLASS_POS_locals_dict + 1 + (parent != nullptr ? 1 : 0) + (protocol != nullptr ? 1 : 0);
    auto *t = static_cast<ox_obj_type_t *>(m_malloc0(sizeof(ox_obj_type_t) + n_slots * sizeof(ox_type_slot_u)));
    t->base.type = &ox_type_type;
    t->flags = CLASS_FLAGS;
    t->name = name;
#define OX_CLASS_SLOT_FILL(slot, member, fun) \
    t->slot_index_##slot = CLASS_POS_##slot + 1; \
    t->slots[CLASS_POS_##slot].member = fun;
    OX_CLASS_SLOT_LIST(OX_CLASS_SLOT_FILL)
#undef OX_CLASS_SLOT_FILL
    t->slot_index_locals_dict = CLASS_POS_locals_dict + 1;
    t->slots[CLASS_POS_locals_dict].locals_dict = locals;
    if (parent != nullptr) {
        t->slot_index_parent = CLASS_POS_parent + 1;
        t->slots[CLASS_POS_parent].parent = parent;
    }
    if (protocol != nullptr) {
        // Without a parent the protocol would sit one position lower; a protocol comes only
        // from a base, so that cannot happen.
        t->slot_index_protocol = CLASS_POS_protocol + 1;
        t->slots[CLASS_POS_protocol].protocol = protocol;
    }
    return t;
}

ox_obj_t ox_obj_new_type(qstr name, ox_obj_t bases_tuple, ox_obj_t locals_dict) {
    if (!ox_obj_is_type(bases_tuple, &ox_type_tuple) || !ox_obj_is_dict_or_ordereddict(locals_dict)) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
    size_t n_bases;
    ox_obj_t *bases;
    ox_obj_tuple_get(bases_tuple, &n_bases, &bases);
    uint16_t inherited = 0;
    for (size_t i = 0; i < n_bases; i++) {
        if (!ox_obj_is_type(bases[i], &ox_type_type)) {
            ox_raise_msg(&ox_type_TypeError, nullptr);
        }
        const auto *base = OX_OBJ_TO_PTR<ox_obj_type_t>(bases[i]);
        if (base == &ox_type_slice) {
            // Subscripts take slices by their type record; an instance would not be one.
            ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("Cannot subclass slice"));
        }
        // bool has exactly two values, both immediates: it has no subclasses.
        if (!OX_OBJ_TYPE_HAS_SLOT(base, make_new) || base == &ox_type_bool) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("type '%q' isn't an acceptable base type"),
                                    static_cast<qstr>(base->name));
        }
        inherited |= base->flags & OX_TYPE_FLAG_ACCESSORS;
    }

    auto *locals = OX_OBJ_TO_PTR<ox_obj_dict_t>(locals_dict);
    const void *parent = n_bases == 0   ? nullptr
                         : n_bases == 1 ? OX_OBJ_TO_PTR<void>(bases[0])
                                        : OX_OBJ_TO_PTR<void>(bases_tuple);
    const void *protocol = nullptr;
    if (n_bases > 0) {
        const auto *first = OX_OBJ_TO_PTR<ox_obj_type_t>(bases[0]);
        if (OX_OBJ_TYPE_HAS_SLOT(first, protocol)) {
            protocol = OX_OBJ_TYPE_GET_SLOT(first, protocol);
        }
    }
    ox_obj_type_t *t = new_class_record(name, parent, protocol, locals);
    t->flags |= inherited;

    // Values wanting __set_name__, as (value, key) pairs, called once the class is complete.
    ox_map_t *map = &locals->map;
    ox_obj_t *set_name = nullptr;
    size_t n_set_name = 0;
    // The probes below may run Python code that changes the dict; the walk stays within the
    // table as it was, and the pairs within the room taken for them.
    size_t n_slots = map->alloc;
    size_t room = map->used;
    for (size_t i = 0; i < n_slots && i < map->alloc; i++) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        ox_obj_t key = map->table[i].key;
        ox_obj_t value = map->table[i].value;
        if (!(t->flags & OX_TYPE_FLAG_ACCESSORS) && ox_class_is_special_accessor(key, value)) {
            t->flags |= OX_TYPE_FLAG_ACCESSORS;
        }
        ox_obj_t dest[2];
        ox_load_method_protected(value, OX_QSTR___set_name__, dest, true);
        if (dest[0] != OX_OBJ_NULL && n_set_name < room) {
            if (set_name == nullptr) {
                set_name = m_new<ox_obj_t>(2 * room);
            }
            set_name[2 * n_set_name] = value;
            set_name[2 * n_set_name + 1] = key;
            n_set_name++;
        }
    }

    const ox_obj_type_t *native = nullptr;
    if (ox_obj_instance_count_native_bases(t, &native) > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    // Only now is the class sure to be built: mark the bases as used.
    for (size_t i = 0; i < n_bases; i++) {
        auto *base = OX_OBJ_TO_PTR<ox_obj_type_t>(bases[i]);
        if (ox_obj_type_is_instance_type(base)) {
            base->flags |= OX_TYPE_FLAG_SUBCLASSED;
        }
    }

    // __new__ is called with the class as its first argument, never bound to an instance.
    if (!map->is_fixed) {
        ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(OX_QSTR___new__), OX_MAP_LOOKUP);
        if (elem != nullptr && (ox_obj_get_type(elem->value)->flags & OX_TYPE_FLAG_BINDS_SELF)) {
            auto *sm = ox_obj_malloc<ox_obj_static_class_method_t>(&ox_type_staticmethod);
            sm->fun = elem->value;
            elem->value = OX_OBJ_FROM_PTR(sm);
        }
    }

    ox_obj_t cls = OX_OBJ_FROM_PTR(t);
    for (size_t i = 0; i < n_set_name; i++) {
        ox_obj_t call[4];
        ox_load_method(set_name[2 * i], OX_QSTR___set_name__, call);
        call[2] = cls;
        call[3] = set_name[2 * i + 1];
        ox_call_method_n_kw(2, 0, call);
    }
    if (set_name != nullptr) {
        m_free(set_name);
    }
    return cls;
}
