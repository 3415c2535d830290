// Code generation for expressions: operators, conditions, atoms, trailers and calls.
#include "py/compile.h"

#include "py/runtime.h"

// Items of a call's argument list and of the operand encodings are bytes.
constexpr size_t OX_COMPILE_MAX_CALL_ARGS = 255;
// The star bitmap of a call is a small integer.
constexpr size_t OX_COMPILE_MAX_STAR_POS = 30;

// ---------------------------------------------------------------------------------------------
// Tuples without parentheses, operators.

static void compile_items_build(compiler_t *comp, pn_t *nodes, size_t n, int kind) {
    // Leaves the values on the stack in source order, then a single build instruction folds the n
    // of them into one object. With n = 3 the stack goes from a, b, c to one tuple, list or set.
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, nodes[i]);
    }
    ox_emit_bc_build(comp->emit, n, kind);
}

void compile_testlist_star_expr(compiler_t *comp, pn_t pns) {
    compile_items_build(comp, pns_nodes(pns), pns_num(pns), OX_EMIT_BUILD_TUPLE);
}
void compile_testlist(compiler_t *comp, pn_t pns) { compile_testlist_star_expr(comp, pns); }
void compile_subscriptlist(compiler_t *comp, pn_t pns) { compile_testlist_star_expr(comp, pns); }

// Compiles `or` (cond true) and `and` (cond false) as a value. A deciding operand stays on the
// stack as the result and control jumps to the end; otherwise it is popped and the next operand
// runs. For `a or b or c`: a, jump if true, b, jump if true, c, end.
static void compile_or_and_test(compiler_t *comp, pn_t pns, bool cond) {
    uint16_t l_end = comp_next_label(comp);
    size_t n = pns_num(pns);
    for (size_t i = 0; i + 1 < n; i++) {
        compile_node(comp, pns_nodes(pns)[i]);
        ox_emit_bc_jump_if_or_pop(comp->emit, cond, l_end);
    }
    // The last operand is not tested: once control gets here its value is the result, true or
    // false. Both ways into l_end therefore carry exactly one value.
    compile_node(comp, pns_nodes(pns)[n - 1]);
    ox_emit_bc_label_assign(comp->emit, l_end);
}

void compile_or_test(compiler_t *comp, pn_t pns) { compile_or_and_test(comp, pns, true); }
void compile_and_test(compiler_t *comp, pn_t pns) { compile_or_and_test(comp, pns, false); }

void compile_not_test_2(compiler_t *comp, pn_t pns) {
    compile_node(comp, pns_nodes(pns)[0]);
    ox_emit_bc_unary_op(comp->emit, OX_UNARY_OP_NOT);
}

// Maps the operator node between two operands to a binary operation. A one-word operator is a
// token leaf, while `not in`, `is` and `is not` arrive as structs.
static ox_binary_op_t compile_comparison_op(pn_t pn_op) {
    if (pn_is_token(pn_op)) {
        unsigned tok = static_cast<unsigned>(pn_leaf_arg(pn_op));
        if (tok == OX_TOKEN_KW_IN) {
            return OX_BINARY_OP_IN;
        }
        // Relies on the comparison tokens standing in the same order as the comparison operations,
        // both starting at LESS. `in` is a keyword token outside that run, so it has to be handled
        // first.
        return static_cast<ox_binary_op_t>(tok - OX_TOKEN_OP_LESS + OX_BINARY_OP_LESS);
    }
    if (pns_kind(pn_op) == RULE_comp_op_not_in) {
        return OX_BINARY_OP_NOT_IN;
    }
    // `is`, with a comp_op_is_not child for `is not`.
    return pn_is_null(pns_nodes(pn_op)[0]) ? OX_BINARY_OP_IS : OX_BINARY_OP_IS_NOT;
}

// Nodes alternate operand, operator, operand, so `a < b` has 3 and `a < b < c` has 5. A chain
// evaluates the middle operand once and keeps a copy of it for the next comparison.
void compile_comparison(compiler_t *comp, pn_t pns) {
    size_t n = pns_num(pns);
    pn_t *nodes = pns_nodes(pns);
    compile_node(comp, nodes[0]);
    bool multi = n > 3;
    // A label is taken only for a chain. The choice depends on the node count alone, so the four
    // passes still number labels alike; the 0 is never used.
    uint16_t l_fail = multi ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, nodes[i + 1]);
        bool last = i + 2 >= n;
        // Saves the right operand under the comparison. For `a < b < c` the stack goes a b, then a
        // b b, then b a b, and the comparison leaves b and its result.
        if (!last) {
            ox_emit_bc_dup_top(comp->emit);
            ox_emit_bc_rot_three(comp->emit);
        }
        ox_emit_bc_binary_op(comp->emit, compile_comparison_op(nodes[i]));
        if (!last) {
            // On false the jump keeps the result, with the saved operand still below it. On true
            // the result is popped, leaving the saved operand as the left side of the next
            // comparison.
            ox_emit_bc_jump_if_or_pop(comp->emit, false, l_fail);
        }
    }
    // The two exits differ in height: a finished chain holds just its result, an early failure
    // holds the saved operand and the false result. The finished chain jumps over the cleanup.
    if (multi) {
        uint16_t l_end = comp_next_label(comp);
        ox_emit_bc_jump(comp->emit, l_end);
        ox_emit_bc_label_assign(comp->emit, l_fail);
        // The tracked depth at this point is that of the finished chain, but l_fail is reached
        // with one more value. Without the correction the depth would be one short from here on.
        ox_emit_bc_adjust_stack_size(comp->emit, 1);
        // Brings the saved operand to the top and drops it, so that both paths meet at l_end with
        // only the result on the stack.
        ox_emit_bc_rot_two(comp->emit);
        ox_emit_bc_pop_top(comp->emit);
        ox_emit_bc_label_assign(comp->emit, l_end);
    }
}

// Runs when a starred item is compiled as a value. Stars in call arguments have their own node
// kind and are taken apart by compile_trailer_paren_helper.
void compile_star_expr(compiler_t *comp, pn_t pns) {
    compile_syntax_error(comp, pns, OX_ERROR_TEXT("*x must be assignment target"));
}

// For rules with one possible operator, whose nodes hold just the operands. Applying the operator
// after each further operand makes it left-associative: `a | b | c` emits a, b, OR, c, OR.
static void compile_binary_list(compiler_t *comp, pn_t pns, ox_binary_op_t op) {
    size_t n = pns_num(pns);
    compile_node(comp, pns_nodes(pns)[0]);
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns_nodes(pns)[i]);
        ox_emit_bc_binary_op(comp->emit, op);
    }
}

void compile_expr(compiler_t *comp, pn_t pns) { compile_binary_list(comp, pns, OX_BINARY_OP_OR); }
void compile_xor_expr(compiler_t *comp, pn_t pns) { compile_binary_list(comp, pns, OX_BINARY_OP_XOR); }
void compile_and_expr(compiler_t *comp, pn_t pns) { compile_binary_list(comp, pns, OX_BINARY_OP_AND); }

// Operands alternate with operator tokens; each token is its binary operation plus 36.
static void compile_term_like(compiler_t *comp, pn_t pns) {
    size_t n = pns_num(pns);
    pn_t *nodes = pns_nodes(pns);
    compile_node(comp, nodes[0]);
    // Steps over operator and operand pairs. The operand at i + 1 is compiled before the operator
    // at i is emitted, so `a - b + c` gives a, b, subtract, c, add.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, nodes[i + 1]);
        ox_emit_bc_binary_op(comp->emit, static_cast<ox_binary_op_t>(pn_leaf_arg(nodes[i]) - 36));
    }
}
// Pins the two ends of the range that the subtraction of 36 depends on. The tokens between them
// must keep the same order as the operations, so a change to either enum has to be matched in the
// other.
static_assert(OX_TOKEN_OP_PIPE - 36 == OX_BINARY_OP_OR && OX_TOKEN_OP_DBL_STAR - 36 == OX_BINARY_OP_POWER);

void compile_shift_expr(compiler_t *comp, pn_t pns) { compile_term_like(comp, pns); }
void compile_arith_expr(compiler_t *comp, pn_t pns) { compile_term_like(comp, pns); }
void compile_term(compiler_t *comp, pn_t pns) { compile_term_like(comp, pns); }

// Node 0 is the operator token and node 1 the operand. Whatever is neither plus nor minus is
// emitted as inversion.
void compile_factor_2(compiler_t *comp, pn_t pns) {
    compile_node(comp, pns_nodes(pns)[1]);
    unsigned tok = static_cast<unsigned>(pn_leaf_arg(pns_nodes(pns)[0]));
    ox_unary_op_t op = tok == OX_TOKEN_OP_PLUS    ? OX_UNARY_OP_POSITIVE
                       : tok == OX_TOKEN_OP_MINUS ? OX_UNARY_OP_NEGATIVE
                                                  : OX_UNARY_OP_INVERT;
    ox_emit_bc_unary_op(comp->emit, op);
}

void compile_power(compiler_t *comp, pn_t pns) {
    compile_node(comp, pns_nodes(pns)[0]);
    compile_node(comp, pns_nodes(pns)[1]);
    ox_emit_bc_binary_op(comp->emit, OX_BINARY_OP_POWER);
}

// ---------------------------------------------------------------------------------------------
// Conditions.

void c_if_cond(compiler_t *comp, pn_t pn, bool jump_if, uint16_t label) {
    ox_cstack_check();  // recurses into nested not/and/or without passing compile_node
    // A constant condition is settled here without evaluating anything: it becomes an
    // unconditional jump when its truth matches jump_if, and no code at all otherwise.
    if (ox_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            ox_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (ox_parse_node_is_const_true(pn)) {
        if (jump_if) {
            ox_emit_bc_jump(comp->emit, label);
        }
        return;
    }
    if (pn_is_struct(pn)) {
        unsigned kind = pns_kind(pn);
        size_t n = pns_num(pn);
        pn_t *nodes = pns_nodes(pn);
        if (kind == RULE_not_test_2) {
            // `not` costs no instruction in a condition; the operand is compiled with the opposite
            // jump sense and the same label.
            c_if_cond(comp, nodes[0], !jump_if, label);
            return;
        }
        if (kind == RULE_or_test || kind == RULE_and_test) {
            // `or` jumping on true and `and` jumping on false short-circuit to the label.
            bool direct = (kind == RULE_or_test) == jump_if;
            // Every operand can decide alone. For `a and b` with jump_if false, a false a jumps to
            // label, and so does a false b; if both are true, control falls through.
            if (direct) {
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, nodes[i], jump_if, label);
                }
            } else {
                // Here an early operand can only decide against the jump, so it goes to a local
                // label just past the test. For `a or b` with jump_if false, a true a jumps to
                // l_skip, and otherwise b false jumps to label.
                uint16_t l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, nodes[i], !jump_if, l_skip);
                }
                // The last operand keeps the caller's sense, since by now the whole condition
                // depends on it alone.
                c_if_cond(comp, nodes[n - 1], jump_if, label);
                ox_emit_bc_label_assign(comp->emit, l_skip);
            }
            return;
        }
    }
    // General case: the value is computed and then consumed by the jump whether it is taken or
    // not, so a condition leaves the stack height unchanged on both paths.
    compile_node(comp, pn);
    ox_emit_bc_pop_jump_if(comp->emit, jump_if, label);
}

// For `x if c else y`, node 0 is x and node 1 holds c and y. The condition is compiled first,
// although it stands second in the source, so only the chosen branch is evaluated.
void compile_test_if_expr(compiler_t *comp, pn_t pns) {
    pn_t pns_else = pns_nodes(pns)[1];
    uint16_t l_fail = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns_nodes(pns_else)[0], false, l_fail);
    compile_node(comp, pns_nodes(pns)[0]);
    ox_emit_bc_jump(comp->emit, l_end);
    ox_emit_bc_label_assign(comp->emit, l_fail);
    // The tracked depth still counts the value of the first branch, which does not exist when
    // l_fail is reached. Taking it off lets the second branch push its own, and both paths reach
    // l_end with one value.
    ox_emit_bc_adjust_stack_size(comp->emit, -1);
    compile_node(comp, pns_nodes(pns_else)[1]);
    ox_emit_bc_label_assign(comp->emit, l_end);
}

// ---------------------------------------------------------------------------------------------
// Assignment expressions.

void compile_namedexpr_helper(compiler_t *comp, pn_t pn_name, pn_t pn_expr) {
    if (!pn_is_id(pn_name)) {
        compile_syntax_error(comp, pn_name, OX_ERROR_TEXT("can't assign to expression"));
        return;
    }
    compile_node(comp, pn_expr);
    // The store consumes one copy; the other remains as the value of the whole expression.
    ox_emit_bc_dup_top(comp->emit);
    qstr qst = pn_leaf_arg(pn_name);
    scope_t *scope = comp->scope_cur;
    // Classification happens in the scope pass only; later passes use the kinds settled there.
    // Outside a comprehension the name needs no special treatment and goes straight to the store.
    if (comp->pass == OX_PASS_SCOPE && scope_is_comprehension_like(scope->kind)) {
        // The name belongs to the nearest enclosing scope that is not a comprehension; the
        // comprehensions between close over it.
        scope_t *outer = scope->parent;
        // There is no null check: the walk relies on every chain of comprehensions ending in a
        // scope of another kind.
        while (scope_is_comprehension_like(outer->kind)) {
            outer = outer->parent;
        }
        id_info_t *id_outer = ox_emit_common_get_id_for_modification(outer, qst);
        id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_UNDECIDED);
        // A `global` declaration in the enclosing scope carries over, so the store inside the
        // comprehension reaches the same global variable.
        if (id_outer->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        } else {
            // An implicit global classification is withdrawn so that the declaration below starts
            // from an undecided entry.
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                id->kind = ID_INFO_KIND_UNDECIDED;
            }
            // Under a module the target is a global of that module, while under another kind of
            // scope it has to be reached as a nonlocal.
            if (outer->kind == SCOPE_MODULE) {
                compile_declare_global(comp, pn_name, id);
            } else {
                compile_declare_nonlocal(comp, pn_name, id);
            }
        }
    }
    // Must follow the classification above, so that in the scope pass the store already meets the
    // declared kind.
    compile_store_id(comp, qst);
}

void compile_namedexpr_test(compiler_t *comp, pn_t pns) {
    compile_namedexpr_helper(comp, pns_nodes(pns)[0], pns_nodes(pns)[1]);
}

// ---------------------------------------------------------------------------------------------
// Atoms.

static bool testlist_comp_is_comprehension(pn_t pns) {
    // The node count alone is not enough: `(a, b)` also has two nodes. The kind of the second one
    // tells a comprehension from a pair of items.
    return pns_num(pns) == 2 && pn_is_struct_kind(pns_nodes(pns)[1], RULE_comp_for);
}

// Four cases: `()` is an empty tuple, `(a, b)` a tuple, `(x for x in y)` a generator expression,
// and `(a)` simply a, since grouping needs no code of its own.
void compile_atom_paren(compiler_t *comp, pn_t pns) {
    pn_t pn = pns_nodes(pns)[0];
    if (pn_is_null(pn)) {
        ox_emit_bc_build(comp->emit, 0, OX_EMIT_BUILD_TUPLE);
    } else if (pn_is_struct_kind(pn, RULE_testlist_comp)) {
        if (testlist_comp_is_comprehension(pn)) {
            compile_comprehension(comp, pn, SCOPE_GEN_EXPR);
        } else {
            compile_items_build(comp, pns_nodes(pn), pns_num(pn), OX_EMIT_BUILD_TUPLE);
        }
    } else {
        compile_node(comp, pn);
    }
}

void compile_atom_bracket(compiler_t *comp, pn_t pns) {
    pn_t pn = pns_nodes(pns)[0];
    if (pn_is_null(pn)) {
        ox_emit_bc_build(comp->emit, 0, OX_EMIT_BUILD_LIST);
    } else if (pn_is_struct_kind(pn, RULE_testlist_comp)) {
        if (testlist_comp_is_comprehension(pn)) {
            compile_comprehension(comp, pn, SCOPE_LIST_COMP);
        } else {
            compile_items_build(comp, pns_nodes(pn), pns_num(pn), OX_EMIT_BUILD_LIST);
        }
    } else {
        // Unlike parentheses, brackets around a single item still build a container, here a list
        // of one.
        compile_node(comp, pn);
        ox_emit_bc_build(comp->emit, 1, OX_EMIT_BUILD_LIST);
    }
}

// The items of a brace display after the first one.
static size_t brace_tail_items(pn_t pn_tail, pn_t **items) {
    // The count leaves out the first item, so callers add one: `{a, b, c}` yields 2 here and a
    // display of 3.
    return ox_parse_node_extract_list(&pns_nodes(pn_tail)[0], RULE_dictorsetmaker_list2, items);
}

// Needs the map under construction on top of the stack. The value is pushed, and so evaluated,
// before the key; the store consumes both and leaves the map ready for the next pair.
static void compile_dict_item(compiler_t *comp, pn_t pn_item) {
    compile_node(comp, pns_nodes(pn_item)[1]);
    compile_node(comp, pns_nodes(pn_item)[0]);
    ox_emit_bc_store_map(comp->emit);
}

void compile_atom_brace(compiler_t *comp, pn_t pns) {
    pn_t pn = pns_nodes(pns)[0];
    if (pn_is_null(pn)) {
        ox_emit_bc_build(comp->emit, 0, OX_EMIT_BUILD_MAP);
        return;
    }
    // A map is created first and filled pair by pair, so its count is not a number of values to
    // pop. Sets work the other way round: the values are pushed first and then gathered.
    if (pn_is_struct_kind(pn, RULE_dictorsetmaker_item)) {
        ox_emit_bc_build(comp->emit, 1, OX_EMIT_BUILD_MAP);
        compile_dict_item(comp, pn);
        return;
    }
    if (!pn_is_struct_kind(pn, RULE_dictorsetmaker)) {
        compile_node(comp, pn);
        ox_emit_bc_build(comp->emit, 1, OX_EMIT_BUILD_SET);
        return;
    }
    pn_t first = pns_nodes(pn)[0];
    pn_t tail = pns_nodes(pn)[1];
    // The first item decides between dict and set for the whole display, for a comprehension as
    // well as for a plain list of items.
    bool is_dict = pn_is_struct_kind(first, RULE_dictorsetmaker_item);
    if (pn_is_struct_kind(tail, RULE_comp_for)) {
        compile_comprehension(comp, pn, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    pn_t *items;
    size_t n = brace_tail_items(tail, &items);
    if (is_dict) {
        ox_emit_bc_build(comp->emit, n + 1, OX_EMIT_BUILD_MAP);
    }
    // Runs n + 1 times: index 0 takes the first item and index i takes items[i - 1].
    for (size_t i = 0; i <= n; i++) {
        pn_t item = i == 0 ? first : items[i - 1];
        bool is_pair = pn_is_struct_kind(item, RULE_dictorsetmaker_item);
        // Pairs and plain values may not mix: `{1: 2, 3}` fails here and `{1, 2: 3}` in the check
        // below.
        if (is_dict && !is_pair) {
            compile_syntax_error(comp, item, OX_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        if (!is_dict && is_pair) {
            compile_syntax_error(comp, item, OX_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        if (is_dict) {
            compile_dict_item(comp, item);
        } else {
            compile_node(comp, item);
        }
    }
    if (!is_dict) {
        ox_emit_bc_build(comp->emit, n + 1, OX_EMIT_BUILD_SET);
    }
}

// Displays and OrderedDict calls split a pair themselves through compile_dict_item. A pair
// compiled as an expression in its own right is an error.
void compile_dictorsetmaker_item(compiler_t *comp, pn_t pns) {
    compile_syntax_error(comp, pns, OX_ERROR_TEXT("invalid syntax"));
}

// ---------------------------------------------------------------------------------------------
// Trailers and slices.

void compile_trailer_paren(compiler_t *comp, pn_t pns) {
    compile_trailer_paren_helper(comp, pns_nodes(pns)[0], false, 0);
}

// The container is already on the stack from the preceding atom or trailer; the index goes on top
// and the load replaces both with the item.
void compile_trailer_bracket(compiler_t *comp, pn_t pns) {
    compile_node(comp, pns_nodes(pns)[0]);
    ox_emit_bc_subscr(comp->emit, OX_EMIT_SUBSCR_LOAD);
}

void compile_trailer_period(compiler_t *comp, pn_t pns) {
    ox_emit_bc_attr(comp->emit, pn_leaf_arg(pns_nodes(pns)[0]), OX_EMIT_ATTR_LOAD);
}

// The part of a slice after its first colon; the start is already on the stack.
static void compile_subscript_3_helper(compiler_t *comp, pn_t pns3) {
    // n counts the values the slice is built from: 2 for start and stop, 3 when there is a step.
    // An omitted stop has to be pushed as None to hold its place: `a:` gives a, None and `a::c`
    // gives a, None, c.
    pn_t pn = pns_nodes(pns3)[0];
    size_t n = 2;
    if (pn_is_null(pn)) {
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    } else if (pn_is_struct_kind(pn, RULE_subscript_3c)) {
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
        if (!pn_is_null(pns_nodes(pn)[0])) {
            compile_node(comp, pns_nodes(pn)[0]);
            n = 3;
        }
    } else if (pn_is_struct_kind(pn, RULE_subscript_3d)) {
        compile_node(comp, pns_nodes(pn)[0]);
        pn_t sliceop = pns_nodes(pn)[1];
        // An empty step, as in `a:b:`, is treated as absent, so n stays 2.
        if (pn_is_struct(sliceop) && !pn_is_null(pns_nodes(sliceop)[0])) {
            compile_node(comp, pns_nodes(sliceop)[0]);
            n = 3;
        }
    } else {
        compile_node(comp, pn);
    }
    ox_emit_bc_build(comp->emit, n, OX_EMIT_BUILD_SLICE);
}

void compile_subscript_2(compiler_t *comp, pn_t pns) {
    compile_node(comp, pns_nodes(pns)[0]);
    compile_subscript_3_helper(comp, pns_nodes(pns)[1]);
}

void compile_subscript_3(compiler_t *comp, pn_t pns) {
    // An omitted start, as in `:b`, is pushed as None because the helper expects a start below
    // what it adds.
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    compile_subscript_3_helper(comp, pns);
}

// ---------------------------------------------------------------------------------------------
// Calls.

void compile_generator_expr_arg(compiler_t *comp, pn_t pns_argument) {
    // The argument node has the element first and the comp_for second, the same layout as a
    // parenthesised comprehension, so it can be passed on as it is.
    compile_comprehension(comp, pns_argument, SCOPE_GEN_EXPR);
}

// Positional arguments (plain and starred) are compiled first and keyword arguments after
// them, whatever their order in the source, because the call takes the positional values
// first and the (name, value) pairs after them; bit n of the star bitmap marks the n-th
// positional value, the callee's extra leading values included.
void compile_trailer_paren_helper(compiler_t *comp, pn_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra) {
    pn_t *args;
    size_t n_args = ox_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);
    // Counting starts at the caller's extra values so that bitmap positions match the stack. In
    // `f(a, *b)` the star is at position 1 and the bitmap is 2; with two extra values it would be
    // at position 3 and the bitmap 8.
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    unsigned star_flags = 0;
    ox_uint_t star_bitmap = 0;
    for (size_t i = 0; i < n_args; i++) {
        pn_t arg = args[i];
        if (pn_is_struct_kind(arg, RULE_arglist_star)) {
            if (star_flags & OX_EMIT_STAR_FLAG_DOUBLE) {
                compile_syntax_error(comp, arg, OX_ERROR_TEXT("* arg after **"));
                return;
            }
            // This limit applies to starred arguments only, because they need a bit in the bitmap.
            // Plain arguments set no bit and may go on up to the larger limit below.
            if (n_positional >= OX_COMPILE_MAX_STAR_POS) {
                compile_syntax_error(comp, arg, OX_ERROR_TEXT("too many args"));
                return;
            }
            star_bitmap |= static_cast<ox_uint_t>(1) << n_positional;
            star_flags |= OX_EMIT_STAR_FLAG_SINGLE;
            compile_node(comp, pns_nodes(arg)[0]);
            n_positional++;
        } else if (pn_is_struct_kind(arg, RULE_arglist_dbl_star)) {
            // Only counted here; the mapping itself is compiled in the second loop, after the
            // positional values.
            n_keyword++;
            star_flags |= OX_EMIT_STAR_FLAG_DOUBLE;
        } else if (pn_is_struct_kind(arg, RULE_argument)) {
            pn_t pn_left = pns_nodes(arg)[0];
            pn_t pn_right = pns_nodes(arg)[1];
            if (pn_is_struct_kind(pn_right, RULE_comp_for)) {
                compile_generator_expr_arg(comp, arg);
                n_positional++;
            } else if (pn_is_struct_kind(pn_right, RULE_argument_3)) {
                // `f(x := 1)` assigns x and passes the value by position, so it does not count as
                // a keyword.
                compile_namedexpr_helper(comp, pn_left, pns_nodes(pn_right)[0]);
                n_positional++;
            } else {
                if (!pn_is_id(pn_left)) {
                    compile_syntax_error(comp, arg, OX_ERROR_TEXT("LHS of keyword arg must be an id"));
                    return;
                }
                n_keyword++;
            }
        } else {
            if (star_flags & OX_EMIT_STAR_FLAG_DOUBLE) {
                compile_syntax_error(comp, arg, OX_ERROR_TEXT("positional arg after **"));
                return;
            }
            // A plain argument may not follow a keyword, though a starred one may: in `f(k=1, *a)`
            // a is evaluated before the value of k.
            if (n_keyword > 0) {
                compile_syntax_error(comp, arg, OX_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
            compile_node(comp, arg);
            n_positional++;
        }
        if (n_positional > OX_COMPILE_MAX_CALL_ARGS || n_keyword > OX_COMPILE_MAX_CALL_ARGS) {
            compile_syntax_error(comp, arg, OX_ERROR_TEXT("too many args"));
            return;
        }
        // Stops at the first recorded error, including one recorded deep inside an argument.
        if (comp->compile_error != OX_OBJ_NULL) {
            return;
        }
    }
    // Second walk over the same arguments, now for the pairs. It is skipped entirely without
    // keywords, and its tests must select exactly the arguments the first loop counted in
    // n_keyword.
    for (size_t i = 0; i < n_args && n_keyword > 0; i++) {
        pn_t arg = args[i];
        if (pn_is_struct_kind(arg, RULE_arglist_dbl_star)) {
            // A null in the place of the name marks the value as a mapping to unpack, so `**d`
            // takes up one pair like any keyword.
            ox_emit_bc_load_null(comp->emit);
            compile_node(comp, pns_nodes(arg)[0]);
        } else if (pn_is_struct_kind(arg, RULE_argument) &&
                   !pn_is_struct_kind(pns_nodes(arg)[1], RULE_comp_for) &&
                   !pn_is_struct_kind(pns_nodes(arg)[1], RULE_argument_3)) {
            ox_emit_bc_load_const_str(comp->emit, pn_leaf_arg(pns_nodes(arg)[0]));
            compile_node(comp, pns_nodes(arg)[1]);
        }
        if (comp->compile_error != OX_OBJ_NULL) {
            return;
        }
    }
    // The bitmap goes on top of all arguments, and is pushed whenever a star flag is set: a call
    // with just `**d` pushes 0.
    if (star_flags != 0) {
        ox_emit_bc_load_const_small_int(comp->emit, static_cast<ox_int_t>(star_bitmap));
    }
    if (is_method_call) {
        ox_emit_bc_call_method(comp->emit, n_positional, n_keyword, star_flags);
    } else {
        ox_emit_bc_call_function(comp->emit, n_positional, n_keyword, star_flags);
    }
}

// Expects the object on the stack; each trailer replaces it with its own result, so `a.b[c]` runs
// from left to right on a single slot.
void compile_trailers(compiler_t *comp, pn_t *trailers, size_t start, size_t end) {
    for (size_t i = start; i < end; i++) {
        pn_t t = trailers[i];
        // `.name` directly followed by a call becomes a method load and a method call. Both
        // trailers are consumed, hence the extra increment.
        if (i + 1 < end && pn_is_struct_kind(t, RULE_trailer_period) &&
            pn_is_struct_kind(trailers[i + 1], RULE_trailer_paren)) {
            ox_emit_bc_load_method(comp->emit, pn_leaf_arg(pns_nodes(t)[0]), false);
            compile_trailer_paren_helper(comp, pns_nodes(trailers[i + 1])[0], true, 0);
            i++;
        } else if (pn_is_struct_kind(t, RULE_trailer_paren)) {
            // A call compiled here rather than through compile_node: nested calls are the
            // deepest common recursion of the code generator, and each level saves two frames.
            ox_emit_bc_set_source_line(comp->emit, pns_line(t));
            compile_trailer_paren_helper(comp, pns_nodes(t)[0], false, 0);
        } else {
            compile_node(comp, t);
        }
    }
}

void compile_atom_expr_trailers(compiler_t *comp, pn_t pn_trailers, size_t start) {
    pn_t *trailers;
    size_t n = ox_parse_node_extract_list(&pn_trailers, RULE_atom_expr_trailers, &trailers);
    compile_trailers(comp, trailers, start, n);
}

// `super()` without arguments in a method, `super` loaded: __class__ and the first parameter.
// Returns the number of trailers consumed.
static size_t compile_super_call(compiler_t *comp, pn_t pns_call, pn_t *trailers, size_t n) {
    // The stack now holds `super` and receives __class__ and then the first parameter, the order
    // in which both endings below expect them.
    compile_load_id(comp, OX_QSTR___class__);
    const scope_t *scope = comp->scope_cur;
    const id_info_t *self = nullptr;
    // Takes the first entry flagged as a parameter rather than entry 0, so it does not depend on
    // parameters leading the table.
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].flags & ID_FLAG_IS_PARAM) {
            self = &scope->id_info[i];
            break;
        }
    }
    if (self == nullptr) {
        compile_syntax_error(comp, pns_call, OX_ERROR_TEXT("super() can't find self"));
        // Returning n leaves the caller no further trailers to compile after the error.
        return n;
    }
    compile_load_id(comp, self->qst);
    // `super().m(...)` is fused: the true flag makes the method load work on the three values
    // already pushed, without a separate call to `super`. The empty call, the attribute and its
    // call make 3 trailers.
    if (n >= 3 && pn_is_struct_kind(trailers[1], RULE_trailer_period) &&
        pn_is_struct_kind(trailers[2], RULE_trailer_paren)) {
        ox_emit_bc_load_method(comp->emit, pn_leaf_arg(pns_nodes(trailers[1])[0]), true);
        compile_trailer_paren_helper(comp, pns_nodes(trailers[2])[0], true, 0);
        return 3;
    }
    // In other uses, such as `super().x`, `super` is called with the two pushed values, and the
    // remaining trailers apply to the result.
    ox_emit_bc_call_function(comp->emit, 2, 0, 0);
    return 1;
}

// `OrderedDict({k: v, ...})` with the callable loaded: the items go straight into the new
// object. Returns false, emitting nothing, when the argument is not such a display.
static bool compile_ordered_dict(compiler_t *comp, pn_t pn_args) {
    // All checks come before the first emitted instruction, because after a false return the
    // caller compiles the same call again in the ordinary way. Several arguments also end here, as
    // their node is not a brace display.
    if (!pn_is_struct_kind(pn_args, RULE_atom_brace)) {
        return false;
    }
    pn_t pn = pns_nodes(pn_args)[0];
    pn_t first = OX_PARSE_NODE_NULL;
    pn_t *items = nullptr;
    size_t n = 0;
    if (pn_is_struct_kind(pn, RULE_dictorsetmaker_item)) {
        first = pn;
    } else if (pn_is_struct_kind(pn, RULE_dictorsetmaker)) {
        first = pns_nodes(pn)[0];
        pn_t tail = pns_nodes(pn)[1];
        // A dict comprehension has a comp_for as its tail and is left to the ordinary call.
        if (!pn_is_struct_kind(tail, RULE_dictorsetmaker_list)) {
            return false;
        }
        n = brace_tail_items(tail, &items);
        for (size_t i = 0; i < n; i++) {
            if (!pn_is_struct_kind(items[i], RULE_dictorsetmaker_item)) {
                return false;
            }
        }
    } else if (!pn_is_null(pn)) {
        return false;
    }
    // Turns away set displays; `{}` passes with a null first item and becomes just a call without
    // arguments.
    if (!pn_is_null(first) && !pn_is_struct_kind(first, RULE_dictorsetmaker_item)) {
        return false;
    }
    // The call without arguments leaves the new object where a map under construction would be, so
    // the pairs are stored into it one by one in source order.
    ox_emit_bc_call_function(comp->emit, 0, 0, 0);
    if (!pn_is_null(first)) {
        compile_dict_item(comp, first);
    }
    for (size_t i = 0; i < n; i++) {
        compile_dict_item(comp, items[i]);
    }
    return true;
}

static bool trailer_is_empty_call(pn_t t) {
    return pn_is_struct_kind(t, RULE_trailer_paren) && pn_is_null(pns_nodes(t)[0]);
}

// The atom is loaded before the special forms are tried, since both expect their callable on the
// stack. start then skips the trailers they have consumed.
void compile_atom_expr_normal(compiler_t *comp, pn_t pns) {
    pn_t pn_atom = pns_nodes(pns)[0];
    pn_t *trailers;
    size_t n = ox_parse_node_extract_list(&pns_nodes(pns)[1], RULE_atom_expr_trailers, &trailers);
    size_t start = 0;
    compile_node(comp, pn_atom);
    // Only the argumentless form directly in a function scope is special; in a lambda or a
    // comprehension, `super()` is compiled as an ordinary call.
    if (pn_is_id_of(pn_atom, OX_QSTR_super) && comp->scope_cur->kind == SCOPE_FUNCTION && n >= 1 &&
        trailer_is_empty_call(trailers[0])) {
        start = compile_super_call(comp, pns, trailers, n);
    } else if (pn_is_id_of(pn_atom, OX_QSTR_OrderedDict) && n >= 1 &&
               pn_is_struct_kind(trailers[0], RULE_trailer_paren) &&
               compile_ordered_dict(comp, pns_nodes(trailers[0])[0])) {
        start = 1;
    }
    compile_trailers(comp, trailers, start, n);
}

// Comprehensions, generator expressions, classes and modules are all refused, even when they stand
// inside a function.
static bool scope_allows_yield(const scope_t *scope) {
    return scope->kind == SCOPE_FUNCTION || scope->kind == SCOPE_LAMBDA;
}

void compile_atom_expr_await(compiler_t *comp, pn_t pns) {
    if (!scope_allows_yield(comp->scope_cur)) {
        compile_syntax_error(comp, pns, OX_ERROR_TEXT("'await' outside function"));
        return;
    }
    // The awaited expression is evaluated with its trailers first, then its `__await__` method is
    // called, and the result is delegated to as in `yield from`. No iterator is requested, because
    // that result is used as one directly.
    compile_node(comp, pns_nodes(pns)[0]);
    compile_atom_expr_trailers(comp, pns_nodes(pns)[1], 0);
    ox_emit_bc_load_method(comp->emit, OX_QSTR___await__, false);
    ox_emit_bc_call_method(comp->emit, 0, 0, 0);
    // Delegation takes the iterator and a value to send on top of it; the first value sent is
    // None.
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_yield(comp->emit, OX_EMIT_YIELD_FROM);
}

void compile_yield_expr(compiler_t *comp, pn_t pns) {
    if (!scope_allows_yield(comp->scope_cur)) {
        compile_syntax_error(comp, pns, OX_ERROR_TEXT("'yield' outside function"));
        return;
    }
    pn_t pn = pns_nodes(pns)[0];
    // A bare `yield` yields None.
    if (pn_is_null(pn)) {
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
        ox_emit_bc_yield(comp->emit, OX_EMIT_YIELD_VALUE);
    } else if (pn_is_struct_kind(pn, RULE_yield_arg_from)) {
        if (comp->scope_cur->scope_flags & OX_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, pns, OX_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, pns_nodes(pn)[0]);
        // Unlike the result of `__await__`, the operand of `yield from` can be any iterable, so
        // its iterator has to be obtained before delegating.
        ox_emit_bc_get_iter(comp->emit, false);
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
        ox_emit_bc_yield(comp->emit, OX_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, pn);
        ox_emit_bc_yield(comp->emit, OX_EMIT_YIELD_VALUE);
    }
}
