// Compile speed: a generated 1,000-line module through lexer, parser and compiler. Prints
// source lines compiled per second and the heap bytes a line leaves allocated after one
// compile with collection off (everything not freed explicitly: code, tables, garbage).
#include <chrono>
#include <cstdio>
#include <string>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[4 * 1024 * 1024];
alignas(8) uint8_t pystack[8192];

// A module of typical code: functions with loops, conditions, calls, literals and a class.
std::string make_module(size_t *lines) {
    std::string src;
    size_t n = 0;
    for (int f = 0; n < 1000; f++) {
        std::string name = "f" + std::to_string(f);
        src += "def " + name + "(a, b=2, *args, **kw):\n"
               "    total = 0\n"
               "    for i in range(a):\n"
               "        if i % 3 == 0 and b > 1:\n"
               "            total += i * b - len(args)\n"
               "        elif i in (1, 2, 4):\n"
               "            total -= kw.get('x', 0)\n"
               "        else:\n"
               "            total = [j for j in args if j][0] if args else total\n"
               "    return {'name': '" + name + "', 'total': total, 'scale': 1.5e3}\n"
               "\n"
               "class C" + std::to_string(f) + ":\n"
               "    def method(self, x):\n"
               "        return self.value + x if x else None\n"
               "\n";
        n += 15;
    }
    *lines = n;
    return src;
}

// Compiles src once in a fresh interpreter memory; returns the heap bytes it allocated.
size_t compile_once(const std::string &src, bool count) {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    if (count) {
        OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    }
    size_t allocated = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_module_context_t context = {};
        ox_compile_to_raw_code(&tree, OX_QSTR__lt_stdin_gt_, false, &context);
        gc_info_t info;
        gc_info(&info);
        allocated = info.used;
        nlr_pop();
    } else {
        std::fprintf(stderr, "compile failed\n");
    }
    qstr_reset();
    gc_deinit();
    return allocated;
}

}  // namespace

int main() {
    size_t lines;
    std::string src = make_module(&lines);
    size_t bytes = compile_once(src, true);
    const int rounds = 20;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        compile_once(src, false);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("compile: %zu lines, %.0f lines/s, %.1f heap bytes a line still allocated after a compile\n", lines,
                lines * rounds / seconds, static_cast<double>(bytes) / lines);
    return 0;
}
