// Slice objects: the (start, stop, step) record a subscription receives, values unconverted.
#pragma once

#include "py/obj.h"

// start, stop and step are any values, None where omitted. A slice built by the virtual
// machine on its own stack (for types flagged OX_TYPE_FLAG_STACK_SLICE) lives only for one
// subscription: a subscr slot must not keep it.
struct ox_obj_slice_t {
    ox_obj_base_t base;
    ox_obj_t start;
    ox_obj_t stop;
    ox_obj_t step;
};

ox_obj_t ox_obj_new_slice(ox_obj_t start, ox_obj_t stop, ox_obj_t step);
