// Compiles each Python file named on the command line and prints how every name of every
// function-like scope was classified, for comparison with CPython's symbol tables:
//   scope <kind> <name> <line>
//     <name> <local|cell|free|global> [param]
// A compile error prints "error <type>: <message>" for that file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/oxprint.h"
#include "py/parse.h"
#include "tests/support/interpreter.h"

namespace {

// Compiles each file only for what the compiler reports on the way: main installs dump_scopes as
// the scope observer, then lexes, parses and compiles under an exception handler. The observer
// walks the scope list and prints it; the compiled code is discarded. One interpreter, started
// once, serves all the files, and a "file" line precedes the output of each.
alignas(16) uint8_t heap[2 * 1024 * 1024];
alignas(8) uint8_t pystack[4096];

// The table is indexed by the scope's numeric kind, so its order must follow that numbering; 8 and
// above give "?".
const char *kind_name(unsigned kind) {
    static const char *const names[] = {"module", "class", "lambda", "listcomp",
                                        "dictcomp", "setcomp", "genexpr", "function"};
    return kind < 8 ? names[kind] : "?";
}

const char *id_kind_name(unsigned kind) {
    switch (kind) {
        case ID_INFO_KIND_LOCAL:
            return "local";
        case ID_INFO_KIND_CELL:
            return "cell";
        case ID_INFO_KIND_FREE:
            return "free";
        // Printed under its own name, so that a name left unresolved is not mistaken for a global,
        // which is what the default reports for the remaining kinds.
        case ID_INFO_KIND_UNDECIDED:
            return "undecided";
        default:
            return "global";
    }
}

void dump_scopes(const scope_t *head) {
    for (const scope_t *s = head; s != nullptr; s = s->next) {
        if (!scope_is_function_like(s->kind)) {
            continue;
        }
        // Only a struct node carries a line here; a scope with any other node prints 0.
        size_t line = pn_is_struct(s->pn) ? pns_line(s->pn) : 0;
        std::printf("scope %s %s %u\n", kind_name(s->kind), qstr_str(s->simple_name), static_cast<unsigned>(line));
        for (size_t i = 0; i < s->id_info_len; ++i) {
            const id_info_t &id = s->id_info[i];
            if (qstr_len(id.qst) == 0) {
                continue;  // a comprehension's iterator parameter
            }
            // The parameter flag is independent of the kind, so a parameter that is also a cell
            // prints "cell param".
            std::printf("  %s %s%s\n", qstr_str(id.qst), id_kind_name(id.kind),
                        (id.flags & ID_FLAG_IS_PARAM) ? " param" : "");
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    // Must be set before the first compile, or that file's scopes would go unprinted.
    ox_compile_scope_observer = dump_scopes;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        std::string src = buf.str();
        std::printf("file %s\n", argv[i]);
        nlr_buf_t nlr;
        // A raise from the lexer, parser or compiler lands in the else branch, and the loop goes
        // on to the next file. src is declared outside the handler, so it outlives the jump and is
        // destroyed normally on both paths.
        if (nlr_push(&nlr) == 0) {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str(argv[i]), src.data(), src.size(), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            ox_compile_to_raw_code(&tree, qstr_from_str(argv[i]), false, nullptr);
            nlr_pop();
        } else {
            std::printf("error ");
            // The text comes with a length, so it is written by count and needs no terminator; the
            // unused first argument is the null data pointer.
            ox_print_t out = {nullptr, [](void *, const char *str, size_t len) { std::fwrite(str, 1, len, stdout); }};
            ox_obj_print_exception(&out, reinterpret_cast<ox_obj_t>(nlr.ret_val));
        }
    }
    return 0;
}
