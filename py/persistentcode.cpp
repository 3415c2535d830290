// Loading, verifying and writing compiled modules.
#include "py/persistentcode.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxstate.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"
#include "py/scope.h"
#include "py/unicode.h"
#include "py/vstr.h"

namespace {

constexpr uint8_t OXB_MAGIC = 'L';
constexpr uint8_t OXB_OTHER_FAMILY_MAGIC = 'O';
constexpr uint8_t OXB_SMALL_INT_BITS = 31;

enum : uint8_t {
    OBJ_NONE = 1,
    OBJ_FALSE = 2,
    OBJ_TRUE = 3,
    OBJ_ELLIPSIS = 4,
    OBJ_STR = 5,
    OBJ_BYTES = 6,
    OBJ_INT = 7,
    OBJ_FLOAT = 8,
    OBJ_COMPLEX = 9,
    OBJ_TUPLE = 10,
};

// Bounds on what a file may ask for. Compiled code never comes near them; they keep a
// hostile file from nesting deeply on the machine stack or from taking long to read.
constexpr size_t MAX_TABLE_ENTRIES = 0xFFFF;
constexpr size_t MAX_TUPLE_NESTING = 16;
constexpr size_t MAX_CODE_NESTING = 32;
constexpr size_t MAX_CHILDREN = 0xFFFF;
constexpr size_t MAX_INT_DIGITS = 4300;
constexpr size_t MAX_FLOAT_TEXT = 64;
constexpr size_t MAX_N_STATE = 0x3FFF;
constexpr size_t MAX_EXC_STACK = 32;  // one bit each in a block mask
constexpr size_t MAX_OPERAND_COUNT = 0xFFFF;
// Longest signature and size fields accepted: the decoders shift each byte's bits into place,
// and beyond these the shifts would leave the machine word (any real function needs fewer).
constexpr size_t SIG_MAX_BYTES = 14;
constexpr size_t SIZE_MAX_BYTES = 6;
// Zero bytes kept after each code buffer, so that decoding a malformed operand near its end
// reads zeros instead of leaving the allocation (the verifier then refuses it).
constexpr size_t CODE_PAD = 8;

OX_NORETURN void raise_incompatible() {
    ox_raise_ValueError(OX_ERROR_TEXT("incompatible .oxb file"));
}

// ---------------------------------------------------------------------------------------------
// Reading the file.

struct loader_t {
    ox_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
};

uint8_t read_byte(loader_t *ld) {
    uintptr_t b = ld->reader->readbyte(ld->reader->data);
    if (b == OX_READER_EOF) {
        raise_incompatible();
    }
    return static_cast<uint8_t>(b);
}

// A variable-length unsigned integer of at most 32 bits.
size_t read_uint(loader_t *ld) {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = read_byte(ld);
        if ((v >> 25) != 0) {
            raise_incompatible();
        }
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            return v;
        }
    }
    raise_incompatible();
}

// Lengths up to this are allocated at once (a lie costs at most this much, briefly); longer
// ones grow with the bytes actually read, so a length that lies about the file ends at its end
// rather than in one huge allocation. Exact blocks leave no holes in a small heap.
constexpr size_t EXACT_ALLOC_MAX = 16 * 1024;

// A vstr for n bytes (and `extra` more the caller adds), then the n bytes read into it.
void read_vstr(loader_t *ld, vstr_t *vstr, size_t n, size_t extra) {
    vstr_init(vstr, n <= EXACT_ALLOC_MAX ? n + extra + 1 : EXACT_ALLOC_MAX);
    for (size_t i = 0; i < n; ++i) {
        vstr_add_byte(vstr, read_byte(ld));
    }
}

void expect_nul(loader_t *ld) {
    if (read_byte(ld) != 0) {
        raise_incompatible();
    }
}

void check_utf8(const vstr_t *vstr) {
    if (!utf8_check(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len)) {
        raise_incompatible();
    }
}

size_t builtin_qstr_count() {
    return ox_qstr_const_pool.total_prev_len + ox_qstr_const_pool.len;
}

qstr read_qstr_entry(loader_t *ld) {
    size_t v = read_uint(ld);
    if (v & 1) {
        size_t q = v >> 1;
        if (q == 0 || q >= builtin_qstr_count()) {
            raise_incompatible();
        }
        return q;
    }
    size_t len = v >> 1;
    if (len > 255) {
        raise_incompatible();  // longer than any interned text can be
    }
    char buf[256];
    for (size_t i = 0; i < len; ++i) {
        buf[i] = static_cast<char>(read_byte(ld));
    }
    expect_nul(ld);
    if (!utf8_check(reinterpret_cast<const uint8_t *>(buf), len)) {
        raise_incompatible();
    }
    qstr q = qstr_from_strn(buf, len);
    if (q > 0xFFFF) {
        ox_raise_msg(&ox_type_MemoryError, nullptr);  // the table holds 16-bit numbers
    }
    return q;
}

ox_obj_t read_number(loader_t *ld, uint8_t kind) {
    size_t len = read_uint(ld);
    if (len == 0 || len > (kind == OBJ_INT ? MAX_INT_DIGITS : MAX_FLOAT_TEXT)) {
        raise_incompatible();
    }
    vstr_t vstr;
    read_vstr(ld, &vstr, len, 0);
    ox_obj_t o;
    if (kind == OBJ_INT) {
        o = ox_parse_num_integer(vstr.buf, vstr.len, 10, nullptr);
    } else {
        o = ox_parse_num_decimal(vstr.buf, vstr.len, kind == OBJ_COMPLEX, kind == OBJ_COMPLEX, nullptr);
    }
    vstr_clear(&vstr);
    return o;
}

ox_obj_t read_object(loader_t *ld, size_t nesting) {
    uint8_t kind = read_byte(ld);
    switch (kind) {
        case OBJ_NONE:
            return ox_const_none;
        case OBJ_FALSE:
            return ox_const_false;
        case OBJ_TRUE:
            return ox_const_true;
        case OBJ_ELLIPSIS:
            return ox_const_ellipsis;
        case OBJ_STR:
        case OBJ_BYTES: {
            size_t len = read_uint(ld);
            vstr_t vstr;
            read_vstr(ld, &vstr, len, 0);
            expect_nul(ld);
            if (kind == OBJ_BYTES) {
                return ox_obj_new_bytes_from_vstr(&vstr);
            }
            check_utf8(&vstr);
            return ox_obj_new_str_from_utf8_vstr(&vstr);
        }
        case OBJ_INT:
        case OBJ_FLOAT:
        case OBJ_COMPLEX:
            return read_number(ld, kind);
        case OBJ_TUPLE: {
            if (nesting >= MAX_TUPLE_NESTING) {
                raise_incompatible();
            }
            size_t n = read_uint(ld);
            ox_obj_t items = ox_obj_new_list(0, nullptr);
            for (size_t i = 0; i < n; ++i) {
                ox_obj_list_append(items, read_object(ld, nesting + 1));
            }
            size_t len;
            ox_obj_t *p;
            ox_obj_list_get(items, &len, &p);
            return ox_obj_new_tuple(len, p);
        }
        default:
            raise_incompatible();
    }
}

// ---------------------------------------------------------------------------------------------
// The verifier: one function's code buffer, before anything may run it.

struct verify_limits_t {
    size_t n_qstr;
    size_t n_obj;
    size_t n_children;
    ox_raw_code_t *const *children;  // already verified
};

// Entries an instruction reads from the value stack (its own pops and what it looks at
// beneath them), beyond what its net effect shows.
size_t stack_need(const ox_bc_decoded_t *d, int effect) {
    size_t n = static_cast<size_t>(d->arg);
    size_t p = n & 0xFF;
    size_t k = (n >> 8) & 0xFF;
    size_t need = effect < 0 ? static_cast<size_t>(-effect) : 0;
    size_t at_least = 0;
    switch (d->op) {
        case OX_BC_BUILD_TUPLE:
        case OX_BC_BUILD_LIST:
        case OX_BC_BUILD_SET:
        case OX_BC_BUILD_SLICE:
            at_least = n;
            break;
        case OX_BC_STORE_COMP:
            at_least = (n >> 2) + 1;  // the collection, beneath the item(s) popped
            break;
        case OX_BC_UNPACK_SEQUENCE:
        case OX_BC_UNPACK_EX:
            at_least = 1;
            break;
        case OX_BC_CALL_FUNCTION:
            at_least = p + 2 * k + 1;
            break;
        case OX_BC_CALL_FUNCTION_VAR_KW:
        case OX_BC_CALL_METHOD:
            at_least = p + 2 * k + 2;
            break;
        case OX_BC_CALL_METHOD_VAR_KW:
            at_least = p + 2 * k + 3;
            break;
        case OX_BC_MAKE_CLOSURE:
            at_least = d->extra;
            break;
        case OX_BC_MAKE_CLOSURE_DEFARGS:
            at_least = d->extra + 2;
            break;
        case OX_BC_DUP_TOP:
        case OX_BC_LOAD_ATTR:
        case OX_BC_LOAD_METHOD:
        case OX_BC_GET_ITER:
        case OX_BC_GET_ITER_STACK:
        case OX_BC_YIELD_VALUE:
        case OX_BC_SETUP_WITH:
        case OX_BC_END_FINALLY:
        case OX_BC_IMPORT_FROM:
            at_least = 1;
            break;
        case OX_BC_DUP_TOP_TWO:
        case OX_BC_ROT_TWO:
        case OX_BC_IMPORT_NAME:
        case OX_BC_LOAD_SUBSCR:
        case OX_BC_YIELD_FROM:
        case OX_BC_MAKE_FUNCTION_DEFARGS:
            at_least = 2;
            break;
        case OX_BC_ROT_THREE:
        case OX_BC_LOAD_SUPER_METHOD:
        case OX_BC_STORE_MAP:
        case OX_BC_STORE_SUBSCR:
        case OX_BC_WITH_CLEANUP:
            at_least = 3;
            break;
        case OX_BC_FOR_ITER:
            at_least = 4;
            break;
        default:
            if (d->op >= OX_BC_UNARY_OP_MULTI && d->op < OX_BC_UNARY_OP_MULTI + OX_BC_UNARY_OP_MULTI_COUNT) {
                at_least = 1;
            } else if (d->op >= OX_BC_BINARY_OP_MULTI && d->op < OX_BC_BINARY_OP_MULTI + OX_BC_BINARY_OP_MULTI_COUNT) {
                at_least = 2;
            }
            break;
    }
    return need > at_least ? need : at_least;
}

// The abstract state at each instruction: bounds on the value-stack depth over every path
// that reaches it, and its innermost exception block, on which every such path must agree.
// A block is named by the ordinal of the SETUP instruction that made it; blocks[] records each
// one's enclosing block, handler and kind, so the chain of blocks at any instruction is known.
struct verify_state_t {
    int16_t dmin;  // -1: not reached
    int16_t dmax;
    int16_t block;  // -1: none
};

enum : uint8_t { BLOCK_UNSET, BLOCK_EXCEPT, BLOCK_FINALLY, BLOCK_WITH };

struct verify_block_t {
    int16_t parent;
    uint32_t handler;
    uint8_t kind;
    uint8_t level;  // blocks beneath it
};

// Memory is what a board has little of: per code byte, one state and two bits.
struct verifier_t {
    verify_state_t *states;
    uint8_t *dirty;     // one bit per offset: its state widened since it was last followed
    uint8_t *boundary;  // one bit per offset: an instruction starts there
    bool any_dirty;
    uint32_t *setup_offs;  // the SETUP instructions' offsets, in order, and their blocks
    verify_block_t *blocks;
    size_t n_setup;
    uint32_t *unwind_offs;  // the UNWIND_JUMP instructions' offsets, in order, and the state
    uint32_t *unwind_targets;  // each brings to its destination
    verify_state_t *unwinds;
    size_t n_unwind;
    size_t code_len;
    size_t max_depth;
    size_t max_exc;
};

bool is_boundary(const verifier_t *v, size_t off) {
    return off < v->code_len && (v->boundary[off >> 3] >> (off & 7)) & 1;
}

// Joins a path's state into the state at `to`, queueing `to` when that widened it.
void reach(verifier_t *v, size_t to, long dmin, long dmax, long block) {
    if (dmin < 0 || static_cast<size_t>(dmax) > v->max_depth || !is_boundary(v, to)) {
        raise_incompatible();
    }
    verify_state_t *s = &v->states[to];
    bool changed = false;
    if (s->dmin < 0) {
        *s = {static_cast<int16_t>(dmin), static_cast<int16_t>(dmax), static_cast<int16_t>(block)};
        changed = true;
    } else {
        if (s->block != block) {
            raise_incompatible();
        }
        if (dmin < s->dmin) {
            s->dmin = static_cast<int16_t>(dmin);
            changed = true;
        }
        if (dmax > s->dmax) {
            s->dmax = static_cast<int16_t>(dmax);
            changed = true;
        }
    }
    if (changed) {
        v->dirty[to >> 3] = static_cast<uint8_t>(v->dirty[to >> 3] | (1u << (to & 7)));
        v->any_dirty = true;
    }
}

// The ordinal of the instruction at off among the sorted offsets.
size_t ordinal_of(const uint32_t *offs, size_t n, size_t off) {
    size_t lo = 0;
    size_t hi = n;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (offs[mid] < off) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Records the block a SETUP at off makes inside `parent`; the same SETUP must always be
// reached inside the same block.
long setup_block(verifier_t *v, size_t off, long parent, long handler, uint8_t kind) {
    size_t id = ordinal_of(v->setup_offs, v->n_setup, off);
    verify_block_t *b = &v->blocks[id];
    if (b->kind == BLOCK_UNSET) {
        size_t level = parent < 0 ? 0 : v->blocks[parent].level + 1u;
        if (level + 1 > v->max_exc) {
            raise_incompatible();
        }
        *b = {static_cast<int16_t>(parent), static_cast<uint32_t>(handler), kind, static_cast<uint8_t>(level)};
    } else if (b->parent != parent) {
        raise_incompatible();
    }
    return static_cast<long>(id);
}

long parent_block(const verifier_t *v, long block) {
    if (block < 0) {
        raise_incompatible();
    }
    return v->blocks[block].parent;
}

size_t decode_bounded_uint(const uint8_t **p, const uint8_t *end) {
    size_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (*p >= end) {
            raise_incompatible();
        }
        uint8_t b = *(*p)++;
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            return v;
        }
    }
    raise_incompatible();
}

// Checks the prelude; returns the code's offset and the lowest slot count the frame needs.
size_t verify_prelude(const uint8_t *fun, size_t len, const verify_limits_t *lim, ox_bytecode_prelude_t *p,
                      size_t *n_locals_min) {
    // The signature and size fields are bit-packed over bytes flagged "more follows": bound
    // them before decoding, so that decoding never shifts past its fields.
    size_t i = 0;
    while (i < len && (fun[i] & 0x80)) {
        ++i;
    }
    if (i >= len || i >= SIG_MAX_BYTES) {
        raise_incompatible();
    }
    size_t j = ++i;
    while (i < len && (fun[i] & 0x80)) {
        ++i;
    }
    if (i >= len || i - j >= SIZE_MAX_BYTES) {
        raise_incompatible();
    }
    ox_bytecode_sig_t sig;
    const uint8_t *after_sig = ox_bytecode_decode_sig(fun, &sig);
    size_t n_info;
    size_t n_cell;
    const uint8_t *info = ox_bytecode_decode_size(after_sig, &n_info, &n_cell);
    const uint8_t *end = fun + len;
    if (sig.n_state < 1 || sig.n_state > MAX_N_STATE || sig.n_exc_stack > MAX_EXC_STACK
        || sig.n_def_pos_args > sig.n_pos_args || n_info > len || n_cell > len
        || static_cast<size_t>(end - info) < n_info + n_cell) {
        raise_incompatible();
    }
    size_t n_args = sig.n_pos_args + sig.n_kwonly_args + ((sig.scope_flags & OX_SCOPE_FLAG_VARARGS) ? 1 : 0)
                    + ((sig.scope_flags & OX_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (n_args > sig.n_state) {
        raise_incompatible();
    }
    const uint8_t *info_end = info + n_info;
    const uint8_t *q = info;
    for (size_t k = 0; k < 1 + sig.n_pos_args + sig.n_kwonly_args; ++k) {
        if (decode_bounded_uint(&q, info_end) >= lim->n_qstr) {
            raise_incompatible();
        }
    }
    // Only now is the decoder's view of the names safe to take.
    ox_bytecode_prelude_decode(fun, p);
    if (p->line_info != q || p->line_info_top != info_end || p->cells != info_end
        || p->code != info_end + n_cell) {
        raise_incompatible();
    }
    size_t code_len = static_cast<size_t>(end - p->code);
    size_t offset = 0;
    for (const uint8_t *li = p->line_info; li < p->line_info_top;) {
        bool two = (*li & 0x80) != 0;
        offset += two ? (*li & 0xF) : (*li & 0x1F);
        li += two ? 2 : 1;
        if (li > p->line_info_top) {
            raise_incompatible();
        }
    }
    if (offset > code_len) {
        raise_incompatible();
    }
    size_t need = n_args;
    for (size_t k = 0; k < n_cell; ++k) {
        if (p->cells[k] >= sig.n_state) {
            raise_incompatible();
        }
        if (p->cells[k] + 1u > need) {
            need = p->cells[k] + 1u;
        }
    }
    *n_locals_min = need;
    return static_cast<size_t>(p->code - fun);
}

bool is_slot_op(uint8_t op, size_t arg, size_t *slot) {
    if (op >= OX_BC_LOAD_FAST_MULTI && op < OX_BC_STORE_FAST_MULTI + OX_BC_STORE_FAST_MULTI_COUNT) {
        *slot = op & 0xF;
        return true;
    }
    if (op >= OX_BC_LOAD_FAST_N && op <= OX_BC_DELETE_DEREF) {
        *slot = arg;
        return true;
    }
    return false;
}

struct verify_cleanup_t {
    nlr_jump_callback_node_t node;
    verifier_t *v;
};

void verify_free(void *ctx) {
    verifier_t *v = static_cast<verify_cleanup_t *>(ctx)->v;
    m_free(v->states);
    m_free(v->dirty);
    m_free(v->boundary);
    m_free(v->setup_offs);
    m_free(v->blocks);
    m_free(v->unwind_offs);
    m_free(v->unwind_targets);
    m_free(v->unwinds);
}

// Follows the instruction at off from its state to its successors.
void verify_step(verifier_t *vp, const uint8_t *code, size_t off) {
    verifier_t &v = *vp;
    {
        verify_state_t s = v.states[off];
        ox_bc_decoded_t d;
        ox_bc_decode(code + off, &d);
        int eff = ox_bc_stack_effect(&d);
        size_t need = stack_need(&d, eff);
        // A finally handler is counted as entered with one marker (the exception, or None
        // after the body); a return or jump enters it with a value beneath a small-integer
        // marker, and its code tells the two apart by the marker, reading one entry more on
        // that path.
        bool in_finally = false;
        for (long b = s.block; b >= 0; b = v.blocks[b].parent) {
            if (v.blocks[b].kind != BLOCK_EXCEPT && v.blocks[b].handler <= off) {
                in_finally = true;
                break;
            }
        }
        if (static_cast<size_t>(in_finally ? s.dmax + 1 : s.dmin) < need) {
            raise_incompatible();
        }
        size_t next = off + d.size;
        size_t label_end = d.kind == OX_BC_OPND_SLABEL_BYTE ? d.size - 1 : d.size;
        long target = static_cast<long>(off + label_end) + d.arg;
        long lo = s.dmin;
        long hi = s.dmax;
        long blk = s.block;
        switch (d.op) {
            case OX_BC_RETURN_VALUE:
            case OX_BC_RAISE_OBJ:
            case OX_BC_RAISE_FROM:
            case OX_BC_RAISE_LAST:
                break;
            case OX_BC_JUMP:
                reach(&v, static_cast<size_t>(target), lo, hi, blk);
                break;
            case OX_BC_POP_EXCEPT_JUMP:
                reach(&v, static_cast<size_t>(target), lo, hi, parent_block(&v, blk));
                break;
            case OX_BC_POP_JUMP_IF_TRUE:
            case OX_BC_POP_JUMP_IF_FALSE:
                reach(&v, static_cast<size_t>(target), lo - 1, hi - 1, blk);
                reach(&v, next, lo - 1, hi - 1, blk);
                break;
            case OX_BC_JUMP_IF_TRUE_OR_POP:
            case OX_BC_JUMP_IF_FALSE_OR_POP:
                reach(&v, static_cast<size_t>(target), lo, hi, blk);
                reach(&v, next, lo - 1, hi - 1, blk);
                break;
            case OX_BC_SETUP_EXCEPT:
                // The handler starts with its block still there and the exception pushed.
            {
                long id = setup_block(&v, off, blk, target, BLOCK_EXCEPT);
                reach(&v, static_cast<size_t>(target), lo + 1, hi + 1, id);
                reach(&v, next, lo, hi, id);
            }
                break;
            case OX_BC_SETUP_FINALLY:
                // Counted as entered with the exception (see in_finally above).
            {
                long id = setup_block(&v, off, blk, target, BLOCK_FINALLY);
                reach(&v, static_cast<size_t>(target), lo + 1, hi + 1, id);
                reach(&v, next, lo, hi, id);
            }
                break;
            case OX_BC_SETUP_WITH:
            {
                long id = setup_block(&v, off, blk, target, BLOCK_WITH);
                reach(&v, static_cast<size_t>(target), lo + 2, hi + 2, id);
                reach(&v, next, lo + 2, hi + 2, id);
            }
                break;
            case OX_BC_FOR_ITER:
                reach(&v, static_cast<size_t>(target), lo - 4, hi - 4, blk);
                reach(&v, next, lo + 1, hi + 1, blk);
                break;
            case OX_BC_WITH_CLEANUP:
                if (static_cast<size_t>(hi) + 2 > v.max_depth) {
                    raise_incompatible();
                }
                reach(&v, next, lo - 2, hi - 2, blk);
                break;
            case OX_BC_END_FINALLY:
                reach(&v, next, lo - 1, hi - 1, parent_block(&v, blk));
                break;
            case OX_BC_UNWIND_JUMP: {
                // Leaves `count` blocks, pushing the destination and the count while it does.
                // A with or finally block whose handler lies ahead runs that handler, which
                // drops what the block holds (a with block's two entries) and resumes the
                // jump; one whose handler is running is cancelled, dropping its marker. With bit 7 the loop's iterator
                // goes last. A destination that other paths reach is checked with what they
                // leave there; one that only such jumps reach (the end of a `while True:`
                // left from a with block) gets the state computed here.
                long count = d.extra & 0x7F;
                long drop_lo = (d.extra & 0x80) ? 4 : 0;
                long drop_hi = drop_lo;
                if (count == 0 || static_cast<size_t>(hi) + 2 > v.max_depth) {
                    raise_incompatible();
                }
                long b = blk;
                for (long k = 0; k < count; ++k) {
                    if (b < 0) {
                        raise_incompatible();
                    }
                    const verify_block_t &info = v.blocks[b];
                    if (info.kind != BLOCK_EXCEPT) {
                        if (info.handler > off) {
                            drop_lo += info.kind == BLOCK_WITH ? 2 : 0;
                            drop_hi += info.kind == BLOCK_WITH ? 2 : 0;
                        } else {
                            // Counted from the entry with one marker, as the handler's code is
                            // checked (a value beneath a small-integer marker came with it).
                            drop_lo += 1;
                            drop_hi += 1;
                        }
                    }
                    b = info.parent;
                }
                if (lo < drop_hi) {
                    raise_incompatible();
                }
                size_t t = static_cast<size_t>(target);
                if (!is_boundary(&v, t)) {
                    raise_incompatible();
                }
                size_t id = ordinal_of(v.unwind_offs, v.n_unwind, off);
                v.unwind_targets[id] = static_cast<uint32_t>(t);
                verify_state_t *u = &v.unwinds[id];
                if (u->dmin < 0) {
                    *u = {static_cast<int16_t>(lo - drop_hi), static_cast<int16_t>(hi - drop_lo),
                          static_cast<int16_t>(b)};
                } else {
                    if (u->block != b) {
                        raise_incompatible();
                    }
                    if (lo - drop_hi < u->dmin) {
                        u->dmin = static_cast<int16_t>(lo - drop_hi);
                    }
                    if (hi - drop_lo > u->dmax) {
                        u->dmax = static_cast<int16_t>(hi - drop_lo);
                    }
                }
                break;
            }
            default:
                reach(&v, next, lo + eff, hi + eff, blk);
                break;
        }
    }
}

void verify_code(const uint8_t *fun, size_t len, const verify_limits_t *lim) {
    ox_bytecode_prelude_t p;
    size_t n_locals_min;
    size_t code_off = verify_prelude(fun, len, lim, &p, &n_locals_min);
    const uint8_t *code = fun + code_off;
    size_t code_len = len - code_off;
    if (code_len == 0 || code_len > 0xFFFFFF) {
        raise_incompatible();
    }

    verifier_t v = {};
    v.code_len = code_len;
    verify_cleanup_t cleanup;
    cleanup.v = &v;
    nlr_push_jump_callback(&cleanup.node, verify_free);
    v.states = static_cast<verify_state_t *>(m_malloc(code_len * sizeof(verify_state_t)));
    v.dirty = static_cast<uint8_t *>(m_malloc(code_len / 8 + 1));
    v.boundary = static_cast<uint8_t *>(m_malloc(code_len / 8 + 1));
    std::memset(v.dirty, 0, code_len / 8 + 1);
    std::memset(v.boundary, 0, code_len / 8 + 1);

    // Decoding, operand ranges and the frame slots the code touches.
    size_t max_slot = 0;
    bool any_slot = false;
    for (size_t off = 0; off < code_len;) {
        ox_bc_decoded_t d;
        if (!ox_bc_decode(code + off, &d) || d.size > code_len - off) {
            raise_incompatible();
        }
        v.boundary[off >> 3] = static_cast<uint8_t>(v.boundary[off >> 3] | (1u << (off & 7)));
        v.states[off].dmin = -1;
        size_t arg = static_cast<size_t>(d.arg);
        switch (d.kind) {
            case OX_BC_OPND_QSTR:
                if (arg >= lim->n_qstr) {
                    raise_incompatible();
                }
                break;
            case OX_BC_OPND_OBJ:
                if (arg >= lim->n_obj) {
                    raise_incompatible();
                }
                break;
            case OX_BC_OPND_CHILD:
            case OX_BC_OPND_CHILD_BYTE: {
                if (arg >= lim->n_children) {
                    raise_incompatible();
                }
                // A function made without defaults must not expect any: it would read them
                // from storage it does not have.
                if (d.op == OX_BC_MAKE_FUNCTION || d.op == OX_BC_MAKE_CLOSURE) {
                    ox_bytecode_sig_t child_sig;
                    ox_bytecode_decode_sig(lim->children[arg]->fun_data, &child_sig);
                    if (child_sig.n_def_pos_args != 0 || (child_sig.scope_flags & OX_SCOPE_FLAG_DEFKWARGS)) {
                        raise_incompatible();
                    }
                }
                break;
            }
            case OX_BC_OPND_UINT:
                if (arg > MAX_OPERAND_COUNT) {
                    raise_incompatible();
                }
                break;
            default:
                break;
        }
        size_t slot;
        if (is_slot_op(d.op, arg, &slot)) {
            if (slot >= p.sig.n_state) {
                raise_incompatible();
            }
            if (!any_slot || slot > max_slot) {
                max_slot = slot;
                any_slot = true;
            }
        }
        if ((d.op == OX_BC_BUILD_SLICE && arg != 2 && arg != 3) || (d.op == OX_BC_STORE_COMP && (arg & 3) == 3)) {
            raise_incompatible();
        }
        if (d.op == OX_BC_SETUP_WITH || d.op == OX_BC_SETUP_EXCEPT || d.op == OX_BC_SETUP_FINALLY) {
            ++v.n_setup;
        } else if (d.op == OX_BC_UNWIND_JUMP) {
            ++v.n_unwind;
        }
        off += d.size;
    }
    if (v.n_setup > 0x7FFF) {
        raise_incompatible();  // block names are 16-bit
    }
    v.setup_offs = static_cast<uint32_t *>(m_malloc(v.n_setup * sizeof(uint32_t) + 1));
    v.blocks = static_cast<verify_block_t *>(m_malloc(v.n_setup * sizeof(verify_block_t) + 1));
    v.unwind_offs = static_cast<uint32_t *>(m_malloc(v.n_unwind * sizeof(uint32_t) + 1));
    v.unwind_targets = static_cast<uint32_t *>(m_malloc(v.n_unwind * sizeof(uint32_t) + 1));
    v.unwinds = static_cast<verify_state_t *>(m_malloc(v.n_unwind * sizeof(verify_state_t) + 1));
    std::memset(v.blocks, 0, v.n_setup * sizeof(verify_block_t));
    for (size_t off = 0, i = 0, j = 0; off < code_len;) {
        ox_bc_decoded_t d;
        ox_bc_decode(code + off, &d);
        if (d.op == OX_BC_SETUP_WITH || d.op == OX_BC_SETUP_EXCEPT || d.op == OX_BC_SETUP_FINALLY) {
            v.setup_offs[i++] = static_cast<uint32_t>(off);
        } else if (d.op == OX_BC_UNWIND_JUMP) {
            v.unwinds[j].dmin = -1;
            v.unwind_offs[j++] = static_cast<uint32_t>(off);
        }
        off += d.size;
    }
    if (any_slot && max_slot + 1 > n_locals_min) {
        n_locals_min = max_slot + 1;
    }
    // The value stack grows from the bottom of the frame and the locals hang from its top: the
    // two must not meet.
    v.max_depth = p.sig.n_state - n_locals_min;
    v.max_exc = p.sig.n_exc_stack;

    // Every path from the entry, with the depth bounds joined where paths meet; then the
    // destinations of unwinding jumps that nothing else reached, and what follows them.
    reach(&v, 0, 0, 0, -1);
    for (;;) {
        if (!v.any_dirty) {
            for (size_t i = 0; i < v.n_unwind; ++i) {
                const verify_state_t &u = v.unwinds[i];
                if (u.dmin >= 0 && v.states[v.unwind_targets[i]].dmin < 0) {
                    reach(&v, v.unwind_targets[i], u.dmin, u.dmax, u.block);
                    break;
                }
            }
            if (!v.any_dirty) {
                break;
            }
        }
        v.any_dirty = false;
        for (size_t off = 0; off < code_len; ++off) {
            if (((v.dirty[off >> 3] >> (off & 7)) & 1) == 0) {
                continue;
            }
            v.dirty[off >> 3] = static_cast<uint8_t>(v.dirty[off >> 3] & ~(1u << (off & 7)));
            verify_step(&v, code, off);
        }
    }
    nlr_pop_jump_callback(true);
}


// ---------------------------------------------------------------------------------------------
// Raw codes.

ox_raw_code_t *read_raw_code(loader_t *ld, size_t nesting) {
    if (nesting >= MAX_CODE_NESTING) {
        raise_incompatible();
    }
    size_t kind_len = read_uint(ld);
    if ((kind_len & 3) != 0) {
        raise_incompatible();  // only bytecode is accepted
    }
    size_t len = kind_len >> 3;
    vstr_t vstr;
    read_vstr(ld, &vstr, len, CODE_PAD);
    std::memset(vstr_add_len(&vstr, CODE_PAD), 0, CODE_PAD);
    // A long buffer grew by doubling; keep only what the code needs.
    const uint8_t *code = reinterpret_cast<const uint8_t *>(vstr.buf);
    if (vstr.alloc > len + CODE_PAD + 1) {
        code = static_cast<const uint8_t *>(m_realloc(vstr.buf, len + CODE_PAD));
    }

    size_t n_children = 0;
    ox_raw_code_t **children = nullptr;
    if (kind_len & 4) {
        n_children = read_uint(ld);
        if (n_children > MAX_CHILDREN) {
            raise_incompatible();
        }
        ox_obj_t list = ox_obj_new_list(0, nullptr);
        for (size_t i = 0; i < n_children; ++i) {
            // The list keeps each child reachable for the collector until the array is made.
            ox_obj_list_append(list, OX_OBJ_FROM_PTR(read_raw_code(ld, nesting + 1)));
        }
        size_t n;
        ox_obj_t *items;
        ox_obj_list_get(list, &n, &items);
        children = static_cast<ox_raw_code_t **>(m_malloc(sizeof(ox_raw_code_t *) * (n > 0 ? n : 1)));
        for (size_t i = 0; i < n; ++i) {
            children[i] = OX_OBJ_TO_PTR<ox_raw_code_t>(items[i]);
        }
    }

    verify_limits_t lim = {ld->n_qstr, ld->n_obj, n_children, children};
    verify_code(code, len, &lim);

    ox_bytecode_sig_t sig;
    ox_bytecode_decode_sig(code, &sig);
    ox_raw_code_t *rc = ox_emit_glue_new_raw_code();
    ox_emit_glue_assign_bytecode(rc, code, children, sig.scope_flags);
    rc->fun_data_len = static_cast<uint32_t>(len);
    rc->n_children = static_cast<uint16_t>(n_children);
    return rc;
}

struct load_cleanup_t {
    nlr_jump_callback_node_t node;
    ox_reader_t *reader;
};

void load_close_reader(void *ctx) {
    ox_reader_t *reader = static_cast<load_cleanup_t *>(ctx)->reader;
    reader->close(reader->data);
}

void read_header(loader_t *ld) {
    uint8_t header[4];
    for (uint8_t &b : header) {
        b = read_byte(ld);
    }
    if (header[0] == OXB_OTHER_FAMILY_MAGIC) {
        ox_raise_ValueError(OX_ERROR_TEXT("compiled module of another format family; recompile it for .oxb"));
    }
    if (header[0] != OXB_MAGIC || header[1] != OX_OXB_VERSION) {
        raise_incompatible();
    }
    uint8_t features = header[2];
    bool native = (features & 0xBC) != 0;
    if (native && (features & 3) != OX_OXB_SUB_VERSION) {
        raise_incompatible();
    }
    if (!native && (features & 0x40) != 0) {
        raise_incompatible();
    }
    if (header[3] >= 32) {
        raise_incompatible();
    }
    if (native) {
        ox_raise_ValueError(OX_ERROR_TEXT("native code in .oxb not supported"));
    }
}

}  // namespace

void ox_raw_code_load(ox_reader_t *reader, ox_compiled_module_t *cm) {
    load_cleanup_t cleanup;
    cleanup.reader = reader;
    nlr_push_jump_callback(&cleanup.node, load_close_reader);
    loader_t ld = {reader, 0, 0};
    read_header(&ld);
    ld.n_qstr = read_uint(&ld);
    ld.n_obj = read_uint(&ld);
    if (ld.n_qstr == 0 || ld.n_qstr > MAX_TABLE_ENTRIES || ld.n_obj > MAX_TABLE_ENTRIES) {
        raise_incompatible();
    }
    size_t qstr_bytes = OX_ALIGN_UP(ld.n_qstr * sizeof(uint16_t), sizeof(ox_obj_t));
    uint8_t *block = static_cast<uint8_t *>(m_malloc0(qstr_bytes + ld.n_obj * sizeof(ox_obj_t) + 1));
    auto *qstr_table = reinterpret_cast<uint16_t *>(block);
    auto *obj_table = reinterpret_cast<ox_obj_t *>(block + qstr_bytes);
    for (size_t i = 0; i < ld.n_obj; ++i) {
        obj_table[i] = ox_const_none;
    }
    cm->context->constants.qstr_table = qstr_table;
    cm->context->constants.obj_table = obj_table;
    cm->n_qstr = ld.n_qstr;
    cm->n_obj = ld.n_obj;
    for (size_t i = 0; i < ld.n_qstr; ++i) {
        qstr_table[i] = static_cast<uint16_t>(read_qstr_entry(&ld));
    }
    for (size_t i = 0; i < ld.n_obj; ++i) {
        obj_table[i] = read_object(&ld, 0);
    }
    cm->rc = read_raw_code(&ld, 0);
    nlr_pop_jump_callback(true);
}

void ox_raw_code_load_file(qstr filename, ox_compiled_module_t *cm) {
    ox_reader_t reader;
    ox_reader_new_file(&reader, filename);
    ox_raw_code_load(&reader, cm);
}

void ox_raw_code_exec_file(qstr filename, ox_obj_dict_t *globals) {
    ox_reader_t reader;
    ox_reader_new_file(&reader, filename);
    ox_raw_code_exec(&reader, globals);
}

void ox_raw_code_exec(ox_reader_t *reader, ox_obj_dict_t *globals) {
    auto *context = static_cast<ox_module_context_t *>(m_malloc(sizeof(ox_module_context_t)));
    context->module.base.type = &ox_type_module;
    context->module.globals = globals;
    ox_compiled_module_t cm = {context, nullptr, 0, 0};
    ox_raw_code_load(reader, &cm);
    ox_obj_t module_fun = ox_make_function_from_proto_fun(cm.rc, context, nullptr);

    ox_saved_namespaces_t saved;
    saved.globals = OX_STATE_THREAD(dict_globals);
    saved.locals = OX_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.node, ox_restore_namespaces);
    OX_STATE_THREAD(dict_globals) = globals;
    OX_STATE_THREAD(dict_locals) = globals;
    ox_call_function_0(module_fun);
    nlr_pop_jump_callback(true);
}

// ---------------------------------------------------------------------------------------------
// Writing.

namespace {

void write_bytes(const ox_print_t *print, const void *data, size_t len) {
    ox_print_strn(print, static_cast<const char *>(data), len);
}

void write_byte(const ox_print_t *print, uint8_t b) {
    write_bytes(print, &b, 1);
}

void write_uint(const ox_print_t *print, size_t v) {
    uint8_t buf[5];
    size_t n = ox_encode_uint(buf, v);
    write_bytes(print, buf, n);
}

void write_text(const ox_print_t *print, const char *data, size_t len) {
    write_uint(print, len);
    write_bytes(print, data, len);
}

void write_object(const ox_print_t *print, ox_obj_t o) {
    if (o == ox_const_none) {
        write_byte(print, OBJ_NONE);
    } else if (o == ox_const_false) {
        write_byte(print, OBJ_FALSE);
    } else if (o == ox_const_true) {
        write_byte(print, OBJ_TRUE);
    } else if (o == ox_const_ellipsis) {
        write_byte(print, OBJ_ELLIPSIS);
    } else if (ox_obj_is_str_or_bytes(o)) {
        size_t len;
        const char *data = ox_obj_str_get_data_no_check(o, &len);
        write_byte(print, ox_obj_is_type(o, &ox_type_bytes) ? OBJ_BYTES : OBJ_STR);
        write_text(print, data, len);
        write_byte(print, 0);
    } else if (ox_obj_is_type(o, &ox_type_tuple)) {
        size_t len;
        ox_obj_t *items;
        ox_obj_get_array(o, &len, &items);
        write_byte(print, OBJ_TUPLE);
        write_uint(print, len);
        for (size_t i = 0; i < len; ++i) {
            write_object(print, items[i]);
        }
    } else {
        uint8_t kind;
        if (ox_obj_is_int(o)) {
            kind = OBJ_INT;
        } else if (ox_obj_is_float(o)) {
            kind = OBJ_FLOAT;
        } else if (ox_obj_is_type(o, &ox_type_complex)) {
            kind = OBJ_COMPLEX;
        } else {
            ox_raise_ValueError(OX_ERROR_TEXT("can't save constant"));
        }
        vstr_t vstr;
        ox_print_t text;
        vstr_init_print(&vstr, 16, &text);
        if (kind == OBJ_COMPLEX) {
            ox_float_t real;
            ox_float_t imag;
            ox_obj_complex_get(o, &real, &imag);
            if (real != 0 || ox_float_to_bits(real) != 0) {
                ox_raise_ValueError(OX_ERROR_TEXT("can't save constant"));
            }
            ox_obj_print_helper(&text, ox_obj_new_float(imag), PRINT_REPR);
            vstr_add_byte(&vstr, 'j');
        } else {
            ox_obj_print_helper(&text, o, PRINT_REPR);
        }
        write_byte(print, kind);
        write_text(print, vstr.buf, vstr.len);
        vstr_clear(&vstr);
    }
}

// The highest qstr and object indices the code refers to, and its children's.
void scan_raw_code(const ox_raw_code_t *rc, size_t *n_qstr, size_t *n_obj) {
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(rc->fun_data, &p);
    const uint8_t *q = p.names;
    for (size_t i = 0; i < 1 + p.sig.n_pos_args + p.sig.n_kwonly_args; ++i) {
        size_t idx = ox_decode_uint(&q);
        if (idx + 1 > *n_qstr) {
            *n_qstr = idx + 1;
        }
    }
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    for (const uint8_t *ip = p.code; ip < end;) {
        ox_bc_decoded_t d;
        if (!ox_bc_decode(ip, &d)) {
            break;
        }
        size_t arg = static_cast<size_t>(d.arg);
        if (d.kind == OX_BC_OPND_QSTR && arg + 1 > *n_qstr) {
            *n_qstr = arg + 1;
        } else if (d.kind == OX_BC_OPND_OBJ && arg + 1 > *n_obj) {
            *n_obj = arg + 1;
        }
        ip += d.size;
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        scan_raw_code(rc->children[i], n_qstr, n_obj);
    }
}

void write_raw_code(const ox_print_t *print, const ox_raw_code_t *rc) {
    size_t kind_len = static_cast<size_t>(rc->fun_data_len) << 3;
    if (rc->n_children > 0) {
        kind_len |= 4;
    }
    write_uint(print, kind_len);
    write_bytes(print, rc->fun_data, rc->fun_data_len);
    if (rc->n_children > 0) {
        write_uint(print, rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            write_raw_code(print, rc->children[i]);
        }
    }
}

}  // namespace

void ox_raw_code_save(const ox_compiled_module_t *cm, const ox_print_t *print) {
    size_t n_qstr = cm->n_qstr;
    size_t n_obj = cm->n_obj;
    if (n_qstr == 0) {
        n_qstr = 1;  // the source file name
        scan_raw_code(cm->rc, &n_qstr, &n_obj);
    }
    const uint8_t header[4] = {OXB_MAGIC, OX_OXB_VERSION, 0, OXB_SMALL_INT_BITS};
    write_bytes(print, header, sizeof header);
    write_uint(print, n_qstr);
    write_uint(print, n_obj);
    const ox_module_constants_t *constants = &cm->context->constants;
    for (size_t i = 0; i < n_qstr; ++i) {
        qstr q = constants->qstr_table[i];
        if (q < OX_QSTRnumber_of_static) {
            // Only the static pool's numbers are the same in every firmware.
            write_uint(print, (q << 1) | 1);
        } else {
            size_t len;
            const uint8_t *data = qstr_data(q, &len);
            write_uint(print, len << 1);
            write_bytes(print, data, len);
            write_byte(print, 0);
        }
    }
    for (size_t i = 0; i < n_obj; ++i) {
        write_object(print, constants->obj_table[i]);
    }
    write_raw_code(print, cm->rc);
}
