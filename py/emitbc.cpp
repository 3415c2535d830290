// The bytecode emitter: stack accounting, label sizing across passes, and byte output.
#include "py/emitbc.h"

#include <cstring>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/oxstate.h"
#include "py/runtime.h"

// Writes before the emit pass only advance the offsets; they land here.
static uint8_t dummy_data[OX_BC_SIG_MAX_BYTES];

// Gives back an emitter that still has no label array. emit_bc_set_max_num_labels has to run
// before the stack-size pass, because that pass fills label_offsets up to max_num_labels.
emit_t *emit_bc_new(ox_emit_common_t *emit_common) {
    emit_t *emit = static_cast<emit_t *>(m_malloc(sizeof(emit_t)));
    emit->emit_common = emit_common;
    return emit;
}

void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    // A scope with no labels still gets an array of one element, so a zero-byte allocation is
    // never asked for.
    emit->label_offsets = static_cast<size_t *>(m_malloc_without_collect(sizeof(size_t) * (max_num_labels ? max_num_labels : 1)));
}

// The code buffer is not released here: ox_emit_bc_end_pass either hands it to the raw code or
// frees it on overflow. It also nulls label_op_sizes once it has freed it, so the pointer seen
// here is not a stale one.
void emit_bc_free(emit_t *emit) {
    m_free(emit->label_op_sizes);
    m_free(emit->label_offsets);
    m_free(emit);
}

// ---------------------------------------------------------------------------------------------
// Byte output.

static uint8_t *emit_get_cur_to_write_code_info(emit_t *emit, size_t n) {
    size_t at = emit->code_info_offset;
    emit->code_info_offset += n;
    // An emit pass that runs past the measured size keeps counting but stops writing to the real
    // buffer. end_pass then sees the mismatch and asks for another pass with the new size.
    if (emit->pass < OX_PASS_EMIT || emit->code_info_offset > emit->code_info_size) {
        return dummy_data;
    }
    return emit->code_base + at;
}

static void emit_write_code_info_uint(emit_t *emit, size_t v) {
    uint8_t tmp[8];
    size_t n = ox_encode_uint(tmp, v);
    std::memcpy(emit_get_cur_to_write_code_info(emit, n), tmp, n);
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    emit_write_code_info_uint(emit, ox_emit_common_use_qstr(emit->emit_common, qst));
}

// Reserves n bytes in the bytecode region, which starts directly after the code info. Here too n
// must fit in dummy_data.
static uint8_t *emit_get_cur_to_write_bytecode(emit_t *emit, size_t n) {
    // Unreachable code returns before the offset moves, so it takes no room in the layout, and its
    // bytes are overwritten in the scratch buffer.
    if (emit->suppress) {
        return dummy_data;
    }
    size_t at = emit->bytecode_offset;
    emit->bytecode_offset += n;
    if (emit->pass < OX_PASS_EMIT || emit->bytecode_offset > emit->bytecode_size) {
        return dummy_data;
    }
    return emit->code_base + emit->code_info_size + at;
}

static void emit_write_bytecode_raw_byte(emit_t *emit, uint8_t b) {
    *emit_get_cur_to_write_bytecode(emit, 1) = b;
}

// The stack is adjusted before the byte is written and regardless of suppress, so the depth is
// still tracked through unreachable code and is right again at the next label.
static void emit_write_bytecode_byte(emit_t *emit, int stack_adj, uint8_t b) {
    ox_emit_bc_adjust_stack_size(emit, stack_adj);
    emit_write_bytecode_raw_byte(emit, b);
}

static void emit_write_bytecode_byte_uint(emit_t *emit, int stack_adj, uint8_t b, size_t v) {
    ox_emit_bc_adjust_stack_size(emit, stack_adj);
    uint8_t tmp[8];
    tmp[0] = b;
    size_t n = 1 + ox_encode_uint(tmp + 1, v);
    std::memcpy(emit_get_cur_to_write_bytecode(emit, n), tmp, n);
}

static void emit_write_bytecode_byte_sint(emit_t *emit, int stack_adj, uint8_t b, ox_int_t v) {
    ox_emit_bc_adjust_stack_size(emit, stack_adj);
    uint8_t tmp[8];
    tmp[0] = b;
    size_t n = 1 + ox_encode_sint(tmp + 1, v);
    std::memcpy(emit_get_cur_to_write_bytecode(emit, n), tmp, n);
}

static void emit_write_bytecode_byte_qstr(emit_t *emit, int stack_adj, uint8_t b, qstr qst) {
    emit_write_bytecode_byte_uint(emit, stack_adj, b, ox_emit_common_use_qstr(emit->emit_common, qst));
}

static void emit_write_bytecode_byte_obj(emit_t *emit, int stack_adj, uint8_t b, ox_obj_t obj) {
    emit_write_bytecode_byte_uint(emit, stack_adj, b, ox_emit_common_use_const_obj(emit->emit_common, obj));
}

// Writes an instruction whose operand is the index of a nested raw code. The counter advances even
// when the instruction is suppressed, so a child's index depends on the order of the calls and not
// on reachability.
static void emit_write_bytecode_byte_child(emit_t *emit, int stack_adj, uint8_t b, ox_raw_code_t *rc) {
    ox_emit_common_t *ec = emit->emit_common;
    size_t idx = ec->ct_cur_child++;
    // Earlier passes just count the children; the array is filled in the emit pass.
    if (emit->pass == OX_PASS_EMIT) {
        ec->children[idx] = rc;
    }
    emit_write_bytecode_byte_uint(emit, stack_adj, b, idx);
}

// Offsets count from the byte after the label operand. Before the code-size pass an operand
// is always two bytes. Afterwards a label behind is exact; a label ahead has its offset from
// the previous pass, never below its final one. The gap between this instruction and a label
// ahead is then at most (previous label offset - current offset - previous instruction size),
// which is exact once a pass changes nothing, so the stable layout uses the shortest forms.
// A forward operand that was one byte stays one byte (the gap only shrinks).
static void emit_write_bytecode_byte_label(emit_t *emit, int stack_adj, uint8_t b, size_t label, bool is_signed) {
    ox_emit_bc_adjust_stack_size(emit, stack_adj);
    // A suppressed jump returns before it takes a label_op_sizes slot. Suppression follows from
    // the sequence of calls, so the same jumps are skipped in each pass and the remaining ones
    // keep their slots.
    if (emit->suppress) {
        return;
    }
    uint8_t *c;
    if (emit->pass < OX_PASS_CODE_SIZE) {
        // Counts the label operands that will be written; the code-size pass allocates one size
        // entry for each of them.
        ++emit->label_op_count;
        c = emit_get_cur_to_write_bytecode(emit, 3);
        c[0] = b;
        return;
    }
    ox_assert(label < emit->max_num_labels);
    ox_assert(emit->label_op_index < emit->label_op_count);
    // Entries are matched to jumps purely by position, so each pass over a scope must issue the
    // same jumps in the same order. The entry holds the whole instruction size, opcode included: 2
    // or 3.
    uint8_t *prev_size = &emit->label_op_sizes[emit->label_op_index++];
    // Distance from the start of this instruction, not from its end; the subtraction of 2 or 3
    // further down turns it into the stored offset.
    ox_int_t rel = static_cast<ox_int_t>(emit->label_offsets[label]) - static_cast<ox_int_t>(emit->bytecode_offset);
    if (!is_signed) {
        ox_assert(rel >= 0);
    }
    ox_int_t one = rel - 2;
    bool short_form;
    // For a label behind, the offset is already final for this pass. With the label at 100 and the
    // instruction at 162, rel is -62 and one is -64, which still fits and is stored as byte 0. At
    // 163 it would be -65 and the long form is taken.
    if (emit->label_offsets[label] <= emit->bytecode_offset) {
        short_form = is_signed && one >= -64;
    } else {
        // Example for a signed jump at 10 that was 3 bytes long, with its label at 76 in the
        // previous pass: rel is 66 and gap is 63, so the short form is chosen. But one is 64, so
        // 63 is written for now. As this jump shrank by a byte, the label lands at 75 or lower,
        // and the next pass computes at most 63.
        ox_int_t gap = rel - *prev_size;
        short_form = *prev_size == 2 || gap <= (is_signed ? 63 : 127);
    }
    if (short_form) {
        *prev_size = 2;
        if (is_signed ? (one < -64 || one > 63) : (one < 0 || one > 127)) {
            // The estimate from the previous pass is out of reach now only because the label
            // moves back later in this pass; the pass repeats with the new offsets.
            one = is_signed ? 63 : 127;
        }
        c = emit_get_cur_to_write_bytecode(emit, 2);
        c[0] = b;
        // Signed offsets are stored with a bias of 64, so -64 to 63 become 0 to 127. The top bit
        // stays clear, which tells this form from the long one.
        c[1] = static_cast<uint8_t>(is_signed ? one + 64 : one);
        return;
    }
    *prev_size = 3;
    ox_int_t v = rel - 3;
    if (is_signed) {
        // The long form has 15 bits. With the bias, a signed offset can run from -16384 to 16383,
        // and an unsigned one from 0 to 32767 without it.
        v += 0x4000;
    }
    if (v < 0 || v > 0x7FFF) {
        // The value is masked so that the pass can go on with a correct size. The error is raised
        // in end_pass, once the layout has settled, since an offset that is too large now may
        // still shrink in a later pass.
        emit->overflow = true;
        v &= 0x7FFF;
    }
    c = emit_get_cur_to_write_bytecode(emit, 3);
    c[0] = b;
    // The low seven bits go first, with the top bit set to mark the long form, and the upper eight
    // follow. An offset of -66 becomes 16318 with the bias and is written as 0xBE, 0x7F.
    c[1] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    c[2] = static_cast<uint8_t>(v >> 7);
}

// ---------------------------------------------------------------------------------------------
// Passes.

static void emit_write_signature_and_sizes(emit_t *emit) {
    scope_t *scope = emit->scope;
    ox_bytecode_sig_t sig;
    // Reads the peak depth that ox_emit_bc_adjust_stack_size gathered in the scope. In the
    // stack-size pass the signature is written before that peak is known, so its length is
    // trustworthy from the code-size pass on.
    sig.n_state = static_cast<size_t>(scope->num_locals) + scope->stack_size;
    if (sig.n_state == 0) {
        sig.n_state = 1;
    }
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    uint8_t tmp[OX_BC_SIG_MAX_BYTES];
    size_t n = ox_bytecode_encode_sig(tmp, &sig);
    std::memcpy(emit_get_cur_to_write_code_info(emit, n), tmp, n);
    if (emit->pass >= OX_PASS_CODE_SIZE) {
        // n_info and n_cell come from the end of the previous pass, as these sizes precede the
        // data they measure. If the data changes length, the numbers here are one pass old, and
        // end_pass has the pass repeated when the total size differs.
        n = ox_bytecode_encode_size(tmp, emit->n_info, emit->n_cell);
        std::memcpy(emit_get_cur_to_write_code_info(emit, n), tmp, n);
    }
}

// The name of parameter slot i, or "*" for a slot that holds no named parameter.
static qstr param_name_for_slot(scope_t *scope, size_t slot) {
    for (size_t j = 0; j < scope->id_info_len; ++j) {
        const id_info_t *id = &scope->id_info[j];
        if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == slot) {
            return id->qst;
        }
    }
    return OX_QSTR__star_;
}

// Resets the per-pass state and writes the head of the code info: signature, sizes, then the
// scope's name and one name per parameter. label_offsets and label_op_sizes deliberately survive
// from pass to pass, since the choice of jump size depends on the previous values. The passes must
// run in order from scope through stack size and code size to emit.
void ox_emit_bc_start_pass(emit_t *emit, uint8_t pass, scope_t *scope) {
    emit->pass = pass;
    emit->scope = scope;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->overflow = false;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;
    // The operations return at once in the scope pass, so there is no layout to prepare.
    if (pass == OX_PASS_SCOPE) {
        return;
    }
    if (pass == OX_PASS_STACK_SIZE) {
        for (size_t i = 0; i < emit->max_num_labels; ++i) {
            emit->label_offsets[i] = OX_EMIT_LABEL_UNSET;
        }
        emit->n_info = 0;
        emit->n_cell = 0;
        emit->label_op_count = 0;
    }
    if (pass == OX_PASS_CODE_SIZE) {
        emit->label_op_sizes = static_cast<uint8_t *>(m_malloc_without_collect(emit->label_op_count + 1));
        // Each label operand starts out in its long form, the size the stack-size pass assumed, so
        // sizes can go down from here but not up. The extra byte keeps the allocation non-empty
        // when there are no labels.
        std::memset(emit->label_op_sizes, 3, emit->label_op_count + 1);
    }
    emit->label_op_index = 0;
    emit_write_signature_and_sizes(emit);
    // Marks where n_info starts counting: names and line entries are included, the signature and
    // sizes are not.
    emit->names_offset = emit->code_info_offset;
    emit_write_code_info_qstr(emit, scope->simple_name);
    size_t n_params = static_cast<size_t>(scope->num_pos_args) + scope->num_kwonly_args;
    for (size_t i = 0; i < n_params; ++i) {
        emit_write_code_info_qstr(emit, param_name_for_slot(scope, i));
    }
}

// Closes a pass and returns true when it is complete. False comes from the emit pass alone and
// means that the caller must run the emit pass again, since the layout differed from the one the
// buffer was sized for.
bool ox_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == OX_PASS_SCOPE) {
        return true;
    }
    scope_t *scope = emit->scope;
    // Taken before the cell list is written, so the cells are counted in n_cell and not in n_info.
    emit->n_info = emit->code_info_offset - emit->names_offset;
    size_t n_cell = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            // The scope's numbering refuses cells above one byte before any pass writes.
            ox_assert(id->local_num <= 255);
            *emit_get_cur_to_write_code_info(emit, 1) = static_cast<uint8_t>(id->local_num);
            ++n_cell;
        }
    }
    emit->n_cell = n_cell;

    if (emit->pass == OX_PASS_STACK_SIZE) {
        // Pushes and pops must cancel out over a whole scope; a wrong stack adjustment in one of
        // the operations shows up here.
        ox_assert(emit->stack_size == 0);
        return true;
    }
    if (emit->pass == OX_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        // Both regions share one buffer, code info first, so a change in code_info_size also moves
        // the bytecode.
        emit->code_base = static_cast<uint8_t *>(m_malloc_without_collect(emit->code_info_size + emit->bytecode_size));
        return true;
    }

    // Emit pass.
    if (emit->code_info_offset != emit->code_info_size || emit->bytecode_offset != emit->bytecode_size) {
        // Two-byte label operands became one byte: write again with the new layout. Sizes
        // only shrink, so the buffer keeps room; it is trimmed in place.
        bool grew = emit->code_info_offset > emit->code_info_size || emit->bytecode_offset > emit->bytecode_size ||
                    emit->code_info_offset + emit->bytecode_offset > emit->code_info_size + emit->bytecode_size;
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        size_t total = emit->code_info_size + emit->bytecode_size;
        // The old contents need not be kept in either case, because the next pass writes the
        // buffer again from the start.
        if (grew) {
            m_free(emit->code_base);
            emit->code_base = static_cast<uint8_t *>(m_malloc_without_collect(total));
        } else {
            m_realloc_maybe(emit->code_base, total, false);
        }
        return false;
    }
    // Reached only when the sizes have settled, so the overflow is real. The buffers are freed and
    // nulled before the raise, so that emit_bc_free does not free the sizes a second time.
    if (emit->overflow) {
        m_free(emit->code_base);
        emit->code_base = nullptr;
        m_free(emit->label_op_sizes);
        emit->label_op_sizes = nullptr;
        ox_raise_RuntimeError(OX_ERROR_TEXT("bytecode overflow"));
    }
    ox_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, emit->emit_common->children, scope->scope_flags);
    scope->raw_code->fun_data_len = static_cast<uint32_t>(emit->code_info_size + emit->bytecode_size);
    scope->raw_code->n_children = emit->emit_common->ct_cur_child;
    // The raw code now holds the buffer; clearing the pointer keeps the emitter from touching it
    // again.
    emit->code_base = nullptr;
    m_free(emit->label_op_sizes);
    emit->label_op_sizes = nullptr;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Source lines.

void ox_emit_bc_set_source_line(emit_t *emit, size_t source_line) {
    if (emit->pass == OX_PASS_SCOPE || OX_STATE_VM(ox_optimise_value) >= 3) {
        return;
    }
    // The table moves forward only: code for an earlier or equal line adds no entry and stays
    // attributed to the line recorded last.
    if (source_line <= emit->last_source_line) {
        return;
    }
    size_t b = emit->bytecode_offset - emit->last_source_line_offset;
    size_t l = source_line - emit->last_source_line;
    // Splits a step of b bytes and l lines into entries that fit the encoding. For b = 40 and l =
    // 10 the first entry takes 31 bytes and 0 lines, and the second takes 9 bytes and 10 lines.
    // The number of entries depends on b, so shorter jumps can also shrink the code info.
    while (b > 0 || l > 0) {
        size_t bb, ll;
        if (l < 7 || b > 15) {
            bb = b < 31 ? b : 31;
            // Lines are added only in an entry that uses up the remaining bytes; otherwise the
            // line number would change too early.
            ll = b <= 31 ? (l < 3 ? l : 3) : 0;
        } else {
            bb = b;
            ll = l < 2047 ? l : 2047;
        }
        uint8_t tmp[2];
        size_t n = ox_bytecode_encode_line_entry(tmp, bb, ll);
        std::memcpy(emit_get_cur_to_write_code_info(emit, n), tmp, n);
        b -= bb;
        l -= ll;
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = source_line;
}

// ---------------------------------------------------------------------------------------------
// Operations.

void ox_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == OX_PASS_SCOPE) {
        return;
    }
    emit->stack_size += delta;
    ox_assert(emit->stack_size >= 0);
    if (emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = static_cast<uint16_t>(emit->stack_size);
    }
}

// The macro returns from the function that uses it, so it fits only void functions, and work
// needed in the scope pass has to come before it.
#define EMIT_SKIP_IN_SCOPE_PASS() \
    do { \
        if (emit->pass == OX_PASS_SCOPE) { \
            return; \
        } \
    } while (0)

void ox_emit_bc_label_assign(emit_t *emit, size_t l) {
    EMIT_SKIP_IN_SCOPE_PASS();
    // A jump may arrive here, so code is reachable again even after a jump, return or raise.
    emit->suppress = false;
    ox_assert(l < emit->max_num_labels);
    if (emit->pass > OX_PASS_STACK_SIZE) {
        // A label may move back between passes but never forward; the size choice for forward
        // jumps relies on this.
        ox_assert(emit->bytecode_offset <= emit->label_offsets[l]);
    }
    emit->label_offsets[l] = emit->bytecode_offset;
}

void ox_emit_bc_load_const_tok(emit_t *emit, unsigned tok) {
    EMIT_SKIP_IN_SCOPE_PASS();
    switch (tok) {
        case OX_TOKEN_KW_FALSE:
            emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_CONST_FALSE);
            break;
        case OX_TOKEN_KW_NONE:
            emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_CONST_NONE);
            break;
        case OX_TOKEN_KW_TRUE:
            emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_CONST_TRUE);
            break;
        default:
            ox_assert(tok == OX_TOKEN_ELLIPSIS);
            emit_write_bytecode_byte_obj(emit, 1, OX_BC_LOAD_CONST_OBJ, ox_const_ellipsis);
            break;
    }
}

void ox_emit_bc_load_const_small_int(emit_t *emit, ox_int_t arg) {
    EMIT_SKIP_IN_SCOPE_PASS();
    if (arg >= OX_BC_SMALL_INT_MULTI_MIN && arg <= OX_BC_SMALL_INT_MULTI_MAX) {
        // Values in the small range are folded into the opcode itself and need one byte; the
        // excess shifts arg before it is added to the base opcode.
        emit_write_bytecode_byte(emit, 1, static_cast<uint8_t>(OX_BC_LOAD_CONST_SMALL_INT_MULTI + OX_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + arg));
    } else {
        emit_write_bytecode_byte_sint(emit, 1, OX_BC_LOAD_CONST_SMALL_INT, arg);
    }
}

void ox_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_qstr(emit, 1, OX_BC_LOAD_CONST_STRING, qst);
}

void ox_emit_bc_load_const_obj(emit_t *emit, ox_obj_t obj) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_obj(emit, 1, OX_BC_LOAD_CONST_OBJ, obj);
}

void ox_emit_bc_load_null(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_NULL);
}

void ox_emit_bc_load_local(emit_t *emit, qstr, size_t local_num, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    if (kind == OX_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < OX_BC_LOAD_FAST_MULTI_COUNT) {
            emit_write_bytecode_byte(emit, 1, static_cast<uint8_t>(OX_BC_LOAD_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, 1, OX_BC_LOAD_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, 1, OX_BC_LOAD_DEREF, local_num);
    }
}

void ox_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_qstr(emit, 1, kind == OX_EMIT_IDOP_GLOBAL_NAME ? OX_BC_LOAD_NAME : OX_BC_LOAD_GLOBAL, qst);
}

void ox_emit_bc_store_local(emit_t *emit, qstr, size_t local_num, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    if (kind == OX_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < OX_BC_STORE_FAST_MULTI_COUNT) {
            emit_write_bytecode_byte(emit, -1, static_cast<uint8_t>(OX_BC_STORE_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, -1, OX_BC_STORE_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, -1, OX_BC_STORE_DEREF, local_num);
    }
}

void ox_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_qstr(emit, -1, kind == OX_EMIT_IDOP_GLOBAL_NAME ? OX_BC_STORE_NAME : OX_BC_STORE_GLOBAL, qst);
}

void ox_emit_bc_delete_local(emit_t *emit, qstr, size_t local_num, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_uint(emit, 0, kind == OX_EMIT_IDOP_LOCAL_FAST ? OX_BC_DELETE_FAST : OX_BC_DELETE_DEREF, local_num);
}

void ox_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_qstr(emit, 0, kind == OX_EMIT_IDOP_GLOBAL_NAME ? OX_BC_DELETE_NAME : OX_BC_DELETE_GLOBAL, qst);
}

void ox_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    if (kind == OX_EMIT_ATTR_LOAD) {
        emit_write_bytecode_byte_qstr(emit, 0, OX_BC_LOAD_ATTR, qst);
        return;
    }
    // Deletion is a store of null. The null is pushed above the object and swapped below it, which
    // is where the store expects its value, so the net effect is 1 + 0 - 2 = -1.
    if (kind == OX_EMIT_ATTR_DELETE) {
        ox_emit_bc_load_null(emit);
        ox_emit_bc_rot_two(emit);
    }
    emit_write_bytecode_byte_qstr(emit, -2, OX_BC_STORE_ATTR, qst);
}

void ox_emit_bc_subscr(emit_t *emit, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    if (kind == OX_EMIT_SUBSCR_LOAD) {
        emit_write_bytecode_byte(emit, -1, OX_BC_LOAD_SUBSCR);
        return;
    }
    // As with attributes, a null becomes the value to store. Rotating three places it below the
    // base and the index, and the net effect is 1 + 0 - 3 = -2.
    if (kind == OX_EMIT_SUBSCR_DELETE) {
        ox_emit_bc_load_null(emit);
        ox_emit_bc_rot_three(emit);
    }
    emit_write_bytecode_byte(emit, -3, OX_BC_STORE_SUBSCR);
}

void ox_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    EMIT_SKIP_IN_SCOPE_PASS();
    // The plain form replaces the object with two slots, which ox_emit_bc_call_method removes
    // again through its extra -1. With two positional and one keyword argument the depth goes 1,
    // 2, 6, and the call takes 5 to leave the result.
    emit_write_bytecode_byte_qstr(emit, is_super ? -1 : 1, is_super ? OX_BC_LOAD_SUPER_METHOD : OX_BC_LOAD_METHOD, qst);
}

void ox_emit_bc_load_build_class(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_BUILD_CLASS);
}

void ox_emit_bc_dup_top(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, 1, OX_BC_DUP_TOP);
}

void ox_emit_bc_dup_top_two(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, 2, OX_BC_DUP_TOP_TWO);
}

void ox_emit_bc_pop_top(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, -1, OX_BC_POP_TOP);
}

void ox_emit_bc_rot_two(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, 0, OX_BC_ROT_TWO);
}

void ox_emit_bc_rot_three(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, 0, OX_BC_ROT_THREE);
}

void ox_emit_bc_jump(emit_t *emit, size_t label) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_label(emit, 0, OX_BC_JUMP, label, true);
    emit->suppress = true;
}

void ox_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_label(emit, -1, cond ? OX_BC_POP_JUMP_IF_TRUE : OX_BC_POP_JUMP_IF_FALSE, label, true);
}

void ox_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    EMIT_SKIP_IN_SCOPE_PASS();
    // The count follows the path that does not jump, where the value is popped. On the jump the
    // value stays, and the fall-through code is expected to push its own before the label, so both
    // paths meet at the same depth. The offset is unsigned, so the label must lie ahead.
    emit_write_bytecode_byte_label(emit, -1, cond ? OX_BC_JUMP_IF_TRUE_OR_POP : OX_BC_JUMP_IF_FALSE_OR_POP, label, false);
}

void ox_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    EMIT_SKIP_IN_SCOPE_PASS();
    bool from_for = (label & OX_EMIT_BREAK_FROM_FOR) != 0;
    // The flag travels in a spare bit of the label number and has to be removed before the number
    // is used as an index.
    label &= ~static_cast<size_t>(OX_EMIT_BREAK_FROM_FOR);
    if (except_depth == 0) {
        if (from_for) {
            // The iterator's four slots go; the counted depth already reflects the loop exit.
            for (int i = 0; i < 4; ++i) {
                // Raw bytes are used so that the counted depth does not change.
                emit_write_bytecode_raw_byte(emit, OX_BC_POP_TOP);
            }
        }
        emit_write_bytecode_byte_label(emit, 0, OX_BC_JUMP, label, true);
    } else {
        emit_write_bytecode_byte_label(emit, 0, OX_BC_UNWIND_JUMP, label, true);
        // The depth takes the low bits and the top bit marks a for loop: leaving one through two
        // handlers gives 0x82. This byte follows the label operand and is not part of the jump
        // offset's base.
        emit_write_bytecode_raw_byte(emit, static_cast<uint8_t>(except_depth | (from_for ? 0x80 : 0)));
    }
    emit->suppress = true;
}

void ox_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    if (kind == OX_EMIT_SETUP_BLOCK_WITH) {
        emit_write_bytecode_byte_label(emit, 2, OX_BC_SETUP_WITH, label, false);
    } else {
        emit_write_bytecode_byte_label(emit, 0, kind == OX_EMIT_SETUP_BLOCK_EXCEPT ? OX_BC_SETUP_EXCEPT : OX_BC_SETUP_FINALLY,
                                       label, false);
    }
}

void ox_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_CONST_NONE);
    // The normal path falls in with the None just pushed, while a jump to the label arrives
    // without running that load.
    ox_emit_bc_label_assign(emit, label);
    emit_write_bytecode_byte(emit, 2, OX_BC_WITH_CLEANUP);
    // The +2 is applied on its own first so that the peak depth includes it; over the whole
    // function the net change is 1 + 2 - 4 = -1.
    ox_emit_bc_adjust_stack_size(emit, -4);
}

void ox_emit_bc_end_finally(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, -1, OX_BC_END_FINALLY);
}

void ox_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    EMIT_SKIP_IN_SCOPE_PASS();
    // On the stack, the iterable's slot grows to four, which ox_emit_bc_for_iter_end gives back
    // when the loop is done.
    emit_write_bytecode_byte(emit, use_stack ? 3 : 0, use_stack ? OX_BC_GET_ITER_STACK : OX_BC_GET_ITER);
}

void ox_emit_bc_for_iter(emit_t *emit, size_t label) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_label(emit, 1, OX_BC_FOR_ITER, label, false);
}

void ox_emit_bc_for_iter_end(emit_t *emit) {
    ox_emit_bc_adjust_stack_size(emit, -4);
}

void ox_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_label(emit, 0, OX_BC_POP_EXCEPT_JUMP, label, false);
    emit->suppress = true;
}

// Accounting only, no bytes: four slots are counted at the start of a handler and three are
// released at its end, so one remains counted afterwards.
void ox_emit_bc_start_except_handler(emit_t *emit) {
    ox_emit_bc_adjust_stack_size(emit, 4);
}

void ox_emit_bc_end_except_handler(emit_t *emit) {
    ox_emit_bc_adjust_stack_size(emit, -3);
}

void ox_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_no_exc, size_t label_finally,
                                         size_t label_unwind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, 1, OX_BC_LOAD_CONST_NONE);
    // Puts the None below the value that was on top before the jump leaves for label_no_exc.
    ox_emit_bc_rot_two(emit);
    ox_emit_bc_jump(emit, label_no_exc);
    ox_emit_bc_label_assign(emit, label_finally);
    // The match consumes the copy and the class, and the conditional jump consumes the result, so
    // the exception itself is still on the stack on both paths.
    ox_emit_bc_dup_top(emit);
    ox_emit_bc_load_global(emit, OX_QSTR_BaseException, OX_EMIT_IDOP_GLOBAL_GLOBAL);
    ox_emit_bc_binary_op(emit, OX_BINARY_OP_EXCEPTION_MATCH);
    ox_emit_bc_pop_jump_if(emit, false, label_unwind);
}

void ox_emit_bc_unary_op(emit_t *emit, ox_unary_op_t op) {
    EMIT_SKIP_IN_SCOPE_PASS();
    ox_assert(op < OX_BC_UNARY_OP_MULTI_COUNT);
    emit_write_bytecode_byte(emit, 0, static_cast<uint8_t>(OX_BC_UNARY_OP_MULTI + static_cast<unsigned>(op)));
}

void ox_emit_bc_binary_op(emit_t *emit, ox_binary_op_t op) {
    EMIT_SKIP_IN_SCOPE_PASS();
    // The two negated operators have no opcode of their own here: they are written as the positive
    // test followed by a NOT, which leaves the depth unchanged.
    bool invert = false;
    if (op == OX_BINARY_OP_NOT_IN) {
        invert = true;
        op = OX_BINARY_OP_IN;
    } else if (op == OX_BINARY_OP_IS_NOT) {
        invert = true;
        op = OX_BINARY_OP_IS;
    }
    ox_assert(op < OX_BC_BINARY_OP_MULTI_COUNT);
    emit_write_bytecode_byte(emit, -1, static_cast<uint8_t>(OX_BC_BINARY_OP_MULTI + static_cast<unsigned>(op)));
    if (invert) {
        emit_write_bytecode_byte(emit, 0, static_cast<uint8_t>(OX_BC_UNARY_OP_MULTI + static_cast<unsigned>(OX_UNARY_OP_NOT)));
    }
}

void ox_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    ox_assert(kind >= OX_EMIT_BUILD_TUPLE && kind <= OX_EMIT_BUILD_SLICE);
    // For a map, n_args is just an operand and nothing is taken from the stack; the entries follow
    // through ox_emit_bc_store_map at -2 each. The other kinds replace n_args items with one, so a
    // tuple of three gives -2 and an empty one +1.
    int adj = kind == OX_EMIT_BUILD_MAP ? 1 : 1 - static_cast<int>(n_args);
    // The opcode is computed from kind, so the order of the build kinds must match the order of
    // the build opcodes.
    emit_write_bytecode_byte_uint(emit, adj, static_cast<uint8_t>(OX_BC_BUILD_TUPLE + kind), n_args);
}

void ox_emit_bc_store_map(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, -2, OX_BC_STORE_MAP);
}

void ox_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    EMIT_SKIP_IN_SCOPE_PASS();
    size_t t;
    int adj = -1;
    if (kind == SCOPE_LIST_COMP) {
        t = 0;
    } else if (kind == SCOPE_DICT_COMP) {
        t = 1;
        adj = -2;
    } else {
        ox_assert(kind == SCOPE_SET_COMP);
        t = 2;
    }
    // The low two bits give the collection type and the rest its stack index; index 3 in a dict
    // comprehension gives 13. A dict takes two slots, key and value, where the others take one.
    emit_write_bytecode_byte_uint(emit, adj, OX_BC_STORE_COMP, (collection_stack_index << 2) | t);
}

void ox_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte_uint(emit, static_cast<int>(n_args) - 1, OX_BC_UNPACK_SEQUENCE, n_args);
}

void ox_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    EMIT_SKIP_IN_SCOPE_PASS();
    // The sequence is replaced by the left items, the right items and the starred list. For one
    // name on each side the operand is 1 | (1 << 8) = 257 and the depth grows by 2.
    emit_write_bytecode_byte_uint(emit, static_cast<int>(n_left + n_right), OX_BC_UNPACK_EX, n_left | (n_right << 8));
}

void ox_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    EMIT_SKIP_IN_SCOPE_PASS();
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_child(emit, 1, OX_BC_MAKE_FUNCTION, scope->raw_code);
    } else {
        // The defaults take two slots whatever their number, so making the function changes the
        // depth by -1.
        emit_write_bytecode_byte_child(emit, -1, OX_BC_MAKE_FUNCTION_DEFARGS, scope->raw_code);
    }
}

void ox_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    EMIT_SKIP_IN_SCOPE_PASS();
    ox_assert(n_closed_over <= 255);
    int n = static_cast<int>(n_closed_over);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_child(emit, 1 - n, OX_BC_MAKE_CLOSURE, scope->raw_code);
    } else {
        emit_write_bytecode_byte_child(emit, -1 - n, OX_BC_MAKE_CLOSURE_DEFARGS, scope->raw_code);
    }
    // The instruction carries the number of closed-over variables in a single byte after the child
    // index, hence the limit of 255 above.
    emit_write_bytecode_raw_byte(emit, static_cast<uint8_t>(n_closed_over));
}

// Shared by function and method calls: the result replaces the callable, each positional argument
// takes one slot and each keyword argument two. Two positional and one keyword argument give an
// operand of 258 and, for a function, a change of -4.
static void emit_bc_call_function_method_helper(emit_t *emit, int stack_adj, uint8_t op, size_t n_positional,
                                               size_t n_keyword, unsigned star_flags) {
    int p = static_cast<int>(n_positional), k = static_cast<int>(n_keyword);
    if (star_flags) {
        // The star form takes one more slot and uses the opcode right after the plain one, so the
        // two must stay adjacent.
        emit_write_bytecode_byte_uint(emit, stack_adj - p - 2 * k - 1, static_cast<uint8_t>(op + 1),
                                      n_positional | (n_keyword << 8));
    } else {
        emit_write_bytecode_byte_uint(emit, stack_adj - p - 2 * k, op, n_positional | (n_keyword << 8));
    }
}

void ox_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_bc_call_function_method_helper(emit, 0, OX_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void ox_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, unsigned star_flags) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_bc_call_function_method_helper(emit, -1, OX_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void ox_emit_bc_return_value(emit_t *emit) {
    EMIT_SKIP_IN_SCOPE_PASS();
    emit_write_bytecode_byte(emit, -1, OX_BC_RETURN_VALUE);
    emit->suppress = true;
}

void ox_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    EMIT_SKIP_IN_SCOPE_PASS();
    ox_assert(n_args <= 2);
    // Indexed by n_args, which is also the number of values the instruction pops.
    static const uint8_t ops[3] = {OX_BC_RAISE_LAST, OX_BC_RAISE_OBJ, OX_BC_RAISE_FROM};
    emit_write_bytecode_byte(emit, -static_cast<int>(n_args), ops[n_args]);
    emit->suppress = true;
}

void ox_emit_bc_yield(emit_t *emit, int kind) {
    // Set before the scope-pass return, so the flag is already known when later passes write the
    // signature at their start.
    emit->scope->scope_flags |= OX_SCOPE_FLAG_GENERATOR;
    EMIT_SKIP_IN_SCOPE_PASS();
    if (kind == OX_EMIT_YIELD_VALUE) {
        emit_write_bytecode_byte(emit, 0, OX_BC_YIELD_VALUE);
    } else {
        emit_write_bytecode_byte(emit, -1, OX_BC_YIELD_FROM);
    }
}

void ox_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    EMIT_SKIP_IN_SCOPE_PASS();
    if (kind == OX_EMIT_IMPORT_NAME) {
        // The name form replaces two slots with the module. The from form keeps the module and
        // adds the attribute, so it can be repeated, and the star form consumes the module.
        emit_write_bytecode_byte_qstr(emit, -1, OX_BC_IMPORT_NAME, qst);
    } else if (kind == OX_EMIT_IMPORT_FROM) {
        emit_write_bytecode_byte_qstr(emit, 1, OX_BC_IMPORT_FROM, qst);
    } else {
        emit_write_bytecode_byte(emit, -1, OX_BC_IMPORT_STAR);
    }
}

// The tables are filled by position, local handler first and global second, so the order must
// match the struct's fields.
const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_load_id_ops = {ox_emit_bc_load_local, ox_emit_bc_load_global};
const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_store_id_ops = {ox_emit_bc_store_local, ox_emit_bc_store_global};
const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_delete_id_ops = {ox_emit_bc_delete_local,
                                                                               ox_emit_bc_delete_global};
