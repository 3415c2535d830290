// compile, eval and exec, and code objects.
#include "py/builtinevex.h"

#include "py/lexer.h"
#include "py/objdict.h"
#include "py/objfun_bc.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"

// Compiles source text into module functions and runs them under a chosen pair of namespaces.
// compile parses its text once and wraps the resulting function in a code object. eval and exec
// share one helper, which either calls such a stored function or passes raw text on to be parsed
// and run at once. The current globals and locals are per-thread state, so running a code object
// swaps them and puts the old pair back even when the code raises.
static void code_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_printf(print, "<code object at %p>", OX_OBJ_TO_PTR(o));
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_code, OX_QSTR_code, OX_TYPE_FLAG_NONE, (print, code_print));

// compile(source, filename, mode)
static ox_obj_t builtin_compile(size_t, const ox_obj_t *args) {
    size_t len;
    const char *src = ox_obj_str_get_data(args[0], &len);
    qstr filename = ox_obj_str_get_qstr(args[1]);
    qstr mode = ox_obj_str_get_qstr(args[2]);
    ox_parse_input_kind_t kind;
    if (mode == OX_QSTR_exec) {
        kind = OX_PARSE_FILE_INPUT;
    } else if (mode == OX_QSTR_eval) {
        kind = OX_PARSE_EVAL_INPUT;
    } else if (mode == OX_QSTR_single) {
        kind = OX_PARSE_SINGLE_INPUT;
    } else {
        ox_raise_ValueError(OX_ERROR_TEXT("bad compile mode"));
    }
    // Null namespaces ask for the module function instead of a run: fun is kept in the code
    // object, and eval_exec_helper calls it later.
    ox_lexer_t *lex = ox_lexer_new_from_str_len(filename, src, len, 0);
    ox_obj_t fun = ox_parse_compile_execute(lex, kind, nullptr, nullptr);
    auto *code = ox_obj_malloc<ox_obj_code_t>(&ox_type_code);
    code->module_fun = fun;
    return OX_OBJ_FROM_PTR(code);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_compile_obj, 3, 3, builtin_compile);

static ox_obj_dict_t *namespace_arg(ox_obj_t o, bool is_globals) {
    if (!ox_obj_is_dict_or_ordereddict(o)) {
        if (is_globals) {
            ox_raise_TypeError(OX_ERROR_TEXT("globals must be a dict"));
        }
        ox_raise_TypeError(OX_ERROR_TEXT("locals must be a dict"));
    }
    return OX_OBJ_TO_PTR<ox_obj_dict_t>(o);
}

// eval or exec (source, globals=None, locals=None): the result of running source.
static ox_obj_t eval_exec_helper(size_t n_args, const ox_obj_t *args, ox_parse_input_kind_t kind) {
    ox_obj_dict_t *globals = OX_STATE_THREAD(dict_globals);
    ox_obj_dict_t *locals = OX_STATE_THREAD(dict_locals);
    // Locals follow globals unless given: eval(s, g) uses g for both, while eval(s, None, d) keeps
    // the current globals and uses d as locals.
    if (n_args > 1 && args[1] != ox_const_none) {
        globals = namespace_arg(args[1], true);
        locals = globals;
    }
    if (n_args > 2 && args[2] != ox_const_none) {
        locals = namespace_arg(args[2], false);
    }

    if (ox_obj_is_type(args[0], &ox_type_code)) {
        ox_obj_t fun = OX_OBJ_TO_PTR<ox_obj_code_t>(args[0])->module_fun;
        ox_saved_namespaces_t saved;
        saved.globals = OX_STATE_THREAD(dict_globals);
        saved.locals = OX_STATE_THREAD(dict_locals);
        // The old pair is saved before the callback is armed, and the callback is armed before the
        // state changes, so a raise at any later step restores the right dicts.
        nlr_push_jump_callback(&saved.node, ox_restore_namespaces);
        OX_STATE_THREAD(dict_globals) = globals;
        OX_STATE_THREAD(dict_locals) = locals;
        // The context hangs off the function stored in the code object, so each run has to bind it
        // again to its own globals.
        OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(fun)->context->module.globals = globals;
        ox_obj_t result = ox_call_function_0(fun);
        // Passing true runs the callback as well as removing it, so the normal return restores the
        // namespaces the same way a raise does.
        nlr_pop_jump_callback(true);
        return result;
    }

    ox_buffer_info_t bufinfo;
    // Anything that is not a code object must offer a readable buffer; otherwise this raises.
    ox_get_buffer_raise(args[0], &bufinfo, OX_BUFFER_READ);
    ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_string_gt_, static_cast<const char *>(bufinfo.buf),
                                                bufinfo.len, 0);
    return ox_parse_compile_execute(lex, kind, globals, locals);
}

static ox_obj_t builtin_eval(size_t n_args, const ox_obj_t *args) {
    return eval_exec_helper(n_args, args, OX_PARSE_EVAL_INPUT);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_eval_obj, 1, 3, builtin_eval);

static ox_obj_t builtin_exec(size_t n_args, const ox_obj_t *args) {
    eval_exec_helper(n_args, args, OX_PARSE_FILE_INPUT);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_exec_obj, 1, 3, builtin_exec);
