// The walk over a class and its bases that finds a member, and the subclass tests built on
// the same parent links.
#include "py/objclass_internal.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Finds a member by walking from a class up its parent links, depth first and left to right, and
// answers subclass questions over the same links. At each class the lookup tries a native slot,
// then the class dictionary, then attribute loading on the native part, and the first hit ends the
// walk. A parent link is one type or a tuple of bases; both walks recurse for each base but the
// last and loop on the last. isinstance and issubclass share one check of the class argument
// before the fast walk.
bool ox_class_type_has_slot_at(const ox_obj_type_t *type, size_t slot_offset) {
    if (slot_offset == OX_CLASS_SLOT_OFFSET(iter) &&
        (type->flags & (OX_TYPE_FLAG_ITER_NEXT | OX_TYPE_FLAG_ITER_CUSTOM)) != 0) {
        return true;
    }
    return reinterpret_cast<const uint8_t *>(type)[slot_offset] != 0;
}

// A member found in a native base's dictionary during an instance lookup acts on the native
// part, never on the instance: native code reads its self argument's record layout.
static ox_obj_t native_self(ox_obj_instance_t *obj) {
    ox_obj_t sub = obj->subobj[0];
    ox_obj_assert_native_inited(sub);
    return sub;
}

static bool lookup_in_locals(ox_class_lookup_data_t *lookup, const ox_obj_type_t *type) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return false;
    }
    ox_obj_dict_t *locals = OX_OBJ_TYPE_GET_SLOT(type, locals_dict);
    ox_assert(ox_obj_is_dict_or_ordereddict(OX_OBJ_FROM_PTR(locals)));
    ox_map_elem_t *elem = ox_map_lookup(&locals->map, OX_OBJ_NEW_QSTR(lookup->attr), OX_MAP_LOOKUP);
    if (elem == nullptr) {
        return false;
    }
    ox_obj_t member = elem->value;
    bool native = !ox_obj_type_is_instance_type(type);
    // A raw lookup gets the dictionary value itself, with no binding to a self, and the class that
    // holds it.
    if (lookup->raw) {
        lookup->dest[0] = member;
        lookup->owner = type;
        return true;
    }
    if (lookup->is_type) {
        const auto *start = reinterpret_cast<const ox_obj_type_t *>(lookup->obj);
        // A native function taken from a class without an instance must check what it is later
        // given as self against the native type that defines it, not against the class.
        const ox_obj_type_t *conv = start;
        if (native && (ox_obj_get_type(member)->flags & OX_TYPE_FLAG_NATIVE_FUN)) {
            conv = type;
        }
        ox_convert_member_lookup(OX_OBJ_NULL, conv, member, lookup->dest);
    } else if (native && type != &ox_type_object && lookup->obj != nullptr) {
        // The type passed along is the native one that defines the member, to match the native
        // part that replaces the instance as self.
        ox_convert_member_lookup(native_self(lookup->obj), type, member, lookup->dest);
    } else if (ox_obj_is_type(member, &ox_type_property)) {
        // The property object is handed over without running its getter, so the caller decides how
        // to use it.
        lookup->dest[0] = member;
    } else {
        ox_convert_member_lookup(OX_OBJ_FROM_PTR(lookup->obj), type, member, lookup->dest);
    }
    return true;
}

void ox_obj_class_lookup(ox_class_lookup_data_t *lookup, const ox_obj_type_t *type) {
    // The recursion below relies on this as well: another base is searched only while nothing has
    // been found. A walk without a hit leaves dest[0] null.
    ox_assert(lookup->dest[0] == OX_OBJ_NULL);
    for (;;) {
        bool native = !ox_obj_type_is_instance_type(type);
        // A slot_offset of 0 turns this test off. The sentinel tells the caller that a native type
        // implements the operation in a slot, so there is no member object to call.
        if (lookup->slot_offset != 0 && native && ox_class_type_has_slot_at(type, lookup->slot_offset)) {
            lookup->dest[0] = OX_OBJ_SENTINEL;
            lookup->owner = type;
            return;
        }
        if (lookup_in_locals(lookup, type)) {
            return;
        }
        // Attributes a native type answers through its attr slot rather than its dictionary.
        // A native part not built yet has none of them.
        if (lookup->obj != nullptr && !lookup->is_type && !lookup->raw && native && type != &ox_type_object &&
            lookup->obj->subobj[0] != OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
            ox_load_method_maybe(lookup->obj->subobj[0], lookup->attr, lookup->dest);
            if (lookup->dest[0] != OX_OBJ_NULL) {
                lookup->owner = type;
                return;
            }
        }
        if (!OX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const auto *parent = static_cast<const ox_obj_type_t *>(OX_OBJ_TYPE_GET_SLOT(type, parent));
        // The slot may hold a type or a tuple of bases; both records start with a type word, which
        // tells them apart.
        if (parent->base.type == &ox_type_tuple) {
            const auto *bases = reinterpret_cast<const ox_obj_tuple_t *>(parent);
            if (bases->len == 0) {
                return;
            }
            // The bound stops before the last base, which the outer loop takes without a new stack
            // frame: for bases (A, B, C), A and B are searched by recursion and C by iteration.
            for (size_t i = 0; i + 1 < bases->len; i++) {
                const auto *base = OX_OBJ_TO_PTR<ox_obj_type_t>(bases->items[i]);
                if (base == &ox_type_object) {
                    continue;
                }
                ox_cstack_check();  // the chain of first bases is as deep as the program made it
                ox_obj_class_lookup(lookup, base);
                if (lookup->dest[0] != OX_OBJ_NULL) {
                    return;
                }
            }
            parent = OX_OBJ_TO_PTR<ox_obj_type_t>(bases->items[bases->len - 1]);
        }
        // object is passed over here and among the bases, so its dictionary is searched only when
        // the walk starts at object itself.
        if (parent == &ox_type_object) {
            return;
        }
        type = parent;
    }
}

// ---------------------------------------------------------------------------------------------
// Subclass tests.

bool ox_obj_is_subclass_fast(ox_obj_t object, ox_obj_t classinfo) {
    for (;;) {
        // Identity is tested before any parent link is read, so a class counts as a subclass of
        // itself.
        if (object == classinfo) {
            return true;
        }
        if (!ox_obj_is_type(object, &ox_type_type)) {
            return false;
        }
        const auto *type = OX_OBJ_TO_PTR<ox_obj_type_t>(object);
        if (!OX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        const auto *parent = static_cast<const ox_obj_base_t *>(OX_OBJ_TYPE_GET_SLOT(type, parent));
        if (parent == nullptr) {
            return false;
        }
        if (parent->type == &ox_type_tuple) {
            const auto *bases = reinterpret_cast<const ox_obj_tuple_t *>(parent);
            if (bases->len == 0) {
                return false;
            }
            for (size_t i = 0; i + 1 < bases->len; i++) {
                ox_cstack_check();
                if (ox_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            object = bases->items[bases->len - 1];
        } else {
            object = OX_OBJ_FROM_PTR(parent);
        }
    }
}

ox_obj_t ox_obj_is_subclass(ox_obj_t object, ox_obj_t classinfo) {
    size_t len;
    ox_obj_t *items;
    if (ox_obj_is_type(classinfo, &ox_type_type)) {
        len = 1;
        // A single class is handled as a list of one, with items pointing at the parameter, which
        // lives as long as the call.
        items = &classinfo;
    } else if (ox_obj_is_type(classinfo, &ox_type_tuple)) {
        ox_obj_tuple_get(classinfo, &len, &items);
    } else {
        ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; i++) {
        // Entries are checked only as they are reached: issubclass(bool, (int, 5)) returns True at
        // int and never looks at the 5. A nested tuple is refused, and an empty one gives False.
        if (!ox_obj_is_type(items[i], &ox_type_type)) {
            ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
        // object is accepted without a walk, because a chain can end at a type with no parent slot
        // and so never arrive at object.
        if (items[i] == OX_OBJ_FROM_PTR(&ox_type_object) || ox_obj_is_subclass_fast(object, items[i])) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}

ox_obj_t ox_builtin_isinstance(ox_obj_t object, ox_obj_t classinfo) {
    return ox_obj_is_subclass(OX_OBJ_FROM_PTR(ox_obj_get_type(object)), classinfo);
}

ox_obj_t ox_builtin_issubclass(ox_obj_t object, ox_obj_t classinfo) {
    if (!ox_obj_is_type(object, &ox_type_type)) {
        ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return ox_obj_is_subclass(object, classinfo);
}

OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_isinstance_obj, ox_builtin_isinstance);
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_issubclass_obj, ox_builtin_issubclass);
