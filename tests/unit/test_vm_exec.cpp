// Traceback entries the machine records, and compile, eval and exec with their namespaces.
#include "py/builtinevex.h"
#include "py/objfun_bc.h"
#include "vm_fixture.h"

namespace {

// The traceback as "file:line:function" entries, innermost first.
std::string traceback_text(ox_obj_t exc) {
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    std::string out;
    for (size_t i = 0; i + 2 < n; i += 3) {
        out += std::string(qstr_str(values[i])) + ":" + std::to_string(values[i + 1]) + ":" +
               (values[i + 2] != 0 ? qstr_str(values[i + 2]) : "") + " ";
    }
    return out;
}

TEST_F(VmTest, TracebackEntryPerFrameWithTheRaisingLine) {
    ox_obj_t exc = run("def f():\n"
                       "    x = 1\n"
                       "    raise ValueError('v')\n"
                       "def g():\n"
                       "    f()\n"
                       "\n"
                       "g()\n");
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(traceback_text(exc), "t.py:3:f t.py:5:g t.py:7:<module> ");

    // A re-raise (bare raise, or leaving a finally) adds no second entry for its frame; an
    // error in the runtime gets the line of the instruction that failed.
    exc = run("def h():\n"
              "    try:\n"
              "        1 // 0\n"
              "    finally:\n"
              "        pass\n"
              "try:\n"
              "    h()\n"
              "except ZeroDivisionError:\n"
              "    raise\n");
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(traceback_text(exc), "t.py:3:h t.py:7:<module> ");

    // The error of a bare raise with nothing to re-raise names its own line.
    exc = run("x = 1\nraise\n");
    EXPECT_EQ(traceback_text(exc), "t.py:2:<module> ");
}

TEST_F(VmTest, TracebackOfGeneratorsAndClosures) {
    ox_obj_t exc = run("def outer():\n"
                       "    v = 0\n"
                       "    def gen():\n"
                       "        yield 1\n"
                       "        yield 1 // v\n"
                       "    return gen\n"
                       "it = outer()()\n"
                       "for x in it:\n"
                       "    pass\n");
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(traceback_text(exc), "t.py:5:gen t.py:8:<module> ");
}

TEST_F(VmTest, EvalExecAndCompile) {
    EXPECT_SAME_AS_PYTHON(
        "emit(eval('1 + 2'))\n"
        "x = 10\n"
        "emit(eval('x * 2'))\n"
        "g = {'y': 5}\n"
        "emit(eval('y + 1', g))\n"
        "exec('z = y * 3', g)\n"
        "emit(g['z'])\n"
        "loc = {}\n"
        "exec('w = y + 100', g, loc)\n"
        "emit(loc['w'], 'w' in g)\n"
        "emit(exec('1'))\n"
        "c = compile('q = 4\\nq += 1', 'mine', 'exec')\n"
        "ns = {}\n"
        "exec(c, ns)\n"
        "emit(ns['q'])\n"
        "e = compile('q * 10', 'mine', 'eval')\n"
        "emit(eval(e, ns))\n"
        "emit(eval(e, {'q': 7}))\n"
        "exec('def f(a):\\n    return a + y\\n', g)\n"
        "emit(g['f'](1))\n"
        "emit(eval(b'2 * 21'))\n");
}

TEST_F(VmTest, EvalExecErrors) {
    EXPECT_EQ(outcome("compile('1', 'f', 'bad')\n"), "ValueError: bad compile mode");
    EXPECT_EQ(outcome("eval('1', 5)\n"), "TypeError: globals must be a dict");
    EXPECT_EQ(outcome("eval('1', None, 5)\n"), "TypeError: locals must be a dict");
    EXPECT_EQ(outcome("eval('1 +')\n").rfind("SyntaxError", 0), 0u);
    EXPECT_EQ(outcome("exec('raise KeyError(3)')\n"), "KeyError: 3");
    // The namespaces are the caller's again after a failing exec.
    ASSERT_EQ(run("ns = {}\n"
                  "try:\n"
                  "    exec('a = 1\\nraise ValueError', ns)\n"
                  "except ValueError:\n"
                  "    pass\n"
                  "b = 2\n"),
              OX_OBJ_NULL);
    EXPECT_EQ(global("b"), OX_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), globals_);
    EXPECT_EQ(OX_STATE_THREAD(dict_locals), globals_);
    // The traceback of code run by exec names the "<string>" source.
    ox_obj_t exc = run("exec('\\n1 // 0')\n");
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_GE(n, 3u);
    EXPECT_STREQ(qstr_str(values[0]), "<string>");
    EXPECT_EQ(values[1], 2u);
}

TEST_F(VmTest, CompileReturnsACodeObject) {
    ASSERT_EQ(run("c = compile('1', 'f', 'single')\n"), OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_type(global("c"), &ox_type_code));
    EXPECT_EQ(print_to_string(global("c")).rfind("<code object at ", 0), 0u);
}

}  // namespace
