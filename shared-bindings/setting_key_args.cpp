/*
 * Checks a (key, default) call in one place: the generic parser fills vals in the order of the
 * enum, the key's type is tested, and only then is default_out written, so a raised TypeError
 * leaves the caller's default as it was.
 */
#include "shared-bindings/setting_key_args.h"

#include "py/objstr.h"
#include "py/runtime.h"

const char *setting_key_args_parse(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args, ox_obj_t *default_out) {
    enum { ARG_key, ARG_default };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_key, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_default, OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t key = vals[ARG_key].u_obj;
    if (ox_obj_get_type(key) != &ox_type_str) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_key),
                                static_cast<qstr>(OX_QSTR_str), ox_obj_get_type_qstr(key));
    }
    *default_out = vals[ARG_default].u_obj;
    return ox_obj_str_get_str(key);
}
