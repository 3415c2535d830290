// `lumora compile FILE.py [-o FILE.oxb]`: compiles a module as the board would and writes it as
// a compiled module, for shipping libraries in /lib without their source. The board imports
// FILE.oxb exactly as it imports FILE.py.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objmodule.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "sim/cli/commands.h"

namespace {

// Room for compiling large modules: the compiler's tables live on the collected heap.
constexpr size_t COMPILE_HEAP_SIZE = 16 * 1024 * 1024;
constexpr size_t COMPILE_PYSTACK_SIZE = 64 * 1024;
// Of the main thread's machine stack, what deep expressions may use before RuntimeError.
constexpr size_t COMPILE_STACK_LIMIT = 1024 * 1024;

constexpr const char *USAGE =
    "Usage: lumora compile FILE.py [-o FILE.oxb]\n"
    "Compiles FILE.py and writes the compiled module (by default FILE.oxb beside it). A .oxb in\n"
    "/lib or beside a program is imported like the source it came from.\n";

void file_print_strn(void *data, const char *str, size_t len) {
    FILE *f = static_cast<FILE *>(data);
    if (fwrite(str, 1, len, f) != len) {
        ox_raise_OSError(errno != 0 ? errno : 5);
    }
}

bool read_source(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out->append(buf, n);
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Compiles and writes; false after printing why not.
bool compile_to(const char *source_path, const char *source, size_t source_len, FILE *out) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr file = qstr_from_str(source_path);
        ox_lexer_t *lex = ox_lexer_new_from_str_len(file, source, source_len, 0);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        auto *context = static_cast<ox_module_context_t *>(m_malloc(sizeof(ox_module_context_t)));
        context->module.base.type = &ox_type_module;
        context->module.globals = OX_STATE_THREAD(dict_globals);
        ox_compiled_module_t cm = {context, nullptr, 0, 0};
        cm.rc = ox_compile_to_raw_code(&tree, file, false, context);
        ox_print_t print = {out, file_print_strn};
        ox_raw_code_save(&cm, &print);
        nlr_pop();
        return true;
    }
    ox_print_t err = {stderr, file_print_strn};
    ox_obj_print_exception(&err, reinterpret_cast<ox_obj_t>(nlr.ret_val));
    return false;
}

}  // namespace

int sim_command_compile(int argc, char **argv) {
    const char *input = nullptr;
    std::string output;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            fputs(USAGE, stdout);
            return 0;
        }
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (argv[i][0] != '-' && input == nullptr) {
            input = argv[i];
        } else {
            fprintf(stderr, "lumora compile: unexpected argument '%s'\n%s", argv[i], USAGE);
            return 2;
        }
    }
    if (input == nullptr) {
        fputs(USAGE, stderr);
        return 2;
    }
    if (output.empty()) {
        output = input;
        if (output.size() > 3 && output.compare(output.size() - 3, 3, ".py") == 0) {
            output.resize(output.size() - 3);
        }
        output += ".oxb";
    }
    std::string source;
    if (!read_source(input, &source)) {
        fprintf(stderr, "lumora compile: can't open file '%s': %s\n", input, strerror(errno));
        return 2;
    }

    // This frame is the top of the stack the compiler recurses on (the process's main thread).
    volatile char stack_top_marker = 0;
    ox_stack_set_top(const_cast<char *>(&stack_top_marker));
    ox_stack_set_limit(COMPILE_STACK_LIMIT);
    void *heap = malloc(COMPILE_HEAP_SIZE);
    void *pystack = malloc(COMPILE_PYSTACK_SIZE);
    if (heap == nullptr || pystack == nullptr) {
        fprintf(stderr, "lumora compile: out of memory\n");
        return 2;
    }
    ox_pystack_init(pystack, static_cast<char *>(pystack) + COMPILE_PYSTACK_SIZE);
    gc_init(heap, static_cast<char *>(heap) + COMPILE_HEAP_SIZE);
    qstr_init();
    ox_init();

    // Written beside the target first, so that a failed compile leaves no half file.
    std::string temp = output + ".tmp";
    FILE *out = fopen(temp.c_str(), "wb");
    if (out == nullptr) {
        fprintf(stderr, "lumora compile: can't write '%s': %s\n", temp.c_str(), strerror(errno));
        return 2;
    }
    bool ok = compile_to(input, source.data(), source.size(), out);
    ok = (fclose(out) == 0) && ok;
    if (!ok || rename(temp.c_str(), output.c_str()) != 0) {
        remove(temp.c_str());
        if (ok) {
            fprintf(stderr, "lumora compile: can't write '%s': %s\n", output.c_str(), strerror(errno));
        }
        return 1;
    }
    ox_deinit();
    gc_deinit();
    return 0;
}
