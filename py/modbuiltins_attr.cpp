// The built-in functions about objects: attributes (getattr, setattr, delattr, hasattr, dir)
// and identity (id, callable, repr).
#include "py/builtin.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/oxstate.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Implements the attribute and identity builtins as thin layers over the runtime's load, store and
// print calls. Names given by the caller first pass through attr_name, which unwraps str
// subclasses, raises TypeError for a non-string and interns the text as a qstr. Lookups that may
// miss fill a two-word dest: a null dest[0] means not found, and a non-null dest[1] is the self
// that goes with the method in dest[0].
static qstr attr_name(ox_obj_t name) {
    name = ox_obj_native_value(name);  // a str subclass's instance names by its text
    if (!ox_obj_is_qstr(name) && !ox_obj_is_type(name, &ox_type_str)) {
        ox_raise_TypeError(OX_ERROR_TEXT("attribute name must be string"));
    }
    return ox_obj_str_get_qstr(name);
}

static ox_obj_t builtin_getattr(size_t n_args, const ox_obj_t *args) {
    qstr attr = attr_name(args[1]);
    if (n_args == 2) {
        return ox_load_attr(args[0], attr);
    }
    // With a default given, a miss must not raise, so the lookup reports it through dest instead.
    ox_obj_t dest[2];
    ox_load_method_protected(args[0], attr, dest, false);
    if (dest[0] == OX_OBJ_NULL) {
        return args[2];
    }
    // A method arrives as a function and self pair and is joined into one object; a plain value is
    // returned as it is.
    return dest[1] == OX_OBJ_NULL ? dest[0] : ox_obj_new_bound_meth(dest[0], dest[1]);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_getattr_obj, 2, 3, builtin_getattr);

static ox_obj_t builtin_hasattr(ox_obj_t o, ox_obj_t name) {
    ox_obj_t dest[2];
    // The test really loads the attribute, so any code that loading it involves runs here too.
    ox_load_method_protected(o, attr_name(name), dest, false);
    return ox_obj_new_bool(dest[0] != OX_OBJ_NULL);
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_hasattr_obj, builtin_hasattr);

static ox_obj_t builtin_setattr(ox_obj_t o, ox_obj_t name, ox_obj_t value) {
    ox_store_attr(o, attr_name(name), value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(ox_builtin_setattr_obj, builtin_setattr);

static ox_obj_t builtin_delattr(ox_obj_t o, ox_obj_t name) {
    // A null value asks ox_store_attr to delete the attribute.
    ox_store_attr(o, attr_name(name), OX_OBJ_NULL);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_delattr_obj, builtin_delattr);

// dir(): the names of the current locals in table order. dir(o): o.__dir__() when o has it
// bound, else every interned name that loads as an attribute of o, in qstr-number order.
static ox_obj_t builtin_dir(size_t n_args, const ox_obj_t *args) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    if (n_args == 0) {
        ox_obj_dict_t *locals = OX_STATE_THREAD(dict_locals);
        size_t cursor = 0;
        ox_map_elem_t *elem;
        while ((elem = ox_dict_iter_next(locals, &cursor)) != nullptr) {
            ox_obj_list_append(list, elem->key);
        }
        return list;
    }
    ox_obj_t o = args[0];
    ox_obj_t dest[2];
    ox_load_method_maybe(o, OX_QSTR___dir__, dest);
    // Both words are needed: a __dir__ found without a self cannot be called with no arguments, so
    // that case falls through to the scan.
    if (dest[0] != OX_OBJ_NULL && dest[1] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, dest);
    }
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    // Computed once, so names interned during the scan do not extend it. With 300 names in earlier
    // pools and 20 in the last, the final q is 319.
    size_t n_qstr = pool->total_prev_len + pool->len;
    for (qstr q = 2; q < n_qstr; ++q) {
        ox_load_method_protected(o, q, dest, false);
        if (dest[0] != OX_OBJ_NULL) {
            ox_obj_list_append(list, OX_OBJ_NEW_QSTR(q));
        }
    }
    return list;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_dir_obj, 0, 1, builtin_dir);

static ox_obj_t builtin_id(ox_obj_t o) {
    return ox_obj_id(o);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_id_obj, builtin_id);

static ox_obj_t builtin_callable(ox_obj_t o) {
    return ox_obj_new_bool(ox_obj_is_callable(o));
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_callable_obj, builtin_callable);

static ox_obj_t builtin_repr(ox_obj_t o) {
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, 16, &print);
    // Prints into the growing vstr, whose text then becomes the result.
    ox_obj_print_helper(&print, o, PRINT_REPR);
    return ox_obj_new_str_from_utf8_vstr(&vstr);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_repr_obj, builtin_repr);
