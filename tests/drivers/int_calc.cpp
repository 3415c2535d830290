// Reads one request a line and prints one answer a line, for the differential integer tests.
// Operands are decimal text; every operator goes through the runtime's ox_binary_op.
//   <binop> a b        add sub mul floordiv mod divmod pow lshift rshift and or xor
//                      lt le gt ge eq ne: the result as int repr (comparisons True/False)
//   truediv a b        the boxed float quotient as 8 hex digits of its bits
//   pow3 a b m         a ** b % m
//   invert a | neg a | abs a
//   hex a | oct a | bin a          the text with its prefix
//   parse x<hex of text> <base>    int(text, base) (the x keeps an empty text a word)
//   tobytes a len big|little 0|1   a.to_bytes(len, order, signed=...) as hex, or the error
//   frombytes <hex> big|little     int.from_bytes(bytes, order)
// A raised exception answers "error <type name>".
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/interpreter.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

alignas(16) uint8_t heap[1024 * 1024];
alignas(8) uint8_t pystack[4096];

struct binop_name_t {
    const char *name;
    ox_binary_op_t op;
};
const binop_name_t binops[] = {
    {"add", OX_BINARY_OP_ADD}, {"sub", OX_BINARY_OP_SUBTRACT}, {"mul", OX_BINARY_OP_MULTIPLY},
    {"floordiv", OX_BINARY_OP_FLOOR_DIVIDE}, {"mod", OX_BINARY_OP_MODULO}, {"divmod", OX_BINARY_OP_DIVMOD},
    {"pow", OX_BINARY_OP_POWER}, {"lshift", OX_BINARY_OP_LSHIFT}, {"rshift", OX_BINARY_OP_RSHIFT},
    {"and", OX_BINARY_OP_AND}, {"or", OX_BINARY_OP_OR}, {"xor", OX_BINARY_OP_XOR},
    {"lt", OX_BINARY_OP_LESS}, {"le", OX_BINARY_OP_LESS_EQUAL}, {"gt", OX_BINARY_OP_MORE},
    {"ge", OX_BINARY_OP_MORE_EQUAL}, {"eq", OX_BINARY_OP_EQUAL}, {"ne", OX_BINARY_OP_NOT_EQUAL},
    {"truediv", OX_BINARY_OP_TRUE_DIVIDE},
};

void append_to_string(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

ox_obj_t num(const char *text) {
    return ox_parse_num_integer(text, std::strlen(text), 10, nullptr);
}

// Decodes hex text into a static buffer (nothing to destroy when a request raises).
uint8_t unhex_buf[8192];
size_t unhex(const char *hex) {
    size_t n = 0;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0 && n < sizeof unhex_buf; i += 2) {
        char two[3] = {hex[i], hex[i + 1], 0};
        unhex_buf[n++] = static_cast<uint8_t>(std::strtoul(two, nullptr, 16));
    }
    return n;
}

void put_hex(std::string *out, const uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; i++) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", buf[i]);
        *out += two;
    }
}

// Answers one request into *out. Runs under the caller's handler: it may raise, so it keeps
// no objects with destructors of its own.
void answer(char **w, size_t n, std::string *out, const ox_print_t *sink) {
    const char *cmd = w[0];
    for (const binop_name_t &b : binops) {
        if (std::strcmp(cmd, b.name) == 0 && n == 3) {
            ox_obj_t r = ox_binary_op(b.op, num(w[1]), num(w[2]));
            if (b.op == OX_BINARY_OP_TRUE_DIVIDE) {
                char hex[9];
                std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(ox_float_to_bits(ox_obj_float_get(r))));
                *out += hex;
            } else {
                ox_obj_print_helper(sink, r, PRINT_REPR);
            }
            return;
        }
    }
    if (std::strcmp(cmd, "pow3") == 0 && n == 4) {
        ox_obj_print_helper(sink, ox_obj_int_pow3(num(w[1]), num(w[2]), num(w[3])), PRINT_REPR);
    } else if ((std::strcmp(cmd, "invert") == 0 || std::strcmp(cmd, "neg") == 0 || std::strcmp(cmd, "abs") == 0) &&
               n == 2) {
        ox_unary_op_t op = cmd[0] == 'i' ? OX_UNARY_OP_INVERT : cmd[0] == 'n' ? OX_UNARY_OP_NEGATIVE : OX_UNARY_OP_ABS;
        ox_obj_print_helper(sink, ox_unary_op(op, num(w[1])), PRINT_REPR);
    } else if ((std::strcmp(cmd, "hex") == 0 || std::strcmp(cmd, "oct") == 0 || std::strcmp(cmd, "bin") == 0) &&
               n == 2) {
        unsigned base = cmd[0] == 'h' ? 16 : cmd[0] == 'o' ? 8 : 2;
        const char *prefix = base == 16 ? "0x" : base == 8 ? "0o" : "0b";
        char stack[16];
        char *buf = stack;
        size_t size = sizeof stack, len;
        char *text = ox_obj_int_formatted(&buf, &size, &len, num(w[1]), base, prefix, 'a', 0);
        out->append(text, len);
    } else if (std::strcmp(cmd, "parse") == 0 && n == 3) {
        size_t len = unhex(w[1] + (w[1][0] == 'x'));
        ox_obj_t r = ox_parse_num_integer(reinterpret_cast<const char *>(unhex_buf), len,
                                          static_cast<unsigned>(std::atoi(w[2])), nullptr);
        ox_obj_print_helper(sink, r, PRINT_REPR);
    } else if (std::strcmp(cmd, "tobytes") == 0 && n == 5) {
        ox_obj_t v = num(w[1]);
        size_t len = static_cast<size_t>(std::atoi(w[2]));
        bool is_signed = w[4][0] == '1';
        ox_obj_int_buffer_overflow_check(v, len, is_signed);
        auto *buf = static_cast<uint8_t *>(m_malloc(len + 1));
        ox_obj_int_to_bytes_impl(v, std::strcmp(w[3], "big") == 0, len, buf);
        put_hex(out, buf, len);
    } else if (std::strcmp(cmd, "frombytes") == 0 && n == 3) {
        size_t len = unhex(w[1]);
        ox_obj_t r = ox_obj_int_from_bytes_impl(std::strcmp(w[2], "big") == 0, len, unhex_buf);
        ox_obj_print_helper(sink, r, PRINT_REPR);
    } else {
        *out += "bad request";
    }
}


}  // namespace

int main() {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);

    std::string line;
    std::string out;
    ox_print_t sink = {&out, append_to_string};
    while (std::getline(std::cin, line)) {
        char *words[6];
        size_t n = 0;
        for (char *tok = std::strtok(line.data(), " "); tok != nullptr && n < 6; tok = std::strtok(nullptr, " ")) {
            words[n++] = tok;
        }
        out.clear();
        if (n == 0) {
            std::printf("bad request\n");
            continue;
        }
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            answer(words, n, &out, &sink);
            nlr_pop();
        } else {
            out = "error ";
            out += ox_obj_get_type_str(reinterpret_cast<ox_obj_t>(nlr.ret_val));
        }
        std::printf("%s\n", out.c_str());
    }
    return 0;
}
