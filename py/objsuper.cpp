// super(type, obj): member lookup that starts after `type` in the bases of obj's class.
#include "py/objclass_internal.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"

static void super_check(ox_obj_t type, ox_obj_t obj) {
    if (!ox_obj_is_type(type, &ox_type_type)) {
        ox_raise_TypeError(OX_ERROR_TEXT("first argument to super() must be type"));
    }
    ox_obj_t cls = ox_obj_is_type(obj, &ox_type_type) ? obj : OX_OBJ_FROM_PTR(ox_obj_get_type(obj));
    if (!ox_obj_is_subclass_fast(cls, type)) {
        ox_raise_msg(&ox_type_TypeError, nullptr);
    }
}

static ox_obj_t super_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The compiler supplies both arguments for the zero-argument form.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    super_check(args[0], args[1]);
    auto *o = ox_obj_malloc<ox_obj_super_t>(&ox_type_super);
    o->type = args[0];
    o->obj = args[1];
    return OX_OBJ_FROM_PTR(o);
}

static void super_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_super_t>(self_in);
    ox_print_str(print, "<super: ");
    ox_obj_print_helper(print, self->type, PRINT_STR);
    ox_print_str(print, ", ");
    ox_obj_print_helper(print, self->obj, PRINT_STR);
    ox_print_str(print, ">");
}

static void super_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // stores and deletes through super are not supported
    }
    const auto *self = OX_OBJ_TO_PTR<ox_obj_super_t>(self_in);
    const auto *type = OX_OBJ_TO_PTR<ox_obj_type_t>(self->type);
    bool obj_is_class = ox_obj_is_type(self->obj, &ox_type_type);

    ox_class_lookup_data_t lookup = {};
    lookup.obj = OX_OBJ_TO_PTR<ox_obj_instance_t>(self->obj);
    lookup.attr = attr;
    // __init__ and __new__ may resolve to the native base's constructor.
    bool constructor = attr == OX_QSTR___init__ || attr == OX_QSTR___new__;
    lookup.slot_offset = constructor ? OX_CLASS_SLOT_OFFSET(make_new) : 0;
    lookup.dest = dest;
    // On a class (super in a classmethod) nothing is bound and no native part is consulted.
    lookup.is_type = obj_is_class;

    if (OX_OBJ_TYPE_HAS_SLOT(type, parent) && OX_OBJ_TYPE_GET_SLOT(type, parent) != nullptr) {
        ox_obj_t parent = OX_OBJ_FROM_PTR(OX_OBJ_TYPE_GET_SLOT(type, parent));
        size_t len = 1;
        ox_obj_t *items = &parent;
        if (ox_obj_is_type(parent, &ox_type_tuple)) {
            ox_obj_tuple_get(parent, &len, &items);
        }
        for (size_t i = 0; i < len && dest[0] == OX_OBJ_NULL; i++) {
            if (items[i] != OX_OBJ_FROM_PTR(&ox_type_object)) {
                ox_obj_class_lookup(&lookup, OX_OBJ_TO_PTR<ox_obj_type_t>(items[i]));
            }
        }
    }

    if (dest[0] == OX_OBJ_SENTINEL) {
        if (attr == OX_QSTR___new__) {
            // Called with the class, like any __new__: nothing is bound.
            dest[0] = OX_OBJ_FROM_PTR(&native_base_new_wrapper_obj);
            dest[1] = OX_OBJ_NULL;
        } else {
            dest[0] = OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
            dest[1] = self->obj;
        }
        return;
    }
    if (dest[0] == OX_OBJ_NULL) {
        // object itself: its __init__ is the plain one, never a native constructor.
        lookup.slot_offset = 0;
        ox_obj_class_lookup(&lookup, &ox_type_object);
        return;
    }
    if (obj_is_class) {
        return;
    }
    if (ox_obj_is_type(dest[0], &ox_type_property)) {
        dest[0] = ox_class_property_get(dest[0], self->obj);
        return;
    }
    if (dest[1] == OX_OBJ_NULL) {
        ox_obj_t get[4];
        ox_load_method_maybe(dest[0], OX_QSTR___get__, get);
        if (get[0] != OX_OBJ_NULL) {
            get[2] = self->obj;
            get[3] = OX_OBJ_FROM_PTR(ox_obj_get_type(self->obj));
            dest[0] = ox_call_method_n_kw(2, 0, get);
        }
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_super, OX_QSTR_super, OX_TYPE_FLAG_NONE, (make_new, super_make_new),
                         (print, super_print), (attr, super_attr));

void ox_load_super_method(qstr attr, ox_obj_t *dest) {
    super_check(dest[1], dest[2]);
    ox_obj_super_t sup = {{&ox_type_super}, dest[1], dest[2]};
    ox_load_method(OX_OBJ_FROM_PTR(&sup), attr, dest);
}
