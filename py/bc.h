// The layout of compiled functions: variable-length integers, the prelude (signature, sizes,
// names, source-line table, cell list), raw-code records and the module context.
//
// A function's code buffer is one allocation: prelude, then instructions. Every field of the
// prelude is a variable-length or bit-packed number, so nothing in it is aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc0.h"
#include "py/map.h"
#include "py/obj.h"

// ---------------------------------------------------------------------------------------------
// Variable-length integers: 7 bits a byte, most significant group first, bit 7 = more follow.

size_t ox_encode_uint_len(size_t v);
size_t ox_encode_uint(uint8_t *buf, size_t v);  // returns bytes written (1..5)
size_t ox_decode_uint(const uint8_t **ptr);
size_t ox_decode_uint_value(const uint8_t *ptr);
const uint8_t *ox_decode_uint_skip(const uint8_t *ptr);

// Signed form: bit 6 of the first byte is the sign; minimal groups.
size_t ox_encode_sint_len(ox_int_t v);
size_t ox_encode_sint(uint8_t *buf, ox_int_t v);
ox_int_t ox_decode_sint(const uint8_t **ptr);

// ---------------------------------------------------------------------------------------------
// The prelude.

// The scope flags (py/scope.h) the signature carries.
constexpr unsigned OX_SCOPE_FLAG_SIG_MASK = 0x1F;

struct ox_bytecode_sig_t {
    size_t n_state;  // at least 1
    size_t n_exc_stack;
    unsigned scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// Longest signature and size encodings the fields can need.
constexpr size_t OX_BC_SIG_MAX_BYTES = 20;
constexpr size_t OX_BC_SIZE_MAX_BYTES = 8;

size_t ox_bytecode_encode_sig(uint8_t *buf, const ox_bytecode_sig_t *sig);
const uint8_t *ox_bytecode_decode_sig(const uint8_t *ip, ox_bytecode_sig_t *sig);
// n_info: bytes of the names and line table; n_cell: bytes of the cell list.
size_t ox_bytecode_encode_size(uint8_t *buf, size_t n_info, size_t n_cell);
const uint8_t *ox_bytecode_decode_size(const uint8_t *ip, size_t *n_info, size_t *n_cell);

// A decoded prelude; pointers into the code buffer.
struct ox_bytecode_prelude_t {
    ox_bytecode_sig_t sig;
    size_t n_info;
    size_t n_cell;
    const uint8_t *names;       // simple name index, then one index per parameter
    const uint8_t *line_info;   // start of the source-line table
    const uint8_t *line_info_top;
    const uint8_t *cells;       // n_cell slot bytes
    const uint8_t *code;        // first instruction
};
void ox_bytecode_prelude_decode(const uint8_t *fun_data, ox_bytecode_prelude_t *prelude);

// The source-line table. Entry encoders return bytes written (1 or 2).
size_t ox_bytecode_encode_line_entry(uint8_t *buf, size_t b, size_t l);
// Line for an offset from the start of the instructions, walking [line_info, line_info_top).
size_t ox_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset);

// ---------------------------------------------------------------------------------------------
// Raw code and module context.

enum ox_raw_code_kind_t : uint8_t {
    OX_CODE_UNUSED = 0,
    OX_CODE_RESERVED = 1,  // created, not compiled yet
    OX_CODE_BYTECODE = 2,
};

struct ox_raw_code_t {
    uint16_t proto_fun_indicator;  // zero: tells a raw code from a bare code buffer
    uint8_t kind;
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;
    struct ox_raw_code_t **children;
    // Set by whoever fills the record (the emitter, the loader) for code that walks or saves
    // the buffer; the virtual machine needs neither.
    uint32_t fun_data_len;
    uint16_t n_children;
};

ox_raw_code_t *ox_emit_glue_new_raw_code();
void ox_emit_glue_assign_bytecode(ox_raw_code_t *rc, const uint8_t *code, ox_raw_code_t **children,
                                  unsigned scope_flags);

struct ox_module_constants_t {
    uint16_t *qstr_table;  // index 0 is the source file name
    ox_obj_t *obj_table;
};

struct ox_module_context_t {
    ox_obj_module_t module;
    ox_module_constants_t constants;
};

// ---------------------------------------------------------------------------------------------
// Decoding instructions.

// Bytes of the instruction at ip (opcode and operands); 0 for a byte that is not an instruction.
size_t ox_bc_opcode_size(const uint8_t *ip);

// A decoded label operand: target = end of instruction + offset.
struct ox_bc_decoded_t {
    uint8_t op;
    ox_bc_operand_t kind;
    size_t size;         // whole instruction
    ox_int_t arg;        // uint, sint, index or label offset
    unsigned extra;      // the byte after a child or signed label
};
bool ox_bc_decode(const uint8_t *ip, ox_bc_decoded_t *out);
// The emitter-counted stack effect of a decoded instruction.
int ox_bc_stack_effect(const ox_bc_decoded_t *d);

// The disassembler. Prints the prelude and one line per instruction:
//   "<offset> <NAME> <operand>", names and constants resolved through constants when given.
struct ox_print_t;
void ox_bytecode_print(const ox_print_t *print, const uint8_t *fun_data, size_t len,
                       const ox_module_constants_t *constants);
