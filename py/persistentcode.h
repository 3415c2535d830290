// Compiled modules (.oxb files): loading them into the same raw codes and module tables the
// compiler makes, and writing them from the compiler's output.
//
// File layout (numbers marked uint are the variable-length integers of py/bc.h):
//   'L', version 6, features (0 for bytecode), small-integer bits (31),
//   uint n_qstr, uint n_obj, the qstr entries, the object entries, the module's raw code.
// A qstr entry is a uint v: odd v names built-in qstr v >> 1; even v is followed by v >> 1 bytes
// of text and a NUL. An object entry is a kind byte (1 None, 2 False, 3 True, 4 Ellipsis, 5 str,
// 6 bytes, 7 int, 8 float, 9 complex, 10 tuple) then its data: str and bytes a uint length,
// the bytes and a NUL; numbers a uint length and their text; tuples a uint count and entries.
// A raw code is a uint (code length << 3 | 4 when children follow), the function's code buffer
// (prelude and instructions), then the child count and the children.
//
// Loading trusts nothing in a file: every count and size is checked against what is left of
// the file as it is read (allocations grow with the data actually present), texts must be
// valid UTF-8, nesting is bounded, and each function's prelude and instructions pass a
// verifier before it can run: every operand lies within its table, every local and cell slot
// within the frame, every jump lands on an instruction, and the value and exception stacks
// stay within the sizes the prelude declares on every path. A bad file raises ValueError
// ("incompatible .oxb file" for a malformed or truncated one) or MemoryError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/oxprint.h"
#include "py/reader.h"

// The version this firmware reads and writes, and the sub-version it reports beside it.
constexpr uint8_t OX_OXB_VERSION = 6;
constexpr uint8_t OX_OXB_SUB_VERSION = 3;

struct ox_compiled_module_t {
    ox_module_context_t *context;  // supplied by the caller; the loader fills its constants
    ox_raw_code_t *rc;             // the module-level code
    size_t n_qstr;                 // entries of the context's tables
    size_t n_obj;
};

// Reads a compiled module from reader into cm (whose context is set); the reader is closed
// when loading ends, also when it raises.
void ox_raw_code_load(ox_reader_t *reader, ox_compiled_module_t *cm);
void ox_raw_code_load_file(qstr filename, ox_compiled_module_t *cm);
// Loads a compiled module as the module whose globals are given and runs its code.
void ox_raw_code_exec(ox_reader_t *reader, ox_obj_dict_t *globals);
void ox_raw_code_exec_file(qstr filename, ox_obj_dict_t *globals);

// Writes cm in the file format to print. The table sizes are taken from cm when set, else
// computed from what the code refers to. Raises ValueError for a constant the format cannot
// hold (a complex number with a real part).
void ox_raw_code_save(const ox_compiled_module_t *cm, const ox_print_t *print);
