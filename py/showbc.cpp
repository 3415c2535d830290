// The disassembler: a compiled function's prelude and instructions as text.
#include "py/bc.h"
#include "py/oxprint.h"

// Turns the bytes of a compiled function into readable text, first the prelude and then one line
// per instruction. The prelude is decoded once, and its pointers to names, cells, line information
// and code drive the rest. Each instruction is decoded separately, printed with its offset from
// the start of the code, and its size leads to the next one. Names and constant objects are shown
// by value when the module's constant tables are given, otherwise as bare indexes such as q3 or
// c3.
static void print_qstr_operand(const ox_print_t *print, size_t idx, const ox_module_constants_t *constants) {
    if (constants != nullptr) {
        ox_printf(print, " %s", qstr_str(constants->qstr_table[idx]));
    } else {
        ox_printf(print, " q%u", static_cast<unsigned>(idx));
    }
}

// len covers the whole of fun_data, prelude included, because the end is measured from fun_data
// while the walk starts at p.code.
void ox_bytecode_print(const ox_print_t *print, const uint8_t *fun_data, size_t len,
                       const ox_module_constants_t *constants) {
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun_data, &p);
    ox_printf(print, "n_state %u n_exc_stack %u flags 0x%02x args %u kwonly %u defaults %u\n",
              static_cast<unsigned>(p.sig.n_state), static_cast<unsigned>(p.sig.n_exc_stack), p.sig.scope_flags,
              static_cast<unsigned>(p.sig.n_pos_args), static_cast<unsigned>(p.sig.n_kwonly_args),
              static_cast<unsigned>(p.sig.n_def_pos_args));
    const uint8_t *q = p.names;
    ox_print_str(print, "name");
    // Each ox_decode_uint call moves q forward, so the function's name has to be read before the
    // parameter names that follow it.
    print_qstr_operand(print, ox_decode_uint(&q), constants);
    size_t n_params = p.sig.n_pos_args + p.sig.n_kwonly_args;
    if (n_params != 0) {
        ox_print_str(print, " params");
        for (size_t i = 0; i < n_params; ++i) {
            print_qstr_operand(print, ox_decode_uint(&q), constants);
        }
    }
    ox_print_str(print, "\n");
    if (p.n_cell != 0) {
        ox_print_str(print, "cells");
        for (size_t i = 0; i < p.n_cell; ++i) {
            ox_printf(print, " %u", p.cells[i]);
        }
        ox_print_str(print, "\n");
    }
    const uint8_t *end = fun_data + len;
    const uint8_t *ip = p.code;
    size_t last_line = 0;
    while (ip < end) {
        size_t offset = static_cast<size_t>(ip - p.code);
        size_t line = ox_bytecode_get_source_line(p.line_info, p.line_info_top, offset);
        // A line heading appears only when the source line changes, so several instructions can
        // share one.
        if (line != last_line) {
            ox_printf(print, "  line %u\n", static_cast<unsigned>(line));
            last_line = line;
        }
        ox_bc_decoded_t d;
        // d.size is looked at only after a successful decode. An unknown opcode or an instruction
        // that runs past the end prints its raw byte and ends the listing, since the start of the
        // next instruction is then unknown.
        if (!ox_bc_decode(ip, &d) || ip + d.size > end) {
            ox_printf(print, "%u ?0x%02x\n", static_cast<unsigned>(offset), *ip);
            return;
        }
        const ox_bc_info_t &info = ox_bc_info(d.op);
        ox_printf(print, "%u %s", static_cast<unsigned>(offset), info.name);
        switch (d.kind) {
            case OX_BC_OPND_NONE:
                // These opcodes carry their operand in the opcode itself, so it is recovered from
                // d.op, not d.arg.
                if (d.op >= OX_BC_LOAD_CONST_SMALL_INT_MULTI && d.op < OX_BC_LOAD_FAST_MULTI) {
                    // The value is the opcode less 0x80, so 0x7f prints -1, 0x80 prints 0 and 0x85
                    // prints 5.
                    ox_printf(print, " %d", static_cast<int>(d.op) - 0x80);
                } else if (d.op >= OX_BC_LOAD_FAST_MULTI && d.op < OX_BC_STORE_FAST_MULTI + 16) {
                    ox_printf(print, " %u", static_cast<unsigned>(d.op & 0xF));
                } else if (d.op >= OX_BC_UNARY_OP_MULTI && d.op < OX_BC_UNARY_OP_MULTI + 4) {
                    ox_printf(print, " %u", static_cast<unsigned>(d.op - OX_BC_UNARY_OP_MULTI));
                } else if (d.op >= OX_BC_BINARY_OP_MULTI) {
                    ox_printf(print, " %u", static_cast<unsigned>(d.op - OX_BC_BINARY_OP_MULTI));
                }
                break;
            case OX_BC_OPND_QSTR:
                print_qstr_operand(print, static_cast<size_t>(d.arg), constants);
                break;
            case OX_BC_OPND_OBJ:
                if (constants != nullptr) {
                    ox_print_str(print, " ");
                    ox_obj_print_helper(print, constants->obj_table[d.arg], PRINT_REPR);
                } else {
                    ox_printf(print, " c%d", static_cast<int>(d.arg));
                }
                break;
            case OX_BC_OPND_CHILD:
                ox_printf(print, " child%d", static_cast<int>(d.arg));
                break;
            case OX_BC_OPND_CHILD_BYTE:
                ox_printf(print, " child%d %u", static_cast<int>(d.arg), d.extra);
                break;
            case OX_BC_OPND_UINT:
            case OX_BC_OPND_SINT:
                ox_printf(print, " %d", static_cast<int>(d.arg));
                break;
            case OX_BC_OPND_SLABEL:
            case OX_BC_OPND_ULABEL:
            case OX_BC_OPND_SLABEL_BYTE: {
                // Label offsets count from the byte after the label operand.
                size_t label_end = d.kind == OX_BC_OPND_SLABEL_BYTE ? d.size - 1 : d.size;
                // Prints the target as an offset from the start of the code, to match the number
                // that opens each line. At offset 10, a three-byte jump with argument -5 prints 10
                // + 3 - 5 = 8. When a further byte follows the label it is left out of the sum and
                // printed after the target.
                ox_printf(print, " %d", static_cast<int>(static_cast<ox_int_t>(offset + label_end) + d.arg));
                if (d.kind == OX_BC_OPND_SLABEL_BYTE) {
                    ox_printf(print, " 0x%02x", d.extra);
                }
                break;
            }
            case OX_BC_OPND_INVALID:
                break;
        }
        ox_print_str(print, "\n");
        ip += d.size;
    }
}
