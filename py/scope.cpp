// Scope records, identifier lookup, closing over outer locals and slot numbering.
#include "py/scope.h"

#include "py/emitbc.h"
#include "py/gc.h"
#include "py/parse.h"

// The names of the scopes that have no name of their own in the source, by kind.
struct scope_simple_names_t {
    uint16_t by_kind[SCOPE_FUNCTION + 1];
};
static constexpr scope_simple_names_t scope_simple_names = [] {
    scope_simple_names_t names = {};
    names.by_kind[SCOPE_MODULE] = OX_QSTR__lt_module_gt_;
    names.by_kind[SCOPE_LAMBDA] = OX_QSTR__lt_lambda_gt_;
    names.by_kind[SCOPE_LIST_COMP] = OX_QSTR__lt_listcomp_gt_;
    names.by_kind[SCOPE_DICT_COMP] = OX_QSTR__lt_dictcomp_gt_;
    names.by_kind[SCOPE_SET_COMP] = OX_QSTR__lt_setcomp_gt_;
    names.by_kind[SCOPE_GEN_EXPR] = OX_QSTR__lt_genexpr_gt_;
    return names;
}();

scope_t *scope_new(scope_kind_t kind, uintptr_t pn, uint16_t emit_options) {
    scope_t *scope = static_cast<scope_t *>(m_malloc0(sizeof(scope_t)));
    scope->kind = kind;
    scope->pn = pn;
    scope->emit_options = emit_options;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // The defining node's first child is the name.
        scope->simple_name = static_cast<uint16_t>(ox_parse_node_leaf_arg(ox_parse_node_struct(pn)->nodes[0]));
    } else {
        scope->simple_name = scope_simple_names.by_kind[kind];
    }
    scope->raw_code = ox_emit_glue_new_raw_code();
    scope->id_info_alloc = SCOPE_ID_INFO_ALLOC_INIT;
    scope->id_info = m_new<id_info_t>(SCOPE_ID_INFO_ALLOC_INIT);
    return scope;
}

// Releases the identifier table and the record but leaves raw_code alone, so the code object can
// outlive its scope.
void scope_free(scope_t *scope) {
    m_free(scope->id_info);
    m_free(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

static id_info_t *scope_add_id(scope_t *scope, qstr qst, uint8_t kind) {
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t n = scope->id_info_alloc + SCOPE_ID_INFO_ALLOC_INC;
        scope->id_info = m_renew<id_info_t>(scope->id_info, n);
        scope->id_info_alloc = static_cast<uint16_t>(n);
    }
    id_info_t *id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        return id;
    }
    return scope_add_id(scope, qst, kind);
}

// The outermost scope is the one without a parent, and only its table is searched; the scopes in
// between are passed over.
id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// Names a class body binds or reads by name belong to the class dictionary, which functions
// nested in the body never see: they resolve such a name in the scopes around the class.
// `__class__` is the exception, the cell that zero-argument super() reads.
static bool scope_hides_from_inner(const scope_t *scope, const id_info_t *id) {
    return scope->kind == SCOPE_CLASS && id->qst != OX_QSTR___class__ && id->kind != ID_INFO_KIND_FREE &&
           id->kind != ID_INFO_KIND_CELL;
}

static id_info_t *scope_find_class_carrier(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst && scope->id_info[i].kind == ID_INFO_KIND_FREE) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

// Passes qst down from the scope that owns it: every scope from `scope` outwards that lacks
// it (or has it undecided) gets it as FREE, until the owner, whose LOCAL becomes a CELL.
// A class body whose own name of that spelling lives in the class dictionary carries the cell
// in a second, FREE record after it: name operations of the body find the first record, and
// closure building and slot numbering take only FREE and CELL records.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    for (; scope->parent != nullptr; scope = scope->parent) {
        id_info_t *id = scope_find(scope, qst);
        if (id != nullptr && scope_hides_from_inner(scope, id)) {
            id_info_t *carrier = scope_find_class_carrier(scope, qst);
            if (carrier != nullptr) {
                return;
            }
            scope_add_id(scope, qst, ID_INFO_KIND_FREE);
            continue;
        }
        if (id == nullptr) {
            scope_find_or_add_id(scope, qst, ID_INFO_KIND_FREE);
        } else if (id->kind == ID_INFO_KIND_UNDECIDED) {
            id->kind = ID_INFO_KIND_FREE;
        } else if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
            return;
        } else {
            return;
        }
    }
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *outer = scope_find(s, id->qst);
        if (outer == nullptr || scope_hides_from_inner(s, outer)) {
            continue;
        }
        if (outer->kind == ID_INFO_KIND_LOCAL || outer->kind == ID_INFO_KIND_CELL ||
            outer->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            scope_close_over_in_parents(scope->parent, id->qst);
        }
        return;
    }
}

// Moves a named `*` parameter after the plain parameters that follow it (keyword-only ones),
// keeping `**` last.
static void scope_move_star_param(scope_t *scope) {
    id_info_t *plain = nullptr;
    for (size_t i = scope->id_info_len; i-- > 0;) {
        id_info_t *id = &scope->id_info[i];
        if (id->flags == ID_FLAG_IS_PARAM) {
            if (plain == nullptr) {
                plain = id;
            }
        } else if (id->flags == (ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM)) {
            if (plain != nullptr) {
                id_info_t tmp = *id;
                *id = *plain;
                *plain = tmp;
            }
            return;
        }
    }
}

// Numbers in stages: parameters and locals, then cells, then free variables, whose count shifts
// the rest. For parameters a and b, local c, cell d and free x, the first stages give a 0, b 1, c
// 2, d 3; x takes 0 and the others move to 1, 2, 3, 4, so num_locals is 5 and num_pos_args grows
// from 2 to 3.
bool scope_compute_things(scope_t *scope) {
    if (scope->scope_flags & OX_SCOPE_FLAG_VARARGS) {
        // Must come before numbering, since slots follow table order. It also changes the order
        // that child scopes follow for their free variables, so a parent is to be numbered before
        // its children.
        scope_move_star_param(scope);
    }
    bool function_like = scope_is_function_like(scope->kind);
    unsigned num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        // In a class body this name takes no ordinary local slot; if an inner function made it a
        // CELL, the next loop numbers it with the other cells.
        if (scope->kind == SCOPE_CLASS && id->qst == OX_QSTR___class__) {
            continue;
        }
        if (function_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // A parameter keeps its place here even when it has become a CELL, because arguments
        // arrive by position. The loop for cells skips it for the same reason.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = static_cast<uint16_t>(num_locals++);
        }
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = static_cast<uint16_t>(num_locals++);
        }
    }
    unsigned num_free = 0;
    if (scope->parent != nullptr) {
        scope_t *parent = scope->parent;
        // Walking the parent's table on the outside gives free variables the parent's order,
        // whatever order this scope first used them in.
        for (size_t i = 0; i < parent->id_info_len; i++) {
            id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; j++) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    id->local_num = static_cast<uint16_t>(num_free++);
                }
            }
        }
        if (num_free > 0) {
            for (size_t i = 0; i < scope->id_info_len; i++) {
                id_info_t *id = &scope->id_info[i];
                if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                    id->local_num = static_cast<uint16_t>(id->local_num + num_free);
                }
            }
            scope->num_pos_args = static_cast<uint16_t>(scope->num_pos_args + num_free);
            num_locals += num_free;
        }
    }
    // The stored count is narrowed before the range test, so it is meaningful only when the
    // function returns true.
    scope->num_locals = static_cast<uint16_t>(num_locals);
    if (num_locals > 0xFFFF) {
        return false;
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && id->local_num > OX_SCOPE_MAX_CELL_SLOT) {
            return false;
        }
    }
    return true;
}

id_info_t *ox_emit_common_get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    // Only an implicit global changes. A name already declared global, or already LOCAL, CELL or
    // FREE, keeps its kind, so assigning to it does not create a new local.
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        if (scope_is_function_like(scope->kind)) {
            id->kind = ID_INFO_KIND_LOCAL;
        } else {
            id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
        }
    }
    return id;
}

void ox_emit_common_id_op(emit_t *emit, const ox_emit_method_table_id_ops_t *table, scope_t *scope, qstr qst) {
    id_info_t *id = scope_find(scope, qst);
    ox_assert(id != nullptr && id->kind != ID_INFO_KIND_UNDECIDED);
    switch (id->kind) {
        case ID_INFO_KIND_LOCAL:
            table->local(emit, qst, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
            break;
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE:
            table->local(emit, qst, id->local_num, OX_EMIT_IDOP_LOCAL_DEREF);
            break;
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            table->global(emit, qst, OX_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        // Numbering has turned the implicit globals of function-like scopes into GLOBAL_EXPLICIT,
        // so what arrives here comes from module and class bodies.
        default:
            table->global(emit, qst, OX_EMIT_IDOP_GLOBAL_NAME);
            break;
    }
}
