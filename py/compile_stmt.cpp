// Code generation for statements: assignments, deletion, control flow, exception blocks,
// with, the asynchronous statements and imports.
#include "py/compile.h"

#include <cstring>

#include "py/gc.h"
#include "py/oxstate.h"
#include "py/runtime.h"

// UNPACK_EX packs its two counts in one byte each.
constexpr size_t OX_COMPILE_MAX_UNPACK = 255;

// Emits a single unpack of the value on top of the stack, then stores the unpacked items target by
// target from left to right. The first loop only looks for a starred target, because the choice
// between the plain and the extended unpack must be made before the first store is emitted. A
// count of zero is accepted and comes from the target `[]`.
static void c_assign_tuple(compiler_t *comp, pn_t pn_error, size_t n, pn_t *items) {
    // The limit applies to plain target lists too, so one bound holds whichever unpack form is
    // picked below.
    if (n > OX_COMPILE_MAX_UNPACK) {
        compile_syntax_error(comp, pn_error, OX_ERROR_TEXT("too many assignment targets"));
        return;
    }
    // SIZE_MAX stands for "no star"; real indices can't reach it, as n is at most 255 here.
    size_t star = SIZE_MAX;
    for (size_t i = 0; i < n; i++) {
        if (pn_is_struct_kind(items[i], RULE_star_expr)) {
            if (star != SIZE_MAX) {
                compile_syntax_error(comp, items[i], OX_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    if (star != SIZE_MAX) {
        // For `a, *b, c = v`, n is 3 and star is 1, so the operands are 1 target before the star
        // and 3 - 1 - 1 = 1 after it.
        ox_emit_bc_unpack_ex(comp->emit, star, n - star - 1);
    } else {
        ox_emit_bc_unpack_sequence(comp->emit, n);
    }
    for (size_t i = 0; i < n; i++) {
        // The star has done its work in the choice of unpack, so the store goes to the node
        // beneath it.
        pn_t item = i == star ? pns_nodes(items[i])[0] : items[i];
        c_assign(comp, item, ASSIGN_STORE);
    }
}

// Stores the value on top of the stack into a target, or does one half of an augmented assignment.
// ASSIGN_AUG_LOAD evaluates the target's object and index, leaves them on the stack and pushes the
// current value above them. ASSIGN_AUG_STORE expects them still there beneath the result and
// doesn't evaluate them again, so side effects in the target happen once. The two calls must be
// paired, and the code between them must turn the loaded value into exactly one result.
void c_assign(compiler_t *comp, pn_t pn, uint8_t kind) {
    ox_cstack_check();  // nested target tuples and lists
    if (pn_is_id(pn)) {
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, pn_leaf_arg(pn));
        } else {
            compile_store_id(comp, pn_leaf_arg(pn));
        }
        return;
    }
    if (!pn_is_struct(pn)) {
        goto cannot_assign;
    }
    switch (pns_kind(pn)) {
        case RULE_atom_expr_normal: {
            pn_t *trailers;
            size_t n = ox_parse_node_extract_list(&pns_nodes(pn)[1], RULE_atom_expr_trailers, &trailers);
            if (n == 0) {
                goto cannot_assign;
            }
            // Just the last trailer is the target; those before it are compiled as an ordinary
            // load. `a.b[i].c = v` loads `a.b[i]` and stores to `.c`. A call in last place, as in
            // `f() = v`, is refused.
            pn_t last = trailers[n - 1];
            bool is_attr = pn_is_struct_kind(last, RULE_trailer_period);
            if (!is_attr && !pn_is_struct_kind(last, RULE_trailer_bracket)) {
                goto cannot_assign;
            }
            if (kind != ASSIGN_AUG_STORE) {
                compile_node(comp, pns_nodes(pn)[0]);
                compile_trailers(comp, trailers, 0, n - 1);
            }
            if (is_attr) {
                qstr attr = pn_leaf_arg(pns_nodes(last)[0]);
                if (kind == ASSIGN_AUG_LOAD) {
                    // The load uses up one copy of the object; the other waits for the store half.
                    ox_emit_bc_dup_top(comp->emit);
                    ox_emit_bc_attr(comp->emit, attr, OX_EMIT_ATTR_LOAD);
                } else {
                    if (kind == ASSIGN_AUG_STORE) {
                        // The stack holds object, result. The store wants the object on top of the
                        // value, which is the order a plain assignment produces by itself.
                        ox_emit_bc_rot_two(comp->emit);
                    }
                    ox_emit_bc_attr(comp->emit, attr, OX_EMIT_ATTR_STORE);
                }
            } else {
                if (kind != ASSIGN_AUG_STORE) {
                    compile_node(comp, pns_nodes(last)[0]);
                }
                if (kind == ASSIGN_AUG_LOAD) {
                    ox_emit_bc_dup_top_two(comp->emit);
                    ox_emit_bc_subscr(comp->emit, OX_EMIT_SUBSCR_LOAD);
                } else {
                    if (kind == ASSIGN_AUG_STORE) {
                        // Trace of `a[i] += 1`: the load half leaves a, i, a[i]; adding 1 gives a,
                        // i, r; this rotation moves r below the other two, giving r, a, i as the
                        // subscript store expects.
                        ox_emit_bc_rot_three(comp->emit);
                    }
                    ox_emit_bc_subscr(comp->emit, OX_EMIT_SUBSCR_STORE);
                }
            }
            return;
        }
        case RULE_atom_paren:
        case RULE_atom_bracket: {
            // Grouped targets can't be augmented: `(x) = 1` is accepted, `(x) += 1` is refused.
            if (kind != ASSIGN_STORE) {
                goto cannot_assign;
            }
            pn_t inner = pns_nodes(pn)[0];
            bool is_paren = pns_kind(pn) == RULE_atom_paren;
            if (pn_is_null(inner)) {
                if (is_paren) {
                    goto cannot_assign;
                }
                c_assign_tuple(comp, pn, 0, nullptr);
            } else if (pn_is_struct_kind(inner, RULE_testlist_comp)) {
                // Two nodes of which the second is a comp_for form a comprehension or generator
                // expression, such as `(x for x in y)`, and not a pair of targets.
                if (pns_num(inner) == 2 && pn_is_struct_kind(pns_nodes(inner)[1], RULE_comp_for)) {
                    goto cannot_assign;
                }
                c_assign_tuple(comp, pn, pns_num(inner), pns_nodes(inner));
            } else if (!is_paren) {
                // `[a] = v` unpacks a sequence of exactly one item, whereas `(a) = v` in the
                // branch below means the same as `a = v`.
                c_assign_tuple(comp, pn, 1, &pns_nodes(pn)[0]);
            } else {
                c_assign(comp, inner, kind);
            }
            return;
        }
        case RULE_testlist_star_expr:
        case RULE_exprlist:
            if (kind != ASSIGN_STORE) {
                goto cannot_assign;
            }
            c_assign_tuple(comp, pn, pns_num(pn), pns_nodes(pn));
            return;
        default:
            break;
    }
cannot_assign:
    compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't assign to expression"));
}

// ---------------------------------------------------------------------------------------------
// Expression statements and deletion.

static bool is_constant_expression(pn_t pn) {
    // Loading one of these has no effect, so a statement consisting of nothing else can be
    // dropped. Names are left out because loading an undefined name raises NameError.
    return pn_is_struct_kind(pn, RULE_const_object) || (pn_is_leaf(pn) && !pn_is_id(pn));
}

// The right-hand node selects the form: null for a bare expression, then annotation, augmented
// assignment, a chain of `=`, and last a single `=`. What a form pushes it also stores or pops, so
// statements don't add to the operand stack.
void compile_expr_stmt(compiler_t *comp, pn_t pns) {
    emit_t *emit = comp->emit;
    pn_t pn_target = pns_nodes(pns)[0];
    pn_t pn_rhs = pns_nodes(pns)[1];
    if (pn_is_null(pn_rhs)) {
        // At the prompt the value of a module-level expression goes to `__repl_print__`, constants
        // included. Expressions inside a function body entered at the prompt take the ordinary
        // path and are discarded.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, OX_QSTR___repl_print__);
            compile_node(comp, pn_target);
            ox_emit_bc_call_function(emit, 1, 0, 0);
            ox_emit_bc_pop_top(emit);
        } else if (!is_constant_expression(pn_target)) {
            compile_node(comp, pn_target);
            ox_emit_bc_pop_top(emit);
        }
        return;
    }
    if (pn_is_struct_kind(pn_rhs, RULE_annassign)) {
        pn_t pn_value = pns_nodes(pn_rhs)[1];
        if (pn_is_null(pn_value)) {
            // A bare `x: int` stores nothing and its annotation isn't compiled. It still has to
            // register x as a name bound in the function, which is scope information and so is
            // done in the scope pass alone.
            if (comp->pass == OX_PASS_SCOPE && pn_is_id(pn_target) &&
                scope_is_function_like(comp->scope_cur->kind)) {
                ox_emit_common_get_id_for_modification(comp->scope_cur, pn_leaf_arg(pn_target));
            }
            return;
        }
        compile_node(comp, pn_value);
        c_assign(comp, pn_target, ASSIGN_STORE);
        return;
    }
    if (pn_is_struct_kind(pn_rhs, RULE_expr_stmt_augassign)) {
        c_assign(comp, pn_target, ASSIGN_AUG_LOAD);
        compile_node(comp, pns_nodes(pn_rhs)[1]);
        unsigned tok = static_cast<unsigned>(pn_leaf_arg(pns_nodes(pn_rhs)[0]));
        // Token and operator numbers differ by a constant, which holds only while both
        // enumerations list the in-place operators in the same order.
        ox_emit_bc_binary_op(emit, static_cast<ox_binary_op_t>(tok - 62));
        c_assign(comp, pn_target, ASSIGN_AUG_STORE);
        return;
    }
    if (pn_is_struct_kind(pn_rhs, RULE_expr_stmt_assign_list)) {
        size_t n = pns_num(pn_rhs);
        pn_t *rest = pns_nodes(pn_rhs);
        // For `a = b = v`, pn_target is a and rest is [b, v], so n is 2. v is evaluated once.
        // Round 0 copies it and stores to a; round 1 stores the original to rest[0], which is b.
        // Only the final store goes without a copy, so nothing is left on the stack.
        compile_node(comp, rest[n - 1]);
        for (size_t i = 0; i < n; i++) {
            pn_t target = i == 0 ? pn_target : rest[i - 1];
            if (i + 1 < n) {
                ox_emit_bc_dup_top(emit);
            }
            c_assign(comp, target, ASSIGN_STORE);
        }
        return;
    }
    // Two values for two targets need no tuple. `a, b = b, a` pushes b and then a, swaps them so
    // that the first value is on top, and stores to a, then to b. Both values are loaded before
    // the first store, which is what makes the exchange work. A starred target needs a real unpack
    // and takes the general path.
    if (pn_is_struct_kind(pn_target, RULE_testlist_star_expr) && pn_is_struct_kind(pn_rhs, RULE_testlist_star_expr) &&
        pns_num(pn_target) == 2 && pns_num(pn_rhs) == 2 &&
        !pn_is_struct_kind(pns_nodes(pn_target)[0], RULE_star_expr) &&
        !pn_is_struct_kind(pns_nodes(pn_target)[1], RULE_star_expr)) {
        compile_node(comp, pns_nodes(pn_rhs)[0]);
        compile_node(comp, pns_nodes(pn_rhs)[1]);
        ox_emit_bc_rot_two(emit);
        c_assign(comp, pns_nodes(pn_target)[0], ASSIGN_STORE);
        c_assign(comp, pns_nodes(pn_target)[1], ASSIGN_STORE);
        return;
    }
    compile_node(comp, pn_rhs);
    c_assign(comp, pn_target, ASSIGN_STORE);
}
// Stops the build if the two enumerations drift apart. It pins down a single pair, so a reordering
// among the other operators has to be checked by hand.
static_assert(OX_TOKEN_DEL_PIPE_EQUAL - 62 == OX_BINARY_OP_INPLACE_OR);

// Deletes one target, going into parenthesised tuples recursively. Only the last trailer is
// deleted; what comes before it is loaded. A target that no branch returns from, such as the call
// in `del f()`, reaches the error at the end.
static void c_del_stmt(compiler_t *comp, pn_t pn) {
    ox_cstack_check();  // nested target tuples and lists
    if (pn_is_id(pn)) {
        compile_delete_id(comp, pn_leaf_arg(pn));
        return;
    }
    if (pn_is_struct_kind(pn, RULE_atom_expr_normal)) {
        pn_t *trailers;
        size_t n = ox_parse_node_extract_list(&pns_nodes(pn)[1], RULE_atom_expr_trailers, &trailers);
        // Without trailers last becomes null, which matches neither trailer kind, so the `n - 1`
        // below is never computed from zero.
        pn_t last = n > 0 ? trailers[n - 1] : OX_PARSE_NODE_NULL;
        bool is_attr = pn_is_struct_kind(last, RULE_trailer_period);
        if (is_attr || pn_is_struct_kind(last, RULE_trailer_bracket)) {
            compile_node(comp, pns_nodes(pn)[0]);
            compile_trailers(comp, trailers, 0, n - 1);
            if (is_attr) {
                ox_emit_bc_attr(comp->emit, pn_leaf_arg(pns_nodes(last)[0]), OX_EMIT_ATTR_DELETE);
            } else {
                compile_node(comp, pns_nodes(last)[0]);
                ox_emit_bc_subscr(comp->emit, OX_EMIT_SUBSCR_DELETE);
            }
            return;
        }
    } else if (pn_is_struct_kind(pn, RULE_atom_paren)) {
        pn_t inner = pns_nodes(pn)[0];
        // A generator expression in parentheses has the same node kind as a tuple and must not be
        // taken for a list of targets.
        if (pn_is_struct_kind(inner, RULE_testlist_comp) &&
            !(pns_num(inner) == 2 && pn_is_struct_kind(pns_nodes(inner)[1], RULE_comp_for))) {
            for (size_t i = 0; i < pns_num(inner); i++) {
                c_del_stmt(comp, pns_nodes(inner)[i]);
            }
            return;
        }
    }
    compile_syntax_error(comp, pn, OX_ERROR_TEXT("can't delete expression"));
}

void compile_del_stmt(compiler_t *comp, pn_t pns) {
    pn_t *nodes;
    size_t n = ox_parse_node_extract_list(&pns_nodes(pns)[0], RULE_exprlist, &nodes);
    for (size_t i = 0; i < n; i++) {
        c_del_stmt(comp, nodes[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Control flow.

struct loop_context_t {
    // May also carry the OX_EMIT_BREAK_FROM_FOR bit, so it isn't always a bare label number.
    uint16_t break_label;
    uint16_t continue_label;
    // Number of exception blocks that were open where the loop was entered.
    uint16_t except_level;
};

// Makes a loop the current one and returns the state of the enclosing loop, which the caller must
// hand to loop_leave. The loops below call loop_leave before they compile their else block, so a
// `break` or `continue` there acts on the enclosing loop.
static loop_context_t loop_enter(compiler_t *comp, uint16_t break_label, uint16_t continue_label) {
    loop_context_t saved = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = break_label;
    comp->continue_label = continue_label;
    comp->break_continue_except_level = comp->cur_except_level;
    return saved;
}

static void loop_leave(compiler_t *comp, const loop_context_t &saved) {
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.except_level;
}

void compile_break_stmt(compiler_t *comp, pn_t pns) {
    if (comp->break_label == OX_COMPILE_NO_LABEL) {
        compile_syntax_error(comp, pns, OX_ERROR_TEXT("'break' outside loop"));
        return;
    }
    // The difference is the number of exception blocks opened since the loop began, which the jump
    // has to unwind. In a loop entered at level 1, a break inside a `try` in its body runs at
    // level 2 and unwinds one block; a break directly in the body unwinds none.
    ox_emit_bc_unwind_jump(comp->emit, comp->break_label, comp->cur_except_level - comp->break_continue_except_level);
}

void compile_continue_stmt(compiler_t *comp, pn_t pns) {
    if (comp->continue_label == OX_COMPILE_NO_LABEL) {
        compile_syntax_error(comp, pns, OX_ERROR_TEXT("'continue' outside loop"));
        return;
    }
    ox_emit_bc_unwind_jump(comp->emit, comp->continue_label,
                           comp->cur_except_level - comp->break_continue_except_level);
}

// Handles the `if` and its elifs as one sequence: round 0 takes nodes[0] and nodes[1], round i
// takes elifs[i - 1]. A failed test jumps to the start of the next round, and a finished body
// jumps to l_end. Branches ruled out by a constant condition produce no code, but the scope pass
// still walks them.
void compile_if_stmt(compiler_t *comp, pn_t pns) {
    pn_t *nodes = pns_nodes(pns);
    pn_t *elifs;
    size_t n_elif = ox_parse_node_extract_list(&nodes[2], RULE_if_stmt_elif_list, &elifs);
    pn_t pn_else = nodes[3];
    uint16_t l_end = comp_next_label(comp);
    for (size_t i = 0; i <= n_elif; i++) {
        pn_t cond = i == 0 ? nodes[0] : pns_nodes(elifs[i - 1])[0];
        pn_t body = i == 0 ? nodes[1] : pns_nodes(elifs[i - 1])[1];
        if (ox_parse_node_is_const_false(cond)) {
            // No code, but the scope pass sees the body: a `yield` there still makes a
            // generator, and its bindings and declarations still count.
            if (comp->pass == OX_PASS_SCOPE) {
                compile_node(comp, body);
            }
            continue;
        }
        uint16_t l_fail = comp_next_label(comp);
        c_if_cond(comp, cond, false, l_fail);
        compile_node(comp, body);
        // After a constantly true condition the remaining branches can't run and are dropped. The
        // scope pass carries on, because bindings in those branches still count.
        if (ox_parse_node_is_const_true(cond) && comp->pass != OX_PASS_SCOPE) {
            ox_emit_bc_label_assign(comp->emit, l_end);
            return;
        }
        // When nothing follows this body, falling through already arrives at l_end and the jump
        // would be wasted.
        if (i < n_elif || !pn_is_null(pn_else)) {
            ox_emit_bc_jump(comp->emit, l_end);
        }
        ox_emit_bc_label_assign(comp->emit, l_fail);
    }
    compile_node(comp, pn_else);
    ox_emit_bc_label_assign(comp->emit, l_end);
}

// The test is placed below the body, so each round needs just one conditional jump, and the loop
// is entered by jumping down to it. A constantly true condition needs no such entry jump. A
// constantly false one leaves only the else block, except in the scope pass, which still visits
// the body.
void compile_while_stmt(compiler_t *comp, pn_t pns) {
    pn_t *nodes = pns_nodes(pns);
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    loop_context_t saved = loop_enter(comp, l_break, l_continue);
    if (!ox_parse_node_is_const_false(nodes[0]) || comp->pass == OX_PASS_SCOPE) {
        uint16_t l_top = comp_next_label(comp);
        if (!ox_parse_node_is_const_true(nodes[0])) {
            ox_emit_bc_jump(comp->emit, l_continue);
        }
        ox_emit_bc_label_assign(comp->emit, l_top);
        compile_node(comp, nodes[1]);
        // `continue` lands on the test, not on the top of the body.
        ox_emit_bc_label_assign(comp->emit, l_continue);
        c_if_cond(comp, nodes[0], true, l_top);
    }
    loop_leave(comp, saved);
    compile_node(comp, nodes[2]);
    // Placed after the else block, so `break` skips it while a failed test falls into it.
    ox_emit_bc_label_assign(comp->emit, l_break);
}

// `for target in range(...)` with a constant non-zero step: a counter on the stack instead of
// an iterator; the end is evaluated once.
static void compile_for_stmt_range(compiler_t *comp, pn_t pn_target, pn_t pn_start, pn_t pn_end,
                                   pn_t pn_step, pn_t pn_body, pn_t pn_else) {
    emit_t *emit = comp->emit;
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    uint16_t l_top = comp_next_label(comp);
    uint16_t l_entry = comp_next_label(comp);
    loop_context_t saved = loop_enter(comp, l_break, l_continue);
    // A small integer end is compiled afresh at each test and takes no stack slot. Any other end
    // is evaluated first, so that it lies beneath the counter for the whole loop. The cleanup code
    // below must pop one or two values accordingly.
    bool end_on_stack = !pn_is_small_int(pn_end);
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    // Entering at the test lets an empty range such as `range(0)` skip the body and leave the
    // target unassigned.
    ox_emit_bc_jump(emit, l_entry);
    ox_emit_bc_label_assign(emit, l_top);
    // The target receives a copy, so a body that rebinds the loop variable doesn't disturb the
    // count.
    ox_emit_bc_dup_top(emit);
    c_assign(comp, pn_target, ASSIGN_STORE);
    compile_node(comp, pn_body);
    ox_emit_bc_label_assign(emit, l_continue);
    compile_node(comp, pn_step);
    ox_emit_bc_binary_op(emit, OX_BINARY_OP_INPLACE_ADD);
    ox_emit_bc_label_assign(emit, l_entry);
    if (end_on_stack) {
        // The stack goes from end, counter to end, counter, end, counter, and the swap makes it
        // end, counter, counter, end. The comparison then uses up the top two as counter against
        // end and leaves the originals for the next round.
        ox_emit_bc_dup_top_two(emit);
        ox_emit_bc_rot_two(emit);
    } else {
        ox_emit_bc_dup_top(emit);
        compile_node(comp, pn_end);
    }
    // The sign of the step fixes the direction. `range(10, 0, -3)` runs while the counter is more
    // than 0, giving 10, 7, 4, 1, and stops at -2.
    bool down = ox_parse_node_leaf_small_int(pn_step) < 0;
    ox_emit_bc_binary_op(emit, down ? OX_BINARY_OP_MORE : OX_BINARY_OP_LESS);
    ox_emit_bc_pop_jump_if(emit, true, l_top);
    loop_leave(comp, saved);
    uint16_t l_finish = 0;
    if (!pn_is_null(pn_else)) {
        l_finish = comp_next_label(comp);
        // The else block may contain a `break` or `continue` of an enclosing loop, which must not
        // find this loop's values on the stack, so they are popped before it.
        ox_emit_bc_pop_top(emit);
        if (end_on_stack) {
            ox_emit_bc_pop_top(emit);
        }
        compile_node(comp, pn_else);
        ox_emit_bc_jump(emit, l_finish);
        // Code that reaches l_break through a `break` still has the loop's values on the stack.
        // The else path has just popped them, so the tracked depth is raised again to match.
        ox_emit_bc_adjust_stack_size(emit, end_on_stack ? 2 : 1);
    }
    ox_emit_bc_label_assign(emit, l_break);
    ox_emit_bc_pop_top(emit);
    if (end_on_stack) {
        ox_emit_bc_pop_top(emit);
    }
    if (!pn_is_null(pn_else)) {
        ox_emit_bc_label_assign(emit, l_finish);
    }
}

// The arguments of `range(...)` when the loop can count on the stack: start, end, step.
static bool for_range_args(pn_t pn_iter, pn_t out[3]) {
    if (!pn_is_struct_kind(pn_iter, RULE_atom_expr_normal) || !pn_is_id_of(pns_nodes(pn_iter)[0], OX_QSTR_range)) {
        return false;
    }
    // A lone call is stored as the trailer itself and not as a list, so `range(n)[0]` fails this
    // test and is iterated normally.
    pn_t pn_call = pns_nodes(pn_iter)[1];
    if (!pn_is_struct_kind(pn_call, RULE_trailer_paren)) {
        return false;
    }
    pn_t *args;
    size_t n = ox_parse_node_extract_list(&pns_nodes(pn_call)[0], RULE_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        // With starred or keyword arguments the roles of start, end and step can't be read off the
        // positions.
        if (pn_is_struct_kind(args[i], RULE_arglist_star) || pn_is_struct_kind(args[i], RULE_arglist_dbl_star) ||
            pn_is_struct_kind(args[i], RULE_argument)) {
            return false;
        }
    }
    // `range(5)` becomes 0, 5, 1 and `range(2, 9)` becomes 2, 9, 1.
    out[0] = n == 1 ? pn_small_int(0) : args[0];
    out[1] = n == 1 ? args[0] : args[1];
    out[2] = n == 3 ? args[2] : pn_small_int(1);
    // The comparison is chosen at compile time, so the sign of the step must be known here. A zero
    // step goes to the general loop, where the call to range raises the error.
    return pn_is_small_int(out[2]) && ox_parse_node_leaf_small_int(out[2]) != 0;
}

// Counts on the stack when for_range_args allows it. Otherwise the iterator stays on the stack
// throughout the loop: for_iter pushes the next item for the target, or goes to l_pop once the
// iterator is exhausted, and the else block follows from there.
void compile_for_stmt(compiler_t *comp, pn_t pns) {
    pn_t *nodes = pns_nodes(pns);
    pn_t range_args[3];
    if (for_range_args(nodes[1], range_args)) {
        compile_for_stmt_range(comp, nodes[0], range_args[0], range_args[1], range_args[2], nodes[2], nodes[3]);
        return;
    }
    emit_t *emit = comp->emit;
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    uint16_t l_pop = comp_next_label(comp);
    // A `break` leaves while the iterator is still live and lands beyond for_iter_end. The flag
    // bit tells the emitter that this break comes from an iterator loop; the counting loop has no
    // iterator and passes a plain label.
    loop_context_t saved = loop_enter(comp, static_cast<uint16_t>(l_break | OX_EMIT_BREAK_FROM_FOR), l_continue);
    compile_node(comp, nodes[1]);
    ox_emit_bc_get_iter(emit, true);
    ox_emit_bc_label_assign(emit, l_continue);
    ox_emit_bc_for_iter(emit, l_pop);
    c_assign(comp, nodes[0], ASSIGN_STORE);
    compile_node(comp, nodes[2]);
    ox_emit_bc_jump(emit, l_continue);
    ox_emit_bc_label_assign(emit, l_pop);
    ox_emit_bc_for_iter_end(emit);
    loop_leave(comp, saved);
    compile_node(comp, nodes[3]);
    ox_emit_bc_label_assign(emit, l_break);
}

// ---------------------------------------------------------------------------------------------
// Exception blocks.

static void compile_increase_except_level(compiler_t *comp, uint16_t label, int kind) {
    // Needs a matching compile_decrease_except_level once the handler code has been emitted. The
    // level stays raised through the handler, so a `break` or `return` in it is compiled with this
    // block still counted.
    ox_emit_bc_setup_block(comp->emit, label, kind);
    comp->cur_except_level++;
    // Keeps the deepest nesting reached anywhere in the scope, not the current one, so it is never
    // lowered.
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

static void compile_decrease_except_level(compiler_t *comp) {
    comp->cur_except_level--;
    ox_emit_bc_end_finally(comp->emit);
}

// The raised exception stays on the stack while the handlers are tried in order; the first match
// consumes it and later leaves for l_end. If none matches, control runs into the end of the block
// with the exception still there, and it propagates. The else block is compiled after the level
// has been lowered, so these handlers don't catch what it raises.
static void compile_try_except(compiler_t *comp, pn_t pn_body, size_t n_except, pn_t *handlers, pn_t pn_else) {
    emit_t *emit = comp->emit;
    uint16_t l_handler = comp_next_label(comp);
    uint16_t l_else = comp_next_label(comp);
    compile_increase_except_level(comp, l_handler, OX_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    ox_emit_bc_pop_except_jump(emit, l_else);
    ox_emit_bc_label_assign(emit, l_handler);
    ox_emit_bc_start_except_handler(emit);
    uint16_t l_end = comp_next_label(comp);
    for (size_t i = 0; i < n_except; i++) {
        pn_t h = handlers[i];
        uint16_t l_next = comp_next_label(comp);
        pn_t pn_exc = pns_nodes(h)[0];
        qstr name = 0;
        uint16_t l_cleanup = 0;
        if (pn_is_null(pn_exc)) {
            // A bare `except` matches everything, so a handler after it could never run.
            if (i + 1 != n_except) {
                compile_syntax_error(comp, h, OX_ERROR_TEXT("default 'except' must be last"));
                return;
            }
            ox_emit_bc_pop_top(emit);
        } else {
            pn_t pn_type = pn_exc;
            if (pn_is_struct_kind(pn_exc, RULE_try_stmt_as_name)) {
                pn_type = pns_nodes(pn_exc)[0];
                name = pn_leaf_arg(pns_nodes(pn_exc)[1]);
            }
            // The match uses up a copy, so the exception is still there for the next handler or
            // for propagation.
            ox_emit_bc_dup_top(emit);
            compile_node(comp, pn_type);
            ox_emit_bc_binary_op(emit, OX_BINARY_OP_EXCEPTION_MATCH);
            ox_emit_bc_pop_jump_if(emit, false, l_next);
            if (name != 0) {
                compile_store_id(comp, name);
                l_cleanup = comp_next_label(comp);
                // The body of a named handler gets a finally block of its own, with the unbinding
                // of the name at l_cleanup.
                compile_increase_except_level(comp, l_cleanup, OX_EMIT_SETUP_BLOCK_FINALLY);
            } else {
                ox_emit_bc_pop_top(emit);
            }
        }
        compile_node(comp, pns_nodes(h)[1]);
        if (name != 0) {
            // The name is unbound after the handler, also when the handler raises.
            ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
            // A body that ends normally arrives with the None just pushed, which tells end_finally
            // that nothing is pending. A raise arrives at this same label with the exception in
            // that place.
            ox_emit_bc_label_assign(emit, l_cleanup);
            ox_emit_bc_adjust_stack_size(emit, 1);
            // Storing None first guarantees that the delete finds a bound name, even if the body
            // already ran `del` on it.
            ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            ox_emit_bc_adjust_stack_size(emit, -1);
            compile_decrease_except_level(comp);
        }
        ox_emit_bc_pop_except_jump(emit, l_end);
        ox_emit_bc_label_assign(emit, l_next);
        // l_next is reached by a failed match, with the exception still on the stack, while the
        // code just above has consumed it. The tracked depth is raised by one to agree.
        ox_emit_bc_adjust_stack_size(emit, 1);
    }
    compile_decrease_except_level(comp);
    ox_emit_bc_end_except_handler(emit);
    ox_emit_bc_label_assign(emit, l_else);
    compile_node(comp, pn_else);
    ox_emit_bc_label_assign(emit, l_end);
}

// Any handlers and the else block are compiled inside the finally block, so `finally` also runs
// for exceptions they raise. The finally body appears once in the code, and the normal and
// exceptional paths both pass through l_finally.
static void compile_try_finally(compiler_t *comp, pn_t pn_body, size_t n_except, pn_t *handlers, pn_t pn_else,
                                pn_t pn_finally) {
    emit_t *emit = comp->emit;
    uint16_t l_finally = comp_next_label(comp);
    compile_increase_except_level(comp, l_finally, OX_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        // The two adjustments cancel out. Between them the body is compiled as if three more slots
        // were in use, which makes the recorded maximum depth large enough for leaving the block
        // by a jump.
        ox_emit_bc_adjust_stack_size(emit, 3);
        compile_node(comp, pn_body);
        ox_emit_bc_adjust_stack_size(emit, -3);
    } else {
        compile_try_except(comp, pn_body, n_except, handlers, pn_else);
    }
    // Marks normal completion: end_finally finds None and goes on with the next statement, where
    // an exception in its place would be raised again.
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_label_assign(emit, l_finally);
    ox_emit_bc_adjust_stack_size(emit, 1);
    compile_node(comp, pn_finally);
    ox_emit_bc_adjust_stack_size(emit, -1);
    compile_decrease_except_level(comp);
}

// The second node comes in three shapes: a lone finally clause, a group holding handlers with an
// else or finally part, or just the handlers. Only the last has no grouping node, so its handler
// list is read from the statement itself.
void compile_try_stmt(compiler_t *comp, pn_t pns) {
    pn_t pn_body = pns_nodes(pns)[0];
    pn_t pn2 = pns_nodes(pns)[1];
    pn_t *handlers;
    if (pn_is_struct_kind(pn2, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pn_body, 0, nullptr, OX_PARSE_NODE_NULL, pns_nodes(pn2)[0]);
    } else if (pn_is_struct_kind(pn2, RULE_try_stmt_except_and_more)) {
        size_t n = ox_parse_node_extract_list(&pns_nodes(pn2)[0], RULE_try_stmt_except_list, &handlers);
        pn_t pn_else = pns_nodes(pn2)[1];
        pn_t pn_fin = pns_nodes(pn2)[2];
        if (pn_is_null(pn_fin)) {
            compile_try_except(comp, pn_body, n, handlers, pn_else);
        } else {
            compile_try_finally(comp, pn_body, n, handlers, pn_else, pns_nodes(pn_fin)[0]);
        }
    } else {
        size_t n = ox_parse_node_extract_list(&pns_nodes(pns)[1], RULE_try_stmt_except_list, &handlers);
        compile_try_except(comp, pn_body, n, handlers, OX_PARSE_NODE_NULL);
    }
}

// ---------------------------------------------------------------------------------------------
// with, and the asynchronous statements.

static void with_item_parts(pn_t item, pn_t *expr, pn_t *target) {
    // An item without `as` has no with_item node around it; the null target then tells the callers
    // to discard the entered value.
    if (pn_is_struct_kind(item, RULE_with_item)) {
        *expr = pns_nodes(item)[0];
        *target = pns_nodes(item)[1];
    } else {
        *expr = item;
        *target = OX_PARSE_NODE_NULL;
    }
}

// `with a, b:` is compiled as `with a:` around `with b:`. Each call opens one manager, recurses
// for the rest and then closes its own, so managers are left in reverse order of entry.
static void compile_with_stmt_helper(compiler_t *comp, size_t n, pn_t *items, pn_t pn_body) {
    ox_cstack_check();  // one level per context manager
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    uint16_t l_end = comp_next_label(comp);
    pn_t expr, target;
    with_item_parts(items[0], &expr, &target);
    compile_node(comp, expr);
    compile_increase_except_level(comp, l_end, OX_EMIT_SETUP_BLOCK_WITH);
    if (pn_is_null(target)) {
        ox_emit_bc_pop_top(comp->emit);
    } else {
        // The store happens inside the block just set up, so an exception raised while assigning
        // the target also leaves through the manager's exit.
        c_assign(comp, target, ASSIGN_STORE);
    }
    compile_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    ox_emit_bc_with_cleanup(comp->emit, l_end);
    compile_decrease_except_level(comp);
}

void compile_with_stmt(compiler_t *comp, pn_t pns) {
    pn_t *items;
    size_t n = ox_parse_node_extract_list(&pns_nodes(pns)[0], RULE_with_stmt_list, &items);
    compile_with_stmt_helper(comp, n, items, pns_nodes(pns)[1]);
}

// await of the value on the stack, after calling its method.
static void compile_await_method(compiler_t *comp, qstr method) {
    ox_emit_bc_load_method(comp->emit, method, false);
    ox_emit_bc_call_method(comp->emit, 0, 0, 0);
    // Awaiting is expressed as `yield from`: take an iterator over the awaitable, then delegate to
    // it with None as the first value sent. The result of the await ends up on the stack.
    ox_emit_bc_get_iter(comp->emit, false);
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_yield(comp->emit, OX_EMIT_YIELD_FROM);
}

// The second half of compile_await_method, for an awaitable that is already on the stack. It
// serves `__aexit__`, which takes three arguments and so can't be called through that helper.
static void compile_await_result(compiler_t *comp) {
    ox_emit_bc_get_iter(comp->emit, false);
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_yield(comp->emit, OX_EMIT_YIELD_FROM);
}

// Fetches each item with an awaited `__anext__` inside a small try block, and treats
// StopAsyncIteration as the end of the loop. The body is compiled after that block is closed, so a
// StopAsyncIteration raised by the body isn't mistaken for exhaustion.
static void compile_async_for_stmt(compiler_t *comp, pn_t pns) {
    emit_t *emit = comp->emit;
    pn_t *nodes = pns_nodes(pns);
    uint16_t l_while_else = comp_next_label(comp);
    uint16_t l_try_exception = comp_next_label(comp);
    uint16_t l_try_else = comp_next_label(comp);
    uint16_t l_try_finally = comp_next_label(comp);
    compile_node(comp, nodes[1]);
    ox_emit_bc_load_method(emit, OX_QSTR___aiter__, false);
    ox_emit_bc_call_method(emit, 0, 0, 0);
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    loop_context_t saved = loop_enter(comp, l_break, l_continue);
    ox_emit_bc_label_assign(emit, l_continue);
    compile_increase_except_level(comp, l_try_exception, OX_EMIT_SETUP_BLOCK_EXCEPT);
    // The method call uses up this copy; the asynchronous iterator itself stays on the stack for
    // the next round.
    ox_emit_bc_dup_top(emit);
    compile_await_method(comp, OX_QSTR___anext__);
    c_assign(comp, nodes[0], ASSIGN_STORE);
    ox_emit_bc_pop_except_jump(emit, l_try_else);
    ox_emit_bc_label_assign(emit, l_try_exception);
    ox_emit_bc_start_except_handler(emit);
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_load_global(emit, OX_QSTR_StopAsyncIteration, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    ox_emit_bc_binary_op(emit, OX_BINARY_OP_EXCEPTION_MATCH);
    // Some other exception: skip the exit path, still holding the exception, and let the end of
    // the block raise it again.
    ox_emit_bc_pop_jump_if(emit, false, l_try_finally);
    ox_emit_bc_pop_top(emit);
    ox_emit_bc_pop_except_jump(emit, l_while_else);
    ox_emit_bc_label_assign(emit, l_try_finally);
    // The exhausted path popped the exception, but the jump to l_try_finally arrives with it, so
    // the tracked depth is put back.
    ox_emit_bc_adjust_stack_size(emit, 1);
    compile_decrease_except_level(comp);
    ox_emit_bc_end_except_handler(emit);
    ox_emit_bc_label_assign(emit, l_try_else);
    compile_node(comp, nodes[2]);
    ox_emit_bc_jump(emit, l_continue);
    loop_leave(comp, saved);
    ox_emit_bc_label_assign(emit, l_while_else);
    compile_node(comp, nodes[3]);
    ox_emit_bc_label_assign(emit, l_break);
    ox_emit_bc_pop_top(emit);
}

// Opens the managers recursively as the synchronous form does, but spells out the exit protocol
// because `__aexit__` has to be awaited. The exit code is a finally block with separate entries
// for normal completion, for an exception and for leaving by return or jump. All of them meet at
// l_end, where the end of the block resumes whatever is still pending.
static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, pn_t *items, pn_t pn_body) {
    ox_cstack_check();  // one level per context manager
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    emit_t *emit = comp->emit;
    uint16_t l_aexit_no_exc = comp_next_label(comp);
    uint16_t l_finally_block = comp_next_label(comp);
    uint16_t l_ret_unwind_jump = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    pn_t expr, target;
    with_item_parts(items[0], &expr, &target);
    compile_node(comp, expr);
    // The manager is kept beneath the body's values, since `__aexit__` is looked up on it only
    // when the block is left.
    ox_emit_bc_dup_top(emit);
    compile_await_method(comp, OX_QSTR___aenter__);
    if (pn_is_null(target)) {
        ox_emit_bc_pop_top(emit);
    } else {
        c_assign(comp, target, ASSIGN_STORE);
    }
    compile_increase_except_level(comp, l_finally_block, OX_EMIT_SETUP_BLOCK_FINALLY);
    // Counts three extra slots while the body is compiled, as compile_try_finally does for a body
    // without handlers.
    ox_emit_bc_adjust_stack_size(emit, 3);
    compile_async_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    ox_emit_bc_adjust_stack_size(emit, -3);
    // l_finally_block is the target of the block set up above and gets no label_assign in this
    // function, so it has to be placed by this call.
    ox_emit_bc_async_with_setup_finally(emit, l_aexit_no_exc, l_finally_block, l_ret_unwind_jump);
    // An exception: __aexit__(type, value, None), re-raised unless it answers true.
    ox_emit_bc_dup_top(emit);
    // The stack was manager, exc, exc after the copy. The two rotations turn it into exc, exc,
    // manager, which puts the manager on top for the method lookup and keeps one exception at the
    // bottom for raising again.
    ox_emit_bc_rot_three(emit);
    ox_emit_bc_rot_two(emit);
    ox_emit_bc_load_method(emit, OX_QSTR___aexit__, false);
    // The lookup left exc, exc, method, self. Rotating twice gives exc, method, self, exc, so that
    // the class, the exception and None can be set up as the three arguments.
    ox_emit_bc_rot_three(emit);
    ox_emit_bc_rot_three(emit);
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_attr(emit, OX_QSTR___class__, OX_EMIT_ATTR_LOAD);
    ox_emit_bc_rot_two(emit);
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_call_method(emit, 3, 0, 0);
    compile_await_result(comp);
    // A false answer goes to l_end with the exception still on the stack, so it continues to
    // propagate.
    ox_emit_bc_pop_jump_if(emit, false, l_end);
    // A true answer swallows the exception: None replaces it, and the end of the block finds
    // nothing to raise.
    ox_emit_bc_pop_top(emit);
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_jump(emit, l_end);
    // No exception, or leaving by return or jump: __aexit__(None, None, None).
    ox_emit_bc_adjust_stack_size(emit, 2);
    // This entry arrives with two more values above the manager, describing the pending return or
    // jump. The adjustment just before accounts for them, and the two rotations below bring the
    // manager to the top while keeping their order.
    ox_emit_bc_label_assign(emit, l_ret_unwind_jump);
    ox_emit_bc_rot_three(emit);
    ox_emit_bc_rot_three(emit);
    ox_emit_bc_label_assign(emit, l_aexit_no_exc);
    ox_emit_bc_load_method(emit, OX_QSTR___aexit__, false);
    ox_emit_bc_load_const_tok(emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_call_method(emit, 3, 0, 0);
    compile_await_result(comp);
    // The answer of `__aexit__` matters only when there is an exception to swallow, so here it is
    // dropped.
    ox_emit_bc_pop_top(emit);
    ox_emit_bc_adjust_stack_size(emit, -1);
    ox_emit_bc_label_assign(emit, l_end);
    compile_decrease_except_level(comp);
}

// An async function definition is allowed in any scope. The `for` and `with` forms emit `yield
// from`, so the enclosing scope must already carry the generator flag when they are compiled.
void compile_async_stmt(compiler_t *comp, pn_t pns) {
    pn_t pn = pns_nodes(pns)[0];
    if (pn_is_struct_kind(pn, RULE_funcdef)) {
        compile_async_funcdef(comp, pn);
        return;
    }
    if (!(comp->scope_cur->scope_flags & OX_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, pns, OX_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (pn_is_struct_kind(pn, RULE_for_stmt)) {
        compile_async_for_stmt(comp, pn);
    } else {
        pn_t *items;
        size_t n = ox_parse_node_extract_list(&pns_nodes(pn)[0], RULE_with_stmt_list, &items);
        compile_async_with_stmt_helper(comp, n, items, pns_nodes(pn)[1]);
    }
}

// ---------------------------------------------------------------------------------------------
// Imports.

// The dotted name as one interned string.
static qstr compile_dotted_name(pn_t pn) {
    if (pn_is_id(pn)) {
        return pn_leaf_arg(pn);
    }
    size_t n = pns_num(pn);
    // Starts with the dots between the parts, one fewer than the parts. For `a.bc` that is 1, plus
    // 1 and 2 for the names, giving a length of 4.
    size_t len = n - 1;
    for (size_t i = 0; i < n; i++) {
        len += qstr_len(pn_leaf_arg(pns_nodes(pn)[i]));
    }
    char *buf = m_new<char>(len + 1);
    char *p = buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t part_len;
        const uint8_t *part = qstr_data(pn_leaf_arg(pns_nodes(pn)[i]), &part_len);
        std::memcpy(p, part, part_len);
        p += part_len;
    }
    qstr q = qstr_from_strn(buf, len);
    m_free(buf);
    return q;
}

// For `import a.b.c` this is `a`, the only name such a statement binds.
static qstr dotted_first(pn_t pn) { return pn_is_id(pn) ? pn_leaf_arg(pn) : pn_leaf_arg(pns_nodes(pn)[0]); }

void compile_import_name(compiler_t *comp, pn_t pns) {
    pn_t *items;
    size_t n = ox_parse_node_extract_list(&pns_nodes(pns)[0], RULE_dotted_as_names, &items);
    for (size_t i = 0; i < n; i++) {
        pn_t pn_dotted = items[i];
        qstr as_name = 0;
        if (pn_is_struct_kind(pn_dotted, RULE_dotted_as_name)) {
            as_name = pn_leaf_arg(pns_nodes(pn_dotted)[1]);
            pn_dotted = pns_nodes(pn_dotted)[0];
        }
        // Level 0 requests an absolute import, and None means that no names are picked from the
        // module.
        ox_emit_bc_load_const_small_int(comp->emit, 0);
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
        ox_emit_bc_import(comp->emit, compile_dotted_name(pn_dotted), OX_EMIT_IMPORT_NAME);
        if (as_name == 0) {
            // With no name list, importing `a.b.c` yields the top package `a`, which is just the
            // name to bind.
            compile_store_id(comp, dotted_first(pn_dotted));
        } else {
            if (pn_is_struct(pn_dotted)) {
                // `import a.b.c as m` has to bind the innermost module, but the import leaves `a`
                // on the stack. Loading the attributes b and c in turn walks down to it, so part 0
                // is skipped. A single name needs no walk.
                for (size_t j = 1; j < pns_num(pn_dotted); j++) {
                    ox_emit_bc_attr(comp->emit, pn_leaf_arg(pns_nodes(pn_dotted)[j]), OX_EMIT_ATTR_LOAD);
                }
            }
            compile_store_id(comp, as_name);
        }
    }
}

// Counts the leading dots of a relative import. The tokenizer reads three adjacent dots as one
// ellipsis token, so `from ....x` arrives as an ellipsis and a period and gives 3 + 1 = 4.
static size_t import_level(pn_t pn) {
    pn_t *dots;
    size_t n = ox_parse_node_extract_list(&pn, RULE_one_or_more_period_or_ellipsis, &dots);
    size_t level = 0;
    for (size_t i = 0; i < n; i++) {
        level += pn_is_token_kind(dots[i], OX_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

// Separates the module part into a dot count and a name, either of which may be absent, and then
// pushes the level and a tuple of the requested names for the import. Afterwards the module stays
// on the stack while the names are taken from it one by one.
void compile_import_from(compiler_t *comp, pn_t pns) {
    emit_t *emit = comp->emit;
    pn_t pn_module = pns_nodes(pns)[0];
    size_t level = 0;
    if (pn_is_struct_kind(pn_module, RULE_import_from_2b)) {
        level = import_level(pns_nodes(pn_module)[0]);
        pn_module = pns_nodes(pn_module)[1];
    } else if (pn_is_token(pn_module) || pn_is_struct_kind(pn_module, RULE_one_or_more_period_or_ellipsis)) {
        // Dots with no name, as in `from . import x`: the whole node is the dot list, so no module
        // name remains.
        level = import_level(pn_module);
        pn_module = OX_PARSE_NODE_NULL;
    }
    qstr module = pn_is_null(pn_module) ? static_cast<qstr>(OX_QSTR_) : compile_dotted_name(pn_module);
    pn_t pn_names = pns_nodes(pns)[1];
    if (pn_is_token_kind(pn_names, OX_TOKEN_OP_STAR)) {
        // The names a star import binds are known only at run time, so they can't be resolved as
        // locals when a function is compiled.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, pns, OX_ERROR_TEXT("import * not at module level"));
            return;
        }
        ox_emit_bc_load_const_small_int(emit, static_cast<ox_int_t>(level));
        ox_emit_bc_load_const_str(emit, OX_QSTR__star_);
        ox_emit_bc_build(emit, 1, OX_EMIT_BUILD_TUPLE);
        ox_emit_bc_import(emit, module, OX_EMIT_IMPORT_NAME);
        ox_emit_bc_import(emit, OX_QSTR_, OX_EMIT_IMPORT_STAR);
        return;
    }
    pn_t *names;
    size_t n = ox_parse_node_extract_list(&pns_nodes(pns)[1], RULE_import_as_names, &names);
    ox_emit_bc_load_const_small_int(emit, static_cast<ox_int_t>(level));
    for (size_t i = 0; i < n; i++) {
        ox_emit_bc_load_const_str(emit, pn_leaf_arg(pns_nodes(names[i])[0]));
    }
    ox_emit_bc_build(emit, n, OX_EMIT_BUILD_TUPLE);
    ox_emit_bc_import(emit, module, OX_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; i++) {
        qstr name = pn_leaf_arg(pns_nodes(names[i])[0]);
        pn_t pn_as = pns_nodes(names[i])[1];
        // Pushes the attribute and leaves the module beneath it for the next name; the store then
        // consumes the attribute alone.
        ox_emit_bc_import(emit, name, OX_EMIT_IMPORT_FROM);
        compile_store_id(comp, pn_is_null(pn_as) ? name : pn_leaf_arg(pn_as));
    }
    // Drops the module, which the statement itself doesn't bind to a name.
    ox_emit_bc_pop_top(emit);
}

// ---------------------------------------------------------------------------------------------
// Simple statements.

void compile_return_stmt(compiler_t *comp, pn_t pns) {
    // Requires a real function scope, so a `return` in a class body is refused as well, even when
    // that class sits inside a function.
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, pns, OX_ERROR_TEXT("'return' outside function"));
        return;
    }
    pn_t pn = pns_nodes(pns)[0];
    if (pn_is_null(pn)) {
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pn);
    }
    ox_emit_bc_return_value(comp->emit);
}

// The operand count tells the forms apart: 0 raises the current exception again, 1 raises the
// given one, and 2 adds the cause from `raise x from y`.
void compile_raise_stmt(compiler_t *comp, pn_t pns) {
    pn_t pn = pns_nodes(pns)[0];
    if (pn_is_null(pn)) {
        ox_emit_bc_raise_varargs(comp->emit, 0);
    } else if (pn_is_struct_kind(pn, RULE_raise_stmt_arg)) {
        compile_node(comp, pns_nodes(pn)[0]);
        compile_node(comp, pns_nodes(pn)[1]);
        ox_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, pn);
        ox_emit_bc_raise_varargs(comp->emit, 1);
    }
}

// As a statement, a yield still produces the value sent back into the generator, and nothing uses
// it.
void compile_yield_stmt(compiler_t *comp, pn_t pns) {
    compile_node(comp, pns_nodes(pns)[0]);
    ox_emit_bc_pop_top(comp->emit);
}

void compile_assert_stmt(compiler_t *comp, pn_t pns) {
    // With optimisation on, neither the condition nor the message is compiled, so their side
    // effects vanish too.
    if (OX_STATE_VM(ox_optimise_value) != 0) {
        return;
    }
    uint16_t l_ok = comp_next_label(comp);
    // Jumps over the failure code when the condition holds, so the message expression is evaluated
    // only when the assertion fails.
    c_if_cond(comp, pns_nodes(pns)[0], true, l_ok);
    ox_emit_bc_load_global(comp->emit, OX_QSTR_AssertionError, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    pn_t pn_msg = pns_nodes(pns)[1];
    // With a message the exception is built by calling the class with it. Without one the class
    // itself is raised, and raising a class creates the instance.
    if (!pn_is_null(pn_msg)) {
        compile_node(comp, pn_msg);
        ox_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    ox_emit_bc_raise_varargs(comp->emit, 1);
    ox_emit_bc_label_assign(comp->emit, l_ok);
}
