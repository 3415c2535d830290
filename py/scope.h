// Scopes of a compile and the classification of every name they use.
//
// Every function-like body (module, class, lambda, comprehension, function) has one scope,
// created during the compiler's scope pass and linked in creation order, so that a scope
// always follows its parent in the list. Identifier kinds change only in the scope pass and
// in numbering (scope_compute_things); later passes only read them.
//
// Slot layout after numbering: free variables first (passed in by the closure as extra
// leading positional arguments), then the parameters in declaration order (a named `*`
// parameter after the plain ones, `**` last), then the other locals, then cells that are not
// parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"  // ox_raw_code_t
#include "py/obj.h"
#include "py/qstr.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};

inline bool scope_is_function_like(unsigned kind) { return kind >= SCOPE_LAMBDA; }
inline bool scope_is_comprehension_like(unsigned kind) {
    return kind >= SCOPE_LIST_COMP && kind <= SCOPE_GEN_EXPR;
}

enum : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,           // used but never bound here
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,  // bound in a module or class body
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,           // declared global, or a function's implicit global
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

// Scope flags; the low five bits (OX_SCOPE_FLAG_SIG_MASK) also go into the function signature.
constexpr unsigned OX_SCOPE_FLAG_GENERATOR = 0x01;
constexpr unsigned OX_SCOPE_FLAG_VARKEYWORDS = 0x02;
constexpr unsigned OX_SCOPE_FLAG_VARARGS = 0x04;
constexpr unsigned OX_SCOPE_FLAG_DEFKWARGS = 0x08;
constexpr unsigned OX_SCOPE_FLAG_ASYNC = 0x10;

// A cell slot must fit the one-byte cell list of the prelude.
constexpr unsigned OX_SCOPE_MAX_CELL_SLOT = 255;

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;
    uintptr_t pn;  // the defining parse node
    ox_raw_code_t *raw_code;
    uint16_t simple_name;
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
};

constexpr uint16_t SCOPE_ID_INFO_ALLOC_INIT = 4;
constexpr uint16_t SCOPE_ID_INFO_ALLOC_INC = 6;

scope_t *scope_new(scope_kind_t kind, uintptr_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);
id_info_t *scope_find(scope_t *scope, qstr qst);
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, uint8_t kind);
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// Turns a GLOBAL_IMPLICIT id into FREE when an enclosing function-like scope binds it,
// marking the name FREE or CELL along the way.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
// Numbering, run on every scope after all scope passes. Returns false when a slot cannot be
// described (a cell above OX_SCOPE_MAX_CELL_SLOT).
bool scope_compute_things(scope_t *scope);

// Binding or deleting a name: found or added as GLOBAL_IMPLICIT; an implicit global becomes
// GLOBAL_IMPLICIT_ASSIGNED in a module or class and LOCAL in a function-like scope.
id_info_t *ox_emit_common_get_id_for_modification(scope_t *scope, qstr qst);

// Dispatches a load, store or delete of a name to the emitter by the identifier's kind:
// LOCAL fast, CELL and FREE dereferenced, GLOBAL_EXPLICIT global form, implicit globals by name.
struct emit_t;
struct ox_emit_method_table_id_ops_t;
void ox_emit_common_id_op(emit_t *emit, const ox_emit_method_table_id_ops_t *table, scope_t *scope, qstr qst);
