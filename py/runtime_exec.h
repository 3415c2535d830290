// Compiling and running source: a parse tree into a module function, and the parse, compile
// and run of a lexer's text in given namespaces.
#pragma once

#include "py/nlr.h"
#include "py/obj.h"
#include "py/parse.h"

struct ox_lexer_t;
struct ox_obj_dict_t;

// The module-level function of a parse tree (no defaults; its module context's globals are
// the current globals). Consumes the tree (always cleared) and raises the first compile error.
ox_obj_t ox_compile(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// Parses and compiles the lexer's text (consuming the lexer), single-statement interactive
// mode for OX_PARSE_SINGLE_INPUT. With globals, runs the module function with globals and
// locals installed and returns its result; without, returns the module function itself. The
// caller's globals and locals are restored on every exit, a raise included.
ox_obj_t ox_parse_compile_execute(ox_lexer_t *lex, ox_parse_input_kind_t input_kind, ox_obj_dict_t *globals,
                                  ox_obj_dict_t *locals);

// The caller's namespaces, put back by a clean-up callback on a raise and at the end:
// fill globals and locals, then nlr_push_jump_callback(&saved.node, ox_restore_namespaces).
struct ox_saved_namespaces_t {
    nlr_jump_callback_node_t node;
    ox_obj_dict_t *globals;
    ox_obj_dict_t *locals;
};
void ox_restore_namespaces(void *ctx);
