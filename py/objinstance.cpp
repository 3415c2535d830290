// Instances of Python classes: creation with __new__, __init__ and the native part, the
// special-method slots, and attribute load, store and delete.
#include "py/gc.h"
#include "py/objclass_internal.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// A cast without a check: the caller must already know that o is an instance of a Python class.
static ox_obj_instance_t *as_instance(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_instance_t>(o);
}

// The address of the init wrapper serves as a marker in subobj[0] for a native part that is not
// built yet. It is compared by identity and must not be handed out as a value.
static const ox_obj_t NATIVE_PENDING = OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj);

// ---------------------------------------------------------------------------------------------
// The native part.

// Collects the native bases reachable from type. Bases that are the same type, or where one
// derives from the other, share one native part; *count stops at 2 (a conflict).
// The last base is followed in the loop; only the others recurse, and those check the machine
// stack, since class chains can be as deep as a program makes them.
static void collect_native_bases(const ox_obj_type_t *type, const ox_obj_type_t **found, size_t *count) {
    for (;;) {
        // object brings no native part, so a chain ending there adds nothing to the count.
        if (type == &ox_type_object) {
            return;
        }
        if (!ox_obj_type_is_instance_type(type)) {
            // The most derived native type is kept. A class based on dict and on a native subclass
            // of dict keeps the subclass with a count of 1, in either order; list and dict
            // together give 2.
            if (*found == nullptr) {
                *found = type;
                *count = 1;
            } else if (ox_obj_type_is_subclass_native(type, *found)) {
                *found = type;
            } else if (!ox_obj_type_is_subclass_native(*found, type)) {
                *count = 2;
            }
            return;
        }
        if (!OX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const auto *parent = static_cast<const ox_obj_type_t *>(OX_OBJ_TYPE_GET_SLOT(type, parent));
        // The parent slot holds either a single type or, for several bases, a tuple of types, told
        // apart by the type of the object it points to.
        if (parent->base.type == &ox_type_tuple) {
            size_t len;
            ox_obj_t *items;
            ox_obj_tuple_get(OX_OBJ_FROM_PTR(parent), &len, &items);
            if (len == 0) {
                return;
            }
            // The bound i + 1 < len leaves the last base for the outer loop, so a chain of single
            // bases uses no extra machine stack. The count test ends the search at the first
            // conflict.
            for (size_t i = 0; i + 1 < len && *count < 2; i++) {
                ox_cstack_check();
                collect_native_bases(OX_OBJ_TO_PTR<ox_obj_type_t>(items[i]), found, count);
            }
            if (*count >= 2) {
                return;
            }
            parent = OX_OBJ_TO_PTR<ox_obj_type_t>(items[len - 1]);
        }
        type = parent;
    }
}

size_t ox_obj_instance_count_native_bases(const ox_obj_type_t *type, const ox_obj_type_t **last) {
    // The result is 0, 1 or 2, where 2 stands for a conflict and not for an exact number. *last is
    // null when the count is 0.
    const ox_obj_type_t *found = nullptr;
    size_t count = 0;
    collect_native_bases(type, &found, &count);
    *last = found;
    return count;
}

void ox_obj_assert_native_inited(ox_obj_t o) {
    if (o == NATIVE_PENDING) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// Gives native code the value behind an instance without raising: an object with no single native
// base, or whose native part is still pending, comes back unchanged. native_part raises in the
// pending case.
ox_obj_t ox_obj_native_value(ox_obj_t o) {
    if (!ox_obj_is_obj(o) || !ox_obj_type_is_instance_type(ox_obj_get_type(o))) {
        return o;
    }
    const ox_obj_type_t *native = nullptr;
    if (ox_obj_instance_count_native_bases(ox_obj_get_type(o), &native) != 1) {
        return o;
    }
    // subobj[0] is allocated just for classes with a native base, so the count above must be
    // checked before it is read.
    ox_obj_t sub = as_instance(o)->subobj[0];
    return sub == NATIVE_PENDING ? o : sub;
}

bool ox_obj_instance_defines(ox_obj_t o, qstr attr) {
    if (!ox_obj_is_obj(o) || !ox_obj_type_is_instance_type(ox_obj_get_type(o))) {
        return false;
    }
    ox_obj_t found[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_class_lookup_data_t lookup = {};
    lookup.obj = as_instance(o);
    lookup.attr = attr;
    lookup.dest = found;
    lookup.raw = true;
    ox_obj_class_lookup(&lookup, ox_obj_get_type(o));
    // The owner decides: an attribute inherited from object or from a native base does not count,
    // one written in a Python class anywhere along the bases does.
    return found[0] != OX_OBJ_NULL && lookup.owner != nullptr && ox_obj_type_is_instance_type(lookup.owner);
}

ox_obj_t ox_obj_cast_to_native_base(ox_obj_t obj, const ox_obj_type_t *native_type) {
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (type == native_type) {
        return obj;
    }
    // A native object must have exactly the requested type; the subclass test further down applies
    // to the native part of Python instances.
    if (!ox_obj_type_is_instance_type(type)) {
        return OX_OBJ_NULL;
    }
    const ox_obj_type_t *native = nullptr;
    // The native base may derive from the requested type. Null means that the object does not fit,
    // while a fitting one whose native part is unbuilt raises instead.
    if (ox_obj_instance_count_native_bases(type, &native) != 1 ||
        !ox_obj_type_is_subclass_native(native, native_type)) {
        return OX_OBJ_NULL;
    }
    ox_obj_t sub = as_instance(obj)->subobj[0];
    ox_obj_assert_native_inited(sub);
    return sub;
}

// The native part of self, which must exist and be built.
static ox_obj_t native_part(ox_obj_t self) {
    // subobj[0] is read without checking that it exists, so callers must first establish that the
    // class has a native base, for instance by a lookup that answered OX_OBJ_SENTINEL.
    ox_obj_t sub = as_instance(self)->subobj[0];
    ox_obj_assert_native_inited(sub);
    return sub;
}

static ox_obj_t native_base_init_wrapper(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // This is how a Python __init__ builds the native part. It replaces whatever subobj[0] holds,
    // so a second call makes a new native object.
    ox_obj_t self = args[0];
    const ox_obj_type_t *native = nullptr;
    if (!ox_obj_is_instance(self) || ox_obj_instance_count_native_bases(ox_obj_get_type(self), &native) != 1) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
    // The keyword pairs follow the positional values in the caller's array (the map is laid
    // over them), so the constructor gets the arguments after self as one array.
    ox_assert(kw_args->used == 0 || kw_args->table == reinterpret_cast<const ox_map_elem_t *>(args + n_args));
    // For a call with self, 1 and k=2 the array is self, 1, k, 2 with n_args 2. The constructor
    // gets args + 1 with one positional value and one keyword pair.
    as_instance(self)->subobj[0] = OX_OBJ_TYPE_GET_SLOT(native, make_new)(native, n_args - 1, kw_args->used, args + 1);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(native_base_init_wrapper_obj, 1, native_base_init_wrapper);

static ox_obj_t native_base_new_wrapper(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // args[0] is the class here, not an instance, so the instance is made first and its native
    // part is put into it afterwards.
    ox_obj_t inst = ox_obj_object_new(args[0]);
    const ox_obj_type_t *native = nullptr;
    if (ox_obj_instance_count_native_bases(ox_obj_get_type(inst), &native) != 1) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
    ox_assert(kw_args->used == 0 || kw_args->table == reinterpret_cast<const ox_map_elem_t *>(args + n_args));
    // Since this replaces the pending marker, ox_obj_instance_make_new does not build the native
    // part again at its end.
    as_instance(inst)->subobj[0] = OX_OBJ_TYPE_GET_SLOT(native, make_new)(native, n_args - 1, kw_args->used, args + 1);
    return inst;
}
OX_DEFINE_CONST_FUN_OBJ_KW(native_base_new_wrapper_obj, 1, native_base_new_wrapper);

// ---------------------------------------------------------------------------------------------
// Looking up and calling special methods.

void ox_class_instance_lookup(ox_obj_instance_t *self, qstr attr, size_t slot_offset, ox_obj_t *dest) {
    // Clearing dest first makes null mean not found. Otherwise dest[0] is OX_OBJ_SENTINEL when the
    // native base's slot should do the work, or else the value found, with dest[1] the object to
    // bind or null. Callers pass slot_offset 0 for names that have no slot.
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    ox_class_lookup_data_t lookup = {};
    lookup.obj = self;
    lookup.attr = attr;
    lookup.slot_offset = slot_offset;
    lookup.dest = dest;
    ox_obj_class_lookup(&lookup, self->base.type);
}

ox_obj_t ox_class_call_found(const ox_obj_t *dest, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // dest must come from a lookup that found a real value; null and OX_OBJ_SENTINEL have to be
    // handled before this call. A null dest[1] means there is no self to put in front of the
    // arguments.
    if (dest[1] == OX_OBJ_NULL) {
        return ox_call_function_n_kw(dest[0], n_args, n_kw, args);
    }
    return ox_call_method_self_n_kw(dest[0], dest[1], n_args, n_kw, args);
}

ox_obj_t ox_class_property_get(ox_obj_t property, ox_obj_t self) {
    // proxy holds the getter, setter and deleter in that order, with None for one that was not
    // given.
    ox_obj_t getter = OX_OBJ_TO_PTR<ox_obj_property_t>(property)->proxy[0];
    if (getter == ox_const_none) {
        ox_raise_AttributeError(OX_ERROR_TEXT("unreadable attribute"));
    }
    return ox_call_function_1(getter, self);
}

// ---------------------------------------------------------------------------------------------
// Creation.

ox_obj_instance_t *ox_obj_new_instance(const ox_obj_type_t *cls, const ox_obj_type_t **native_base) {
    size_t n_native = ox_obj_instance_count_native_bases(cls, native_base);
    if (n_native > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    // Room for subobj[0] is added just when there is a native base. Other instances end after the
    // members map, and nothing may touch subobj in them.
    auto *o = ox_obj_malloc_var<ox_obj_instance_t>(n_native * sizeof(ox_obj_t), cls);
    ox_map_init(&o->members, 0);
    if (n_native != 0) {
        // The marker stays until a wrapper or ox_obj_instance_make_new builds the native part;
        // until then native_part raises.
        o->subobj[0] = NATIVE_PENDING;
    }
    return o;
}

ox_obj_t ox_obj_instance_make_new(const ox_obj_type_t *cls, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_assert(ox_obj_type_is_instance_type(cls));
    const ox_obj_type_t *native = nullptr;
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_class_lookup_data_t lookup = {};
    lookup.attr = OX_QSTR___new__;
    lookup.slot_offset = OX_CLASS_SLOT_OFFSET(make_new);
    lookup.dest = dest;
    // There is no instance yet, so lookup.obj stays null and the search runs on the class alone.
    ox_obj_class_lookup(&lookup, cls);

    ox_obj_t o;
    // OX_OBJ_SENTINEL means that the search ended at a native constructor. The instance is then
    // made here and its native part built later, so just a real __new__ counts as custom.
    bool custom_new = dest[0] != OX_OBJ_NULL && dest[0] != OX_OBJ_SENTINEL;
    if (!custom_new) {
        o = OX_OBJ_FROM_PTR(ox_obj_new_instance(cls, &native));
    } else {
        // __new__(cls, *args, **kwargs)
        size_t n = n_args + 2 * n_kw;
        // One extra word in front is for the class. Two positional values and one keyword pair
        // make n = 4, so five words are allocated.
        ox_obj_t *new_args = m_new<ox_obj_t>(1 + n);
        new_args[0] = OX_OBJ_FROM_PTR(cls);
        if (n != 0) {
            std::memcpy(new_args + 1, args, n * sizeof(ox_obj_t));
        }
        o = ox_class_call_found(dest, n_args + 1, n_kw, new_args);
        m_free(new_args);
        // Python's rule: when __new__ returns something that is not of this class, __init__ is not
        // run on it.
        if (ox_obj_get_type(o) != cls) {
            return o;
        }
        // ox_obj_new_instance, which fills in native on the other path, was not called here, so it
        // is found again for the checks below.
        ox_obj_instance_count_native_bases(cls, &native);
    }

    ox_class_instance_lookup(as_instance(o), OX_QSTR___init__, 0, dest);
    if (dest[0] == OX_OBJ_NULL && !custom_new && native == nullptr && n_args + n_kw != 0) {
        // Nothing would receive the arguments: dropping them silently would hide the mistake.
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q() takes no arguments"), static_cast<qstr>(cls->name));
    }
    if (dest[0] != OX_OBJ_NULL) {
        ox_obj_t r = ox_class_call_found(dest, n_args, n_kw, args);
        // The result of __init__ has no use, so anything but None is reported as a mistake.
        if (r != ox_const_none) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("__init__() should return None, not '%s'"), ox_obj_get_type_str(r));
        }
    }
    // __init__ did not run super().__init__(): build the native part from the same arguments.
    if (native != nullptr && as_instance(o)->subobj[0] == NATIVE_PENDING) {
        as_instance(o)->subobj[0] = OX_OBJ_TYPE_GET_SLOT(native, make_new)(native, n_args, n_kw, args);
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// The special-method slots.

void instance_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t kind) {
    ox_obj_instance_t *inst = as_instance(self);
    // The subclass flag is masked off so that k can be compared with PRINT_STR; the full kind is
    // still passed on to the native printer.
    unsigned k = kind & ~PRINT_EXC_SUBCLASS;
    ox_obj_t dest[2];
    ox_class_instance_lookup(inst, k == PRINT_STR ? OX_QSTR___str__ : OX_QSTR___repr__, OX_CLASS_SLOT_OFFSET(print),
                             dest);
    // str() falls back to __repr__, but repr() does not fall back to __str__.
    if (dest[0] == OX_OBJ_NULL && k == PRINT_STR) {
        ox_class_instance_lookup(inst, OX_QSTR___repr__, OX_CLASS_SLOT_OFFSET(print), dest);
    }
    if (dest[0] == OX_OBJ_SENTINEL) {
        ox_obj_t sub = native_part(self);
        // The native part knows its native type but not the Python class, so for a repr the class
        // name is printed first, and the flag tells the native printer that it prints for a
        // subclass.
        if (ox_obj_is_native_exception_instance(sub)) {
            if (k != PRINT_STR) {
                ox_printf(print, "%q", static_cast<qstr>(inst->base.type->name));
            }
            ox_obj_print_helper(print, sub, static_cast<ox_print_kind_t>(kind | PRINT_EXC_SUBCLASS));
        } else {
            ox_obj_print_helper(print, sub, kind);
        }
        return;
    }
    if (dest[0] != OX_OBJ_NULL) {
        // The returned text is printed as str even for a repr; printing it as a repr would put
        // quotes around it.
        ox_obj_print_helper(print, ox_class_call_found(dest, 0, 0, nullptr), PRINT_STR);
        return;
    }
    ox_printf(print, "<%q object at %p>", static_cast<qstr>(inst->base.type->name), OX_OBJ_TO_PTR<void>(self));
}

static bool is_integer(ox_obj_t o) {
    return ox_obj_is_small_int(o) || ox_obj_is_type(o, &ox_type_int) || ox_obj_is_type(o, &ox_type_bool);
}

ox_obj_t instance_unary_op(ox_unary_op_t op, ox_obj_t self) {
    qstr name = ox_unary_op_method_name[op];
    // Operators without a method name cannot be overloaded, and null reports them as unsupported.
    if (name == 0) {
        return OX_OBJ_NULL;
    }
    ox_obj_t dest[2];
    ox_class_instance_lookup(as_instance(self), name, OX_CLASS_SLOT_OFFSET(unary_op), dest);
    if (dest[0] == OX_OBJ_SENTINEL) {
        return ox_unary_op(op, native_part(self));
    }
    if (op == OX_UNARY_OP_HASH && dest[0] == ox_const_none) {
        return OX_OBJ_NULL;  // `__hash__ = None` declares the class unhashable
    }
    if (dest[0] != OX_OBJ_NULL) {
        ox_obj_t r = ox_class_call_found(dest, 0, 0, nullptr);
        // __hash__ may return a large integer; it is cut down to a machine word rather than
        // refused.
        if (op == OX_UNARY_OP_HASH) {
            return ox_obj_new_int(static_cast<ox_int_t>(ox_obj_get_int_truncated(r)));
        }
        if (op == OX_UNARY_OP_INT_MAYBE && !is_integer(r)) {
            ox_raise_msg(&ox_type_TypeError, nullptr);
        }
        if (op == OX_UNARY_OP_LEN) {
            // Callers size buffers and loops by the length: it must be a small, non-negative int.
            if (!ox_obj_is_small_int(r)) {
                ox_raise_TypeError_varg(OX_ERROR_TEXT("'%s' object cannot be interpreted as an integer"),
                                        ox_obj_get_type_str(r));
            }
            if (OX_OBJ_SMALL_INT_VALUE(r) < 0) {
                ox_raise_ValueError(OX_ERROR_TEXT("__len__() should return >= 0"));
            }
        }
        return r;
    }
    if (op == OX_UNARY_OP_HASH) {
        // Equality by __eq__ without a matching __hash__ would break dict and set lookups.
        ox_class_instance_lookup(as_instance(self), OX_QSTR___eq__, 0, dest);
        if (dest[0] != OX_OBJ_NULL) {
            return OX_OBJ_NULL;
        }
        // Without __eq__ an instance equals just itself, so its own object word can serve as the
        // hash.
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(self));
    }
    return OX_OBJ_NULL;
}

ox_obj_t instance_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    qstr name = ox_binary_op_method_name[op];
    if (name == 0) {
        return OX_OBJ_NULL;
    }
    ox_obj_t dest[2];
    ox_class_instance_lookup(as_instance(lhs), name, OX_CLASS_SLOT_OFFSET(binary_op), dest);
    if (dest[0] == OX_OBJ_SENTINEL) {
        ox_obj_t sub = native_part(lhs);
        // Native operations know nothing of instances: the other operand takes part by its own
        // native part when its class leaves this operator to its native base too.
        ox_obj_t other = rhs;
        // Adding two instances of list subclasses that both leave + to list makes both sides
        // native parts. If the right class defines the operator itself, other stays the instance.
        // This second lookup overwrites dest, which is not read again on this path.
        if (ox_obj_is_instance(rhs)) {
            ox_class_instance_lookup(as_instance(rhs), name, OX_CLASS_SLOT_OFFSET(binary_op), dest);
            if (dest[0] == OX_OBJ_SENTINEL) {
                other = native_part(rhs);
            }
        }
        // For 5 - x, with x an instance of an int subclass, op is the reverse subtraction, lhs is
        // x and rhs is 5. Taking off the fixed distance gives plain subtraction, called with 5 and
        // then the native part. This relies on the plain and reverse operators being numbered in
        // the same order.
        if (op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER && !ox_obj_is_instance(other)) {
            // This instance was the right operand and the left one has declined: the native
            // operation is the plain operator with the operands in their written order.
            return ox_binary_op(static_cast<ox_binary_op_t>(op - (OX_BINARY_OP_REVERSE_OR - OX_BINARY_OP_OR)),
                                other, sub);
        }
        // An object's own slot answers null for an operand it does not support, so that the
        // runtime can still try the other operand; values encoded in the word need the runtime.
        const ox_obj_type_t *sub_type = ox_obj_get_type(sub);
        if (ox_obj_is_obj(sub) && OX_OBJ_TYPE_HAS_SLOT(sub_type, binary_op)) {
            return OX_OBJ_TYPE_GET_SLOT(sub_type, binary_op)(op, sub, other);
        }
        return ox_binary_op(op, sub, other);
    }
    if (dest[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    ox_obj_t r = ox_class_call_found(dest, 1, 0, &rhs);
    // The in operator has a truth value as its result, so whatever __contains__ returns is turned
    // into a bool.
    if (op == OX_BINARY_OP_CONTAINS) {
        return ox_obj_new_bool(ox_obj_is_true(r));
    }
    // NotImplemented becomes null, the same answer as for a missing method, so the runtime can go
    // on to the other operand.
    if (r == ox_const_notimplemented) {
        return OX_OBJ_NULL;
    }
    return r;
}

ox_obj_t ox_obj_instance_call(ox_obj_t self, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_obj_t dest[2];
    ox_class_instance_lookup(as_instance(self), OX_QSTR___call__, OX_CLASS_SLOT_OFFSET(call), dest);
    if (dest[0] == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object isn't callable"), ox_obj_get_type_qstr(self));
    }
    if (dest[0] == OX_OBJ_SENTINEL) {
        return ox_call_function_n_kw(native_part(self), n_args, n_kw, args);
    }
    return ox_class_call_found(dest, n_args, n_kw, args);
}

bool ox_obj_instance_is_callable(ox_obj_t self) {
    ox_obj_t dest[2];
    ox_class_instance_lookup(as_instance(self), OX_QSTR___call__, OX_CLASS_SLOT_OFFSET(call), dest);
    // OX_OBJ_SENTINEL counts as callable too, matching ox_obj_instance_call, which then calls the
    // native part.
    return dest[0] != OX_OBJ_NULL;
}

ox_obj_t instance_subscr(ox_obj_t self, ox_obj_t index, ox_obj_t value) {
    // The value carries the request: OX_OBJ_SENTINEL loads, null deletes and anything else stores.
    qstr name = value == OX_OBJ_SENTINEL ? OX_QSTR___getitem__
                : value == OX_OBJ_NULL   ? OX_QSTR___delitem__
                                         : OX_QSTR___setitem__;
    ox_obj_t dest[2];
    ox_class_instance_lookup(as_instance(self), name, OX_CLASS_SLOT_OFFSET(subscr), dest);
    if (dest[0] == OX_OBJ_SENTINEL) {
        // The native slot reads its object's record, so it gets the native part.
        ox_obj_t sub = native_part(self);
        return OX_OBJ_TYPE_GET_SLOT(ox_obj_get_type(sub), subscr)(sub, index, value);
    }
    if (dest[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    if (value == OX_OBJ_SENTINEL) {
        return ox_class_call_found(dest, 1, 0, &index);
    }
    ox_obj_t args[2] = {index, value};
    // For a delete just the index is passed, so the null in args[1] does not reach the method. The
    // method's result is dropped, and None tells the caller that the request was handled.
    ox_class_call_found(dest, value == OX_OBJ_NULL ? 1 : 2, 0, args);
    return ox_const_none;
}

ox_obj_t ox_obj_instance_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    ox_obj_t dest[2];
    ox_class_instance_lookup(as_instance(self), OX_QSTR___iter__, OX_CLASS_SLOT_OFFSET(iter), dest);
    if (dest[0] == OX_OBJ_SENTINEL) {
        return ox_getiter(native_part(self), iter_buf);
    }
    // Null tells the caller that the class gives no __iter__.
    if (dest[0] == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    return ox_class_call_found(dest, 0, 0, nullptr);
}

int instance_get_buffer(ox_obj_t self, ox_buffer_info_t *bufinfo, unsigned flags) {
    const ox_obj_type_t *native = nullptr;
    // The slot is checked before native_part, so a class whose native base has no buffer answers
    // 1, meaning no buffer, instead of raising for an unbuilt native part.
    if (ox_obj_instance_count_native_bases(ox_obj_get_type(self), &native) != 1 ||
        !OX_OBJ_TYPE_HAS_SLOT(native, buffer)) {
        return 1;
    }
    ox_obj_t sub = native_part(self);
    return OX_OBJ_TYPE_GET_SLOT(ox_obj_get_type(sub), buffer)(sub, bufinfo, flags);
}

// ---------------------------------------------------------------------------------------------
// Attributes.

// Names a missing attribute never sends to __getattr__: the hooks and descriptor methods the
// interpreter itself probes for, which must not be invented by a catch-all __getattr__.
static bool is_hook_name(qstr attr) {
    static const uint16_t hooks[] = {OX_QSTR___getattr__, OX_QSTR___get__,     OX_QSTR___set__,    OX_QSTR___delete__,
                                     OX_QSTR___set_name__, OX_QSTR___setattr__, OX_QSTR___delattr__};
    for (uint16_t q : hooks) {
        if (q == attr) {
            return true;
        }
    }
    return false;
}

static ox_obj_t members_copy(ox_map_t *members) {
    // __dict__ is a snapshot: later changes to the instance do not show in it. Filled slots can
    // lie anywhere in the table, so the loop runs over alloc, not used.
    ox_obj_t dict = ox_obj_new_dict(members->used);
    for (size_t i = 0; i < members->alloc; i++) {
        if (ox_map_slot_is_filled(members, i)) {
            ox_obj_dict_store(dict, members->table[i].key, members->table[i].value);
        }
    }
    // The copy is made read-only after filling, because a fixed map takes no new entries. Writing
    // to it then fails instead of seeming to change the instance.
    OX_OBJ_TO_PTR<ox_obj_dict_t>(dict)->map.is_fixed = 1;
    return dict;
}

ox_map_elem_t *ox_obj_instance_find_member(ox_obj_t self_in, qstr attr) {
    return ox_map_lookup(&as_instance(self_in)->members, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
}

static void instance_load_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_instance_t *self = as_instance(self_in);
    // The instance's own members come first, so they hide a class attribute of the same name, a
    // property included. After them come __dict__, the class and finally __getattr__.
    ox_map_elem_t *elem = ox_obj_instance_find_member(self_in, attr);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == OX_QSTR___dict__) {
        dest[0] = members_copy(&self->members);
        return;
    }
    ox_class_instance_lookup(self, attr, 0, dest);
    ox_obj_t member = dest[0];
    if (member == OX_OBJ_NULL) {
        // Without this, probing an instance for __get__ could end in its catch-all __getattr__,
        // and the instance would be taken for a descriptor.
        if (is_hook_name(attr)) {
            return;
        }
        ox_obj_t getattr[2];
        ox_class_instance_lookup(self, OX_QSTR___getattr__, 0, getattr);
        if (getattr[0] != OX_OBJ_NULL) {
            ox_obj_t name = OX_OBJ_NEW_QSTR(attr);
            dest[0] = ox_class_call_found(getattr, 1, 0, &name);
        }
        return;
    }
    // Classes without this flag skip the property and descriptor checks, and the value found is
    // returned as it is.
    if (!(self->base.type->flags & OX_TYPE_FLAG_ACCESSORS)) {
        return;
    }
    if (ox_obj_is_type(member, &ox_type_property)) {
        dest[0] = ox_class_property_get(member, self_in);
        return;
    }
    if (dest[1] != OX_OBJ_NULL) {
        return;  // a method bound to the instance
    }
    ox_obj_t get[4];
    // Fills get[0] and get[1] with the method and its self, leaving both arguments, the instance
    // and its class, to be put behind them.
    ox_load_method_maybe(member, OX_QSTR___get__, get);
    if (get[0] != OX_OBJ_NULL) {
        get[2] = self_in;
        get[3] = OX_OBJ_FROM_PTR(self->base.type);
        dest[0] = ox_call_method_n_kw(2, 0, get);
    }
}

// dest[0] is cleared on success; a request left untouched makes the caller raise.
static void members_store(ox_obj_instance_t *self, qstr attr, ox_obj_t *dest) {
    ox_obj_t key = OX_OBJ_NEW_QSTR(attr);
    if (dest[1] == OX_OBJ_NULL) {
        // Removing a name that is absent leaves dest[0] as it was, so deleting a missing attribute
        // becomes an error in the caller.
        if (ox_map_lookup(&self->members, key, OX_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
    ox_map_lookup(&self->members, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = OX_OBJ_NULL;
}

static void instance_store_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    ox_obj_instance_t *self = as_instance(self_in);
    // An exception's chaining attributes live in its native part, where raising, `raise ...
    // from` and the traceback printer read them.
    if (dest[1] != OX_OBJ_NULL &&
        (attr == OX_QSTR___cause__ || attr == OX_QSTR___context__ || attr == OX_QSTR___suppress_context__ ||
         attr == OX_QSTR___traceback__) &&
        ox_obj_is_exception_instance(self_in)) {
        // Just stores are redirected; a delete has a null dest[1] and takes the ordinary path. If
        // the native part is not built yet, native_part raises.
        ox_store_attr(native_part(self_in), attr, dest[1]);
        dest[0] = OX_OBJ_NULL;
        return;
    }
    if (!(self->base.type->flags & OX_TYPE_FLAG_ACCESSORS)) {
        members_store(self, attr, dest);
        return;
    }
    ox_obj_t value = dest[1];
    ox_obj_t found[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_class_lookup_data_t lookup = {};
    lookup.obj = self;
    lookup.attr = attr;
    lookup.dest = found;
    // The store needs the property or descriptor itself, not what reading it would give.
    lookup.raw = true;
    ox_obj_class_lookup(&lookup, self->base.type);
    ox_obj_t member = found[0];
    if (member != OX_OBJ_NULL) {
        // Accessors defined by a native base act on the native part.
        ox_obj_t target = ox_obj_type_is_instance_type(lookup.owner) || lookup.owner == &ox_type_object
                              ? self_in
                              : native_part(self_in);
        if (ox_obj_is_type(member, &ox_type_property)) {
            const ox_obj_t *proxy = OX_OBJ_TO_PTR<ox_obj_property_t>(member)->proxy;
            // A property without the needed setter or deleter leaves dest untouched, so the caller
            // raises. The return below keeps the store from falling through to the members, where
            // the value would hide the property.
            if (value != OX_OBJ_NULL && proxy[1] != ox_const_none) {
                ox_call_function_2(proxy[1], target, value);
                dest[0] = OX_OBJ_NULL;
            } else if (value == OX_OBJ_NULL && proxy[2] != ox_const_none) {
                ox_call_function_1(proxy[2], target);
                dest[0] = OX_OBJ_NULL;
            }
            return;
        }
        ox_obj_t meth[5];
        ox_load_method_maybe(member, value != OX_OBJ_NULL ? OX_QSTR___set__ : OX_QSTR___delete__, meth);
        if (meth[0] != OX_OBJ_NULL) {
            meth[2] = target;
            meth[3] = value;
            // __set__ gets the target and the value, __delete__ the target alone, so the null in
            // meth[3] is not passed on.
            ox_call_method_n_kw(value != OX_OBJ_NULL ? 2 : 1, 0, meth);
            dest[0] = OX_OBJ_NULL;
            return;
        }
    }
    // A class hook comes after properties and descriptors but before the members. Once it has run,
    // the request counts as handled and nothing is stored here.
    ox_obj_t hook[4];
    ox_class_instance_lookup(self, value != OX_OBJ_NULL ? OX_QSTR___setattr__ : OX_QSTR___delattr__, 0, hook);
    if (hook[0] != OX_OBJ_NULL && hook[0] != OX_OBJ_SENTINEL) {
        ox_obj_t args[2] = {OX_OBJ_NEW_QSTR(attr), value};
        ox_class_call_found(hook, value != OX_OBJ_NULL ? 2 : 1, 0, args);
        dest[0] = OX_OBJ_NULL;
        return;
    }
    members_store(self, attr, dest);
}

void ox_obj_instance_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    // A null dest[0] asks for a load. Otherwise dest[1] holds the value to store, or null for a
    // delete.
    if (dest[0] == OX_OBJ_NULL) {
        instance_load_attr(self, attr, dest);
    } else {
        instance_store_attr(self, attr, dest);
    }
}
