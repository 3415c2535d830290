// A structural verifier for compiled functions, for tests: every instruction decodes with its
// operands in range, jumps land on instruction boundaries, the line table decodes exactly and
// stays inside the code, and an abstract value stack (followed along every edge) never goes
// below zero or above the function's stack size, agrees at every join and ends balanced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "py/bc.h"

// Checks a compiled function in passes and returns the first fault as text, so an empty string
// means it passed. bc_verify decodes the prelude, checks names, cells and line table, then sweeps
// the code once to fill two tables indexed by byte offset: decoded instructions and instruction
// starts. The jump check and the stack walk read those tables, so they must come after a complete
// sweep. bc_verify_raw_code applies this to a tree of raw codes, with module-wide table sizes and
// a child count per function.
struct bc_verify_limits_t {
    size_t n_qstr = SIZE_MAX;      // entries of the module's qstr table
    size_t n_obj = SIZE_MAX;       // entries of the module's object table
    size_t n_children = SIZE_MAX;  // inner raw codes of this function
    size_t stack_size = 0;         // maximum depth; 0 = n_state - n_locals
    size_t n_locals = SIZE_MAX;    // local slots; SIZE_MAX = unknown (slots checked against n_state)
    bool strict_joins = true;      // two paths reaching one instruction with different depths
};

namespace bc_verify_detail {
// Text over 159 characters is cut to fit the buffer. The arguments pass through C varargs with the
// format warnings off, so specifiers must be matched by hand: %zu for size_t, %ld for long.
template <typename... A>
inline std::string fmt(const char *f, A... a) {
    char buf[160];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::snprintf(buf, sizeof buf, f, a...);
#pragma GCC diagnostic pop
    return buf;
}
}  // namespace bc_verify_detail

// Empty when fun_data[0 .. len) is a valid compiled function, else the first fault found.
inline std::string bc_verify(const uint8_t *fun_data, size_t len, const bc_verify_limits_t &lim = {}) {
    using bc_verify_detail::fmt;
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun_data, &p);
    if (p.code > fun_data + len) {
        return "prelude runs past the buffer";
    }
    const uint8_t *q = p.names;
    // The list holds one name more than there are arguments: 2 positional and 1 keyword-only give
    // 4 entries. Entries vary in length, so q advances by decoding and is tested against the
    // section end before each one.
    for (size_t i = 0; i < 1 + p.sig.n_pos_args + p.sig.n_kwonly_args; ++i) {
        if (q >= p.line_info_top) {
            return "names run past the code-info section";
        }
        size_t idx = ox_decode_uint(&q);
        if (idx >= lim.n_qstr) {
            return fmt("name %zu: qstr index %zu out of range", i, idx);
        }
    }
    const size_t n_state = p.sig.n_state;
    const size_t n_locals = lim.n_locals != SIZE_MAX ? lim.n_locals : n_state;
    // An explicit stack size wins. Otherwise known locals are taken off the state: n_state 10 with
    // 4 locals leaves a depth of 6, while unknown locals leave the looser bound of 10.
    const size_t max_depth = lim.stack_size ? lim.stack_size
                             : lim.n_locals != SIZE_MAX ? n_state - lim.n_locals : n_state;
    for (size_t i = 0; i < p.n_cell; ++i) {
        if (p.cells[i] >= n_locals) {
            return fmt("cell %zu: slot %u out of range", i, static_cast<unsigned>(p.cells[i]));
        }
    }
    const uint8_t *code = p.code;
    const size_t code_len = static_cast<size_t>(fun_data + len - code);

    // Line table: exact decoding, offsets inside the code.
    {
        const uint8_t *li = p.line_info;
        size_t off = 0;
        while (li < p.line_info_top) {
            // With the top bit set, an entry takes two bytes and advances by its low 4 bits;
            // otherwise it takes one byte and advances by the low 5. So 0x85 moves 5 code bytes
            // and 0x43 moves 3.
            size_t b = (*li & 0x80) ? (*li & 0xF) : (*li & 0x1F);
            li += (*li & 0x80) ? 2 : 1;
            off += b;
        }
        // A two-byte entry that starts on the last byte carries li one past the top, which also
        // ends the loop.
        if (li != p.line_info_top) {
            return "line table entry runs past the code-info section";
        }
        if (off > code_len) {
            return fmt("line table reaches offset %zu beyond the code (%zu bytes)", off, code_len);
        }
    }

    // Linear sweep: decoding and operand ranges.
    std::vector<ox_bc_decoded_t> ins(code_len);
    std::vector<bool> boundary(code_len + 1, false);
    for (size_t off = 0; off < code_len;) {
        ox_bc_decoded_t &d = ins[off];
        boundary[off] = true;
        if (!ox_bc_decode(code + off, &d)) {
            return fmt("offset %zu: byte 0x%02x is not an instruction", off, static_cast<unsigned>(code[off]));
        }
        if (off + d.size > code_len) {
            return fmt("offset %zu: instruction runs past the end", off);
        }
        size_t arg = static_cast<size_t>(d.arg);
        switch (d.kind) {
            case OX_BC_OPND_QSTR:
                if (arg >= lim.n_qstr) return fmt("offset %zu: qstr index %zu out of range", off, arg);
                break;
            case OX_BC_OPND_OBJ:
                if (arg >= lim.n_obj) return fmt("offset %zu: object index %zu out of range", off, arg);
                break;
            case OX_BC_OPND_CHILD:
            case OX_BC_OPND_CHILD_BYTE:
                if (arg >= lim.n_children) return fmt("offset %zu: child index %zu out of range", off, arg);
                break;
            default:
                break;
        }
        size_t slot = SIZE_MAX;
        // These opcodes carry the slot in their low four bits, so a low nibble of 3 means slot 3.
        // That relies on both groups starting at multiples of 16; the next test relies on the
        // opcode order from LOAD_FAST_N to DELETE_DEREF.
        if (d.op >= OX_BC_LOAD_FAST_MULTI && d.op < OX_BC_STORE_FAST_MULTI + 16) {
            slot = d.op & 0xF;
        } else if (d.op >= OX_BC_LOAD_FAST_N && d.op <= OX_BC_DELETE_DEREF) {
            slot = arg;
        }
        if (slot != SIZE_MAX && slot >= n_locals) {
            return fmt("offset %zu: local slot %zu out of range", off, slot);
        }
        if (d.op == OX_BC_BUILD_SLICE && arg != 2 && arg != 3) {
            return fmt("offset %zu: BUILD_SLICE %zu", off, arg);
        }
        if (d.op == OX_BC_STORE_COMP && (arg & 3) == 3) {
            return fmt("offset %zu: STORE_COMP kind 3", off);
        }
        if (d.op == OX_BC_UNWIND_JUMP && (d.extra & 0x7F) == 0) {
            return fmt("offset %zu: UNWIND_JUMP through no block", off);
        }
        off += d.size;
    }
    auto target_of = [&](size_t off) -> long {
        const ox_bc_decoded_t &d = ins[off];
        // A displacement counts from the end of the label, which is one byte short of the
        // instruction's end when a byte follows it. At offset 10 with size 4 and displacement 5,
        // the target is 10 + 3 + 5 = 18, against 19 for a plain label.
        size_t label_end = d.kind == OX_BC_OPND_SLABEL_BYTE ? d.size - 1 : d.size;
        return static_cast<long>(off + label_end) + static_cast<long>(d.arg);
    };
    // Needs a pass of its own, because the sweep does not yet know the instruction starts ahead of
    // a forward jump. It also covers unreachable code, which the stack walk does not visit.
    for (size_t off = 0; off < code_len; ++off) {
        if (!boundary[off]) continue;
        ox_bc_operand_t k = ins[off].kind;
        if (k == OX_BC_OPND_SLABEL || k == OX_BC_OPND_ULABEL || k == OX_BC_OPND_SLABEL_BYTE) {
            long t = target_of(off);
            if (t < 0 || static_cast<size_t>(t) >= code_len || !boundary[t]) {
                return fmt("offset %zu: jump to %ld, not an instruction", off, t);
            }
        }
    }

    // Abstract stack along the edges. -1 = not reached.
    std::vector<long> depth(code_len, -1);
    std::vector<size_t> work;
    std::string err;
    // Records that an edge arrives at `to` with depth dep and queues `to` on its first arrival. On
    // a fault it fills err and returns false. The negative test must precede the cast to size_t,
    // which would turn -1 into a huge depth.
    auto reach = [&](size_t from, size_t to, long dep) -> bool {
        if (dep < 0) {
            err = fmt("offset %zu: stack below zero", from);
            return false;
        }
        if (static_cast<size_t>(dep) > max_depth) {
            err = fmt("offset %zu: stack depth %ld above the limit %zu", from, dep, max_depth);
            return false;
        }
        if (to >= code_len) {
            err = fmt("offset %zu: execution falls off the end", from);
            return false;
        }
        if (depth[to] == -1) {
            depth[to] = dep;
            work.push_back(to);
        } else if (depth[to] != dep) {
            if (lim.strict_joins) {
                err = fmt("offset %zu: paths join with depths %ld and %ld", to, depth[to], dep);
                return false;
            }
            // Depths only grow here and max_depth bounds them, so requeuing ends. Arriving with 3
            // after 2 stores 3 and walks the successors again; arriving with 2 after 3 changes
            // nothing.
            if (dep > depth[to]) {
                depth[to] = dep;
                work.push_back(to);
            }
        }
        return true;
    };
    if (code_len == 0) {
        return "no instructions";
    }
    depth[0] = 0;
    work.push_back(0);
    while (!work.empty()) {
        size_t off = work.back();
        work.pop_back();
        const ox_bc_decoded_t &d = ins[off];
        long dep = depth[off];
        size_t next = off + d.size;
        int eff = ox_bc_stack_effect(&d);
        bool ok = true;
        switch (d.op) {
            case OX_BC_RETURN_VALUE:
            case OX_BC_RAISE_OBJ:
            case OX_BC_RAISE_FROM:
            case OX_BC_RAISE_LAST:
                if (dep + eff < 0) {
                    return fmt("offset %zu: stack below zero", off);
                }
                // Only a return that is the last instruction must hold exactly its value. An
                // earlier one may leave entries beneath, such as the iterator of a loop it returns
                // from.
                if (d.op == OX_BC_RETURN_VALUE && next == code_len && dep != 1) {
                    return fmt("final return at offset %zu with depth %ld, not 1", off, dep);
                }
                break;
            case OX_BC_JUMP:
                ok = reach(off, target_of(off), dep);
                break;
            case OX_BC_UNWIND_JUMP:
                // Its destination's depth depends on the blocks being left; the destination
                // is checked through the paths that reach it normally.
                break;
            case OX_BC_POP_EXCEPT_JUMP:
                ok = reach(off, target_of(off), dep);
                break;
            case OX_BC_POP_JUMP_IF_TRUE:
            case OX_BC_POP_JUMP_IF_FALSE:
                ok = reach(off, target_of(off), dep - 1) && reach(off, next, dep - 1);
                break;
            case OX_BC_JUMP_IF_TRUE_OR_POP:
            case OX_BC_JUMP_IF_FALSE_OR_POP:
                // The tested value stays for the jump and is popped on falling through: from depth
                // 3 the target gets 3 and the next instruction 2.
                ok = reach(off, target_of(off), dep) && reach(off, next, dep - 1);
                break;
            case OX_BC_SETUP_EXCEPT:
            case OX_BC_SETUP_FINALLY:
                ok = reach(off, target_of(off), dep + 1) && reach(off, next, dep);
                break;
            case OX_BC_SETUP_WITH:
                ok = reach(off, target_of(off), dep + 2) && reach(off, next, dep + 2);
                break;
            case OX_BC_FOR_ITER:
                // Exhaustion drops four entries and the body gains one: from depth 4, the jump
                // arrives with 0 and the next instruction with 5.
                ok = reach(off, target_of(off), dep - 4) && reach(off, next, dep + 1);
                break;
            case OX_BC_WITH_CLEANUP:
                ok = reach(off, next, dep - 2);
                break;
            default:
                ok = reach(off, next, dep + eff);
                break;
        }
        if (!ok) {
            return err;
        }
    }
    return "";
}

// Verifies a compiled function and, recursively, its children. The slot and stack limits come
// from the prelude alone (n_locals unknown), so depth is checked against n_state.
inline std::string bc_verify_raw_code(const ox_raw_code_t *rc, size_t n_qstr, size_t n_obj) {
    if (rc->kind != OX_CODE_BYTECODE) {
        return "raw code holds no bytecode";
    }
    bc_verify_limits_t lim;
    lim.n_qstr = n_qstr;
    lim.n_obj = n_obj;
    lim.n_children = rc->n_children;
    std::string err = bc_verify(rc->fun_data, rc->fun_data_len, lim);
    if (!err.empty()) {
        return err;
    }
    // Prefixes stack up on the way out, so a fault two levels down reads like "child 1: child 0:
    // offset 12: ...".
    for (size_t i = 0; i < rc->n_children; ++i) {
        err = bc_verify_raw_code(rc->children[i], n_qstr, n_obj);
        if (!err.empty()) {
            return "child " + std::to_string(i) + ": " + err;
        }
    }
    return "";
}
