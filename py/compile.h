// The code generator: four passes over the parse tree of every scope (scope, stack size,
// code size, emit) driving the bytecode emitter.
//
// Invariant: every construct is compiled by one function chosen by its parse-node kind, and
// that function runs unchanged in all four passes, so labels and child functions are
// allocated in the same order in each pass (both counters restart at 0 per scope and pass).
// Errors are recorded, never raised, while compiling: the first one wins and the driver
// raises it after releasing everything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/messages.h"
#include "py/obj.h"
#include "py/qstr.h"

struct ox_raw_code_t;
struct ox_module_context_t;
struct ox_parse_tree_t;

// The module-level raw code of a parse tree. Consumes the tree (always cleared) and raises
// the first compile error. When context is given, its constants receive the module's qstr
// and object tables.
ox_raw_code_t *ox_compile_to_raw_code(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      ox_module_context_t *context);

// Made by the function layer (not defined by the compiler).
ox_obj_t ox_make_function_from_proto_fun(const void *proto_fun, const ox_module_context_t *context,
                                         const ox_obj_t *def_args);

#include "py/emitbc.h"
#include "py/emitcommon.h"
#include "py/parse.h"
#include "py/scope.h"

// ---------------------------------------------------------------------------------------------
// What the three compiler files share.

enum : uint8_t { ASSIGN_STORE = 0, ASSIGN_AUG_LOAD = 1, ASSIGN_AUG_STORE = 2 };

constexpr uint16_t OX_COMPILE_NO_LABEL = 0xFFFF;

struct compiler_t {
    uint8_t is_repl;
    uint8_t pass;
    uint8_t have_star;
    ox_obj_t compile_error;
    size_t compile_error_line;
    size_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;  // with OX_EMIT_BREAK_FROM_FOR when breaking must drop an iterator
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    ox_emit_common_t emit_common;
};

// Short forms of the parser's node accessors; a pn_t is a node word, struct or leaf.
typedef ox_parse_node_t pn_t;
inline bool pn_is_null(pn_t pn) { return ox_parse_node_is_null(pn); }
inline bool pn_is_small_int(pn_t pn) { return ox_parse_node_is_small_int(pn); }
inline bool pn_is_id(pn_t pn) { return ox_parse_node_is_id(pn); }
inline bool pn_is_str(pn_t pn) { return ox_parse_node_is_string(pn); }
inline bool pn_is_token(pn_t pn) { return ox_parse_node_is_token(pn); }
inline bool pn_is_leaf(pn_t pn) { return ox_parse_node_is_leaf(pn); }
inline bool pn_is_struct(pn_t pn) { return ox_parse_node_is_struct(pn); }
inline pn_t pn_small_int(ox_int_t v) { return (static_cast<uintptr_t>(v) << 1) | OX_PARSE_NODE_SMALL_INT; }
inline uintptr_t pn_leaf_arg(pn_t pn) { return ox_parse_node_leaf_arg(pn); }
inline bool pn_is_token_kind(pn_t pn, unsigned tok) { return ox_parse_node_is_token_kind(pn, tok); }
inline bool pn_is_id_of(pn_t pn, qstr q) { return pn_is_id(pn) && pn_leaf_arg(pn) == q; }
inline unsigned pns_kind(pn_t pn) { return ox_parse_node_struct_kind(ox_parse_node_struct(pn)); }
inline size_t pns_num(pn_t pn) { return ox_parse_node_struct_num_nodes(ox_parse_node_struct(pn)); }
inline size_t pns_line(pn_t pn) { return ox_parse_node_struct(pn)->source_line; }
inline pn_t *pns_nodes(pn_t pn) { return ox_parse_node_struct(pn)->nodes; }
inline bool pn_is_struct_kind(pn_t pn, unsigned kind) { return pn_is_struct(pn) && pns_kind(pn) == kind; }

// Debug aid: when set, called with the list of scopes once they are numbered (before any code
// is emitted), for tools that check the classification.
extern void (*ox_compile_scope_observer)(const scope_t *scope_head);

// Driver helpers (compile.cpp).
void compile_node(compiler_t *comp, pn_t pn);
void compile_syntax_error(compiler_t *comp, pn_t pn, ox_rom_error_text_t msg);
inline uint16_t comp_next_label(compiler_t *comp) { return static_cast<uint16_t>(comp->next_label++); }
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
void compile_generic_all_nodes(compiler_t *comp, pn_t pns);
void compile_funcdef_lambdef_param(compiler_t *comp, pn_t pn);
qstr compile_funcdef_helper(compiler_t *comp, pn_t pns, uint16_t emit_options);
qstr compile_classdef_helper(compiler_t *comp, pn_t pns, uint16_t emit_options);
void compile_async_funcdef(compiler_t *comp, pn_t pns_funcdef);
void compile_comprehension(compiler_t *comp, pn_t pns, scope_kind_t kind);
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                              size_t n_kw_defaults);
void compile_declare_global(compiler_t *comp, pn_t pn, id_info_t *id);
void compile_declare_nonlocal(compiler_t *comp, pn_t pn, id_info_t *id);

// Expressions (compile_expr.cpp).
void c_if_cond(compiler_t *comp, pn_t pn, bool jump_if, uint16_t label);
void compile_trailer_paren_helper(compiler_t *comp, pn_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra);
// Trailers [start, end): attribute loads, subscripts and calls (a method call fused).
void compile_trailers(compiler_t *comp, pn_t *trailers, size_t start, size_t end);
void compile_atom_expr_trailers(compiler_t *comp, pn_t pn_trailers, size_t start);
void compile_namedexpr_helper(compiler_t *comp, pn_t pn_name, pn_t pn_expr);
void compile_generator_expr_arg(compiler_t *comp, pn_t pns_argument);

// Statements (compile_stmt.cpp).
void c_assign(compiler_t *comp, pn_t pn, uint8_t kind);
void compile_scope_comp_iter(compiler_t *comp, pn_t pns_comp_for, pn_t pn_inner_expr, size_t for_depth);

// One code-generation function per rule 0..58: compile_<rule>(comp, node).
#define OX_COMPILE_RULE_LIST(X) \
    X(file_input) X(file_input_2) X(decorated) X(funcdef) X(simple_stmt_2) X(expr_stmt) \
    X(testlist_star_expr) X(del_stmt) X(pass_stmt) X(break_stmt) X(continue_stmt) \
    X(return_stmt) X(yield_stmt) X(raise_stmt) X(import_name) X(import_from) X(global_stmt) \
    X(nonlocal_stmt) X(assert_stmt) X(async_stmt) X(if_stmt) X(while_stmt) X(for_stmt) \
    X(try_stmt) X(with_stmt) X(suite_block_stmts) X(namedexpr_test) X(test_if_expr) \
    X(lambdef) X(lambdef_nocond) X(or_test) X(and_test) X(not_test_2) X(comparison) \
    X(star_expr) X(expr) X(xor_expr) X(and_expr) X(shift_expr) X(arith_expr) X(term) \
    X(factor_2) X(power) X(atom_expr_await) X(atom_expr_normal) X(atom_paren) \
    X(atom_bracket) X(atom_brace) X(trailer_paren) X(trailer_bracket) X(trailer_period) \
    X(subscriptlist) X(subscript_2) X(subscript_3) X(testlist) X(dictorsetmaker_item) \
    X(classdef) X(yield_expr) X(const_object)

#define OX_COMPILE_DECLARE_(rule) void compile_##rule(compiler_t *comp, pn_t pns);
OX_COMPILE_RULE_LIST(OX_COMPILE_DECLARE_)
#undef OX_COMPILE_DECLARE_
