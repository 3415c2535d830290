// The value word, the object header and the type record, and the generic protocols that work
// on any value.
//
// Every Python value is one 32-bit word, ox_obj_t. Its kinds are recognised in this order:
//
//   small integer   bit 0 = 1                  value = word >> 1 (arithmetic), 31 bits signed
//   pointer         bits 1..0 = 00             address of an object; 0 is the null word
//   qstr            (word & 0xFF80000F) == 0x6 interned string number = word >> 4
//   immediate       (word & 0xFF80000F) == 0xE None 0x0E, False 0x1E, True 0x3E
//   float           bits 1..0 = 10, otherwise  single-precision float, boxed (below)
//
// Float boxing: a float with IEEE bits b is stored as ((b & ~3) | 2) + 0x80800000 (mod 2^32).
// The addition moves the infinities and NaNs, the only floats whose bits 31..23 are all set
// after it, down into the space below 0x00800000 where qstrs and immediates live; every NaN
// is first made the quiet NaN 0x7FC00000 (word 0x00400002, low nibble 0010), which keeps it
// out of the qstr (0110) and immediate (1110) patterns. Unboxing refills the two lost low
// mantissa bits with a copy of bits 2..3, so a float carries 30 significant bits.
//
// Objects start with ox_obj_base_t, a pointer to their type record. Type records store only
// the slots they implement: slot_index_X is 0 when the type has no slot X, otherwise slot X is
// slots[slot_index_X - 1]. A record is 20 bytes plus 4 per stored slot.
#pragma once

#include <cstring>
#include <initializer_list>

#include "py/misc.h"
#include "py/oxconfig.h"
#include "py/qstr.h"

typedef uintptr_t ox_obj_t;
typedef const void *ox_const_obj_t;

struct ox_obj_type_t;
struct ox_print_t;
struct ox_obj_dict_t;

struct ox_obj_base_t {
    const ox_obj_type_t *type;
};

// ---------------------------------------------------------------------------------------------
// Special words that are not Python values.

constexpr ox_obj_t OX_OBJ_NULL = 0;
constexpr ox_obj_t OX_OBJ_STOP_ITERATION = 0;
constexpr ox_obj_t OX_OBJ_SENTINEL = 4;

// ---------------------------------------------------------------------------------------------
// Encoding and decoding.

inline bool ox_obj_is_small_int(ox_obj_t o) {
    return (o & 1) != 0;
}
inline ox_int_t OX_OBJ_SMALL_INT_VALUE(ox_obj_t o) {
    return static_cast<ox_int_t>(o) >> 1;
}
constexpr ox_obj_t OX_OBJ_NEW_SMALL_INT(ox_int_t v) {
    return (static_cast<ox_uint_t>(v) << 1) | 1;
}
constexpr ox_int_t OX_SMALL_INT_MIN = -(static_cast<ox_int_t>(1) << 30);
constexpr ox_int_t OX_SMALL_INT_MAX = (static_cast<ox_int_t>(1) << 30) - 1;
// True when v survives the trip through a small-integer word (its top two bits agree).
inline bool OX_SMALL_INT_FITS(ox_int_t v) {
    return ((v ^ (v << 1)) & static_cast<ox_int_t>(0x80000000u)) == 0;
}

inline bool ox_obj_is_qstr(ox_obj_t o) {
    return (o & 0xFF80000Fu) == 0x6;
}
inline qstr OX_OBJ_QSTR_VALUE(ox_obj_t o) {
    return o >> 4;
}
constexpr ox_obj_t OX_OBJ_NEW_QSTR(qstr q) {
    return (static_cast<ox_obj_t>(q) << 4) | 0x6;
}

inline bool ox_obj_is_immediate_obj(ox_obj_t o) {
    return (o & 0xFF80000Fu) == 0xE;
}
inline ox_uint_t OX_OBJ_IMMEDIATE_OBJ_VALUE(ox_obj_t o) {
    return o >> 4;
}
constexpr ox_obj_t OX_OBJ_NEW_IMMEDIATE_OBJ(ox_uint_t v) {
    return (v << 4) | 0xE;
}

inline bool ox_obj_is_float(ox_obj_t o) {
    return (o & 3) == 2 && (o & 0xFF800007u) != 0x6;
}

inline bool ox_obj_is_obj(ox_obj_t o) {
    return (o & 3) == 0;
}

constexpr uint32_t OX_FLOAT_BOX_OFFSET = 0x80800000u;
constexpr uint32_t OX_FLOAT_QUIET_NAN_BITS = 0x7FC00000u;

inline uint32_t ox_float_to_bits(ox_float_t f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
inline ox_float_t ox_float_from_bits(uint32_t b) {
    ox_float_t f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

inline ox_obj_t ox_obj_new_float(ox_float_t f) {
    uint32_t b = ox_float_to_bits(f);
    if ((b & 0x7FFFFFFFu) > 0x7F800000u) {
        b = OX_FLOAT_QUIET_NAN_BITS;
    }
    return ((b & ~3u) | 2u) + OX_FLOAT_BOX_OFFSET;
}
inline ox_float_t ox_obj_float_get(ox_obj_t o) {
    uint32_t b = ((o - OX_FLOAT_BOX_OFFSET) & ~3u) | ((o >> 2) & 3u);
    return ox_float_from_bits(b);
}

template <typename T>
inline ox_obj_t OX_OBJ_FROM_PTR(const T *p) {
    return reinterpret_cast<ox_obj_t>(p);
}
template <typename T = void>
inline T *OX_OBJ_TO_PTR(ox_obj_t o) {
    return reinterpret_cast<T *>(o);
}

// Immediates. ox_const_false and ox_const_true differ only in bit 5, which makes bool from a
// truth value one shift.
constexpr ox_obj_t ox_const_none = OX_OBJ_NEW_IMMEDIATE_OBJ(0);
constexpr ox_obj_t ox_const_false = OX_OBJ_NEW_IMMEDIATE_OBJ(1);
constexpr ox_obj_t ox_const_true = OX_OBJ_NEW_IMMEDIATE_OBJ(3);
inline ox_obj_t ox_obj_new_bool(bool b) {
    return b ? ox_const_true : ox_const_false;
}

// ---------------------------------------------------------------------------------------------
// Kinds of printing, operators and the records the slots exchange.

enum ox_print_kind_t : unsigned {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

// The unary operators, each with the qstr of its special-method name.
#define OX_UNARY_OP_LIST(X) \
    X(POSITIVE, OX_QSTR___pos__) \
    X(NEGATIVE, OX_QSTR___neg__) \
    X(INVERT, OX_QSTR___invert__) \
    X(NOT, OX_QSTRnull) \
    X(BOOL, OX_QSTR___bool__) \
    X(LEN, OX_QSTR___len__) \
    X(HASH, OX_QSTR___hash__) \
    X(ABS, OX_QSTR___abs__) \
    X(INT_MAYBE, OX_QSTR___int__) \
    X(FLOAT_MAYBE, OX_QSTR___float__) \
    X(COMPLEX_MAYBE, OX_QSTR___complex__) \
    X(SIZEOF, OX_QSTRnull)

enum ox_unary_op_t : unsigned {
#define OX_UNARY_OP_ENUM(op, method) OX_UNARY_OP_##op,
    OX_UNARY_OP_LIST(OX_UNARY_OP_ENUM)
#undef OX_UNARY_OP_ENUM
        OX_UNARY_OP_NUM_RUNTIME,
};

// The binary operators in their fixed order. The groups keep fixed offsets:
// in-place op + 13 = plain op, and plain op (OR..POWER) + 15 = reversed op.
#define OX_BINARY_OP_LIST(X) \
    X(LESS, OX_QSTR___lt__) \
    X(MORE, OX_QSTR___gt__) \
    X(EQUAL, OX_QSTR___eq__) \
    X(LESS_EQUAL, OX_QSTR___le__) \
    X(MORE_EQUAL, OX_QSTR___ge__) \
    X(NOT_EQUAL, OX_QSTR___ne__) \
    X(IN, OX_QSTRnull) \
    X(IS, OX_QSTRnull) \
    X(EXCEPTION_MATCH, OX_QSTRnull) \
    X(INPLACE_OR, OX_QSTRnull) \
    X(INPLACE_XOR, OX_QSTRnull) \
    X(INPLACE_AND, OX_QSTRnull) \
    X(INPLACE_LSHIFT, OX_QSTRnull) \
    X(INPLACE_RSHIFT, OX_QSTRnull) \
    X(INPLACE_ADD, OX_QSTR___iadd__) \
    X(INPLACE_SUBTRACT, OX_QSTR___isub__) \
    X(INPLACE_MULTIPLY, OX_QSTRnull) \
    X(INPLACE_MAT_MULTIPLY, OX_QSTRnull) \
    X(INPLACE_FLOOR_DIVIDE, OX_QSTRnull) \
    X(INPLACE_TRUE_DIVIDE, OX_QSTRnull) \
    X(INPLACE_MODULO, OX_QSTRnull) \
    X(INPLACE_POWER, OX_QSTRnull) \
    X(OR, OX_QSTR___or__) \
    X(XOR, OX_QSTR___xor__) \
    X(AND, OX_QSTR___and__) \
    X(LSHIFT, OX_QSTR___lshift__) \
    X(RSHIFT, OX_QSTR___rshift__) \
    X(ADD, OX_QSTR___add__) \
    X(SUBTRACT, OX_QSTR___sub__) \
    X(MULTIPLY, OX_QSTR___mul__) \
    X(MAT_MULTIPLY, OX_QSTR___matmul__) \
    X(FLOOR_DIVIDE, OX_QSTR___floordiv__) \
    X(TRUE_DIVIDE, OX_QSTR___truediv__) \
    X(MODULO, OX_QSTR___mod__) \
    X(POWER, OX_QSTR___pow__) \
    X(DIVMOD, OX_QSTR___divmod__) \
    X(CONTAINS, OX_QSTR___contains__) \
    X(REVERSE_OR, OX_QSTR___ror__) \
    X(REVERSE_XOR, OX_QSTR___rxor__) \
    X(REVERSE_AND, OX_QSTR___rand__) \
    X(REVERSE_LSHIFT, OX_QSTR___rlshift__) \
    X(REVERSE_RSHIFT, OX_QSTR___rrshift__) \
    X(REVERSE_ADD, OX_QSTR___radd__) \
    X(REVERSE_SUBTRACT, OX_QSTR___rsub__) \
    X(REVERSE_MULTIPLY, OX_QSTR___rmul__) \
    X(REVERSE_MAT_MULTIPLY, OX_QSTR___rmatmul__) \
    X(REVERSE_FLOOR_DIVIDE, OX_QSTR___rfloordiv__) \
    X(REVERSE_TRUE_DIVIDE, OX_QSTR___rtruediv__) \
    X(REVERSE_MODULO, OX_QSTR___rmod__) \
    X(REVERSE_POWER, OX_QSTR___rpow__)

enum ox_binary_op_t : unsigned {
#define OX_BINARY_OP_ENUM(op, method) OX_BINARY_OP_##op,
    OX_BINARY_OP_LIST(OX_BINARY_OP_ENUM)
#undef OX_BINARY_OP_ENUM
        OX_BINARY_OP_NUM_RUNTIME,
    // Only the compiler and the virtual machine see these two; the runtime is asked for IN / IS.
    OX_BINARY_OP_NOT_IN = OX_BINARY_OP_NUM_RUNTIME,
    OX_BINARY_OP_IS_NOT,
    OX_BINARY_OP_NUM_BYTECODE,
};
static_assert(OX_BINARY_OP_NUM_RUNTIME == 50);
static_assert(OX_BINARY_OP_INPLACE_OR + 13 == OX_BINARY_OP_OR);
static_assert(OX_BINARY_OP_INPLACE_POWER + 13 == OX_BINARY_OP_POWER);
static_assert(OX_BINARY_OP_OR + 15 == OX_BINARY_OP_REVERSE_OR);
static_assert(OX_BINARY_OP_POWER + 15 == OX_BINARY_OP_REVERSE_POWER);

// Special-method names of the operators as byte-wide qstr numbers (0 = none).
extern const uint8_t ox_unary_op_method_name[OX_UNARY_OP_NUM_RUNTIME];
extern const uint8_t ox_binary_op_method_name[OX_BINARY_OP_NUM_RUNTIME];

// Buffer protocol.
constexpr unsigned OX_BUFFER_READ = 1;
constexpr unsigned OX_BUFFER_WRITE = 2;
constexpr unsigned OX_BUFFER_RW = OX_BUFFER_READ | OX_BUFFER_WRITE;
constexpr unsigned OX_BUFFER_RAISE = 4;

struct ox_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};

// Storage that a brief iteration (a for loop, `in`, unpacking) offers to a getiter function,
// so that the iterator can be built without allocating.
struct ox_obj_iter_buf_t {
    ox_obj_base_t base;
    ox_obj_t buf[3];
};

// ---------------------------------------------------------------------------------------------
// The type record.

typedef ox_obj_t (*ox_make_new_fun_t)(const ox_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const ox_obj_t *args);
typedef void (*ox_print_fun_t)(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
typedef ox_obj_t (*ox_call_fun_t)(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args);
typedef ox_obj_t (*ox_unary_op_fun_t)(ox_unary_op_t op, ox_obj_t o);
typedef ox_obj_t (*ox_binary_op_fun_t)(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
typedef void (*ox_attr_fun_t)(ox_obj_t self, qstr attr, ox_obj_t *dest);
typedef ox_obj_t (*ox_subscr_fun_t)(ox_obj_t self, ox_obj_t index, ox_obj_t value);
typedef ox_obj_t (*ox_getiter_fun_t)(ox_obj_t self, ox_obj_iter_buf_t *iter_buf);
typedef ox_obj_t (*ox_fun_1_t)(ox_obj_t);
typedef int (*ox_buffer_fun_t)(ox_obj_t obj, ox_buffer_info_t *bufinfo, unsigned flags);

struct ox_getiter_iternext_custom_t {
    ox_getiter_fun_t getiter;
    ox_fun_1_t iternext;
};

// The slots a type may store, in the order of their index bytes.
#define OX_TYPE_SLOT_LIST(X) \
    X(make_new) \
    X(print) \
    X(call) \
    X(unary_op) \
    X(binary_op) \
    X(attr) \
    X(subscr) \
    X(iter) \
    X(buffer) \
    X(protocol) \
    X(parent) \
    X(locals_dict)

enum ox_type_slot_t : uint8_t {
#define OX_TYPE_SLOT_ENUM(name) OX_TYPE_SLOT_##name,
    OX_TYPE_SLOT_LIST(OX_TYPE_SLOT_ENUM)
#undef OX_TYPE_SLOT_ENUM
        OX_TYPE_SLOT_COUNT,
    // The iter slot holds one of three things, chosen by the type's iteration flags.
    OX_TYPE_SLOT_getiter = OX_TYPE_SLOT_iter,
    OX_TYPE_SLOT_iternext = OX_TYPE_SLOT_iter,
    OX_TYPE_SLOT_iter_custom = OX_TYPE_SLOT_iter,
};

union ox_type_slot_u {
    ox_make_new_fun_t make_new;
    ox_print_fun_t print;
    ox_call_fun_t call;
    ox_unary_op_fun_t unary_op;
    ox_binary_op_fun_t binary_op;
    ox_attr_fun_t attr;
    ox_subscr_fun_t subscr;
    ox_getiter_fun_t getiter;
    ox_fun_1_t iternext;
    const ox_getiter_iternext_custom_t *iter_custom;
    ox_buffer_fun_t buffer;
    const void *protocol;
    const void *parent;  // one ox_obj_type_t, or a tuple of them
    ox_obj_dict_t *locals_dict;
};
static_assert(sizeof(ox_type_slot_u) == 4);

// Type flags.
constexpr uint16_t OX_TYPE_FLAG_SUBCLASSED = 0x0001;
constexpr uint16_t OX_TYPE_FLAG_ACCESSORS = 0x0002;
constexpr uint16_t OX_TYPE_FLAG_EQ_IRREFLEXIVE = 0x0004;
constexpr uint16_t OX_TYPE_FLAG_EQ_ANY_TYPE = 0x0008;
constexpr uint16_t OX_TYPE_FLAG_EQ_OWN_NE = 0x0010;
constexpr uint16_t OX_TYPE_FLAG_BINDS_SELF = 0x0020;
constexpr uint16_t OX_TYPE_FLAG_NATIVE_FUN = 0x0040;
constexpr uint16_t OX_TYPE_FLAG_ITER_NEXT = 0x0080;
constexpr uint16_t OX_TYPE_FLAG_ITER_CUSTOM = 0x0100;
constexpr uint16_t OX_TYPE_FLAG_ITER_STREAM = OX_TYPE_FLAG_ITER_NEXT | OX_TYPE_FLAG_ITER_CUSTOM;
constexpr uint16_t OX_TYPE_FLAG_INSTANCE = 0x0200;
constexpr uint16_t OX_TYPE_FLAG_STACK_SLICE = 0x0400;
constexpr uint16_t OX_TYPE_FLAG_JSON = 0x0800;
constexpr uint16_t OX_TYPE_FLAG_NONE = 0;

// The fixed part of every type record, written once for the two forms below.
#define OX_OBJ_TYPE_HEADER_FIELDS \
    ox_obj_base_t base; /* always &ox_type_type */ \
    uint16_t flags; \
    uint16_t name; /* qstr */ \
    uint8_t slot_index_make_new; \
    uint8_t slot_index_print; \
    uint8_t slot_index_call; \
    uint8_t slot_index_unary_op; \
    uint8_t slot_index_binary_op; \
    uint8_t slot_index_attr; \
    uint8_t slot_index_subscr; \
    uint8_t slot_index_iter; \
    uint8_t slot_index_buffer; \
    uint8_t slot_index_protocol; \
    uint8_t slot_index_parent; \
    uint8_t slot_index_locals_dict;

// A type record as code reads it: the header, then as many slots as the record stores. The
// open-ended array is only ever read or written through a pointer (heap records, records
// defined below); no initialiser fills it.
struct ox_obj_type_t {
    OX_OBJ_TYPE_HEADER_FIELDS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    ox_type_slot_u slots[];  // only the slots the type has, in any order
#pragma GCC diagnostic pop
};
static_assert(sizeof(ox_obj_type_t) == 20);

// A constant type record as it is defined: the same header followed by exactly n_slots slots,
// so it occupies 20 + 4 * n_slots bytes. The record is bound to the type's name through its
// assembler name (OX_DEFINE_CONST_OBJ_TYPE), and code sees it as an ox_obj_type_t.
template <size_t n_slots>
struct ox_obj_type_record_t {
    OX_OBJ_TYPE_HEADER_FIELDS
    ox_type_slot_u slots[n_slots];
};
template <>
struct ox_obj_type_record_t<0> {
    OX_OBJ_TYPE_HEADER_FIELDS
};
static_assert(sizeof(ox_obj_type_record_t<0>) == sizeof(ox_obj_type_t));
static_assert(sizeof(ox_obj_type_record_t<3>) == sizeof(ox_obj_type_t) + 3 * sizeof(ox_type_slot_u));
static_assert(offsetof(ox_obj_type_record_t<1>, slots) == offsetof(ox_obj_type_t, slots));
static_assert(offsetof(ox_obj_type_record_t<1>, slot_index_locals_dict) ==
              offsetof(ox_obj_type_t, slot_index_locals_dict));

#define OX_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
#define OX_OBJ_TYPE_GET_SLOT(t, f) ((t)->slots[(t)->slot_index_##f - 1].f)
#define OX_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) \
    (OX_OBJ_TYPE_HAS_SLOT(t, f) ? OX_OBJ_TYPE_GET_SLOT(t, f) : decltype(OX_OBJ_TYPE_GET_SLOT(t, f))(nullptr))
// The iter slot read in its three forms.
#define OX_OBJ_TYPE_GET_ITER_SLOT(t, form) ((t)->slots[(t)->slot_index_iter - 1].form)

// Where slot `which` lands among the slots listed for a type: its 1-based position, or 0.
constexpr uint8_t ox_type_slot_position(ox_type_slot_t which, std::initializer_list<ox_type_slot_t> listed) {
    uint8_t pos = 1;
    for (ox_type_slot_t s : listed) {
        if (s == which) {
            return pos;
        }
        ++pos;
    }
    return 0;
}

// Applying a macro to each parenthesised pair of a list, for the type-definition macro below.
#define OX_PARENS ()
#define OX_EXPAND(...) OX_EXPAND3(OX_EXPAND3(OX_EXPAND3(OX_EXPAND3(__VA_ARGS__))))
#define OX_EXPAND3(...) OX_EXPAND2(OX_EXPAND2(OX_EXPAND2(OX_EXPAND2(__VA_ARGS__))))
#define OX_EXPAND2(...) OX_EXPAND1(OX_EXPAND1(OX_EXPAND1(OX_EXPAND1(__VA_ARGS__))))
#define OX_EXPAND1(...) __VA_ARGS__
#define OX_FOR_EACH(macro, ...) __VA_OPT__(OX_EXPAND(OX_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define OX_FOR_EACH_HELPER(macro, a1, ...) macro a1 __VA_OPT__(OX_FOR_EACH_AGAIN OX_PARENS(macro, __VA_ARGS__))
#define OX_FOR_EACH_AGAIN() OX_FOR_EACH_HELPER

#define OX_TYPE_SLOT_KIND_(slot, value) OX_TYPE_SLOT_##slot,
#define OX_TYPE_SLOT_INIT_(slot, value) {.slot = (value)},
#define OX_TYPE_SLOT_POS_(which, ...) \
    ox_type_slot_position(OX_TYPE_SLOT_##which, {OX_FOR_EACH(OX_TYPE_SLOT_KIND_, __VA_ARGS__)})

#define OX_TYPE_SLOT_COUNT_(slot, value) +1

// Defines a constant type record holding just the slots given, as (slot, value) pairs:
//   OX_DEFINE_CONST_OBJ_TYPE(ox_type_bool, OX_QSTR_bool, OX_TYPE_FLAG_JSON,
//       (make_new, bool_make_new), (print, bool_print));
// The slot positions are computed at compile time from the order of the pairs. The name has
// the linkage of its earlier declarations: external after an `extern` one (in a header), else
// it stays in its file, as does any record in an unnamed namespace.
//
// Filling an open-ended array from an initialiser is not standard C++, so the record is an
// ox_obj_type_record_t of exactly the right size, kept in the file under the assembler name
// "ox_type_record.<sym>", and `sym` is declared as an alias of it: code everywhere sees an
// ox_obj_type_t at the record's address. The record's section is the one a per-object data
// section would get anyway; naming it keeps GCC's address sanitizer from taking the alias for
// a 20-byte object of its own (it leaves globals in named sections alone), which would make
// every slot read an overflow. A leading `static` applies to the record, which is
// file-local anyway; `inline` cannot be used (an alias is a definition), so a type shared by
// several files is declared `extern` in a header and defined in one file.
#define OX_DEFINE_CONST_OBJ_TYPE(sym, name_qstr, type_flags, ...) \
    __attribute__((used, section(".rodata.ox_type_record." #sym))) constinit const ox_obj_type_record_t<0 __VA_OPT__( \
        OX_FOR_EACH(OX_TYPE_SLOT_COUNT_, __VA_ARGS__))> sym##_record_ __asm__("ox_type_record." #sym) = { \
        {&ox_type_type}, \
        (type_flags), \
        (name_qstr), \
        OX_TYPE_SLOT_POS_(make_new, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(print, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(call, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(unary_op, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(binary_op, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(attr, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(subscr, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(iter, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(buffer, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(protocol, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(parent, __VA_ARGS__), \
        OX_TYPE_SLOT_POS_(locals_dict, __VA_ARGS__), \
        __VA_OPT__({OX_FOR_EACH(OX_TYPE_SLOT_INIT_, __VA_ARGS__)}, ) \
    }; \
    extern const ox_obj_type_t sym __attribute__((alias("ox_type_record." #sym)))

// Number of slots a type record stores (its size is 20 + 4 × this).
size_t ox_obj_type_num_slots(const ox_obj_type_t *type);

// ---------------------------------------------------------------------------------------------
// The core types.

extern const ox_obj_type_t ox_type_type;
extern const ox_obj_type_t ox_type_object;
extern const ox_obj_type_t ox_type_NoneType;
extern const ox_obj_type_t ox_type_bool;
extern const ox_obj_type_t ox_type_int;
extern const ox_obj_type_t ox_type_str;
extern const ox_obj_type_t ox_type_float;
extern const ox_obj_type_t ox_type_tuple;
extern const ox_obj_type_t ox_type_singleton;
extern const ox_obj_type_t ox_type_list;
// An iterator kept in an ox_obj_iter_buf_t: buf[0] is its iternext function (ox_fun_1_t,
// called with the iterator), buf[1] and buf[2] are that function's state.
extern const ox_obj_type_t ox_type_polymorph_iter;

// Ellipsis and NotImplemented.
struct ox_obj_singleton_t {
    ox_obj_base_t base;
    qstr name;
};
extern const ox_obj_singleton_t ox_const_ellipsis_obj;
extern const ox_obj_singleton_t ox_const_notimplemented_obj;
#define ox_const_ellipsis (OX_OBJ_FROM_PTR(&ox_const_ellipsis_obj))
#define ox_const_notimplemented (OX_OBJ_FROM_PTR(&ox_const_notimplemented_obj))

// ---------------------------------------------------------------------------------------------
// Generic protocols.

const ox_obj_type_t *ox_obj_get_type(ox_obj_t o);
const char *ox_obj_get_type_str(ox_obj_t o);
inline qstr ox_obj_get_type_qstr(ox_obj_t o) {
    return ox_obj_get_type(o)->name;
}
inline bool ox_obj_is_type(ox_obj_t o, const ox_obj_type_t *t) {
    return ox_obj_is_obj(o) && OX_OBJ_TO_PTR<ox_obj_base_t>(o)->type == t;
}
bool ox_obj_is_str_or_bytes(ox_obj_t o);

bool ox_obj_is_true(ox_obj_t o);
bool ox_obj_is_callable(ox_obj_t o);
bool ox_obj_equal(ox_obj_t a, ox_obj_t b);
ox_obj_t ox_obj_equal_not_equal(ox_binary_op_t op, ox_obj_t a, ox_obj_t b);
ox_obj_t ox_obj_hash(ox_obj_t o);

ox_obj_t ox_obj_len(ox_obj_t o);
ox_obj_t ox_obj_len_maybe(ox_obj_t o);
ox_obj_t ox_obj_subscr(ox_obj_t o, ox_obj_t index, ox_obj_t value);
bool ox_get_buffer(ox_obj_t o, ox_buffer_info_t *bufinfo, unsigned flags);
void ox_get_buffer_raise(ox_obj_t o, ox_buffer_info_t *bufinfo, unsigned flags);
const void *ox_proto_get(uint16_t name, ox_obj_t o);
const void *ox_proto_get_or_throw(uint16_t name, ox_obj_t o);

void ox_obj_print_helper(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
void ox_obj_print(ox_obj_t o, ox_print_kind_t kind);

ox_int_t ox_obj_get_int(ox_obj_t o);
bool ox_obj_get_int_maybe(ox_obj_t o, ox_int_t *value);
// For an instance of a Python class derived from one built-in type: its native part, the value
// that type's operations and every argument accessor work on. Anything else comes back as it
// is (so does an instance whose native part is not built yet).
ox_obj_t ox_obj_native_value(ox_obj_t o);
// True when a Python class among o's classes (not a built-in base) defines attr.
bool ox_obj_instance_defines(ox_obj_t o, qstr attr);
ox_int_t ox_obj_get_int_truncated(ox_obj_t o);
ox_float_t ox_obj_get_float(ox_obj_t o);
bool ox_obj_get_float_maybe(ox_obj_t o, ox_float_t *value);

void ox_obj_get_array(ox_obj_t o, size_t *len, ox_obj_t **items);
void ox_obj_get_array_fixed_n(ox_obj_t o, size_t n, ox_obj_t **items);
size_t ox_get_index(const ox_obj_type_t *type, size_t len, ox_obj_t index, bool is_slice);

ox_obj_t ox_obj_id(ox_obj_t o);
ox_obj_t ox_identity(ox_obj_t o);
// An iterator over o[0], o[1], … until IndexError, for objects with only a subscr slot.
ox_obj_t ox_obj_generic_subscript_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf);

void *ox_obj_malloc_helper(size_t num_bytes, const ox_obj_type_t *type);
void *ox_obj_malloc_with_finaliser_helper(size_t num_bytes, const ox_obj_type_t *type);
template <typename T>
inline T *ox_obj_malloc(const ox_obj_type_t *type) {
    return static_cast<T *>(ox_obj_malloc_helper(sizeof(T), type));
}
template <typename T>
inline T *ox_obj_malloc_var(size_t n_extra_bytes, const ox_obj_type_t *type) {
    return static_cast<T *>(ox_obj_malloc_helper(sizeof(T) + n_extra_bytes, type));
}
template <typename T>
inline T *ox_obj_malloc_with_finaliser(const ox_obj_type_t *type) {
    return static_cast<T *>(ox_obj_malloc_with_finaliser_helper(sizeof(T), type));
}

// --- sequences ---
// Range and slice types, and a slice normalised against a sequence length (machine integers;
// for a negative step, stop may be -1).
extern const ox_obj_type_t ox_type_range;
extern const ox_obj_type_t ox_type_slice;

struct ox_bound_slice_t {
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;
};

// --- floats and complex numbers ---
extern const ox_obj_type_t ox_type_complex;
// Any float-convertible value gives imaginary part 0; a complex gives its parts; anything else
// must yield a complex through OX_UNARY_OP_COMPLEX_MAYBE.
bool ox_obj_get_complex_maybe(ox_obj_t o, ox_float_t *real, ox_float_t *imag);
// As the maybe form, raising TypeError when the value is not convertible.
void ox_obj_get_complex(ox_obj_t o, ox_float_t *real, ox_float_t *imag);
// --- end floats and complex numbers ---

// --- runtime: member wrappers ---
// Class members that the attribute lookup converts: staticmethod and classmethod wrap a
// function; a property holds its getter, setter and deleter (None where absent).
extern const ox_obj_type_t ox_type_staticmethod;
extern const ox_obj_type_t ox_type_classmethod;
extern const ox_obj_type_t ox_type_property;

struct ox_obj_static_class_method_t {
    ox_obj_base_t base;
    ox_obj_t fun;
};

struct ox_obj_property_t {
    ox_obj_base_t base;
    ox_obj_t proxy[3];
};
// --- end runtime: member wrappers ---

// --- module object record ---
// A module: its globals dictionary. Compiled code's module context starts with one of these.
struct ox_obj_module_t {
    ox_obj_base_t base;
    ox_obj_dict_t *globals;
};
// --- end module object record ---
