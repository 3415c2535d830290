// Parses each source file named on the command line as a module and prints one line per file:
// "ok", "SyntaxError <line>" (IndentationError included; the line is "?" when exceptions carry
// no traceback), or "error <type>" for anything else raised.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "tests/support/interpreter.h"


namespace {

alignas(16) uint8_t heap[1024 * 1024];
alignas(8) uint8_t pystack[4096];

void check(const std::string &src) {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_parse_tree_clear(&tree);
        nlr_pop();
        std::printf("ok\n");
    } else {
        auto exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        if (ox_obj_exception_match(exc, &ox_type_SyntaxError)) {
            ox_obj_traceback_t *tb = ox_obj_exception_get_native(exc)->traceback;
            if (tb->len >= 3) {
                std::printf("SyntaxError %u\n", static_cast<unsigned>(tb->data[1]));
            } else {
                std::printf("SyntaxError ?\n");
            }
        } else {
            std::printf("error %s\n", qstr_str(ox_obj_get_type_qstr(exc)));
        }
    }
    qstr_reset();
    gc_deinit();
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "parse_check: cannot read %s\n", argv[i]);
            return 2;
        }
        check(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return 0;
}
