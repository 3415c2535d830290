// The int type: small integers live in the value word; larger ones are int objects.
#pragma once

#include "py/obj.h"

ox_obj_t ox_obj_new_int(ox_int_t value);
ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value);
// The value of an int object as a machine int; OverflowError when it does not fit.
ox_int_t ox_obj_int_get_checked(ox_obj_t o);
// The low 32 bits of an int object.
ox_int_t ox_obj_int_get_truncated(ox_obj_t o);
ox_float_t ox_obj_int_as_float(ox_obj_t o);
