// The table-driven backtracking parser: an explicit rule stack instead of recursion, finished
// nodes on a result stack, and the tree simplified (folded, elided) as nodes are built.
//
// Backtracking never rewinds the lexer: a rule may fail only before it consumed a token, so a
// failure after a consumed token is a syntax error at the current token.
#include "py/parse.h"

#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/messages.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/runtime.h"

#define OX_GRAMMAR_TABLES
#include "genhdr/grammar.generated.h"

// The errno module, when the firmware has one: errno.<constant> folds at compile time.
__attribute__((weak)) extern const ox_obj_module_t ox_module_errno;

namespace {

// Layout of a rule's action byte. The low four bits give the number of arguments, at most 15, or
// for a list rule its form, 1 to 3. The two kind bits select OR or AND, and the main loop treats
// other values as a list. The top two bits let a rule collapse into its single child or add an
// empty last child.
constexpr unsigned RULE_ACT_ARG_MASK = 0x0f;
constexpr unsigned RULE_ACT_KIND_MASK = 0x30;
constexpr unsigned RULE_ACT_OR = 0x10;
constexpr unsigned RULE_ACT_AND = 0x20;
constexpr unsigned RULE_ACT_ALLOW_IDENT = 0x40;
constexpr unsigned RULE_ACT_ADD_BLANK = 0x80;

// Layout of one rule argument: the kind in the top four bits, a token kind or rule number in the
// low twelve. The parser tests for a token and takes other kinds as rules; the optional kind
// matters only when that rule has failed.
constexpr unsigned RULE_ARG_KIND_MASK = 0xf000;
constexpr unsigned RULE_ARG_ARG_MASK = 0x0fff;
constexpr unsigned RULE_ARG_TOK = 0x1000;
[[maybe_unused]] constexpr unsigned RULE_ARG_RULE = 0x2000;
constexpr unsigned RULE_ARG_OPT_RULE = 0x3000;

// The three stack sizes count entries, while CHUNK_MIN counts bytes of node data.
constexpr size_t RULE_STACK_INIT = 64;
constexpr size_t RESULT_STACK_INIT = 32;
constexpr size_t STACK_GROW = 16;
constexpr size_t CHUNK_MIN = 16;
// Longer string literals are interned only when the text already is (docstrings stay out of
// the pool).
constexpr size_t STRING_INTERN_MAX = 10;

// A suspended rule: arg_i is the position at which it resumes. With 8 bits for the rule there can
// be at most 256 rules, and lines above 16777215 lose their high bits.
struct rule_stack_t {
    uint32_t src_line : 24;
    uint32_t rule_id : 8;
    uint32_t arg_i;
};
static_assert(sizeof(rule_stack_t) == 8);

// All state of one parse. For both stacks, alloc is the capacity and top the number of entries in
// use, so the newest entry is at top - 1. Nodes are carved from cur_chunk; chunks that are full
// are linked into tree.chunk and handed to the caller with the tree. consts maps names declared
// with const() to their values.
struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    ox_parse_node_t *result_stack;

    ox_lexer_t *lexer;
    ox_parse_tree_t tree;
    ox_parse_chunk_t *cur_chunk;

    ox_map_t consts;
};

// The jump callback's record: the node first, so the callback's argument is the record.
struct lexer_guard_t {
    nlr_jump_callback_node_t node;
    ox_lexer_t *lexer;
};

void free_lexer_callback(void *ctx) {
    ox_lexer_free(static_cast<lexer_guard_t *>(ctx)->lexer);
}

const uint16_t *get_rule_arg(unsigned rule_id) {
    size_t off = rule_arg_offset_table[rule_id];
    // The table entry lacks bit 8 of the offset, which is supplied for rules from 100 on: an entry
    // of 0x12 then means 0x112. The generated tables must keep the offsets of those rules between
    // 256 and 511.
    if (rule_id >= 100) {
        off |= 0x100;
    }
    return &rule_arg_combined_table[off];
}

size_t chunk_bytes(size_t data_bytes) {
    return sizeof(ox_parse_chunk_t) + data_bytes;
}

void retire_chunk(parser_t *parser) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    // used and next share a union, so the count has to be read before the link is stored over it.
    size_t used = chunk->union_.used;
    // Shrinking in place cannot fail; the chunk keeps its address.
    (void)m_realloc_maybe(chunk, chunk_bytes(used), false);
    chunk->alloc = used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

// Bump allocation for nodes. Chunks must not move, because nodes refer to each other by address,
// so a full chunk is extended in place or retired for a new one. With 12 of 16 bytes used, a
// request for 12 extends the chunk to 28 and returns offset 12. Sizes are not rounded here, so
// alignment rests on callers asking for sizes such as struct_bytes gives.
void *parser_alloc(parser_t *parser, size_t num_bytes) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        if (m_realloc_maybe(chunk, chunk_bytes(chunk->alloc + num_bytes), false) != nullptr) {
            chunk->alloc += num_bytes;
        } else {
            retire_chunk(parser);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > CHUNK_MIN ? num_bytes : CHUNK_MIN;
        chunk = static_cast<ox_parse_chunk_t *>(m_malloc(chunk_bytes(alloc)));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

size_t struct_bytes(size_t num_nodes) {
    return sizeof(ox_parse_node_struct_t) + num_nodes * sizeof(ox_parse_node_t);
}

// A struct node that was the last one carved from the current chunk gives its bytes back.
void give_back(parser_t *parser, ox_parse_node_t pn) {
    ox_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr || !ox_parse_node_is_struct(pn)) {
        return;
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    size_t bytes = struct_bytes(ox_parse_node_struct_num_nodes(pns));
    // Only a node that ends exactly at the fill mark can be undone; one with later data behind it
    // stays. Its bytes are reused by the next allocation, so the caller must have finished with
    // it.
    if (reinterpret_cast<uint8_t *>(pns) + bytes == chunk->data + chunk->union_.used) {
        chunk->union_.used -= bytes;
    }
}

void push_rule(parser_t *parser, size_t src_line, unsigned rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        parser->rule_stack = m_renew<rule_stack_t>(parser->rule_stack, parser->rule_stack_alloc + STACK_GROW);
        parser->rule_stack_alloc += STACK_GROW;
    }
    // The entry's address is taken after the growth step, since growing may move the array.
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = static_cast<uint32_t>(src_line);
    rs->rule_id = rule_id;
    rs->arg_i = static_cast<uint32_t>(arg_i);
}

void push_rule_from_arg(parser_t *parser, unsigned arg) {
    // Starts the child at argument 0 and records the line of the current token, which becomes the
    // line of the node it builds.
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

unsigned pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    // Does no underflow check; the main loop pops only while the stack is not empty.
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return rs->rule_id;
}

ox_parse_node_t peek_result(parser_t *parser, size_t pos) {
    // Position 0 is the newest result, so a rule's last child is at 0 and its first at num_args -
    // 1.
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

ox_parse_node_t pop_result(parser_t *parser) {
    return parser->result_stack[--parser->result_stack_top];
}

void push_result_node(parser_t *parser, ox_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        parser->result_stack = m_renew<ox_parse_node_t>(parser->result_stack, parser->result_stack_alloc + STACK_GROW);
        parser->result_stack_alloc += STACK_GROW;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

ox_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, ox_obj_t obj) {
    auto *pns = static_cast<ox_parse_node_struct_t *>(parser_alloc(parser, struct_bytes(1)));
    pns->source_line = static_cast<uint32_t>(src_line);
    // The low byte holds the rule and the child count starts at bit 8. The one child slot holds
    // the object itself, not a parse node.
    pns->kind_num_nodes = RULE_const_object | (1u << 8);
    pns->nodes[0] = obj;
    return reinterpret_cast<ox_parse_node_t>(pns);
}

ox_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, ox_obj_t obj) {
    // A small integer object is already a valid parse node, so it needs no struct.
    if (ox_obj_is_small_int(obj)) {
        return obj;
    }
    return make_node_const_object(parser, src_line, obj);
}

// Turns the lexer's current token into a leaf or constant node. It reads the lexer's text buffer,
// so callers do this before moving to the next token.
void push_result_token(parser_t *parser, unsigned rule_id) {
    ox_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    ox_parse_node_t pn;
    switch (lex->tok_kind) {
        case OX_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            pn = ox_parse_node_make_leaf(OX_PARSE_NODE_ID, id);
            // Constants are substituted only where the name stands as an atom. Names read by other
            // rules, such as attribute names, stay identifiers even if a const has the same name.
            if (rule_id == RULE_atom) {
                ox_map_elem_t *elem = ox_map_lookup(&parser->consts, OX_OBJ_NEW_QSTR(id), OX_MAP_LOOKUP);
                if (elem != nullptr) {
                    pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
                }
            }
            break;
        }
        case OX_TOKEN_INTEGER:
            pn = make_node_const_object_optimised(parser, lex->tok_line, ox_parse_num_integer(text, len, 0, lex));
            break;
        case OX_TOKEN_FLOAT_OR_IMAG:
            pn = make_node_const_object(parser, lex->tok_line, ox_parse_num_decimal(text, len, true, false, lex));
            break;
        case OX_TOKEN_STRING: {
            // A long string that is not interned yet gives 0 here and is stored as an ordinary
            // string object instead.
            qstr q = len <= STRING_INTERN_MAX ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
            if (q != 0) {
                pn = ox_parse_node_make_leaf(OX_PARSE_NODE_STRING, q);
            } else {
                pn = make_node_const_object(parser, lex->tok_line,
                                            ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>(text), len));
            }
            break;
        }
        case OX_TOKEN_BYTES:
            pn = make_node_const_object(parser, lex->tok_line,
                                        ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(text), len));
            break;
        default:
            // For keywords and operators the token kind is all that is kept.
            pn = ox_parse_node_make_leaf(OX_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// Folding runs the operation at compile time; whatever it raises leaves the node unfolded so
// that the error happens when the code runs.
bool binary_op_maybe(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs, ox_obj_t *res) {
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass and nonzero if the operation raises, so 1 // 0 ends at
    // the last return and stays in the tree as written.
    if (nlr_push(&nlr) == 0) {
        ox_obj_t r = ox_binary_op(op, lhs, rhs);
        nlr_pop();
        // A complex result, as from (-1) ** 0.5, is not folded, in line with
        // ox_parse_node_get_number_maybe, which accepts only integers and floats.
        if (ox_obj_is_type(r, &ox_type_complex)) {
            return false;
        }
        *res = r;
        return true;
    }
    return false;
}

bool unary_op_maybe(ox_unary_op_t op, ox_obj_t arg, ox_obj_t *res) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *res = ox_unary_op(op, arg);
        nlr_pop();
        return true;
    }
    return false;
}

// errno.NAME with an integer or float value in the errno module's globals.
bool fold_errno_attr(parser_t *parser, ox_obj_t *res) {
    // The address of an undefined weak symbol is null, so this must come before globals is read.
    if (&ox_module_errno == nullptr) {
        return false;
    }
    // The name lies below the trailer, because results are pushed in source order.
    ox_parse_node_t pn0 = peek_result(parser, 1);
    ox_parse_node_t pn1 = peek_result(parser, 0);
    if (!ox_parse_node_is_id(pn0) || ox_parse_node_leaf_arg(pn0) != OX_QSTR_errno ||
        !ox_parse_node_is_struct_kind(pn1, RULE_trailer_period)) {
        return false;
    }
    ox_parse_node_t attr = ox_parse_node_struct(pn1)->nodes[0];
    ox_map_t *globals = ox_obj_dict_get_map(OX_OBJ_FROM_PTR(ox_module_errno.globals));
    ox_map_elem_t *elem = ox_map_lookup(globals, OX_OBJ_NEW_QSTR(ox_parse_node_leaf_arg(attr)), OX_MAP_LOOKUP);
    if (elem == nullptr || !(ox_obj_is_int(elem->value) || ox_obj_is_float(elem->value))) {
        return false;
    }
    *res = elem->value;
    return true;
}

// Computes a rule's value when its operands are numbers. On success the num_args results are
// replaced by one; on failure the result stack is untouched, so the caller can still build the
// plain node. One operand that is not a number stops the whole fold: 1 + 2 + x stays as written.
bool fold_constants(parser_t *parser, unsigned rule_id, size_t num_args) {
    ox_obj_t arg0;
    if (rule_id == RULE_expr || rule_id == RULE_xor_expr || rule_id == RULE_and_expr || rule_id == RULE_power) {
        ox_binary_op_t op = rule_id == RULE_expr       ? OX_BINARY_OP_OR
                            : rule_id == RULE_xor_expr ? OX_BINARY_OP_XOR
                            : rule_id == RULE_and_expr ? OX_BINARY_OP_AND
                                                       : OX_BINARY_OP_POWER;
        if (!ox_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // Works from left to right: for 1 | 2 | 4, arg0 starts as 1, becomes 3 with the result at
        // position 1 and 7 with the one at position 0.
        for (size_t i = num_args - 1; i-- > 0;) {
            ox_obj_t arg1;
            if (!ox_parse_node_get_number_maybe(peek_result(parser, i), &arg1) || !binary_op_maybe(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        if (!ox_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // Operators and operands alternate. For 7 - 2 + 1, i is 4 first, with the minus at
        // position 3 and the 2 at position 2, giving 5; then i is 2 and adding 1 gives 6.
        for (size_t i = num_args - 1; i >= 2; i -= 2) {
            ox_obj_t arg1;
            ox_parse_node_t op_pn = peek_result(parser, i - 1);
            // The operator tokens and the binary operators are listed in the same order, a fixed
            // distance apart, so the two enumerations have to change together.
            auto op = static_cast<ox_binary_op_t>(ox_parse_node_leaf_arg(op_pn) - 36);
            if (!ox_parse_node_get_number_maybe(peek_result(parser, i - 2), &arg1) || !binary_op_maybe(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_factor_2) {
        if (!ox_parse_node_get_number_maybe(peek_result(parser, 0), &arg0)) {
            return false;
        }
        uintptr_t tok = ox_parse_node_leaf_arg(peek_result(parser, 1));
        ox_unary_op_t op;
        if (tok == OX_TOKEN_OP_PLUS) {
            op = OX_UNARY_OP_POSITIVE;
        } else if (tok == OX_TOKEN_OP_MINUS) {
            op = OX_UNARY_OP_NEGATIVE;
        } else if (ox_obj_is_int(arg0)) {
            op = OX_UNARY_OP_INVERT;
        } else {
            return false;
        }
        if (!unary_op_maybe(op, arg0, &arg0)) {
            return false;
        }
    } else if (rule_id == RULE_atom_expr_normal && num_args == 2) {
        if (!fold_errno_attr(parser, &arg0)) {
            return false;
        }
    } else {
        return false;
    }
    parser->result_stack_top -= num_args;
    push_result_node(parser, make_node_const_object_optimised(parser, 0, arg0));
    return true;
}

// name = const(value): records the value; a name starting with _ exists only at compile time.
// Returns true when the statement was replaced by pass.
bool handle_const_decl(parser_t *parser, size_t src_line) {
    ox_parse_node_t pn0 = peek_result(parser, 1);
    ox_parse_node_t pn1 = peek_result(parser, 0);
    if (ox_parse_node_is_null(pn1) || ox_parse_node_is_struct_kind(pn1, RULE_expr_stmt_augassign) ||
        ox_parse_node_is_struct_kind(pn1, RULE_expr_stmt_assign_list) || !ox_parse_node_is_id(pn0) ||
        !ox_parse_node_is_struct_kind(pn1, RULE_atom_expr_normal)) {
        return false;
    }
    ox_parse_node_struct_t *call = ox_parse_node_struct(pn1);
    if (ox_parse_node_struct_num_nodes(call) != 2 ||
        call->nodes[0] != ox_parse_node_make_leaf(OX_PARSE_NODE_ID, OX_QSTR_const) ||
        !ox_parse_node_is_struct_kind(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    ox_parse_node_t value = ox_parse_node_struct(call->nodes[1])->nodes[0];
    // The argument was simplified before this point, so const(2 + 3) arrives as 5. Anything still
    // not constant is reported at the line of the call.
    if (!ox_parse_node_is_const(value)) {
        ox_obj_t exc = ox_obj_new_exception_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("not a constant"));
        ox_obj_exception_add_traceback(exc, parser->lexer->source_name, call->source_line, OX_QSTRnull);
        nlr_raise(exc);
    }
    qstr id = ox_parse_node_leaf_arg(pn0);
    // Atoms read from here on see this value; a second declaration of the same name replaces it.
    ox_map_lookup(&parser->consts, OX_OBJ_NEW_QSTR(id), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        ox_parse_node_convert_to_obj(value);
    if (qstr_str(id)[0] == '_') {
        // Both results give way to a pass_stmt node without children, so no assignment is left to
        // run.
        parser->result_stack_top -= 2;
        ox_parse_node_struct_t *pns = static_cast<ox_parse_node_struct_t *>(parser_alloc(parser, struct_bytes(0)));
        pns->source_line = static_cast<uint32_t>(src_line);
        pns->kind_num_nodes = RULE_pass_stmt;
        push_result_node(parser, reinterpret_cast<ox_parse_node_t>(pns));
        return true;
    }
    // X = const(5) continues as X = 5: the call is replaced by its argument, and returning false
    // lets the caller build the assignment.
    parser->result_stack[parser->result_stack_top - 1] = value;
    return false;
}

// All num_args results constant: one tuple object in their place.
bool fold_const_tuple(parser_t *parser, size_t src_line, size_t num_args) {
    // Checks all items before changing any, because after a false return the caller still needs
    // the nodes.
    for (size_t i = 0; i < num_args; i++) {
        if (!ox_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    size_t base = parser->result_stack_top - num_args;
    ox_parse_node_t *items = &parser->result_stack[base];
    // Goes from last to first, the reverse of the order in which nodes were carved, so that
    // give_back can undo several in a row. The object is read out of its node before the node's
    // bytes are returned.
    for (size_t i = num_args; i-- > 0;) {
        ox_parse_node_t pn = items[i];
        items[i] = ox_parse_node_convert_to_obj(pn);
        give_back(parser, pn);
    }
    // The converted objects stay on the result stack (reachable) until the tuple holds them.
    ox_obj_t tuple = ox_obj_new_tuple(num_args, items);
    parser->result_stack_top = base;
    push_result_node(parser, make_node_const_object(parser, src_line, tuple));
    return true;
}

bool rule_stack_is(parser_t *parser, size_t depth, unsigned rule_id) {
    // The running rule has been popped already, so depth 0 is the rule that resumes next.
    return parser->rule_stack_top > depth && parser->rule_stack[parser->rule_stack_top - 1 - depth].rule_id == rule_id;
}

// Turns the top num_args results into one node, trying the cheaper forms first: elided parentheses
// and shortened logic, folded numbers, const declarations, constant tuples. Only when none applies
// is a struct allocated.
void push_result_rule(parser_t *parser, size_t src_line, unsigned rule_id, size_t num_args) {
    if (rule_id == RULE_atom_paren) {
        ox_parse_node_t pn = peek_result(parser, 0);
        // (x) leaves just x on the stack. The empty pair and tuples or comprehensions keep their
        // node, since there the parentheses carry meaning.
        if (!ox_parse_node_is_null(pn) && !ox_parse_node_is_struct_kind(pn, RULE_testlist_comp)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp) {
        ox_parse_node_t pn = peek_result(parser, 0);
        // The item was followed by a lone comma, as in (a,): the marker is dropped and a node with
        // one child remains, which is a tuple.
        if (ox_parse_node_is_struct_kind(pn, RULE_testlist_comp_3b)) {
            pop_result(parser);
            num_args--;
        } else if (ox_parse_node_is_struct_kind(pn, RULE_testlist_comp_3c)) {
            // The copy below is the same node: relabel it, keep its count.
            pop_result(parser);
            ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
            pns->kind_num_nodes = (pns->kind_num_nodes & ~0xffu) | RULE_testlist_comp;
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        // Also take the first item, which lies just below this rule's items.
        num_args++;
    } else if (rule_id == RULE_or_test || rule_id == RULE_and_test) {
        bool is_or = rule_id == RULE_or_test;
        size_t base = parser->result_stack_top - num_args;
        size_t out = base;
        for (size_t k = 0; k < num_args; k++) {
            ox_parse_node_t pn = parser->result_stack[base + k];
            if (is_or ? ox_parse_node_is_const_true(pn) : ox_parse_node_is_const_false(pn)) {
                parser->result_stack[out++] = pn;
                break;
            }
            if (k + 1 < num_args && (is_or ? ox_parse_node_is_const_false(pn) : ox_parse_node_is_const_true(pn))) {
                continue;
            }
            parser->result_stack[out++] = pn;
        }
        parser->result_stack_top = out;
        num_args = out - base;
        // One operand left is the value of the whole chain and needs no node.
        if (num_args == 1) {
            return;
        }
    } else if (rule_id == RULE_not_test_2) {
        ox_parse_node_t pn = peek_result(parser, 0);
        if (ox_parse_node_is_const_false(pn)) {
            parser->result_stack[parser->result_stack_top - 1] = ox_parse_node_make_leaf(OX_PARSE_NODE_TOKEN, OX_TOKEN_KW_TRUE);
            return;
        }
        if (ox_parse_node_is_const_true(pn)) {
            parser->result_stack[parser->result_stack_top - 1] = ox_parse_node_make_leaf(OX_PARSE_NODE_TOKEN, OX_TOKEN_KW_FALSE);
            return;
        }
    }

    if (fold_constants(parser, rule_id, num_args)) {
        return;
    }
    if (rule_id == RULE_expr_stmt && handle_const_decl(parser, src_line)) {
        return;
    }

    // The parent check keeps this to parentheses, so that other users of testlist_comp still get a
    // node with their items.
    if ((rule_id == RULE_testlist_comp && rule_stack_is(parser, 0, RULE_atom_paren)) ||
        rule_id == RULE_testlist_star_expr || rule_id == RULE_testlist || rule_id == RULE_subscriptlist) {
        if (fold_const_tuple(parser, src_line, num_args)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c && rule_stack_is(parser, 0, RULE_testlist_comp_3b) &&
               rule_stack_is(parser, 1, RULE_testlist_comp) && rule_stack_is(parser, 2, RULE_atom_paren)) {
        if (fold_const_tuple(parser, src_line, num_args)) {
            // The tuple already covers the work of the two rules waiting above atom_paren, so they
            // are dropped and atom_paren resumes with the tuple as its single result.
            parser->rule_stack_top -= 2;
            return;
        }
    }

    auto *pns = static_cast<ox_parse_node_struct_t *>(parser_alloc(parser, struct_bytes(num_args)));
    pns->source_line = static_cast<uint32_t>(src_line);
    pns->kind_num_nodes = rule_id | static_cast<uint32_t>(num_args << 8);
    // The newest result is the last child, so filling from the end keeps source order.
    for (size_t i = num_args; i-- > 0;) {
        pns->nodes[i] = pop_result(parser);
    }
    push_result_node(parser, reinterpret_cast<ox_parse_node_t>(pns));
    // This node swallowed the first item, which testlist_comp still counts as its own result. The
    // second copy fills that place, and testlist_comp pops one of the two when it relabels the
    // node.
    if (rule_id == RULE_testlist_comp_3c) {
        push_result_node(parser, reinterpret_cast<ox_parse_node_t>(pns));
    }
}

// Chooses the exception from the token at which parsing stopped and adds that token's source line.
// It does not return.
OX_NORETURN void raise_syntax_error(ox_lexer_t *lex) {
    ox_obj_t exc;
    // An invalid token can also come from too many nested indents, which deserves its own message.
    if (lex->tok_kind == OX_TOKEN_INVALID && lex->indent_too_deep) {
        exc = ox_obj_new_exception_msg(&ox_type_IndentationError, OX_ERROR_TEXT("too many levels of indentation"));
        ox_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OX_QSTRnull);
        nlr_raise(exc);
    }
    switch (lex->tok_kind) {
        case OX_TOKEN_INDENT:
            exc = ox_obj_new_exception_msg(&ox_type_IndentationError, OX_ERROR_TEXT("unexpected indent"));
            break;
        case OX_TOKEN_DEDENT_MISMATCH:
            exc = ox_obj_new_exception_msg(&ox_type_IndentationError,
                                           OX_ERROR_TEXT("unindent does not match any outer indentation level"));
            break;
        case OX_TOKEN_MALFORMED_FSTRING:
            exc = ox_obj_new_exception_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("malformed f-string"));
            break;
        default:
            exc = ox_obj_new_exception_msg(&ox_type_SyntaxError, OX_ERROR_TEXT("invalid syntax"));
            break;
    }
    ox_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OX_QSTRnull);
    nlr_raise(exc);
}

template <typename T>
T *alloc_stack_maybe(size_t *alloc) {
    // Halves the request until it fits, so a nearly full heap can still parse with short stacks:
    // 64, 32, 16 and so on down to 1. The size obtained is written back, and 0 goes with the null
    // result.
    for (size_t n = *alloc; n >= 1; n /= 2) {
        if (void *p = m_malloc_maybe(n * sizeof(T))) {
            *alloc = n;
            return static_cast<T *>(p);
        }
        if (n == 1) {
            break;
        }
    }
    *alloc = 0;
    return nullptr;
}

}  // namespace

// Runs the grammar tables as a loop. A rule that needs a child pushes itself back with the
// position after the child, then pushes the child, which runs next. A child that succeeds leaves
// its result on the result stack; one that fails sets backtrack, and the rule below decides what
// that means. The returned tree owns its chunks until ox_parse_tree_clear.
ox_parse_tree_t ox_parse(ox_lexer_t *lex, ox_parse_input_kind_t input_kind) {
    lexer_guard_t guard;
    guard.lexer = lex;
    // Registered before the first allocation, so that an exception from anything below also
    // releases the lexer, which this function has taken over.
    nlr_push_jump_callback(&guard.node, free_lexer_callback);

    parser_t parser;
    std::memset(&parser, 0, sizeof parser);
    parser.lexer = lex;
    parser.rule_stack_alloc = RULE_STACK_INIT;
    parser.rule_stack = alloc_stack_maybe<rule_stack_t>(&parser.rule_stack_alloc);
    parser.result_stack_alloc = RESULT_STACK_INIT;
    parser.result_stack = alloc_stack_maybe<ox_parse_node_t>(&parser.result_stack_alloc);
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        ox_raise_msg(&ox_type_MemoryError, OX_ERROR_TEXT("Unable to init parser"));
    }
    ox_map_init(&parser.consts, 0);

    unsigned top_rule = input_kind == OX_PARSE_SINGLE_INPUT ? RULE_single_input
                        : input_kind == OX_PARSE_EVAL_INPUT ? RULE_eval_input
                                                            : RULE_file_input;
    push_rule(&parser, lex->tok_line, top_rule, 0);

    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t i;
        size_t rule_src_line;
        unsigned rule_id = pop_rule(&parser, &i, &rule_src_line);
        unsigned act = rule_act_table[rule_id];
        const uint16_t *rule_arg = get_rule_arg(rule_id);
        size_t n = act & RULE_ACT_ARG_MASK;

        if ((act & RULE_ACT_KIND_MASK) == RULE_ACT_OR) {
            // Resumed without backtrack: the alternative just tried has matched, and its result
            // serves as this rule's result.
            if (i > 0 && !backtrack) {
                continue;
            }
            backtrack = false;
            bool pushed = false;
            for (; i < n; i++) {
                unsigned arg = rule_arg[i];
                if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                        // The result is made before the lexer advances, because it is built from
                        // the current token.
                        push_result_token(&parser, rule_id);
                        ox_lexer_to_next(lex);
                        pushed = true;
                        break;
                    }
                } else {
                    // The last alternative is not waited for: it takes this rule's place, and its
                    // success or failure goes straight to the parent.
                    if (i + 1 < n) {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                    }
                    push_rule_from_arg(&parser, arg);
                    pushed = true;
                    break;
                }
            }
            if (!pushed) {
                backtrack = true;
            }
            continue;
        }

        if ((act & RULE_ACT_KIND_MASK) == RULE_ACT_AND) {
            // Position i - 1 is the child that failed. An optional child counts as a null result;
            // a failure at position 0 fails this rule with nothing consumed; later ones are errors
            // because the lexer cannot go back.
            if (backtrack) {
                if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                    push_result_node(&parser, OX_PARSE_NODE_NULL);
                    backtrack = false;
                } else if (i > 1) {
                    raise_syntax_error(lex);
                } else {
                    continue;
                }
            }
            bool descended = false;
            for (; i < n; i++) {
                unsigned arg = rule_arg[i];
                if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    unsigned tok = arg & RULE_ARG_ARG_MASK;
                    if (lex->tok_kind != tok) {
                        if (i > 0) {
                            raise_syntax_error(lex);
                        }
                        backtrack = true;
                        // Nothing was pushed here; the flag just skips the code that builds the
                        // node.
                        descended = true;
                        break;
                    }
                    // Other tokens leave no result, as the rule number already implies them. The
                    // child count below relies on the same distinction.
                    if (tok == OX_TOKEN_NAME) {
                        push_result_token(&parser, rule_id);
                    }
                    ox_lexer_to_next(lex);
                } else {
                    push_rule(&parser, rule_src_line, rule_id, i + 1);
                    push_rule_from_arg(&parser, arg);
                    descended = true;
                    break;
                }
            }
            if (descended) {
                continue;
            }

            // A bare constant as a statement (a docstring, say) does nothing in a module.
            if (input_kind != OX_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
                ox_parse_node_is_null(peek_result(&parser, 0))) {
                ox_parse_node_t pn = peek_result(&parser, 1);
                // A name is kept, since evaluating it can raise an error at run time.
                if ((ox_parse_node_is_leaf(pn) && !ox_parse_node_is_id(pn)) ||
                    ox_parse_node_is_struct_kind(pn, RULE_const_object)) {
                    pop_result(&parser);
                    pop_result(&parser);
                    push_result_rule(&parser, rule_src_line, RULE_pass_stmt, 0);
                    continue;
                }
            }

            size_t num_children = 0;
            size_t num_not_null = 0;
            // Walks the arguments backwards to match the result stack, whose top is the last
            // child. Names cannot be null, so they count without a look.
            for (size_t x = n; x-- > 0;) {
                unsigned arg = rule_arg[x];
                if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    if ((arg & RULE_ARG_ARG_MASK) == OX_TOKEN_NAME) {
                        num_children++;
                        num_not_null++;
                    }
                } else {
                    if (!ox_parse_node_is_null(peek_result(&parser, num_children))) {
                        num_not_null++;
                    }
                    num_children++;
                }
            }
            // A rule with one real child adds nothing, so the child stands for it. This keeps a
            // plain operand from being wrapped once per precedence level.
            if (num_not_null == 1 && (act & RULE_ACT_ALLOW_IDENT)) {
                ox_parse_node_t pn = OX_PARSE_NODE_NULL;
                for (size_t x = 0; x < num_children; x++) {
                    ox_parse_node_t pn2 = pop_result(&parser);
                    if (!ox_parse_node_is_null(pn2)) {
                        pn = pn2;
                    }
                }
                push_result_node(&parser, pn);
            } else {
                if (act & RULE_ACT_ADD_BLANK) {
                    // Gives the finished node a free last slot, initially null.
                    push_result_node(&parser, OX_PARSE_NODE_NULL);
                    num_children++;
                }
                push_result_rule(&parser, rule_src_line, rule_id, num_children);
            }
            continue;
        }

        // A list: n = 1 item (sep item)*, n = 2 item+, n = 3 item (sep item)* [sep]. Even
        // positions read items, odd ones separators (n = 2 has items only).
        bool failed = backtrack;
        if (!failed) {
            bool descended = false;
            for (;;) {
                // Picks argument 1 for odd positions when n is 1 or 3; when n is 2 the mask gives
                // 0 at every position.
                unsigned arg = rule_arg[i & 1 & n];
                if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                        if (!(i & 1 & n)) {
                            push_result_token(&parser, rule_id);
                        }
                        ox_lexer_to_next(lex);
                        i++;
                    } else {
                        // Steps past the failed position, so that i means the same here as after a
                        // failed child rule.
                        i++;
                        failed = true;
                        break;
                    }
                } else {
                    push_rule(&parser, rule_src_line, rule_id, i + 1);
                    push_rule_from_arg(&parser, arg);
                    descended = true;
                    break;
                }
            }
            if (descended) {
                continue;
            }
        }
        // Here the list failed at position i - 1 (i counts the position after it).
        bool had_trailing_sep = false;
        // The very first item failed, so nothing was consumed and the parent may try something
        // else.
        if (i == 1) {
            backtrack = true;
            continue;
        }
        backtrack = false;
        // An odd i means an item was missing after a separator. Form 1 does not allow that; form 3
        // takes it as a trailing separator.
        if (n != 2 && (i & 1)) {
            if (n == 1) {
                raise_syntax_error(lex);
            }
            had_trailing_sep = true;
        }
        size_t num_items = i - 1;
        // Separator tokens leave no results, so about half the positions count: "a, b" stops at
        // position 3 with i = 4, "a, b," at position 4 with i = 5, and both give 2. Without
        // separators, i - 1 is the count.
        if ((n & 1) && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
            num_items = i / 2;
        }
        // A single item stands for itself, but a trailing separator forces a node, which is how
        // "a," becomes a tuple.
        if (num_items != 1 || had_trailing_sep) {
            push_result_rule(&parser, rule_src_line, rule_id, num_items);
        }
    }

    ox_map_deinit(&parser.consts);
    if (parser.cur_chunk != nullptr) {
        retire_chunk(&parser);
    }
    // Catches input left over after a complete rule, and a top rule that failed and left no
    // result.
    if (lex->tok_kind != OX_TOKEN_END || parser.result_stack_top == 0) {
        raise_syntax_error(lex);
    }
    if (parser.result_stack_top != 1) {
        ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("parser left more than one result"));
    }
    // The root is copied out before the result stack that holds it is freed.
    parser.tree.root = parser.result_stack[0];
    m_free(parser.rule_stack);
    m_free(parser.result_stack);
    nlr_pop_jump_callback(true);
    return parser.tree;
}

void ox_parse_tree_clear(ox_parse_tree_t *tree) {
    ox_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        // The link lies inside the chunk, so it is read before the chunk is freed. tree->root is
        // not cleared and must not be used afterwards.
        ox_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
}

// Undoes the shortcuts of the list rules, so that callers can loop over any case: null gives no
// nodes, a node of the given kind gives its children, and any other node counts as a list of one.
// In that last case *nodes points at the caller's own variable, which must outlive its use.
size_t ox_parse_node_extract_list(ox_parse_node_t *pn, unsigned kind, ox_parse_node_t **nodes) {
    if (ox_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (ox_parse_node_is_struct_kind(*pn, kind)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(*pn);
        *nodes = pns->nodes;
        return ox_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    return 1;
}

bool ox_parse_node_is_const(ox_parse_node_t pn) {
    if (ox_parse_node_is_small_int(pn) || ox_parse_node_is_string(pn)) {
        return true;
    }
    if (ox_parse_node_is_token(pn)) {
        uintptr_t tok = ox_parse_node_leaf_arg(pn);
        return tok == OX_TOKEN_ELLIPSIS || tok == OX_TOKEN_KW_FALSE || tok == OX_TOKEN_KW_NONE || tok == OX_TOKEN_KW_TRUE;
    }
    if (ox_parse_node_is_struct_kind(pn, RULE_const_object)) {
        return true;
    }
    // An empty pair of parentheses is a constant too: the empty tuple.
    return ox_parse_node_is_struct_kind(pn, RULE_atom_paren) && ox_parse_node_is_null(ox_parse_node_struct(pn)->nodes[0]);
}

// Expects a node that ox_parse_node_is_const accepts. Other nodes are not rejected: an unlisted
// token gives None and anything else the empty tuple.
ox_obj_t ox_parse_node_convert_to_obj(ox_parse_node_t pn) {
    if (ox_parse_node_is_small_int(pn)) {
        return pn;
    }
    if (ox_parse_node_is_string(pn)) {
        return OX_OBJ_NEW_QSTR(ox_parse_node_leaf_arg(pn));
    }
    if (ox_parse_node_is_token(pn)) {
        switch (ox_parse_node_leaf_arg(pn)) {
            case OX_TOKEN_ELLIPSIS:
                return ox_const_ellipsis;
            case OX_TOKEN_KW_FALSE:
                return ox_const_false;
            case OX_TOKEN_KW_TRUE:
                return ox_const_true;
            default:
                return ox_const_none;
        }
    }
    if (ox_parse_node_is_struct_kind(pn, RULE_const_object)) {
        return ox_parse_node_struct(pn)->nodes[0];
    }
    return ox_const_empty_tuple;
}

bool ox_parse_node_is_const_false(ox_parse_node_t pn) {
    // A node that is not constant is neither false nor true here, so callers must not take one
    // answer as the opposite of the other.
    return ox_parse_node_is_const(pn) && !ox_obj_is_true(ox_parse_node_convert_to_obj(pn));
}

bool ox_parse_node_is_const_true(ox_parse_node_t pn) {
    return ox_parse_node_is_const(pn) && ox_obj_is_true(ox_parse_node_convert_to_obj(pn));
}

bool ox_parse_node_get_number_maybe(ox_parse_node_t pn, ox_obj_t *o) {
    if (ox_parse_node_is_small_int(pn)) {
        *o = pn;
        return true;
    }
    if (ox_parse_node_is_struct_kind(pn, RULE_const_object)) {
        ox_obj_t obj = ox_parse_node_struct(pn)->nodes[0];
        // Strings, tuples and other constants are refused, so "a" + "b" is not folded; keywords
        // such as True do not reach this test, being tokens.
        if (ox_obj_is_int(obj) || ox_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}
