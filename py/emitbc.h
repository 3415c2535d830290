// The bytecode emitter: the code generator's calls become instructions, counted over the
// stack-size and code-size passes and written in the emit pass.
//
// Invariants: the same calls arrive in the same order in every pass of a scope, so label
// numbers and child indices match across passes. Label offsets only move backwards (or stay)
// from one pass to the next, because label operands are counted as two bytes before the
// code-size pass and shrink to one byte afterwards. The label table and the code buffer come
// from the heap's non-collecting allocator, so a pass never triggers a collection through them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitcommon.h"
#include "py/scope.h"

// Kinds taken by the id operations.
enum : uint8_t {
    OX_EMIT_IDOP_LOCAL_FAST = 0,
    OX_EMIT_IDOP_LOCAL_DEREF = 1,
    OX_EMIT_IDOP_GLOBAL_NAME = 0,
    OX_EMIT_IDOP_GLOBAL_GLOBAL = 1,
};
enum : uint8_t { OX_EMIT_ATTR_LOAD = 0, OX_EMIT_ATTR_STORE = 1, OX_EMIT_ATTR_DELETE = 2 };
enum : uint8_t { OX_EMIT_SUBSCR_LOAD = 0, OX_EMIT_SUBSCR_STORE = 1, OX_EMIT_SUBSCR_DELETE = 2 };
enum : uint8_t { OX_EMIT_SETUP_BLOCK_WITH = 0, OX_EMIT_SETUP_BLOCK_EXCEPT = 1, OX_EMIT_SETUP_BLOCK_FINALLY = 2 };
enum : uint8_t {
    OX_EMIT_BUILD_TUPLE = 0,
    OX_EMIT_BUILD_LIST = 1,
    OX_EMIT_BUILD_MAP = 2,
    OX_EMIT_BUILD_SET = 3,
    OX_EMIT_BUILD_SLICE = 4,
};
enum : uint8_t { OX_EMIT_STAR_FLAG_SINGLE = 1, OX_EMIT_STAR_FLAG_DOUBLE = 2 };
enum : uint8_t { OX_EMIT_YIELD_VALUE = 0, OX_EMIT_YIELD_FROM = 1 };
enum : uint8_t { OX_EMIT_IMPORT_NAME = 0, OX_EMIT_IMPORT_FROM = 1, OX_EMIT_IMPORT_STAR = 2 };
// Bit 15 of a label passed to unwind_jump: a for loop whose four iterator slots must go.
constexpr unsigned OX_EMIT_BREAK_FROM_FOR = 0x8000;

struct emit_t {
    uint8_t pass;
    bool suppress;
    int stack_size;
    ox_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    size_t *label_offsets;
    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    uint8_t *code_base;
    bool overflow;
    size_t n_info;
    size_t n_cell;
    size_t names_offset;  // code-info offset of the simple name: n_info counts from here
    // Size of each label instruction in the previous pass, in emission order, from the
    // code-size pass on: a forward label's gap is bounded by its previous layout.
    size_t label_op_count;
    size_t label_op_index;
    uint8_t *label_op_sizes;
};

// Label offsets not yet assigned in the current pass read as this.
constexpr size_t OX_EMIT_LABEL_UNSET = SIZE_MAX;

emit_t *emit_bc_new(ox_emit_common_t *emit_common);
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void emit_bc_free(emit_t *emit);

void ox_emit_bc_start_pass(emit_t *emit, uint8_t pass, scope_t *scope);
// True when the pass is complete; false when the emit pass must run again (code shrank).
// Raises RuntimeError "bytecode overflow" at the end of the emit pass when a jump was too far.
bool ox_emit_bc_end_pass(emit_t *emit);

// The operations, one per instruction group.
void ox_emit_bc_set_source_line(emit_t *emit, size_t line);
void ox_emit_bc_load_const_tok(emit_t *emit, unsigned tok);  // OX_TOKEN_KW_FALSE/NONE/TRUE/ELLIPSIS
void ox_emit_bc_load_const_small_int(emit_t *emit, ox_int_t arg);
void ox_emit_bc_load_const_str(emit_t *emit, qstr qst);
void ox_emit_bc_load_const_obj(emit_t *emit, ox_obj_t obj);
void ox_emit_bc_load_null(emit_t *emit);
void ox_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ox_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ox_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void ox_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_subscr(emit_t *emit, int kind);
void ox_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void ox_emit_bc_load_build_class(emit_t *emit);
void ox_emit_bc_dup_top(emit_t *emit);
void ox_emit_bc_dup_top_two(emit_t *emit);
void ox_emit_bc_pop_top(emit_t *emit);
void ox_emit_bc_rot_two(emit_t *emit);
void ox_emit_bc_rot_three(emit_t *emit);
void ox_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void ox_emit_bc_label_assign(emit_t *emit, size_t l);
void ox_emit_bc_jump(emit_t *emit, size_t label);
void ox_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void ox_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
void ox_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void ox_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
void ox_emit_bc_with_cleanup(emit_t *emit, size_t label);
void ox_emit_bc_end_finally(emit_t *emit);
void ox_emit_bc_get_iter(emit_t *emit, bool use_stack);
void ox_emit_bc_for_iter(emit_t *emit, size_t label);
void ox_emit_bc_for_iter_end(emit_t *emit);
void ox_emit_bc_pop_except_jump(emit_t *emit, size_t label);
void ox_emit_bc_start_except_handler(emit_t *emit);
void ox_emit_bc_end_except_handler(emit_t *emit);
void ox_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_no_exc, size_t label_finally,
                                         size_t label_unwind);
void ox_emit_bc_unary_op(emit_t *emit, ox_unary_op_t op);
void ox_emit_bc_binary_op(emit_t *emit, ox_binary_op_t op);
void ox_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void ox_emit_bc_store_map(emit_t *emit);
void ox_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void ox_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void ox_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void ox_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void ox_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void ox_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void ox_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags);
void ox_emit_bc_return_value(emit_t *emit);
void ox_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void ox_emit_bc_yield(emit_t *emit, int kind);
void ox_emit_bc_import(emit_t *emit, qstr qst, int kind);

// The id-operation tables: the local form takes a slot and OX_EMIT_IDOP_LOCAL_*, the global
// form OX_EMIT_IDOP_GLOBAL_*.
struct ox_emit_method_table_id_ops_t {
    void (*local)(emit_t *emit, qstr qst, size_t local_num, int kind);
    void (*global)(emit_t *emit, qstr qst, int kind);
};
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_load_id_ops;
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_store_id_ops;
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_delete_id_ops;
