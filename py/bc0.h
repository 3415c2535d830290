// The instruction set, written once: value, operand kind, stack effect and meaning of every
// opcode. The enum, the name table, the operand-kind table and the disassembler derive from it.
//
// Stack effects are those the emitter counts; OX_BC_STACK_VAR marks effects that depend on the
// operand (ox_bc_stack_effect in py/bc.h computes them). Byte values not listed are not
// instructions. The operand kind follows from the value range: 0x10..0x1F qstr, 0x20..0x21
// child and byte, 0x22 signed varint, 0x23..0x3F uint (child for 0x32..0x33), 0x40..0x4F
// label, 0x50 and above none.
//
// A label operand is one byte (bit 7 clear: unsigned 0..127, signed = byte - 64) or two
// (value = (first & 0x7F) | second << 7: unsigned 0..32767, signed = value - 0x4000). The
// target is the byte after the label operand plus the offset; for UNWIND_JUMP that is before
// its count byte.
#pragma once

#include <cstddef>
#include <cstdint>

enum ox_bc_operand_t : uint8_t {
    OX_BC_OPND_INVALID,     // not an instruction
    OX_BC_OPND_NONE,
    OX_BC_OPND_QSTR,        // uint index into the module's qstr table
    OX_BC_OPND_CHILD_BYTE,  // uint child index, then one byte (closed-over count)
    OX_BC_OPND_SINT,        // signed varint
    OX_BC_OPND_OBJ,         // uint index into the module's object table
    OX_BC_OPND_UINT,
    OX_BC_OPND_CHILD,       // uint child index
    OX_BC_OPND_SLABEL,      // signed label, one or two bytes
    OX_BC_OPND_ULABEL,      // forward label, one or two bytes
    OX_BC_OPND_SLABEL_BYTE, // signed label, then one byte (UNWIND_JUMP)
};

constexpr int OX_BC_STACK_VAR = 100;

// X(name, value, operand, stack, meaning)
#define OX_BC_OPCODE_LIST(X) \
    X(LOAD_CONST_STRING, 0x10, QSTR, 1, "push the interned string") \
    X(LOAD_NAME, 0x11, QSTR, 1, "push a name looked up in locals, globals, builtins") \
    X(LOAD_GLOBAL, 0x12, QSTR, 1, "push a name looked up in globals, builtins") \
    X(LOAD_ATTR, 0x13, QSTR, 0, "TOS = TOS.name") \
    X(LOAD_METHOD, 0x14, QSTR, 1, "replace TOS by method and self (or null)") \
    X(LOAD_SUPER_METHOD, 0x15, QSTR, -1, "__class__, self -> method, self") \
    X(STORE_NAME, 0x16, QSTR, -1, "pop into a local-or-global name") \
    X(STORE_GLOBAL, 0x17, QSTR, -1, "pop into a global name") \
    X(STORE_ATTR, 0x18, QSTR, -2, "TOS.name = second (null deletes)") \
    X(DELETE_NAME, 0x19, QSTR, 0, "delete a local-or-global name") \
    X(DELETE_GLOBAL, 0x1A, QSTR, 0, "delete a global name") \
    X(IMPORT_NAME, 0x1B, QSTR, -1, "level, fromlist -> module") \
    X(IMPORT_FROM, 0x1C, QSTR, 1, "push module.name, keeping the module") \
    X(MAKE_CLOSURE, 0x20, CHILD_BYTE, OX_BC_STACK_VAR, "n cells -> closure") \
    X(MAKE_CLOSURE_DEFARGS, 0x21, CHILD_BYTE, OX_BC_STACK_VAR, "defaults, n cells -> closure") \
    X(LOAD_CONST_SMALL_INT, 0x22, SINT, 1, "push a small integer") \
    X(LOAD_CONST_OBJ, 0x23, OBJ, 1, "push a constant object") \
    X(LOAD_FAST_N, 0x24, UINT, 1, "push a local slot") \
    X(LOAD_DEREF, 0x25, UINT, 1, "push the content of a cell slot") \
    X(STORE_FAST_N, 0x26, UINT, -1, "pop into a local slot") \
    X(STORE_DEREF, 0x27, UINT, -1, "pop into the content of a cell slot") \
    X(DELETE_FAST, 0x28, UINT, 0, "clear a local slot") \
    X(DELETE_DEREF, 0x29, UINT, 0, "clear the content of a cell slot") \
    X(BUILD_TUPLE, 0x2A, UINT, OX_BC_STACK_VAR, "n items -> tuple") \
    X(BUILD_LIST, 0x2B, UINT, OX_BC_STACK_VAR, "n items -> list") \
    X(BUILD_MAP, 0x2C, UINT, 1, "push a dict sized for n entries") \
    X(BUILD_SET, 0x2D, UINT, OX_BC_STACK_VAR, "n items -> set") \
    X(BUILD_SLICE, 0x2E, UINT, OX_BC_STACK_VAR, "start, stop[, step] -> slice") \
    X(STORE_COMP, 0x2F, UINT, OX_BC_STACK_VAR, "add TOS (or key/value) to the collection below") \
    X(UNPACK_SEQUENCE, 0x30, UINT, OX_BC_STACK_VAR, "sequence -> n items") \
    X(UNPACK_EX, 0x31, UINT, OX_BC_STACK_VAR, "sequence -> l items, list, r items") \
    X(MAKE_FUNCTION, 0x32, CHILD, 1, "push a function") \
    X(MAKE_FUNCTION_DEFARGS, 0x33, CHILD, -1, "defaults tuple, kw dict -> function") \
    X(CALL_FUNCTION, 0x34, UINT, OX_BC_STACK_VAR, "fun, args -> result") \
    X(CALL_FUNCTION_VAR_KW, 0x35, UINT, OX_BC_STACK_VAR, "fun, args, star bitmap -> result") \
    X(CALL_METHOD, 0x36, UINT, OX_BC_STACK_VAR, "method, self, args -> result") \
    X(CALL_METHOD_VAR_KW, 0x37, UINT, OX_BC_STACK_VAR, "method, self, args, bitmap -> result") \
    X(UNWIND_JUMP, 0x40, SLABEL_BYTE, 0, "jump out through finally blocks") \
    X(JUMP, 0x42, SLABEL, 0, "jump") \
    X(POP_JUMP_IF_TRUE, 0x43, SLABEL, -1, "pop, jump if true") \
    X(POP_JUMP_IF_FALSE, 0x44, SLABEL, -1, "pop, jump if false") \
    X(JUMP_IF_TRUE_OR_POP, 0x45, ULABEL, -1, "jump keeping TOS if true, else pop") \
    X(JUMP_IF_FALSE_OR_POP, 0x46, ULABEL, -1, "jump keeping TOS if false, else pop") \
    X(SETUP_WITH, 0x47, ULABEL, 2, "manager -> __exit__, self, __enter__()") \
    X(SETUP_EXCEPT, 0x48, ULABEL, 0, "open an except block") \
    X(SETUP_FINALLY, 0x49, ULABEL, 0, "open a finally block") \
    X(POP_EXCEPT_JUMP, 0x4A, ULABEL, 0, "close the top block and jump") \
    X(FOR_ITER, 0x4B, ULABEL, 1, "push the next item, or drop the iterator and jump") \
    X(LOAD_CONST_FALSE, 0x50, NONE, 1, "push False") \
    X(LOAD_CONST_NONE, 0x51, NONE, 1, "push None") \
    X(LOAD_CONST_TRUE, 0x52, NONE, 1, "push True") \
    X(LOAD_NULL, 0x53, NONE, 1, "push the null word") \
    X(LOAD_BUILD_CLASS, 0x54, NONE, 1, "push __build_class__") \
    X(LOAD_SUBSCR, 0x55, NONE, -1, "obj, index -> obj[index]") \
    X(STORE_SUBSCR, 0x56, NONE, -3, "value, obj, index -> (obj[index] = value)") \
    X(DUP_TOP, 0x57, NONE, 1, "a -> a a") \
    X(DUP_TOP_TWO, 0x58, NONE, 2, "a b -> a b a b") \
    X(POP_TOP, 0x59, NONE, -1, "drop TOS") \
    X(ROT_TWO, 0x5A, NONE, 0, "a b -> b a") \
    X(ROT_THREE, 0x5B, NONE, 0, "a b c -> c a b") \
    X(WITH_CLEANUP, 0x5C, NONE, 2, "call __exit__ with the marker on top") \
    X(END_FINALLY, 0x5D, NONE, -1, "close the block; continue, return, jump or re-raise") \
    X(GET_ITER, 0x5E, NONE, 0, "TOS = iter(TOS)") \
    X(GET_ITER_STACK, 0x5F, NONE, 3, "TOS -> four-slot iterator frame") \
    X(STORE_MAP, 0x62, NONE, -2, "map, value, key -> map") \
    X(RETURN_VALUE, 0x63, NONE, -1, "return TOS") \
    X(RAISE_LAST, 0x64, NONE, 0, "re-raise the exception being handled") \
    X(RAISE_OBJ, 0x65, NONE, -1, "raise TOS") \
    X(RAISE_FROM, 0x66, NONE, -2, "raise second from TOS") \
    X(YIELD_VALUE, 0x67, NONE, 0, "yield TOS, replaced by the sent value") \
    X(YIELD_FROM, 0x68, NONE, -1, "delegate to the iterator below TOS") \
    X(IMPORT_STAR, 0x69, NONE, -1, "import every public name of TOS")

// Ranges whose operand is folded into the opcode. X(name, first value, count, stack, meaning)
#define OX_BC_MULTI_LIST(X) \
    X(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, 1, "push opcode - 0x80 (-16..47)") \
    X(LOAD_FAST_MULTI, 0xB0, 16, 1, "push local slot opcode - 0xB0") \
    X(STORE_FAST_MULTI, 0xC0, 16, -1, "pop into local slot opcode - 0xC0") \
    X(UNARY_OP_MULTI, 0xD0, 4, 0, "unary operation opcode - 0xD0") \
    X(BINARY_OP_MULTI, 0xD7, 35, -1, "binary operation opcode - 0xD7")

enum ox_bc_opcode_t : uint8_t {
#define OX_BC_ENUM_(name, value, opnd, stack, meaning) OX_BC_##name = (value),
    OX_BC_OPCODE_LIST(OX_BC_ENUM_)
#undef OX_BC_ENUM_
#define OX_BC_ENUM_MULTI_(name, first, count, stack, meaning) OX_BC_##name = (first),
    OX_BC_MULTI_LIST(OX_BC_ENUM_MULTI_)
#undef OX_BC_ENUM_MULTI_
};

#define OX_BC_COUNT_MULTI_(name, first, count, stack, meaning) constexpr unsigned OX_BC_##name##_COUNT = (count);
OX_BC_MULTI_LIST(OX_BC_COUNT_MULTI_)
#undef OX_BC_COUNT_MULTI_

// LOAD_CONST_SMALL_INT_MULTI encodes value v as 0x80 + v.
constexpr int OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS = 0x80 - OX_BC_LOAD_CONST_SMALL_INT_MULTI;  // 16
constexpr int OX_BC_SMALL_INT_MULTI_MIN = -16;
constexpr int OX_BC_SMALL_INT_MULTI_MAX = 47;

// Per-byte derived tables.
struct ox_bc_info_t {
    const char *name;  // null for a byte that is not an instruction
    ox_bc_operand_t operand;
    int8_t stack;      // emitter-counted effect, or OX_BC_STACK_VAR
    const char *meaning;
};

namespace ox_bc_detail {
struct table_t {
    ox_bc_info_t e[256];
};
constexpr table_t build() {
    table_t t{};
    for (auto &x : t.e) {
        x = {nullptr, OX_BC_OPND_INVALID, 0, nullptr};
    }
#define OX_BC_FILL_(nm, value, opnd, stack, meaning) t.e[value] = {#nm, OX_BC_OPND_##opnd, (stack), meaning};
    OX_BC_OPCODE_LIST(OX_BC_FILL_)
#undef OX_BC_FILL_
#define OX_BC_FILL_MULTI_(nm, first, count, stack, meaning) \
    for (unsigned i = 0; i < (count); ++i) { \
        t.e[(first) + i] = {#nm, OX_BC_OPND_NONE, (stack), meaning}; \
    }
    OX_BC_MULTI_LIST(OX_BC_FILL_MULTI_)
#undef OX_BC_FILL_MULTI_
    return t;
}
}  // namespace ox_bc_detail

inline constexpr ox_bc_detail::table_t ox_bc_info_table = ox_bc_detail::build();

constexpr const ox_bc_info_t &ox_bc_info(uint8_t op) {
    return ox_bc_info_table.e[op];
}
constexpr bool ox_bc_is_opcode(uint8_t op) {
    return ox_bc_info_table.e[op].name != nullptr;
}
constexpr ox_bc_operand_t ox_bc_operand_kind(uint8_t op) {
    return ox_bc_info_table.e[op].operand;
}

static_assert(ox_bc_operand_kind(0x1C) == OX_BC_OPND_QSTR);
static_assert(ox_bc_operand_kind(0x33) == OX_BC_OPND_CHILD);
static_assert(ox_bc_operand_kind(0x41) == OX_BC_OPND_INVALID);
static_assert(ox_bc_info(0xF9).stack == -1 && !ox_bc_is_opcode(0xFA));
static_assert(OX_BC_LOAD_CONST_SMALL_INT_MULTI + 0x3F == 0xAF);
