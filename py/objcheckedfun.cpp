// Checked functions: a native method taken from its class without an instance. Calling one
// first checks that the first argument is exactly of the class (or is an instance whose native
// part is), since the method's C++ code trusts its self argument's layout.
#include <cstring>

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"

struct ox_obj_checked_fun_t {
    ox_obj_base_t base;
    const ox_obj_type_t *type;
    ox_obj_t fun;
};

static ox_obj_t checked_fun_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_checked_fun_t>(self_in);
    // With no argument at all, the function's own count check reports the error.
    if (n_args > 0 && ox_obj_get_type(args[0]) != self->type) {
        // An instance of a Python class derived from the type: the method works on its native
        // part, never on the instance record.
        ox_obj_t native = ox_obj_cast_to_native_base(args[0], self->type);
        if (native != OX_OBJ_NULL) {
            size_t n = n_args + 2 * n_kw;
            ox_obj_t *copy = m_new<ox_obj_t>(n);
            std::memcpy(copy, args, n * sizeof(ox_obj_t));
            copy[0] = native;
            ox_obj_t result = ox_call_function_n_kw(self->fun, n_args, n_kw, copy);
            m_free(copy);
            return result;
        }
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_self),
                                static_cast<qstr>(self->type->name), ox_obj_get_type_qstr(args[0]));
    }
    return ox_call_function_n_kw(self->fun, n_args, n_kw, args);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_checked_fun, OX_QSTR_function, OX_TYPE_FLAG_NONE, (call, checked_fun_call));

ox_obj_t ox_obj_new_checked_fun(const ox_obj_type_t *type, ox_obj_t fun) {
    auto *o = ox_obj_malloc<ox_obj_checked_fun_t>(&ox_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return OX_OBJ_FROM_PTR(o);
}
