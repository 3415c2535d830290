// Fuzz target for compiled modules: the .oxb loader and its verifier. Any input must load or
// raise ValueError or MemoryError, never crash, hang, assert or draw a sanitizer report.
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls. Built here without one,
// main() compiles the corpus of source files into .oxb images, adds hand-made hostile ones
// (huge counts, deep nesting), mutates them with a fixed seed and loads the given number of
// inputs:  fuzz_oxb ITERATIONS SEED CORPUS_FILE...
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
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/reader.h"
#include "py/vstr.h"
#include "tests/support/interpreter.h"

namespace {

// Loads untrusted module images one at a time, each in an interpreter started afresh over the same
// static heap and pystack. Sources from the corpus are first compiled and saved to byte strings
// that outlive that interpreter, then fuzz_main passes three groups to load_one in turn. Corpus
// images have to load, hand-made ones have to raise, and mutated ones may do either. Since
// compiling and loading share the two buffers, a run has to be torn down before the next one
// starts, and no interpreter object may be kept between runs.
alignas(16) uint8_t heap[256 * 1024];
alignas(8) uint8_t pystack[4096];

void save_file(void *data, const char *str, size_t len) {
    std::fwrite(str, 1, len, static_cast<FILE *>(data));
}

// True when it loaded; aborts on any outcome but a load, ValueError or MemoryError.
bool load_one(const uint8_t *data, size_t size) {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    set_board_stack_limit();
    bool loaded = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_module_context_t context = {};
        context.module.base.type = &ox_type_module;
        ox_compiled_module_t cm = {&context, nullptr, 0, 0};
        ox_reader_t reader;
        ox_reader_new_mem(&reader, data, size, 0);
        ox_raw_code_load(&reader, &cm);
        // Popped only on this path: a raise has already unlinked nlr by the time the else branch
        // runs.
        nlr_pop();
        loaded = true;
    } else {
        ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        if (!ox_obj_exception_match(exc, &ox_type_ValueError) && !ox_obj_exception_match(exc, &ox_type_MemoryError)) {
            std::fprintf(stderr, "loading raised %s\n", qstr_str(ox_obj_get_type(exc)->name));
            std::abort();
        }
        // Printing has to come before the teardown below, because the exception and the names it
        // prints belong to the interpreter.
        if (getenv("FUZZ_OXB_VERBOSE") != nullptr) {
            ox_print_t err = {stderr, save_file};
            ox_obj_print_helper(&err, exc, PRINT_REPR);
            std::fputc('\n', stderr);
        }
    }
    // Both outcomes reach this teardown, so a refused image leaves the next input the same fresh
    // start as a loaded one.
    qstr_reset();
    gc_deinit();
    return loaded;
}

// Appends by length, since an image holds zero bytes that would end a C string early.
void save_print(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

// The .oxb image of a source text, or empty when it does not compile.
std::string compile_image(const std::string &source) {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    set_board_stack_limit();
    std::string out;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, source.data(), source.size(), 0);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_module_context_t context = {};
        context.module.base.type = &ox_type_module;
        ox_compiled_module_t cm = {&context, nullptr, 0, 0};
        cm.rc = ox_compile_to_raw_code(&tree, OX_QSTR__lt_stdin_gt_, false, &context);
        ox_print_t print = {&out, save_print};
        ox_raw_code_save(&cm, &print);
        nlr_pop();
    } else {
        // A raise during saving can leave part of an image in out; clearing it keeps the empty
        // string as the one sign of failure.
        out.clear();
    }
    qstr_reset();
    gc_deinit();
    return out;
}

std::string uint_bytes(uint32_t v) {
    std::string s;
    uint8_t buf[5];
    // n is the number of bytes the encoding took, so small values give shorter strings than buf
    // could hold.
    size_t n = ox_encode_uint(buf, v);
    s.assign(reinterpret_cast<char *>(buf), n);
    return s;
}

// Images whose counts, lengths and nesting are far beyond what follows them.
std::vector<std::string> hostile_cases() {
    // The length is spelled out because of the zero byte: built from the bare literal, the string
    // would stop after two bytes.
    const std::string header("L\x06\x00\x1f", 4);
    const std::string one_qstr = uint_bytes(1) + uint_bytes(0) + uint_bytes(2 * 1) + "x" + std::string(1, '\0');
    std::vector<std::string> cases;
    // The first two values sit on either side of the 16-bit limit and the last is the largest
    // 32-bit one. Each is tried as the first count, then as the second behind one genuine name.
    for (uint32_t n : {0xFFFFu, 0x10000u, 0xFFFFFFFFu}) {
        cases.push_back(header + uint_bytes(n) + uint_bytes(0));
        cases.push_back(header + uint_bytes(1) + uint_bytes(n) + uint_bytes(2) + "x" + std::string(1, '\0'));
    }
    // Promises one name and one object, so the byte a case appends is read as that object's kind.
    std::string with_obj = header + uint_bytes(1) + uint_bytes(1) + uint_bytes(2) + "x" + std::string(1, '\0');
    for (uint8_t kind : {5, 6, 7, 8, 9, 10}) {
        cases.push_back(with_obj + std::string(1, static_cast<char>(kind)) + uint_bytes(0xFFFFFFFFu));
        cases.push_back(with_obj + std::string(1, static_cast<char>(kind)) + "\xff\xff\xff\xff\xff\xff");
    }
    cases.push_back(with_obj + std::string(2000, '\x0a') + uint_bytes(1));
    cases.push_back(one_qstr);
    // Going by the layout used for nested below, the length sits above the low three bits, so
    // 0xFFFFFFF8 claims 0x1FFFFFFF bytes with those bits clear, and nothing follows.
    cases.push_back(header + uint_bytes(1) + uint_bytes(0) + uint_bytes(2) + "x" + std::string(1, '\0')
                    + uint_bytes(0xFFFFFFF8u));
    std::string nested;
    for (int i = 0; i < 2000; i++) {
        // One level is a length of 3 with bit 4 set, (3 << 3) | 4 = 28, then three zero bytes and
        // a child count of 1. The next level is that child, so the chain goes 2000 deep and the
        // last child is missing.
        nested += uint_bytes((3 << 3) | 4) + std::string("\x00\x00\x00", 3) + uint_bytes(1);
    }
    cases.push_back(header + uint_bytes(1) + uint_bytes(0) + uint_bytes(2) + "x" + std::string(1, '\0') + nested);
    return cases;
}

std::string mutate(const std::string &in, std::mt19937 &rng) {
    std::string s = in;
    int steps = 1 + static_cast<int>(rng() % 4);
    // An erase, or a truncation at position 0, can empty the string; stopping there avoids rng() %
    // 0 on the next step.
    for (int k = 0; k < steps && !s.empty(); k++) {
        size_t pos = rng() % s.size();
        switch (rng() % 6) {
            case 0:  // flip a bit
                s[pos] = static_cast<char>(s[pos] ^ (1 << (rng() % 8)));
                break;
            case 1:  // set a byte
                s[pos] = static_cast<char>(rng());
                break;
            case 2:  // a huge count
                s.insert(pos, "\xff\xff\xff\x7f");
                break;
            case 3:  // delete a run
                s.erase(pos, 1 + rng() % 8);
                break;
            case 4:  // duplicate a run
                // substr returns a copy, so the insertion can't disturb its own source, and a run
                // reaching past the end is cut short.
                s.insert(pos, s.substr(rng() % s.size(), 1 + rng() % 32));
                break;
            default:  // truncate
                s.resize(pos);
                break;
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The result is dropped because loading and raising are both acceptable here; a fault shows as
    // an abort.
    load_one(data, size);
    return 0;
}

static int fuzz_main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ITERATIONS SEED CORPUS_FILE...\n", argv[0]);
        return 2;
    }
    long iterations = std::strtol(argv[1], nullptr, 10);
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    std::vector<std::string> images;
    for (int i = 3; i < argc; i++) {
        std::ifstream f(argv[i], std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string image = compile_image(ss.str());
        // A source that doesn't compile is left out without a message, so images may be fewer than
        // the files given.
        if (!image.empty()) {
            images.push_back(image);
        }
    }
    size_t loaded = 0, raised = 0;
    for (const std::string &c : images) {
        // Stricter than for mutated input: even a ValueError or MemoryError, which load_one
        // accepts, is fatal for an unmodified image.
        if (!load_one(reinterpret_cast<const uint8_t *>(c.data()), c.size())) {
            std::fprintf(stderr, "a compiled module does not load back\n");
            std::abort();
        }
        loaded++;
    }
    for (const std::string &c : hostile_cases()) {
        if (load_one(reinterpret_cast<const uint8_t *>(c.data()), c.size())) {
            std::fprintf(stderr, "a hostile image loaded\n");
            std::abort();
        }
        raised++;
    }
    // Without images there is nothing to mutate, so the loop is skipped and only the hostile cases
    // have run.
    for (long i = 0; i < iterations && !images.empty(); i++) {
        // Mutants aren't added to images, so each input is one to four edits away from a compiled
        // one.
        std::string input = mutate(images[rng() % images.size()], rng);
        (load_one(reinterpret_cast<const uint8_t *>(input.data()), input.size()) ? loaded : raised)++;
    }
    // The totals include the corpus images under loaded and the hostile cases under raised, so
    // they exceed ITERATIONS.
    std::printf("fuzz_oxb: %zu inputs loaded, %zu raised, none crashed\n", loaded, raised);
    return 0;
}

int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
