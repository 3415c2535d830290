// Compiling a parse tree into a module function, and parse-compile-execute of a lexer.
#include "py/runtime_exec.h"

#include "py/bc.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/oxstate.h"
#include "py/runtime.h"

ox_obj_t ox_compile(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    auto *context = static_cast<ox_module_context_t *>(m_malloc(sizeof(ox_module_context_t)));
    context->module.base.type = &ox_type_module;
    context->module.globals = OX_STATE_THREAD(dict_globals);
    ox_raw_code_t *rc = ox_compile_to_raw_code(parse_tree, source_file, is_repl, context);
    return ox_make_function_from_proto_fun(rc, context, nullptr);
}

void ox_restore_namespaces(void *ctx) {
    auto *saved = static_cast<ox_saved_namespaces_t *>(ctx);
    OX_STATE_THREAD(dict_globals) = saved->globals;
    OX_STATE_THREAD(dict_locals) = saved->locals;
}

ox_obj_t ox_parse_compile_execute(ox_lexer_t *lex, ox_parse_input_kind_t input_kind, ox_obj_dict_t *globals,
                                  ox_obj_dict_t *locals) {
    ox_saved_namespaces_t saved;
    saved.globals = OX_STATE_THREAD(dict_globals);
    saved.locals = OX_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.node, ox_restore_namespaces);
    // Compiling alone (no globals) keeps the current namespaces: the code is bound to its
    // globals when it runs.
    if (globals != nullptr) {
        OX_STATE_THREAD(dict_globals) = globals;
        OX_STATE_THREAD(dict_locals) = locals;
    }
    qstr source_name = lex->source_name;
    ox_parse_tree_t tree = ox_parse(lex, input_kind);
    ox_obj_t module_fun = ox_compile(&tree, source_name, input_kind == OX_PARSE_SINGLE_INPUT);
    ox_obj_t result = module_fun;
    if (globals != nullptr) {
        gc_clear_unused_stack();
        result = ox_call_function_0(module_fun);
    }
    nlr_pop_jump_callback(true);
    return result;
}
