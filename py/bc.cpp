// Encodings of the bytecode format: varints, prelude, line table, raw codes, instruction decoding.
#include "py/bc.h"

#include "py/gc.h"

// ---------------------------------------------------------------------------------------------
// Variable-length integers.

size_t ox_encode_uint_len(size_t v) {
    // Starting at 1 gives zero its one byte. 127 still fits in one; 300 leaves 2 after the first
    // shift and needs two.
    size_t n = 1;
    while (v >>= 7) {
        ++n;
    }
    return n;
}

// Fills the buffer from the back, because the low 7 bits come off first but belong last. 300 gives
// 0x2C in the final byte, then 0x82 before it with the continuation bit set.
size_t ox_encode_uint(uint8_t *buf, size_t v) {
    size_t n = ox_encode_uint_len(v);
    for (size_t i = n; i-- > 0;) {
        buf[i] = static_cast<uint8_t>((v & 0x7F) | (i + 1 < n ? 0x80 : 0));
        v >>= 7;
    }
    return n;
}

// Leaves *ptr just past the number; 0x82 0x2C gives 2 * 128 + 44 = 300. No end is passed in, so
// the bytes must hold a complete number.
size_t ox_decode_uint(const uint8_t **ptr) {
    size_t v = 0;
    uint8_t b;
    do {
        b = *(*ptr)++;
        v = (v << 7) | (b & 0x7F);
    } while (b & 0x80);
    return v;
}

size_t ox_decode_uint_value(const uint8_t *ptr) {
    return ox_decode_uint(&ptr);
}

const uint8_t *ox_decode_uint_skip(const uint8_t *ptr) {
    // The increment also happens for the final byte, so ptr ends on whatever follows the number.
    while (*ptr++ & 0x80) {
    }
    return ptr;
}

// Groups least significant first into tmp; the top group's bit 6 must equal the sign.
static size_t sint_groups(ox_int_t v, uint8_t tmp[6]) {
    size_t n = 0;
    for (;;) {
        uint8_t g = static_cast<uint8_t>(v & 0x7F);
        tmp[n++] = g;
        v >>= 7;
        // What remains must be pure sign, and bit 6 must agree with it, or the decoder would
        // extend the wrong sign. So 63 and -64 take one group, while 64 has bit 6 set and needs a
        // second, zero group.
        if ((v == 0 && !(g & 0x40)) || (v == -1 && (g & 0x40))) {
            return n;
        }
    }
}

size_t ox_encode_sint_len(ox_int_t v) {
    uint8_t tmp[6];
    return sint_groups(v, tmp);
}

size_t ox_encode_sint(uint8_t *buf, ox_int_t v) {
    uint8_t tmp[6];
    size_t n = sint_groups(v, tmp);
    for (size_t i = 0; i < n; ++i) {
        // Reverses the groups into stream order: 64 becomes 0x80 0x40.
        buf[i] = static_cast<uint8_t>(tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    }
    return n;
}

ox_int_t ox_decode_sint(const uint8_t **ptr) {
    uint8_t b = **ptr;
    // The first byte is peeked at, not consumed. Seeding with all ones keeps the bits above the
    // groups set, so the single byte 0x40 decodes to -64; unsigned arithmetic keeps the left
    // shifts well defined.
    ox_uint_t v = (b & 0x40) ? ~static_cast<ox_uint_t>(0) : 0;
    do {
        b = *(*ptr)++;
        v = (v << 7) | (b & 0x7F);
    } while (b & 0x80);
    return static_cast<ox_int_t>(v);
}

// ---------------------------------------------------------------------------------------------
// Signature and sizes.

size_t ox_bytecode_encode_sig(uint8_t *buf, const ox_bytecode_sig_t *sig) {
    // n_state is at least 1, so it is stored less one, which lets 16 slots fit the first byte's 4
    // bits.
    size_t S = sig->n_state - 1;
    size_t E = sig->n_exc_stack;
    size_t F = sig->scope_flags & OX_SCOPE_FLAG_SIG_MASK;
    size_t A = sig->n_pos_args;
    size_t K = sig->n_kwonly_args;
    size_t D = sig->n_def_pos_args;
    size_t n = 0;
    uint8_t z = static_cast<uint8_t>((A & 3) | (E & 1) << 2 | (S & 0xF) << 3);
    A >>= 2;
    E >>= 1;
    S >>= 4;
    // Continues until each field is used up. A byte is held in z until then, since its top bit
    // must tell whether another follows.
    while (S | E | F | A | K | D) {
        buf[n++] = z | 0x80;
        z = static_cast<uint8_t>((D & 1) | (E & 1) << 1 | (A & 1) << 2 | (K & 1) << 3 | (S & 3) << 4 | (F & 1) << 6);
        D >>= 1;
        E >>= 1;
        A >>= 1;
        K >>= 1;
        S >>= 2;
        F >>= 1;
    }
    buf[n++] = z;
    return n;
}

const uint8_t *ox_bytecode_decode_sig(const uint8_t *ip, ox_bytecode_sig_t *sig) {
    uint8_t z = *ip++;
    size_t S = (z >> 3) & 0xF, E = (z >> 2) & 1, A = z & 3, F = 0, K = 0, D = 0;
    // Each shift starts above the bits that the first byte already supplied: 2 for A, 1 for E, 4
    // for S, none for the rest. Five positional arguments arrive as 1 in the first byte and 1 << 2
    // from the next.
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *ip++;
        D |= static_cast<size_t>(z & 1) << n;
        E |= static_cast<size_t>((z >> 1) & 1) << (1 + n);
        A |= static_cast<size_t>((z >> 2) & 1) << (2 + n);
        K |= static_cast<size_t>((z >> 3) & 1) << n;
        S |= static_cast<size_t>((z >> 4) & 3) << (4 + 2 * n);
        F |= static_cast<size_t>((z >> 6) & 1) << n;
    }
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = static_cast<unsigned>(F);
    sig->n_pos_args = A;
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
    return ip;
}

// Each byte carries 6 bits of n_info and 1 of n_cell, low bits first, unlike the plain integers
// above. 70 and 1 become 0x8D 0x02.
size_t ox_bytecode_encode_size(uint8_t *buf, size_t n_info, size_t n_cell) {
    size_t n = 0;
    for (;;) {
        uint8_t z = static_cast<uint8_t>((n_cell & 1) | (n_info & 0x3F) << 1);
        n_cell >>= 1;
        n_info >>= 6;
        if (n_cell | n_info) {
            buf[n++] = z | 0x80;
        } else {
            buf[n++] = z;
            return n;
        }
    }
}

const uint8_t *ox_bytecode_decode_size(const uint8_t *ip, size_t *n_info, size_t *n_cell) {
    size_t I = 0, C = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        z = *ip++;
        C |= static_cast<size_t>(z & 1) << n;
        I |= static_cast<size_t>((z >> 1) & 0x3F) << (6 * n);
        ++n;
    } while (z & 0x80);
    *n_info = I;
    *n_cell = C;
    return ip;
}

void ox_bytecode_prelude_decode(const uint8_t *fun_data, ox_bytecode_prelude_t *p) {
    const uint8_t *ip = ox_bytecode_decode_sig(fun_data, &p->sig);
    ip = ox_bytecode_decode_size(ip, &p->n_info, &p->n_cell);
    p->names = ip;
    const uint8_t *q = ip;
    // The function's own name comes before the parameter names. These indices vary in length, so
    // the line table can only be found by skipping them one by one.
    size_t n_names = 1 + p->sig.n_pos_args + p->sig.n_kwonly_args;
    for (size_t i = 0; i < n_names; ++i) {
        q = ox_decode_uint_skip(q);
    }
    p->line_info = q;
    // n_info counts from the start of the names, not from the line table, hence ip and not q.
    p->line_info_top = ip + p->n_info;
    p->cells = p->line_info_top;
    p->code = p->cells + p->n_cell;
}

// ---------------------------------------------------------------------------------------------
// Source-line table.

size_t ox_bytecode_encode_line_entry(uint8_t *buf, size_t b, size_t l) {
    if (b <= 31 && l <= 3) {
        buf[0] = static_cast<uint8_t>(b | l << 5);
        return 1;
    }
    // Steps that fit neither form, such as 20 bytes with 5 lines, must be split by the caller. The
    // long form puts the upper 3 bits of l beside b: 10 bytes and 300 lines give 0x9A 0x2C.
    ox_assert(b <= 15 && l <= 2047);
    buf[0] = static_cast<uint8_t>(0x80 | (l >> 8) << 4 | b);
    buf[1] = static_cast<uint8_t>(l & 0xFF);
    return 2;
}

size_t ox_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset) {
    size_t line = 1;
    while (line_info < line_info_top) {
        size_t b, l;
        uint8_t c = *line_info;
        if (c & 0x80) {
            b = c & 0xF;
            l = static_cast<size_t>((c >> 4) & 7) << 8 | line_info[1];
            line_info += 2;
        } else {
            b = c & 0x1F;
            l = (c >> 5) & 3;
            line_info += 1;
        }
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}

// ---------------------------------------------------------------------------------------------
// Raw code.

ox_raw_code_t *ox_emit_glue_new_raw_code() {
    ox_raw_code_t *rc = static_cast<ox_raw_code_t *>(m_malloc(sizeof(ox_raw_code_t)));
    // The record stays reserved until ox_emit_glue_assign_bytecode gives it code.
    rc->kind = OX_CODE_RESERVED;
    return rc;
}

void ox_emit_glue_assign_bytecode(ox_raw_code_t *rc, const uint8_t *code, ox_raw_code_t **children,
                                  unsigned scope_flags) {
    rc->kind = OX_CODE_BYTECODE;
    rc->is_generator = (scope_flags & 0x01) != 0;
    rc->is_async = (scope_flags & 0x10) != 0;
    rc->fun_data = code;
    rc->children = children;
}

// ---------------------------------------------------------------------------------------------
// Instruction decoding.

bool ox_bc_decode(const uint8_t *ip, ox_bc_decoded_t *d) {
    const uint8_t *start = ip;
    d->op = *ip++;
    d->kind = ox_bc_operand_kind(d->op);
    d->arg = 0;
    d->extra = 0;
    switch (d->kind) {
        case OX_BC_OPND_INVALID:
            // Size 0 means no progress, so a loop that steps by size must stop here.
            d->size = 0;
            return false;
        case OX_BC_OPND_NONE:
            break;
        case OX_BC_OPND_QSTR:
        case OX_BC_OPND_OBJ:
        case OX_BC_OPND_UINT:
        case OX_BC_OPND_CHILD:
            d->arg = static_cast<ox_int_t>(ox_decode_uint(&ip));
            break;
        case OX_BC_OPND_CHILD_BYTE:
            d->arg = static_cast<ox_int_t>(ox_decode_uint(&ip));
            d->extra = *ip++;
            break;
        case OX_BC_OPND_SINT:
            d->arg = ox_decode_sint(&ip);
            break;
        case OX_BC_OPND_SLABEL:
        case OX_BC_OPND_ULABEL:
        // Unlike the integers above, a label has its low 7 bits first and at most two bytes.
        // Signed ones are stored with a bias, 64 or 0x4000, giving -64 to 63 or -16384 to 16383:
        // byte 0x45 is +5.
        case OX_BC_OPND_SLABEL_BYTE: {
            bool is_signed = d->kind != OX_BC_OPND_ULABEL;
            ox_int_t v = *ip++;
            if (v & 0x80) {
                v = (v & 0x7F) | static_cast<ox_int_t>(*ip++) << 7;
                d->arg = is_signed ? v - 0x4000 : v;
            } else {
                d->arg = is_signed ? v - 64 : v;
            }
            if (d->kind == OX_BC_OPND_SLABEL_BYTE) {
                d->extra = *ip++;
            }
            break;
        }
    }
    d->size = static_cast<size_t>(ip - start);
    return true;
}

size_t ox_bc_opcode_size(const uint8_t *ip) {
    ox_bc_decoded_t d;
    // The result can be ignored because a failed decode sets size to 0.
    ox_bc_decode(ip, &d);
    return d.size;
}

int ox_bc_stack_effect(const ox_bc_decoded_t *d) {
    int s = ox_bc_info(d->op).stack;
    if (s != OX_BC_STACK_VAR) {
        return s;
    }
    int n = static_cast<int>(d->arg);
    // Calls pack the positional count in the low byte and the keyword count in the next.
    int p = n & 0xFF, k = (n >> 8) & 0xFF;
    switch (d->op) {
        case OX_BC_MAKE_CLOSURE:
            // The captured cells counted by extra are popped and one closure is pushed.
            return 1 - static_cast<int>(d->extra);
        case OX_BC_MAKE_CLOSURE_DEFARGS:
            return -1 - static_cast<int>(d->extra);
        case OX_BC_BUILD_TUPLE:
        case OX_BC_BUILD_LIST:
        case OX_BC_BUILD_SET:
        case OX_BC_BUILD_SLICE:
            return 1 - n;
        case OX_BC_STORE_COMP:
            return (n & 3) == 1 ? -2 : -1;
        case OX_BC_UNPACK_SEQUENCE:
            return n - 1;
        case OX_BC_UNPACK_EX:
            return p + k;
        case OX_BC_CALL_FUNCTION:
            // Each keyword takes two slots, and the result replaces the callable: 0x102, two
            // positional and one keyword, gives -4.
            return -(p + 2 * k);
        case OX_BC_CALL_FUNCTION_VAR_KW:
        case OX_BC_CALL_METHOD:
            return -(p + 2 * k + 1);
        case OX_BC_CALL_METHOD_VAR_KW:
            return -(p + 2 * k + 2);
        default:
            return 0;
    }
}
