// The shared helpers of the modules' Python face.
#include "shared-bindings/util.h"

#include "py/runtime.h"

void raise_deinited_error(void) {
    ox_raise_ValueError(OX_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

namespace {

ox_obj_t default___exit__(size_t, const ox_obj_t *args) {
    ox_obj_t dest[2];
    ox_load_method(args[0], OX_QSTR_deinit, dest);
    ox_call_method_n_kw(0, 0, dest);
    return ox_const_none;
}

}  // namespace

OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(default___exit___obj, 4, 4, default___exit__);
OX_DEFINE_CONST_FUN_OBJ_1(ox_identity_obj, ox_identity);
