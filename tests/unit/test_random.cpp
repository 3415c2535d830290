// The random generator's state lives outside the interpreter: a new interpreter run continues
// the sequence the previous one left, and only seed() restarts it.
#include <string>

#include "heap_fixture.h"
#include "py/lexer.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"

namespace {

// Runs Python expressions in a small interpreter and compares their printed results, with a full
// teardown and setup in between to show that the random sequence carries on.
class RandomTest : public SizedHeapTest<64 * 1024, 8 * 1024> {
protected:
    void SetUp() override {
        SizedHeapTest::SetUp();
        ox_init();
    }
    void restart() {
        TearDown();
        SetUp();
    }
    std::string eval(const char *source) {
        ox_obj_t result = OX_OBJ_NULL;
        // Creating the lexer and compiling can raise as well as running, so all of it happens
        // inside catch_raise.
        ox_obj_t exc = catch_raise([&] {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("<t>"), source, strlen(source), 0);
            result = ox_parse_compile_execute(lex, OX_PARSE_EVAL_INPUT, &OX_STATE_VM(dict_main),
                                              &OX_STATE_VM(dict_main));
        });
        EXPECT_EQ(exc, OX_OBJ_NULL);
        return repr(result);
    }
    std::string repr(ox_obj_t o) {
        vstr_t vstr;
        ox_print_t print;
        vstr_init_print(&vstr, 16, &print);
        ox_obj_print_helper(&print, o, PRINT_REPR);
        return std::string(vstr.buf, vstr.len);
    }
};

TEST_F(RandomTest, StateSurvivesInterpreterRuns) {
    std::string first = eval("(__import__('random').seed(7), [__import__('random').getrandbits(32) for _ in range(4)])[1]");
    eval("__import__('random').seed(7)");
    std::string two = eval("[__import__('random').getrandbits(32) for _ in range(2)]");
    restart();
    std::string rest = eval("[__import__('random').getrandbits(32) for _ in range(2)]");
    // Joins the printed lists by text: "[a, b]" loses its closing bracket and "[c, d]" its opening
    // one, giving "[a, b, c, d]" as printed by the uninterrupted run.
    EXPECT_EQ(first, two.substr(0, two.size() - 1) + ", " + rest.substr(1));
}

}  // namespace
