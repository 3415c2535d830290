// The in-memory streams io.StringIO and io.BytesIO.
//
// A stream made from a str or bytes reads that object's bytes in place (ref_obj holds it and
// vstr is a fixed buffer over its data) until the first write copies them. vstr is null once
// the stream is closed; pos may lie beyond the end, and a write there fills the gap with zeros.
#pragma once

#include "py/obj.h"
#include "py/vstr.h"

struct ox_obj_stringio_t {
    ox_obj_base_t base;
    vstr_t *vstr;
    uintptr_t pos;
    ox_obj_t ref_obj;
};

extern const ox_obj_type_t ox_type_stringio;
extern const ox_obj_type_t ox_type_bytesio;
