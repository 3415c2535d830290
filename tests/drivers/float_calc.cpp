// Reads one request a line and prints one answer a line, for the differential float tests:
//   repr <hex bits>         the float's repr (the bits are boxed first, as every float is)
//   parse <text>            float(text) as hex bits, or "error <exception type>"
//   complex <text>          complex(text) as "<real bits> <imag bits>", or "error <type>"
//   fmt <format> <hex bits>   ox_format_float with fmt_text [+|s][.prec]letter (s: space sign)
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/interpreter.h"
#include "py/formatfloat.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/parsenum.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

alignas(16) uint8_t heap[64 * 1024];
alignas(8) uint8_t pystack[4096];

ox_float_t boxed(uint32_t bits) {
    return ox_obj_float_get(ox_obj_new_float(ox_float_from_bits(bits)));
}

void print_bits(ox_float_t f) {
    std::printf("%08x", static_cast<unsigned>(ox_float_to_bits(f)));
}

// Runs the parse under a handler so that a raised error becomes an answer.
void answer_parse(const std::string &text, bool complex_form) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t o = ox_parse_num_decimal(text.data(), text.size(), complex_form, complex_form, nullptr);
        nlr_pop();
        if (complex_form) {
            ox_float_t re, im;
            ox_obj_complex_get(o, &re, &im);
            print_bits(re);
            std::printf(" ");
            print_bits(im);
        } else {
            print_bits(ox_obj_float_get(o));
        }
        std::printf("\n");
        return;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    std::printf("error %s\n", ox_obj_get_type_str(exc));
}

void answer_repr(uint32_t bits) {
    std::string out;
    ox_print_t sink = {&out, [](void *data, const char *str, size_t len) {
                           static_cast<std::string *>(data)->append(str, len);
                       }};
    OX_OBJ_TYPE_GET_SLOT(&ox_type_float, print)(&sink, ox_obj_new_float(ox_float_from_bits(bits)), PRINT_REPR);
    std::printf("%s\n", out.c_str());
}

void answer_fmt(const std::string &fmt_text, uint32_t bits) {
    size_t i = 0;
    char sign = 0;
    if (i < fmt_text.size() && (fmt_text[i] == '+' || fmt_text[i] == 's')) {
        sign = fmt_text[i++] == '+' ? '+' : ' ';
    }
    int prec = -1;
    if (i < fmt_text.size() && fmt_text[i] == '.') {
        prec = std::atoi(fmt_text.c_str() + i + 1);
        while (i + 1 < fmt_text.size() && fmt_text[i + 1] >= '0' && fmt_text[i + 1] <= '9') {
            i++;
        }
        i++;
    }
    char letter = i < fmt_text.size() ? fmt_text[i] : 'g';
    char buf[33];
    ox_format_float(boxed(bits), buf, sizeof buf, letter, prec, sign);
    std::printf("%s\n", buf);
}

}  // namespace

int main() {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);

    std::string line;
    while (std::getline(std::cin, line)) {
        size_t sp = line.find(' ');
        std::string cmd = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (cmd == "repr") {
            answer_repr(static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 16)));
        } else if (cmd == "parse") {
            answer_parse(rest, false);
        } else if (cmd == "complex") {
            answer_parse(rest, true);
        } else if (cmd == "fmt") {
            size_t sp2 = rest.find(' ');
            answer_fmt(rest.substr(0, sp2), static_cast<uint32_t>(std::strtoul(rest.c_str() + sp2 + 1, nullptr, 16)));
        } else {
            std::printf("unknown request\n");
        }
        std::fflush(stdout);
        gc_collect();
    }
    return 0;
}
