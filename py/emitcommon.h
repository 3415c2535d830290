// State shared by every scope of one compile: the pass, the child counter and the module's
// qstr and constant tables being collected.
//
// qstr_map maps a qstr word to its small-integer index; indices are dense and given in order
// of first use, and the source file name is entered first so that it is index 0.
// const_obj_list holds each distinct constant once, at its index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"

struct ox_raw_code_t;

enum : uint8_t {
    OX_PASS_SCOPE = 1,
    OX_PASS_STACK_SIZE = 2,
    OX_PASS_CODE_SIZE = 3,
    OX_PASS_EMIT = 4,
};

struct ox_emit_common_t {
    uint8_t pass;
    uint16_t ct_cur_child;
    ox_raw_code_t **children;
    ox_map_t qstr_map;
    ox_obj_t const_obj_list;  // a list object
};

// Prepares empty tables (the constant list is allocated on the heap).
void ox_emit_common_init(ox_emit_common_t *ec);
// Index of qst in the module's qstr table, assigned on first use.
size_t ox_emit_common_use_qstr(ox_emit_common_t *ec, qstr qst);
// Index of obj in the constant list; a strictly equal constant already there is reused.
size_t ox_emit_common_use_const_obj(ox_emit_common_t *ec, ox_obj_t obj);
// Strict equality of constants: same type and value, floats with the same sign (0.0 is not
// -0.0), tuples element by element.
bool ox_emit_common_const_equal(ox_obj_t a, ox_obj_t b);
