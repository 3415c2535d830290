// Lexes the file named on the command line and prints one token per line:
//   <kind> <line> <column> <text>
// with the text's bytes below 0x20, above 0x7E and the backslash written as \xNN. The last line
// is the END token; a raised exception ends the output with "error <type name>".
#include <cstdio>
#include <string>

#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[1024 * 1024];
alignas(8) uint8_t pystack[4096];

const char *const kind_names[] = {
#define OX_TOKEN_NAME_STR(name) #name,
    OX_TOKEN_LIST(OX_TOKEN_NAME_STR)
#undef OX_TOKEN_NAME_STR
};

// Read whole before lexing, so that nothing host-side is alive across a raise.
std::string source;

void print_token(const ox_lexer_t *lex) {
    std::printf("%s %u %u ", kind_names[lex->tok_kind], static_cast<unsigned>(lex->tok_line),
                static_cast<unsigned>(lex->tok_column));
    for (size_t i = 0; i < lex->vstr.len; ++i) {
        unsigned char c = static_cast<unsigned char>(lex->vstr.buf[i]);
        if (c < 0x20 || c > 0x7E || c == '\\') {
            std::printf("\\x%02x", c);
        } else {
            std::putchar(c);
        }
    }
    std::putchar('\n');
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lex_dump FILE.py\n");
        return 2;
    }
    FILE *f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        source.append(buf, n);
    }
    std::fclose(f);

    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str(argv[1]), source.data(), source.size(), 0);
        for (;;) {
            print_token(lex);
            if (lex->tok_kind == OX_TOKEN_END) {
                break;
            }
            ox_lexer_to_next(lex);
        }
        ox_lexer_free(lex);
        nlr_pop();
    } else {
        ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        std::printf("error %s\n", qstr_str(ox_obj_get_type(exc)->name));
    }
    std::fflush(stdout);
    return 0;
}
