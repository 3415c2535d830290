// Bytecode functions and closures: argument binding with its exact messages, defaults,
// keyword-only parameters, *args and **kwargs, cells shared between closures, function
// attributes and printing, and calls that allocate nothing on the heap.
#include "py/objfun_bc.h"
#include "vm_fixture.h"

namespace {

TEST_F(VmTest, ArgumentBindingMatchesCPython) {
    EXPECT_SAME_AS_PYTHON(
        "def f(a, b=2, *c, d, e=5, **g):\n"
        "    return (a, b, c, d, e, g)\n"
        "emit(f(1, d=4))\n"
        "emit(f(1, 2, 3, 4, d=0, e=1, z=9))\n"
        "emit(f(d=1, a=0, b=3))\n"
        "def h(x, y=10, z=20):\n"
        "    return x + y + z\n"
        "emit(h(1), h(1, 2), h(1, z=3), h(z=1, x=2))\n"
        "def k(*args, **kw):\n"
        "    return (args, kw)\n"
        "emit(k(), k(1), k(a=1), k(*(1, 2), **{'q': 3}))\n"
        "def only(*, a, b=2):\n"
        "    return (a, b)\n"
        "emit(only(a=1), only(b=3, a=4))\n"
        "lam = lambda p, q=7: p * q\n"
        "emit(lam(2), lam(2, 3))\n"
        "def defaults_evaluated_once(x=[]):\n"
        "    x.append(1)\n"
        "    return x\n"
        "defaults_evaluated_once()\n"
        "emit(defaults_evaluated_once())\n");
}

TEST_F(VmTest, ArgumentBindingErrors) {
    struct Case {
        const char *src;
        const char *outcome;
    } cases[] = {
        {"def f(a, b):\n    pass\nf(1, 2, 3)\n", "TypeError: function takes 2 positional arguments but 3 were given"},
        {"def f(a, b=1):\n    pass\nf()\n", "TypeError: function takes 1 positional arguments but 0 were given"},
        {"def f(a):\n    pass\nf(1, a=2)\n", "TypeError: function got multiple values for argument 'a'"},
        {"def f(a):\n    pass\nf(b=2)\n", "TypeError: unexpected keyword argument 'b'"},
        {"def f(a, b):\n    pass\nf(b=2)\n", "TypeError: function missing required positional argument #0"},
        {"def f(a, b):\n    pass\nf(a=2)\n", "TypeError: function missing required positional argument #1"},
        {"def f(*, a):\n    pass\nf()\n", "TypeError: function missing keyword-only argument"},
        {"def f(*, a, b=1):\n    pass\nf()\n", "TypeError: function missing required keyword argument 'a'"},
        {"def f(*, a, b=1):\n    pass\nf(b=2)\n", "TypeError: function missing required keyword argument 'a'"},
        {"def f(**k):\n    pass\nf(**{'a': 1}, a=2)\n", "TypeError: function got multiple values for argument 'a'"},
        // Closed-over variables are hidden arguments: the messages count only the real ones.
        {"def o():\n    x = 1\n    def f(a):\n        return x\n    return f\no()(1, 2)\n",
         "TypeError: function takes 1 positional arguments but 2 were given"},
        {"def o():\n    x = 1\n    def f(a, b):\n        return x\n    return f\no()(b=1)\n",
         "TypeError: function missing required positional argument #0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outcome(c.src), c.outcome) << c.src;
    }
}

TEST_F(VmTest, ClosuresShareCells) {
    EXPECT_SAME_AS_PYTHON(
        "def outer():\n"
        "    x = 1\n"
        "    def get():\n"
        "        return x\n"
        "    def put(v):\n"
        "        nonlocal x\n"
        "        x = v\n"
        "    x = 2\n"
        "    return get, put\n"
        "get, put = outer()\n"
        "emit(get())\n"
        "put(3)\n"
        "emit(get())\n"
        // a parameter that is closed over keeps its argument inside the cell
        "def adder(n):\n"
        "    return lambda m: n + m\n"
        "emit(adder(5)(6))\n"
        // each loop iteration's closure shares the one cell
        "fs = []\n"
        "def mk():\n"
        "    for i in range(3):\n"
        "        fs.append(lambda: i)\n"
        "mk()\n"
        "emit([f() for f in fs])\n"
        // closures over closures, with defaults and keyword arguments
        "def a():\n"
        "    p = 1\n"
        "    def b(q=2, *, r=3):\n"
        "        def c(s):\n"
        "            return p + q + r + s\n"
        "        return c\n"
        "    return b\n"
        "emit(a()()(4), a()(10, r=20)(30))\n"
        "def big(a1, a2, a3, a4, a5, a6):\n"
        "    def inner(b1, b2, b3, b4, b5):\n"
        "        return a1 + a6 + b1 + b5\n"
        "    return inner(1, 2, 3, 4, 5)\n"
        "emit(big(1, 2, 3, 4, 5, 6))\n");
    EXPECT_EQ(outcome("def o():\n    def f():\n        return x\n    r = f()\n    x = 1\n    return r\no()\n"),
              "NameError: local variable referenced before assignment");
}

TEST_F(VmTest, FunctionAttributesAndPrinting) {
    ASSERT_EQ(run("def named():\n    pass\nn = named.__name__\ng = named.__globals__\n"
                  "def o():\n    v = 1\n    def inner():\n        return v\n    return inner\nc = o()\n"
                  "cn = c.__name__\nl = lambda: 0\n"),
              OX_OBJ_NULL);
    EXPECT_EQ(repr(global("n")), "'named'");
    EXPECT_EQ(global("g"), OX_OBJ_FROM_PTR(globals_));
    EXPECT_EQ(repr(global("cn")), "'inner'");
    EXPECT_EQ(ox_obj_fun_get_name(global("l")), qstr_from_str("<lambda>"));
    std::string text = print_to_string(global("named"));
    EXPECT_EQ(text.rfind("<function named at 0x", 0), 0u) << text;
    EXPECT_EQ(print_to_string(global("c")).rfind("<function inner at ", 0), 0u);
    EXPECT_EQ(outcome("def f():\n    pass\nf.x = 1\n"), "AttributeError: can't set attribute 'x'");
    EXPECT_EQ(ox_obj_fun_get_name(OX_OBJ_NEW_SMALL_INT(1)), 0u);
}

// Calls run their code states on the Python stack: a loop of calls leaves the heap alone.
TEST_F(VmTest, CallsAllocateNothingOnTheHeap) {
    ASSERT_EQ(run("def add(a, b=1):\n    return a + b\n"
                  "def o():\n    k = 2\n    def inner(x):\n        return x + k\n    return inner\n"
                  "inner = o()\n"
                  "def loop(n):\n"
                  "    t = 0\n"
                  "    for i in range(n):\n"
                  "        t = add(t, i) + inner(i)\n"
                  "    return t\n"
                  "loop(1)\n"),
              OX_OBJ_NULL);
    ox_obj_t loop = global("loop");
    gc_info_t before;
    gc_info(&before);
    ox_obj_t result = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] { result = ox_call_function_1(loop, OX_OBJ_NEW_SMALL_INT(200)); }), OX_OBJ_NULL);
    gc_info_t after;
    gc_info(&after);
    EXPECT_EQ(result, OX_OBJ_NEW_SMALL_INT(2 * 19900 + 400));
    // range(200) itself and the frame of loop: a few blocks, not one per call.
    EXPECT_LE(after.used - before.used, 64u);
    EXPECT_EQ(ox_pystack_usage(), 0u);
}

TEST_F(VmTest, DeepRecursionIsRuntimeError) {
    // With the Python stack as the limit.
    std::string exc = outcome("def r(n):\n    return r(n + 1)\nr(0)\n");
    EXPECT_EQ(exc, "RuntimeError: pystack exhausted");
    EXPECT_EQ(ox_pystack_usage(), 0u);
    // With the machine-stack check as the limit.
    ox_stack_set_limit(16 * 1024);
    std::string exc2 = outcome("def r(n):\n    return r(n + 1)\nr(0)\n");
    ox_stack_set_limit(0);
    EXPECT_TRUE(exc2 == "RuntimeError: maximum recursion depth exceeded" || exc2 == "RuntimeError: pystack exhausted")
        << exc2;
}

using BigPystackVmTest = VmTestBase<256 * 1024, 256 * 1024>;

TEST_F(BigPystackVmTest, MachineStackCheckStopsRecursion) {
    ox_stack_set_limit(32 * 1024);
    std::string exc = outcome("def r(n):\n    return r(n + 1)\nr(0)\n");
    ox_stack_set_limit(0);
    EXPECT_EQ(exc, "RuntimeError: maximum recursion depth exceeded");
}

}  // namespace
