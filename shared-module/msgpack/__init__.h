// MessagePack over streams: values are written to the stream as they are visited and read
// back one type code at a time. Lengths read from a stream are checked before anything is
// allocated for them, and nesting is bounded by the machine-stack check, so a hostile stream
// ends in an exception, never in an overflowed size or stack.
#pragma once

#include "py/obj.h"

struct mod_msgpack_extype_obj_t {
    ox_obj_base_t base;
    int32_t code;
    ox_obj_t data;
};

extern const ox_obj_type_t mod_msgpack_exttype_type;

// default: null or a function/bound method called for values without a MessagePack form.
void common_hal_msgpack_pack(ox_obj_t obj, ox_obj_t stream, ox_obj_t default_handler);
// ext_hook: null or a function/bound method called as ext_hook(code, data) for extensions.
ox_obj_t common_hal_msgpack_unpack(ox_obj_t stream, ox_obj_t ext_hook, bool use_list);
