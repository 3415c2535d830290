// The compiler's driver: passes, node dispatch, name operations, errors, and the definitions
// that create scopes (functions, lambdas, classes, comprehensions).
#include "py/compile.h"

#include <cstring>

#include "py/gc.h"
#include "py/messages.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/runtime.h"

// Drives the compiler from parse tree to raw code. Every scope is walked by the same node handlers
// in several passes: the scope pass collects names and creates the scopes of nested definitions,
// and the later passes measure and then write the bytecode. Between them names are resolved across
// scopes and given their slots. An error met in a handler is recorded in the compiler state and
// stops the loops; it is raised only after the tree, scopes and emitter have been released.
void (*ox_compile_scope_observer)(const scope_t *scope_head) = nullptr;

// Emit option set by the bytecode decorator.
constexpr uint16_t OX_EMIT_OPT_BYTECODE = 1;

// A function cannot describe more closed-over cells than one byte counts.
constexpr size_t OX_COMPILE_MAX_CLOSED_OVER = 255;

// Keeps the first error and ignores later ones. It returns normally, so a caller has to stop by
// itself or rely on a loop that checks compile_error. A leaf node carries no line; the line then
// stays 0 and an enclosing level fills it in.
void compile_syntax_error(compiler_t *comp, pn_t pn, ox_rom_error_text_t msg) {
    if (comp->compile_error != OX_OBJ_NULL) {
        return;
    }
    comp->compile_error = ox_obj_new_exception_msg(&ox_type_SyntaxError, msg);
    if (pn_is_struct(pn)) {
        comp->compile_error_line = pns_line(pn);
    }
}

// ---------------------------------------------------------------------------------------------
// Names.

void compile_load_id(compiler_t *comp, qstr qst) {
    // In the scope pass a read is recorded as an implicit global at first; compile_passes later
    // turns it into a closed-over name if an enclosing scope binds it. The later passes can then
    // pick the instruction by the settled kind.
    if (comp->pass == OX_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        ox_emit_common_id_op(comp->emit, &ox_emit_bc_method_table_load_id_ops, comp->scope_cur, qst);
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OX_PASS_SCOPE) {
        // Binding a name decides its kind for the whole scope, so this has to be known before the
        // first instruction is chosen.
        ox_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        ox_emit_common_id_op(comp->emit, &ox_emit_bc_method_table_store_id_ops, comp->scope_cur, qst);
    }
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OX_PASS_SCOPE) {
        // Deleting counts as modifying, so it affects the name's kind exactly as an assignment
        // does.
        ox_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        ox_emit_common_id_op(comp->emit, &ox_emit_bc_method_table_delete_id_ops, comp->scope_cur, qst);
    }
}

void compile_declare_global(compiler_t *comp, pn_t pn, id_info_t *id) {
    // The name must be new to this scope or already declared global. Any earlier use or assignment
    // has given it another kind, so "x = 1" followed by "global x" is an error, while a repeated
    // "global x" is accepted.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // The module's own entry, if there is one, is marked too, so both scopes agree on the kind.
    id_info_t *id_module = scope_find_global(comp->scope_cur, id->qst);
    if (id_module != nullptr) {
        id_module->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

void compile_declare_nonlocal(compiler_t *comp, pn_t pn, id_info_t *id) {
    if (id->kind == ID_INFO_KIND_UNDECIDED) {
        // scope_check_to_close_over works on implicit globals, so the new entry is made one first.
        // If an enclosing function binds the name, the kind changes; if it is still the same
        // afterwards, there is nothing for nonlocal to refer to.
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

static void compile_global_nonlocal(compiler_t *comp, pn_t pns, bool is_global) {
    // Declarations only influence name kinds, which are settled after the scope pass; they produce
    // no code.
    if (comp->pass != OX_PASS_SCOPE) {
        return;
    }
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, pns, OX_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    pn_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns_nodes(pns)[0], RULE_name_list, &nodes);
    for (size_t i = 0; i < n; i++) {
        qstr qst = pn_leaf_arg(nodes[i]);
        // An entry created here starts as undecided, which is how the two declare functions tell a
        // fresh name from one already used in the scope.
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED);
        if (is_global) {
            compile_declare_global(comp, pns, id);
        } else {
            compile_declare_nonlocal(comp, pns, id);
        }
    }
}

void compile_global_stmt(compiler_t *comp, pn_t pns) { compile_global_nonlocal(comp, pns, true); }
void compile_nonlocal_stmt(compiler_t *comp, pn_t pns) { compile_global_nonlocal(comp, pns, false); }

// ---------------------------------------------------------------------------------------------
// Node dispatch and generic rules.

typedef void (*compile_function_t)(compiler_t *comp, pn_t pns);

// Indexed by rule number in compile_node, so OX_COMPILE_RULE_LIST has to list the rules in the
// order of their numbers.
static const compile_function_t compile_function[] = {
#define OX_COMPILE_ENTRY_(rule) compile_##rule,
    OX_COMPILE_RULE_LIST(OX_COMPILE_ENTRY_)
#undef OX_COMPILE_ENTRY_
};
static_assert(OX_ARRAY_SIZE(compile_function) == RULE_const_object + 1);
// Checks that each number falls inside the table. It does not check the order; the assertion after
// it pins three of the numbers.
#define OX_COMPILE_CHECK_(rule) static_assert(RULE_##rule < OX_ARRAY_SIZE(compile_function));
OX_COMPILE_RULE_LIST(OX_COMPILE_CHECK_)
#undef OX_COMPILE_CHECK_
static_assert(RULE_yield_expr == 57 && RULE_classdef == 56 && RULE_atom_expr_normal == 44);

void compile_node(compiler_t *comp, pn_t pn) {
    // An optional part that is absent from the source is a null node and gives no code.
    if (pn_is_null(pn)) {
        return;
    }
    // Every pass recurses through here, once per level of nesting in the source; the
    // RuntimeError ends the compile like any other compile error.
    ox_cstack_check();
    if (pn_is_small_int(pn)) {
        ox_emit_bc_load_const_small_int(comp->emit, ox_parse_node_leaf_small_int(pn));
    } else if (pn_is_id(pn)) {
        compile_load_id(comp, pn_leaf_arg(pn));
    } else if (pn_is_str(pn)) {
        ox_emit_bc_load_const_str(comp->emit, pn_leaf_arg(pn));
    } else if (pn_is_token(pn)) {
        // A newline token stands for an empty statement; the other tokens that arrive here are
        // constants to load.
        if (pn_leaf_arg(pn) != OX_TOKEN_NEWLINE) {
            ox_emit_bc_load_const_tok(comp->emit, static_cast<unsigned>(pn_leaf_arg(pn)));
        }
    } else {
        // Set before the handler runs, so the instructions it emits belong to this node's line.
        ox_emit_bc_set_source_line(comp->emit, pns_line(pn));
        unsigned kind = pns_kind(pn);
        ox_assert(kind < OX_ARRAY_SIZE(compile_function));
        compile_function[kind](comp, pn);
    }
}

void compile_generic_all_nodes(compiler_t *comp, pn_t pns) {
    size_t n = pns_num(pns);
    for (size_t i = 0; i < n; i++) {
        pn_t child = pns_nodes(pns)[i];
        compile_node(comp, child);
        // Handlers report errors by recording them, so the walk has to stop here. If the error
        // came from a leaf without a line, the nearest enclosing statement or expression supplies
        // one.
        if (comp->compile_error != OX_OBJ_NULL) {
            if (comp->compile_error_line == 0 && pn_is_struct(child)) {
                comp->compile_error_line = pns_line(child);
            }
            return;
        }
    }
}

void compile_file_input(compiler_t *comp, pn_t pns) { compile_generic_all_nodes(comp, pns); }
void compile_file_input_2(compiler_t *comp, pn_t pns) { compile_generic_all_nodes(comp, pns); }
void compile_simple_stmt_2(compiler_t *comp, pn_t pns) { compile_generic_all_nodes(comp, pns); }
void compile_suite_block_stmts(compiler_t *comp, pn_t pns) { compile_generic_all_nodes(comp, pns); }
void compile_pass_stmt(compiler_t *comp, pn_t pns) { compile_generic_all_nodes(comp, pns); }

// The first child slot holds the object itself and not a parse node, so it must not be passed to
// compile_node.
void compile_const_object(compiler_t *comp, pn_t pns) {
    ox_emit_bc_load_const_obj(comp->emit, static_cast<ox_obj_t>(pns_nodes(pns)[0]));
}

// ---------------------------------------------------------------------------------------------
// Scopes created by definitions.

static scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, pn_t pn, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    // The scope being compiled becomes the parent, which is the chain that name resolution climbs.
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        // New scopes go to the tail. compile_passes walks this list while handlers extend it, so
        // it reaches each nested scope later in the same loop, after the scope that contains it.
        scope_t *s = comp->scope_head;
        while (s->next != nullptr) {
            s = s->next;
        }
        s->next = scope;
    }
    return scope;
}

// One parameter of the scope being compiled (scope pass only).
void compile_funcdef_lambdef_param(compiler_t *comp, pn_t pn) {
    scope_t *scope = comp->scope_cur;
    // Nothing may follow the double-star parameter, not even a plain name.
    if (scope->scope_flags & OX_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr name;
    uint8_t flags = ID_FLAG_IS_PARAM;
    // Star and double-star parameters are marked by scope flags and left out of both argument
    // counts.
    bool counted = true;
    if (pn_is_id(pn)) {
        name = pn_leaf_arg(pn);
    } else {
        unsigned kind = pns_kind(pn);
        pn_t first = pns_nodes(pn)[0];
        if (kind == RULE_typedargslist_name || kind == RULE_varargslist_name) {
            name = pn_leaf_arg(first);
        } else if (kind == RULE_typedargslist_star || kind == RULE_varargslist_star) {
            // One star is the limit, whether it is bare or names a parameter.
            if (comp->have_star) {
                compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));
                return;
            }
            comp->have_star = true;
            if (pn_is_null(first)) {
                return;  // a bare `*` only starts the keyword-only parameters
            }
            // "*args" has the name itself as its child, while an annotated one wraps the name in
            // another node.
            name = pn_is_id(first) ? pn_leaf_arg(first) : pn_leaf_arg(pns_nodes(first)[0]);
            flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM;
            scope->scope_flags |= OX_SCOPE_FLAG_VARARGS;
            counted = false;
        } else {
            name = pn_leaf_arg(first);
            flags = ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM;
            scope->scope_flags |= OX_SCOPE_FLAG_VARKEYWORDS;
            counted = false;
        }
    }
    if (counted) {
        // For "def f(a, b=1, *args, c, **kw)" this gives two positional arguments and one
        // keyword-only argument, and the two remaining parameters set their flags.
        if (comp->have_star) {
            scope->num_kwonly_args++;
        } else {
            scope->num_pos_args++;
        }
    }
    // Looked up before the name is added, since afterwards a duplicate could not be told from the
    // new entry.
    if (scope_find(scope, name) != nullptr) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("argument name reused"));
        return;
    }
    id_info_t *id = scope_find_or_add_id(scope, name, ID_INFO_KIND_LOCAL);
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

static void compile_scope_params(compiler_t *comp, pn_t pn_params, unsigned list_rule) {
    // Star state belongs to a single list, so it is cleared before each one.
    comp->have_star = false;
    pn_t *nodes;
    size_t n = ox_parse_node_extract_list(&pn_params, list_rule, &nodes);
    for (size_t i = 0; i < n && comp->compile_error == OX_OBJ_NULL; i++) {
        compile_funcdef_lambdef_param(comp, nodes[i]);
    }
}

// The default of one parameter, compiled in the enclosing scope.
static void compile_param_default(compiler_t *comp, pn_t pn) {
    if (pn_is_id(pn)) {
        // Once a positional parameter has a default, those after it need one too. After a star the
        // rule no longer applies, because keyword-only parameters are matched by name.
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    unsigned kind = pns_kind(pn);
    if (kind == RULE_typedargslist_star || kind == RULE_varargslist_star) {
        comp->have_star = true;
        return;
    }
    if (kind == RULE_typedargslist_dbl_star || kind == RULE_varargslist_dbl_star) {
        return;
    }
    // A def parameter may carry an annotation between its name and its default, so the default is
    // child 2; a lambda parameter has no annotation and its default is child 1.
    pn_t pn_default = kind == RULE_typedargslist_name ? pns_nodes(pn)[2] : pns_nodes(pn)[1];
    if (pn_is_null(pn_default)) {
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn, OX_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (comp->have_star) {
        // The first keyword-only default closes the positional ones into a tuple, or a null if
        // there are none, and opens the map above it. For "def f(a=1, *, b=2)" the stack gets the
        // tuple (1,), then the map, into which 2 is stored under "b".
        if (comp->num_dict_params == 0) {
            if (comp->num_default_params > 0) {
                ox_emit_bc_build(comp->emit, comp->num_default_params, OX_EMIT_BUILD_TUPLE);
            } else {
                ox_emit_bc_load_null(comp->emit);
            }
            ox_emit_bc_build(comp->emit, 0, OX_EMIT_BUILD_MAP);
        }
        compile_node(comp, pn_default);
        ox_emit_bc_load_const_str(comp->emit, pn_leaf_arg(pns_nodes(pn)[0]));
        ox_emit_bc_store_map(comp->emit);
        comp->num_dict_params++;
    } else {
        comp->num_default_params++;
        compile_node(comp, pn_default);
    }
}

// Emits the instruction that creates the function for this_scope, run while the enclosing scope is
// compiled. The defaults, if any, must already be on the stack as a tuple and a map; the captured
// cells are pushed above them.
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                              size_t n_kw_defaults) {
    if (n_kw_defaults > 0) {
        this_scope->scope_flags |= OX_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = static_cast<uint16_t>(n_pos_defaults);
    size_t n_closed = 0;
    scope_t *cur = comp->scope_cur;
    // Names at module level are globals and are looked up by name, so a function defined there
    // captures nothing.
    if (cur->kind != SCOPE_MODULE) {
        // Cells are pushed in the order of the enclosing scope's name list, not in the order in
        // which the inner scope lists them.
        for (size_t i = 0; i < cur->id_info_len; i++) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; j++) {
                const id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id2->qst == id->qst) {
                    // The plain local load pushes the cell and not the value in it, so both
                    // functions go on sharing one variable.
                    ox_emit_bc_load_local(comp->emit, id->qst, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
                    n_closed++;
                }
            }
        }
    }
    // 255 captured variables are accepted and the 256th is an error.
    if (n_closed > OX_COMPILE_MAX_CLOSED_OVER) {
        compile_syntax_error(comp, this_scope->pn, OX_ERROR_TEXT("too many closed-over variables"));
        return;
    }
    if (n_closed > 0) {
        ox_emit_bc_make_closure(comp->emit, this_scope, n_closed, n_pos_defaults, n_kw_defaults);
    } else {
        ox_emit_bc_make_function(comp->emit, this_scope, n_pos_defaults, n_kw_defaults);
    }
}

// Defaults of a parameter list, then the function over scope.
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, pn_t pn_params, unsigned list_rule) {
    // A default can itself contain a lambda with defaults, as in "def f(a=lambda x=1: x, b=2)".
    // The inner list uses the same counters, so the outer values are saved and put back.
    uint8_t saved_have_star = comp->have_star;
    uint16_t saved_num_dict_params = comp->num_dict_params;
    uint16_t saved_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    pn_t *nodes;
    size_t n = ox_parse_node_extract_list(&pn_params, list_rule, &nodes);
    for (size_t i = 0; i < n; i++) {
        compile_param_default(comp, nodes[i]);
    }
    if (comp->compile_error == OX_OBJ_NULL) {
        // With positional defaults alone nothing has closed the tuple yet, so it is built here
        // with a null in place of the map. If there were keyword defaults, compile_param_default
        // has pushed both already; with no defaults at all nothing is pushed.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            ox_emit_bc_build(comp->emit, comp->num_default_params, OX_EMIT_BUILD_TUPLE);
            ox_emit_bc_load_null(comp->emit);
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }
    comp->have_star = saved_have_star;
    comp->num_dict_params = saved_num_dict_params;
    comp->num_default_params = saved_num_default_params;
}

// The scope a definition created in the scope pass lives in the node's trailing blank child.
static scope_t *compile_definition_scope(compiler_t *comp, pn_t pns, size_t blank, scope_kind_t kind,
                                         uint16_t emit_options) {
    // Only the scope pass creates the scope. It stores the pointer in the tree, and the later
    // passes read it back from the same slot, so all passes work on one scope object.
    if (comp->pass == OX_PASS_SCOPE) {
        scope_t *scope = scope_new_and_link(comp, kind, pns, emit_options);
        pns_nodes(pns)[blank] = reinterpret_cast<pn_t>(scope);
    }
    return reinterpret_cast<scope_t *>(pns_nodes(pns)[blank]);
}

qstr compile_funcdef_helper(compiler_t *comp, pn_t pns, uint16_t emit_options) {
    scope_t *scope = compile_definition_scope(comp, pns, 4, SCOPE_FUNCTION, emit_options);
    compile_funcdef_lambdef(comp, scope, pns_nodes(pns)[1], RULE_typedargslist);
    // The name is returned and not stored here, because decorators have to be applied before the
    // binding.
    return pn_leaf_arg(pns_nodes(pns)[0]);
}

void compile_funcdef(compiler_t *comp, pn_t pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

void compile_lambdef(compiler_t *comp, pn_t pns) {
    scope_t *scope = compile_definition_scope(comp, pns, 2, SCOPE_LAMBDA, comp->scope_cur->emit_options);
    compile_funcdef_lambdef(comp, scope, pns_nodes(pns)[0], RULE_varargslist);
}

void compile_lambdef_nocond(compiler_t *comp, pn_t pns) { compile_lambdef(comp, pns); }

qstr compile_classdef_helper(compiler_t *comp, pn_t pns, uint16_t emit_options) {
    scope_t *scope = compile_definition_scope(comp, pns, 3, SCOPE_CLASS, emit_options);
    // A class statement becomes a call: the build-class function, the class body as a function,
    // the name, and then the bases and keywords.
    ox_emit_bc_load_build_class(comp->emit);
    close_over_variables_etc(comp, scope, 0, 0);
    qstr name = pn_leaf_arg(pns_nodes(pns)[0]);
    ox_emit_bc_load_const_str(comp->emit, name);
    pn_t pn_args = pns_nodes(pns)[1];
    if (pn_is_struct_kind(pn_args, RULE_classdef_2)) {
        pn_args = pns_nodes(pn_args)[0];  // `()`: no bases
    }
    // The 2 counts the body function and the name, which are already on the stack as the first two
    // arguments.
    compile_trailer_paren_helper(comp, pn_args, false, 2);
    return name;
}

void compile_classdef(compiler_t *comp, pn_t pns) {
    qstr name = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

static void compile_mark_async(pn_t pns_funcdef) {
    // The slot is filled by compile_funcdef_helper, so this must come after it. In the scope pass
    // the new scope is still waiting in the list, so the flags are set before its body is
    // compiled.
    scope_t *scope = reinterpret_cast<scope_t *>(pns_nodes(pns_funcdef)[4]);
    scope->scope_flags |= OX_SCOPE_FLAG_GENERATOR | OX_SCOPE_FLAG_ASYNC;
}

void compile_decorated(compiler_t *comp, pn_t pns) {
    pn_t *decorators;
    size_t n = ox_parse_node_extract_list(&pns_nodes(pns)[0], RULE_decorators, &decorators);
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t n_built_in = 0;
    // Decorator expressions are evaluated from top to bottom, and their values stay on the stack
    // below the function or class they will receive.
    for (size_t i = 0; i < n; i++) {
        pn_t dec = decorators[i];
        pn_t *names;
        size_t n_names = ox_parse_node_extract_list(&pns_nodes(dec)[0], RULE_dotted_name, &names);
        // This form is handled at compile time and pushes nothing, so it is counted and left out
        // of the calls below. A decorator that is just the name without a dot is treated like any
        // other.
        if (n_names >= 2 && pn_is_id_of(names[0], OX_QSTR_orvix)) {
            if (n_names == 2 && pn_is_id_of(names[1], OX_QSTR_bytecode)) {
                emit_options = OX_EMIT_OPT_BYTECODE;
                n_built_in++;
                continue;
            }
            compile_syntax_error(comp, dec, OX_ERROR_TEXT("invalid orvix decorator"));
            return;
        }
        compile_node(comp, names[0]);
        for (size_t j = 1; j < n_names; j++) {
            ox_emit_bc_attr(comp->emit, pn_leaf_arg(names[j]), OX_EMIT_ATTR_LOAD);
        }
        pn_t pn_call = pns_nodes(dec)[1];
        // A decorator without parentheses has no call node, and its value is applied as it stands.
        if (!pn_is_null(pn_call)) {
            compile_trailer_paren_helper(comp, pns_nodes(pn_call)[0], false, 0);
        }
    }
    pn_t body = pns_nodes(pns)[1];
    qstr name;
    if (pns_kind(body) == RULE_classdef) {
        name = compile_classdef_helper(comp, body, emit_options);
    } else if (pns_kind(body) == RULE_funcdef) {
        name = compile_funcdef_helper(comp, body, emit_options);
    } else {
        pn_t pns_funcdef = pns_nodes(body)[0];
        name = compile_funcdef_helper(comp, pns_funcdef, emit_options);
        compile_mark_async(pns_funcdef);
    }
    // Each call consumes the top two values. With "@a" above "@b" the stack is a, b, f: the first
    // call gives b(f) and the second a(b(f)).
    for (size_t i = 0; i < n - n_built_in; i++) {
        ox_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// `async def` outside a decorator; `async for` and `async with` are statements.
void compile_async_funcdef(compiler_t *comp, pn_t pns_funcdef) {
    qstr name = compile_funcdef_helper(comp, pns_funcdef, comp->scope_cur->emit_options);
    compile_mark_async(pns_funcdef);
    compile_store_id(comp, name);
}

void compile_comprehension(compiler_t *comp, pn_t pns, scope_kind_t kind) {
    pn_t pns_comp_for = pns_nodes(pns)[1];
    // The scope pointer is kept in the comp_for node, whose last slot is free for it, not in the
    // comprehension node itself.
    scope_t *scope = compile_definition_scope(comp, pns_comp_for, 3, kind, comp->scope_cur->emit_options);
    if (comp->pass == OX_PASS_SCOPE) {
        // The helper recorded the comp_for node; compile_scope_body needs the whole comprehension,
        // since it takes the element from child 0 and the loops from child 1.
        scope->pn = pns;
    }
    close_over_variables_etc(comp, scope, 0, 0);
    // The outermost iterable is evaluated in the enclosing scope and passed as the single
    // argument. Everything else in the comprehension runs inside its own scope.
    compile_node(comp, pns_nodes(pns_comp_for)[1]);
    // A generator's body does not run until its first item is asked for, so the iterator is made
    // here and a non-iterable fails at once. The other kinds make theirs inside the body.
    if (kind == SCOPE_GEN_EXPR) {
        ox_emit_bc_get_iter(comp->emit, false);
    }
    ox_emit_bc_call_function(comp->emit, 1, 0, 0);
}

// The loops of a comprehension, inside its own scope. Below the element lie the collection
// (unless a generator) and four iterator slots per loop level.
void compile_scope_comp_iter(compiler_t *comp, pn_t pns_comp_for, pn_t pn_inner_expr, size_t for_depth) {
    ox_cstack_check();  // one level per `for` and `if` clause
    emit_t *emit = comp->emit;
    uint16_t l_top = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    ox_emit_bc_label_assign(emit, l_top);
    ox_emit_bc_for_iter(emit, l_end);
    c_assign(comp, pns_nodes(pns_comp_for)[0], ASSIGN_STORE);
    pn_t pn_iter = pns_nodes(pns_comp_for)[2];
    while (!pn_is_null(pn_iter)) {
        if (pn_is_struct_kind(pn_iter, RULE_comp_if)) {
            // A condition that is false goes straight back to fetch the next item of this loop.
            c_if_cond(comp, pns_nodes(pn_iter)[0], false, l_top);
            pn_iter = pns_nodes(pn_iter)[1];
            continue;
        }
        compile_node(comp, pns_nodes(pn_iter)[1]);
        ox_emit_bc_get_iter(emit, true);
        // The recursion handles the inner loop together with the element, so this level must skip
        // its own element code and only close its loop.
        compile_scope_comp_iter(comp, pn_iter, pn_inner_expr, for_depth + 1);
        goto loop_end;
    }
    {
        scope_kind_t kind = comp->scope_cur->kind;
        // Distance from the top of the stack to the collection, counting the new element: 5 in a
        // single loop, with the element and four iterator slots above it, and 9 in a loop nested
        // once.
        size_t index = 4 * for_depth + 5;
        if (kind == SCOPE_GEN_EXPR) {
            compile_node(comp, pn_inner_expr);
            ox_emit_bc_yield(emit, OX_EMIT_YIELD_VALUE);
            ox_emit_bc_pop_top(emit);
        } else if (kind == SCOPE_DICT_COMP) {
            // Key and value are both above the iterator slots.
            compile_node(comp, pns_nodes(pn_inner_expr)[1]);
            compile_node(comp, pns_nodes(pn_inner_expr)[0]);
            // A dict entry puts two values above the slots instead of one, so the map lies one
            // place deeper.
            ox_emit_bc_store_comp(emit, kind, index + 1);
        } else {
            compile_node(comp, pn_inner_expr);
            ox_emit_bc_store_comp(emit, kind, index);
        }
    }
loop_end:
    // Both the element code and a finished inner loop continue here with the next item.
    ox_emit_bc_jump(emit, l_top);
    ox_emit_bc_label_assign(emit, l_end);
    ox_emit_bc_for_iter_end(emit);
}

// ---------------------------------------------------------------------------------------------
// The passes.

static void compile_scope_body(compiler_t *comp, scope_t *scope) {
    pn_t pn = scope->pn;
    emit_t *emit = comp->emit;
    switch (scope->kind) {
        case SCOPE_MODULE:
            // An eval input leaves its expression's value to be returned; other modules run their
            // statements and return None.
            if (pn_is_struct_kind(pn, RULE_eval_input)) {
                compile_node(comp, pns_nodes(pn)[0]);
            } else {
                compile_node(comp, pn);
                ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
            }
            break;
        case SCOPE_FUNCTION:
            // Parameters are only recorded as names and give no code. Recording them again in a
            // later pass would find the names present and report them as reused.
            if (comp->pass == OX_PASS_SCOPE) {
                compile_scope_params(comp, pns_nodes(pn)[1], RULE_typedargslist);
            }
            compile_node(comp, pns_nodes(pn)[3]);
            // Reached when control runs off the end of the body, which then returns None.
            ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
            break;
        case SCOPE_LAMBDA:
            ox_emit_bc_set_source_line(emit, pns_line(pn));
            if (comp->pass == OX_PASS_SCOPE) {
                compile_scope_params(comp, pns_nodes(pn)[0], RULE_varargslist);
            }
            compile_node(comp, pns_nodes(pn)[1]);
            // A yield in the body has made this lambda a generator. The value of its expression is
            // dropped, and the generator finishes with None.
            if (scope->scope_flags & OX_SCOPE_FLAG_GENERATOR) {
                ox_emit_bc_pop_top(emit);
                ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
            }
            break;
        case SCOPE_CLASS: {
            if (comp->pass == OX_PASS_SCOPE) {
                // Entered before the body is walked, so that a method that refers to __class__
                // finds a binding in the class scope and closes over it.
                id_info_t *id = scope_find_or_add_id(scope, OX_QSTR___class__, ID_INFO_KIND_LOCAL);
                id->kind = ID_INFO_KIND_LOCAL;
            }
            compile_load_id(comp, OX_QSTR___name__);
            compile_store_id(comp, OX_QSTR___module__);
            ox_emit_bc_load_const_str(emit, pn_leaf_arg(pns_nodes(pn)[0]));
            compile_store_id(comp, OX_QSTR___qualname__);
            compile_node(comp, pns_nodes(pn)[2]);
            id_info_t *id = scope_find(scope, OX_QSTR___class__);
            // If no method captured __class__ it is still a plain local and the body returns None.
            // Otherwise the body returns the cell itself, loaded without reading its contents.
            if (id == nullptr || id->kind == ID_INFO_KIND_LOCAL) {
                ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
            } else {
                ox_emit_bc_load_local(emit, OX_QSTR___class__, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
            }
            break;
        }
        default: {
            // A comprehension: the element expression and its comp_for.
            pn_t pns_comp_for = pns_nodes(pn)[1];
            if (comp->pass == OX_PASS_SCOPE) {
                // The one parameter receives the iterable, or the iterator for a generator, that
                // compile_comprehension passes in the call.
                id_info_t *id = scope_find_or_add_id(scope, OX_QSTR_, ID_INFO_KIND_LOCAL);
                id->kind = ID_INFO_KIND_LOCAL;
                id->flags = ID_FLAG_IS_PARAM;
                scope->num_pos_args = 1;
            }
            ox_emit_bc_set_source_line(emit, pns_line(pn));
            if (scope->kind == SCOPE_LIST_COMP) {
                ox_emit_bc_build(emit, 0, OX_EMIT_BUILD_LIST);
            } else if (scope->kind == SCOPE_DICT_COMP) {
                ox_emit_bc_build(emit, 0, OX_EMIT_BUILD_MAP);
            } else if (scope->kind == SCOPE_SET_COMP) {
                ox_emit_bc_build(emit, 0, OX_EMIT_BUILD_SET);
            }
            // A generator is given a ready iterator, so its four slots are filled by hand: a null,
            // the iterator and two more nulls. The other kinds receive the iterable and let
            // get_iter fill the slots.
            if (scope->kind == SCOPE_GEN_EXPR) {
                ox_emit_bc_load_null(emit);
                compile_load_id(comp, OX_QSTR_);
                ox_emit_bc_load_null(emit);
                ox_emit_bc_load_null(emit);
            } else {
                compile_load_id(comp, OX_QSTR_);
                ox_emit_bc_get_iter(emit, true);
            }
            compile_scope_comp_iter(comp, pns_comp_for, pns_nodes(pn)[0], 0);
            // The other kinds still have their collection on top of the stack, and that is what
            // they return.
            if (scope->kind == SCOPE_GEN_EXPR) {
                ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
            }
            break;
        }
    }
    ox_emit_bc_return_value(emit);
}

static bool compile_scope(compiler_t *comp, scope_t *scope, uint8_t pass) {
    comp->pass = pass;
    // Labels are numbered from 0 in every pass. The handlers ask for them in the same order each
    // time, so a label has the same number in the pass that records its position and the pass that
    // uses it.
    comp->next_label = 0;
    comp->scope_cur = scope;
    comp->break_label = OX_COMPILE_NO_LABEL;
    comp->continue_label = OX_COMPILE_NO_LABEL;
    comp->cur_except_level = 0;
    comp->emit_common.pass = pass;
    // The stack-size pass has just counted this scope's child functions, so the array can be
    // allocated at its final size. The count must be read before it is reset below; a scope
    // without children still gets one slot.
    if (pass == OX_PASS_CODE_SIZE) {
        size_t n = comp->emit_common.ct_cur_child;
        comp->emit_common.children = static_cast<ox_raw_code_t **>(
            m_malloc0(sizeof(ox_raw_code_t *) * (n > 0 ? n : 1)));
    }
    comp->emit_common.ct_cur_child = 0;
    ox_emit_bc_start_pass(comp->emit, pass, scope);
    if (pass == OX_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    compile_scope_body(comp, scope);
    bool complete = ox_emit_bc_end_pass(comp->emit);
    // Every handler that enters an except level must leave it again; only a compile that stopped
    // on an error may end in between.
    ox_assert(comp->compile_error != OX_OBJ_NULL || comp->cur_except_level == 0);
    return complete;
}

// The module's qstr table (one 16-bit entry per name, rounded up to whole words) and, in the
// same allocation, its object table.
static void compile_build_constants(compiler_t *comp, ox_module_context_t *context) {
    ox_map_t *map = &comp->emit_common.qstr_map;
    size_t n_qstr = map->used;
    size_t n_obj;
    ox_obj_t *objs;
    ox_obj_list_get(comp->emit_common.const_obj_list, &n_obj, &objs);
    // Three names need 6 bytes, which becomes 8 with either 4-byte or 8-byte objects. Without the
    // rounding the object table behind them would be misaligned.
    size_t qstr_bytes = OX_ALIGN_UP(n_qstr * sizeof(uint16_t), sizeof(ox_obj_t));
    // The extra byte keeps the request above zero when both tables are empty.
    uint8_t *block = static_cast<uint8_t *>(m_malloc0(qstr_bytes + n_obj * sizeof(ox_obj_t) + 1));
    uint16_t *qstr_table = reinterpret_cast<uint16_t *>(block);
    for (size_t i = 0; i < map->alloc; i++) {
        // An ordered map packs its entries at the front, while a hashed one has gaps that must be
        // skipped.
        if (map->is_ordered ? i < map->used : ox_map_slot_is_filled(map, i)) {
            // The map's value is the index already written into the bytecode, so it alone decides
            // the position; the order of the map's slots means nothing.
            size_t index = static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(map->table[i].value));
            qstr_table[index] = static_cast<uint16_t>(OX_OBJ_QSTR_VALUE(map->table[i].key));
        }
    }
    ox_obj_t *obj_table = reinterpret_cast<ox_obj_t *>(block + qstr_bytes);
    std::memcpy(obj_table, objs, n_obj * sizeof(ox_obj_t));
    context->constants.qstr_table = qstr_table;
    context->constants.obj_table = obj_table;
}

static void compile_passes(compiler_t *comp) {
    size_t max_num_labels = 0;
    // Nested scopes are appended while this loop runs, so it ends only when no scope has added
    // another. A parent has always had its scope pass before its children, which lets a child's
    // names be resolved right after its own pass.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OX_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, OX_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; i++) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        // One emitter serves all scopes, so its label storage must fit the scope that uses the
        // most.
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    if (comp->compile_error != OX_OBJ_NULL) {
        return;
    }
    // A comprehension nested in a comprehension has its scope pass after the functions beside
    // it, and an assignment expression in it may bind a name in the function around them all
    // that those functions read: close over again now that every binding is known.
    for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
        for (size_t i = 0; i < s->id_info_len; i++) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
    }
    for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
        // Slots can be assigned only now, because closing over a name changes its kind and with it
        // the storage it needs.
        if (!scope_compute_things(s)) {
            // The current scope is otherwise the last one walked, and the traceback would carry
            // that scope's name instead of this one's.
            comp->scope_cur = s;
            compile_syntax_error(comp, s->pn, OX_ERROR_TEXT("too many local variables"));
            return;
        }
    }
    // Called with all names resolved and before any code is sized, and only when the scope pass
    // found no error.
    if (ox_compile_scope_observer != nullptr) {
        ox_compile_scope_observer(comp->scope_head);
    }
    emit_bc_set_max_num_labels(comp->emit, max_num_labels);
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OX_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, OX_PASS_STACK_SIZE);
        if (comp->compile_error == OX_OBJ_NULL) {
            compile_scope(comp, s, OX_PASS_CODE_SIZE);
        }
        // The emit pass is repeated until the emitter reports it complete. The error test also has
        // to be here, since an error found while emitting might otherwise keep the loop going.
        while (comp->compile_error == OX_OBJ_NULL && !compile_scope(comp, s, OX_PASS_EMIT)) {
        }
    }
}

ox_raw_code_t *ox_compile_to_raw_code(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      ox_module_context_t *context) {
    compiler_t comp_state;
    // The cleanup below tests scope_head and emit for null, so they must be null even if the very
    // first allocation fails.
    std::memset(&comp_state, 0, sizeof comp_state);
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->break_label = OX_COMPILE_NO_LABEL;
    comp->continue_label = OX_COMPILE_NO_LABEL;
    nlr_buf_t nlr;
    // Everything that can raise from here on runs under this handler, so a raise cannot skip the
    // cleanup below.
    if (nlr_push(&nlr) == 0) {
        ox_emit_common_init(&comp->emit_common);
        // Registered before the compiler adds any other name, so the file name comes first in the
        // module's name table.
        ox_emit_common_use_qstr(&comp->emit_common, source_file);
        scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, 0);
        comp->scope_cur = module_scope;
        comp->emit = emit_bc_new(&comp->emit_common);
        compile_passes(comp);
        // Without a context there is nowhere to put the tables, and only the raw code is produced.
        if (comp->compile_error == OX_OBJ_NULL && context != nullptr) {
            compile_build_constants(comp, context);
        }
        nlr_pop();
    } else {
        // MemoryError, or the emitter's overflow: reported like a compile error.
        comp->compile_error = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    }

    // Taken before the scopes are freed. The module's scope is created first and so is the head of
    // the list, which makes its raw code the result.
    ox_raw_code_t *rc = comp->scope_head != nullptr ? comp->scope_head->raw_code : nullptr;
    if (comp->compile_error != OX_OBJ_NULL && comp->scope_cur != nullptr) {
        // An error that no node could place falls back to the line where its scope begins.
        if (comp->compile_error_line == 0 && pn_is_struct(comp->scope_cur->pn)) {
            comp->compile_error_line = pns_line(comp->scope_cur->pn);
        }
        ox_obj_exception_add_traceback(comp->compile_error, source_file, comp->compile_error_line,
                                       comp->scope_cur->simple_name);
    }
    if (comp->emit != nullptr) {
        emit_bc_free(comp->emit);
    }
    // The tree is consumed on success and on failure alike, so the caller must not use it
    // afterwards.
    ox_parse_tree_clear(parse_tree);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    // Raised last, outside the handler above and after everything has been released, since the
    // raise does not come back here.
    if (comp->compile_error != OX_OBJ_NULL) {
        ox_raise_obj(comp->compile_error);
    }
    return rc;
}
