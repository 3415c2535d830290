// Fuzz target for source text: lexer, parser and compiler together. Any input must end in
// compiled code or a Python exception (SyntaxError, MemoryError, RuntimeError for too deep
// nesting ...), never in a crash, an assertion or a sanitizer report.
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls. Built here without one,
// main() is a small mutation fuzzer of its own: it starts from a corpus of source files and
// the cases that must never crash (deep nesting), mutates them with a fixed seed, and runs a
// given number of inputs:  fuzz_compile ITERATIONS SEED CORPUS_FILE...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[256 * 1024];
alignas(8) uint8_t pystack[4096];

// Compiles one input in a fresh interpreter memory; true when it compiled.
bool compile_one(const uint8_t *data, size_t size) {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    // The machine-stack check guards the recursive parts of the compiler.
    set_board_stack_limit();
    bool compiled = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, reinterpret_cast<const char *>(data), size, 0);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_module_context_t context = {};
        ox_compile_to_raw_code(&tree, OX_QSTR__lt_stdin_gt_, false, &context);
        nlr_pop();
        compiled = true;
    } else {
        ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        if (!ox_obj_is_exception_instance(exc)) {
            std::fprintf(stderr, "a non-exception was raised\n");
            std::abort();
        }
    }
    qstr_reset();
    gc_deinit();
    return compiled;
}

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += s;
    }
    return out;
}

// Inputs that must raise cleanly however deep they go.
std::vector<std::string> deep_cases() {
    std::vector<std::string> cases;
    for (size_t n : {100, 1000, 5000}) {
        cases.push_back("x = " + repeat("(", n) + "1" + repeat(")", n) + "\n");
        cases.push_back("x = " + repeat("[", n) + repeat("]", n) + "\n");
        cases.push_back("x = " + repeat("-", n) + "1\n");
        cases.push_back("x = " + repeat("not ", n) + "y\n");
        cases.push_back("x = 1" + repeat(" + 1", n) + "\n");
        cases.push_back("x = " + repeat("f(", n) + repeat(")", n) + "\n");
        cases.push_back("x = " + repeat("a[", n) + "0" + repeat("]", n) + "\n");
        cases.push_back("x = 1" + repeat(" if 1 else 1", n) + "\n");
        cases.push_back("x = " + repeat("not (a or ", n) + "b" + repeat(")", n) + "\n");
        cases.push_back("x = " + repeat("lambda: ", n) + "1\n");
        cases.push_back("x = " + repeat("[x for x in ", n) + "y" + repeat("]", n) + "\n");
        cases.push_back(repeat("(", n) + "a" + repeat(",)", n) + " = y\n");
        cases.push_back("del " + repeat("[", n) + "a" + repeat("]", n) + "\n");
        cases.push_back("x = " + repeat("((", n) + "1" + repeat(",),)", n) + "\n");
        cases.push_back("with " + repeat("a, ", n) + "b: pass\n");
        std::string nested;
        for (size_t i = 0; i < n / 10; i++) {
            nested += std::string(i, ' ') + "if x:\n";
        }
        nested += std::string(n / 10, ' ') + "pass\n";
        cases.push_back(nested);
        std::string defs;
        for (size_t i = 0; i < n / 10; i++) {
            defs += std::string(i, ' ') + "def f():\n";
        }
        defs += std::string(n / 10, ' ') + "yield x\n";
        cases.push_back(defs);
    }
    return cases;
}

const char *const kTokens[] = {
    "(", ")", "[", "]", "{", "}", ":", ",", "=", "+=", "**", "//", "lambda", "yield", "async ", "await ",
    "def f(*a, b, c=1, **k):\n", "class C:\n", "for x in y:\n", "while 1:\n", "try:\n", "except E as e:\n",
    "finally:\n", "with a as b:\n", "return", "global x\n", "nonlocal x\n", "del x\n", "import a.b\n",
    "from . import c\n", "f'{x}'", "'''", "\"", "\\\n", "\t", "\n", "    ", "0x", "1e9", "1j", "_",
    "[x for x in y if x]", "{k: v for k, v in d}", "*", "@", ":=", "...", "not ", " in ", " is ", "#",
};

std::string mutate(const std::string &in, std::mt19937 &rng) {
    std::string s = in;
    int steps = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < steps; k++) {
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
            case 0:  // flip a byte
                if (!s.empty()) {
                    s[rng() % s.size()] = static_cast<char>(rng());
                }
                break;
            case 1:  // insert a token
                s.insert(pos, kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])]);
                break;
            case 2:  // delete a run
                if (!s.empty()) {
                    s.erase(rng() % s.size(), 1 + rng() % 16);
                }
                break;
            case 3:  // duplicate a run
                if (!s.empty()) {
                    size_t from = rng() % s.size();
                    s.insert(pos, s.substr(from, 1 + rng() % 64));
                }
                break;
            default:  // truncate
                s.resize(pos);
                break;
        }
    }
    if (s.size() > 16384) {
        s.resize(16384);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    compile_one(data, size);
    return 0;
}

static int fuzz_main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ITERATIONS SEED CORPUS_FILE...\n", argv[0]);
        return 2;
    }
    long iterations = std::strtol(argv[1], nullptr, 10);
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    std::vector<std::string> corpus;
    for (int i = 3; i < argc; i++) {
        std::ifstream f(argv[i], std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        corpus.push_back(ss.str());
    }
    size_t compiled = 0, raised = 0;
    for (const std::string &c : deep_cases()) {
        (compile_one(reinterpret_cast<const uint8_t *>(c.data()), c.size()) ? compiled : raised)++;
    }
    for (const std::string &c : corpus) {
        (compile_one(reinterpret_cast<const uint8_t *>(c.data()), c.size()) ? compiled : raised)++;
    }
    for (long i = 0; i < iterations && !corpus.empty(); i++) {
        std::string input = mutate(corpus[rng() % corpus.size()], rng);
        (compile_one(reinterpret_cast<const uint8_t *>(input.data()), input.size()) ? compiled : raised)++;
    }
    std::printf("fuzz_compile: %zu inputs compiled, %zu raised, none crashed\n", compiled, raised);
    return 0;
}

// On the board's stack, where the firmware parses the same input.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
