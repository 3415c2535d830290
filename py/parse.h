// The parser: tokens of a lexer into a compact parse tree for the code generator.
//
// A parse node is one word; its low bits give its form:
//   0                          the null node (an absent optional part)
//   bit 0 = 1                  small integer (the small-integer value word itself)
//   low four bits 0b0010       identifier leaf, qstr in bits 4..31
//   low four bits 0b0110       string leaf, qstr of an interned string literal in bits 4..31
//   low four bits 0b1010       token leaf, token kind in bits 4..31
//   low two bits 0b00, not 0   pointer to a struct node
// A struct node holds its source line, its rule id (bits 0..7 of kind_num_nodes) and child
// count (bits 8..31), then the children. A RULE_const_object node holds one child that is an
// object word, not a node (read it with ox_parse_node_convert_to_obj). Or-rules never make
// nodes, and an and-rule with the ident flag whose only non-null child is c is c itself; a
// list of one item without a trailing separator is that item (use ox_parse_node_extract_list).
//
// Struct nodes live in chunks owned by the tree; ox_parse_tree_clear frees them all, after
// which no node of the tree may be used. The tree's objects are reachable only through the
// chunks, which are collected-heap blocks, so the tree must stay reachable (held by the
// caller) while it is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "genhdr/grammar.generated.h"
#include "py/lexer.h"
#include "py/obj.h"

typedef uintptr_t ox_parse_node_t;

constexpr ox_parse_node_t OX_PARSE_NODE_NULL = 0;
constexpr uintptr_t OX_PARSE_NODE_SMALL_INT = 0x1;
constexpr uintptr_t OX_PARSE_NODE_ID = 0x02;
constexpr uintptr_t OX_PARSE_NODE_STRING = 0x06;
constexpr uintptr_t OX_PARSE_NODE_TOKEN = 0x0a;

struct ox_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    ox_parse_node_t nodes[];
#pragma GCC diagnostic pop
};

inline bool ox_parse_node_is_null(ox_parse_node_t pn) {
    return pn == OX_PARSE_NODE_NULL;
}
inline bool ox_parse_node_is_small_int(ox_parse_node_t pn) {
    return (pn & 1) != 0;
}
inline bool ox_parse_node_is_id(ox_parse_node_t pn) {
    return (pn & 0x0f) == OX_PARSE_NODE_ID;
}
inline bool ox_parse_node_is_string(ox_parse_node_t pn) {
    return (pn & 0x0f) == OX_PARSE_NODE_STRING;
}
inline bool ox_parse_node_is_token(ox_parse_node_t pn) {
    return (pn & 0x0f) == OX_PARSE_NODE_TOKEN;
}
inline bool ox_parse_node_is_token_kind(ox_parse_node_t pn, unsigned tok) {
    return pn == ((static_cast<uintptr_t>(tok) << 4) | OX_PARSE_NODE_TOKEN);
}
// Any non-null node that is not a struct node.
inline bool ox_parse_node_is_leaf(ox_parse_node_t pn) {
    return (pn & 3) != 0;
}
inline bool ox_parse_node_is_struct(ox_parse_node_t pn) {
    return pn != OX_PARSE_NODE_NULL && (pn & 3) == 0;
}
inline ox_parse_node_struct_t *ox_parse_node_struct(ox_parse_node_t pn) {
    return reinterpret_cast<ox_parse_node_struct_t *>(pn);
}
inline unsigned ox_parse_node_struct_kind(const ox_parse_node_struct_t *pns) {
    return pns->kind_num_nodes & 0xff;
}
inline size_t ox_parse_node_struct_num_nodes(const ox_parse_node_struct_t *pns) {
    return pns->kind_num_nodes >> 8;
}
inline bool ox_parse_node_is_struct_kind(ox_parse_node_t pn, unsigned kind) {
    return ox_parse_node_is_struct(pn) && ox_parse_node_struct_kind(ox_parse_node_struct(pn)) == kind;
}
// For identifier, string and token leaves: the qstr or token kind.
inline uintptr_t ox_parse_node_leaf_arg(ox_parse_node_t pn) {
    return pn >> 4;
}
inline ox_int_t ox_parse_node_leaf_small_int(ox_parse_node_t pn) {
    return static_cast<ox_int_t>(pn) >> 1;
}
// kind is OX_PARSE_NODE_ID, _STRING or _TOKEN.
inline ox_parse_node_t ox_parse_node_make_leaf(uintptr_t kind, uintptr_t arg) {
    return kind | (arg << 4);
}

struct ox_parse_chunk_t {
    size_t alloc;  // data bytes available
    union {
        size_t used;                    // while the chunk is being filled
        struct ox_parse_chunk_t *next;  // once it is retired into the tree's list
    } union_;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    uint8_t data[];
#pragma GCC diagnostic pop
};

struct ox_parse_tree_t {
    ox_parse_node_t root;
    ox_parse_chunk_t *chunk;
};

enum ox_parse_input_kind_t : unsigned {
    OX_PARSE_SINGLE_INPUT = 0,
    OX_PARSE_FILE_INPUT = 1,
    OX_PARSE_EVAL_INPUT = 2,
};

// Consumes lex and always frees it, also when it raises SyntaxError, IndentationError or
// MemoryError.
ox_parse_tree_t ox_parse(ox_lexer_t *lex, ox_parse_input_kind_t input_kind);
void ox_parse_tree_clear(ox_parse_tree_t *tree);

// 0 for null; for a struct node of the given kind its children; for any other node 1 with
// *nodes pointing at *pn itself.
size_t ox_parse_node_extract_list(ox_parse_node_t *pn, unsigned kind, ox_parse_node_t **nodes);

// Small integers, string leaves, the tokens ..., False, None, True, constant objects and ().
bool ox_parse_node_is_const(ox_parse_node_t pn);
ox_obj_t ox_parse_node_convert_to_obj(ox_parse_node_t pn);
bool ox_parse_node_is_const_false(ox_parse_node_t pn);
bool ox_parse_node_is_const_true(ox_parse_node_t pn);
// A small integer, or a constant object that is an int or a float.
bool ox_parse_node_get_number_maybe(ox_parse_node_t pn, ox_obj_t *o);
