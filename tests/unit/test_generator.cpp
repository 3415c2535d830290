// Generators and coroutines: iteration, send, throw, close, pend_throw, yield from, the
// exact messages of misuse, StopIteration turned into RuntimeError, and printing.
#include "py/objgenerator.h"
#include "vm_fixture.h"

namespace {

// Runs short Python scripts through the VM and checks what generators and coroutines do as they
// are started, resumed, interrupted and finished. The scripts log with emit into a global list
// named _out. Where ordinary Python is the reference, the script goes to EXPECT_SAME_AS_PYTHON;
// literal expectations cover error messages, printed forms and pend_throw, which CPython
// generators do not have. Those literal tests read _out or named globals only after the script has
// ended.
TEST_F(VmTest, GeneratorProtocolMatchesCPython) {
    // A sent value becomes the result of the yield that is waiting: send('a') makes x 'a', logs
    // it, then returns the next yielded value, 2. send('b') runs on to return 5, so StopIteration
    // carries (5,). In the list and for loops nothing is sent, so x and y are None. In outer,
    // send('S') goes through yield from to inner; 'ret' becomes r, and the same call continues to
    // range(2) and returns 0.
    EXPECT_SAME_AS_PYTHON(
        "def g():\n"
        "    x = yield 1\n"
        "    emit('got', x)\n"
        "    y = yield 2\n"
        "    emit('got', y)\n"
        "    return 5\n"
        "it = g()\n"
        "emit(next(it))\n"
        "emit(it.send('a'))\n"
        "try:\n"
        "    it.send('b')\n"
        "except StopIteration as e:\n"
        "    emit('stop', e.args)\n"
        "emit([v for v in g()])\n"
        "for v in g():\n"
        "    emit('for', v)\n"
        // a generator that returns None ends send with an argument-less StopIteration
        "def h():\n"
        "    yield 1\n"
        "it = h()\n"
        "next(it)\n"
        "try:\n"
        "    next(it)\n"
        "except StopIteration as e:\n"
        "    emit('none', e.args)\n"
        "try:\n"
        "    next(it)\n"
        "except StopIteration as e:\n"
        "    emit('again', e.args)\n"
        // yield inside try/finally resumes with the block stack intact
        "def f():\n"
        "    try:\n"
        "        yield 'in'\n"
        "        yield 'still'\n"
        "    finally:\n"
        "        emit('cleanup')\n"
        "for v in f():\n"
        "    emit(v)\n"
        // yield from: values, sent values, the inner return value
        "def inner():\n"
        "    a = yield 'i1'\n"
        "    emit('inner got', a)\n"
        "    return 'ret'\n"
        "def outer():\n"
        "    r = yield from inner()\n"
        "    emit('outer got', r)\n"
        "    yield from range(2)\n"
        "it = outer()\n"
        "emit(next(it))\n"
        "emit(it.send('S'))\n"
        "emit(next(it))\n"
        // generator expressions
        "emit([x for x in (y * 2 for y in range(3))])\n");
}

// throw resumes the generator by raising at its waiting yield, and returns the next value yielded
// if the generator handles the exception. close does the same with GeneratorExit but expects the
// generator to end.
TEST_F(VmTest, GeneratorThrowAndClose) {
    // The three accepted forms of throw give args (), ('x',) and ('y',); each is caught, the loop
    // yields again and throw returns 1. KeyError matches no handler, so it escapes and ends the
    // generator, and the later next only sees StopIteration. c().close() logs nothing, because a
    // generator that never started has not entered its try block. With nested generators the inner
    // finally runs first, so 'inner2 closed' comes before 'outer2 closed'.
    EXPECT_SAME_AS_PYTHON(
        "def g():\n"
        "    while True:\n"
        "        try:\n"
        "            yield 1\n"
        "        except ValueError as e:\n"
        "            emit('caught', e.args)\n"
        "it = g()\n"
        "next(it)\n"
        "emit(it.throw(ValueError))\n"
        "emit(it.throw(ValueError, ValueError('x')))\n"
        "emit(it.throw(ValueError('y')))\n"
        "try:\n"
        "    it.throw(KeyError('k'))\n"
        "except KeyError as e:\n"
        "    emit('escaped', e.args)\n"
        "try:\n"
        "    next(it)\n"
        "except StopIteration:\n"
        "    emit('finished')\n"
        // close: GeneratorExit runs the finally; closing again or a finished one is fine
        "def c():\n"
        "    try:\n"
        "        yield 1\n"
        "    finally:\n"
        "        emit('closed')\n"
        "it = c()\n"
        "next(it)\n"
        "emit(it.close())\n"
        "emit(it.close())\n"
        "emit(c().close())\n"
        // close on a generator that turns GeneratorExit into another exception
        "def d():\n"
        "    try:\n"
        "        yield 1\n"
        "    except GeneratorExit:\n"
        "        raise KeyError('d')\n"
        "it = d()\n"
        "next(it)\n"
        "try:\n"
        "    it.close()\n"
        "except KeyError as e:\n"
        "    emit('close raised', e.args)\n"
        // throw into yield from reaches the inner generator
        "def inner():\n"
        "    try:\n"
        "        yield 1\n"
        "    except ValueError:\n"
        "        yield 'inner handled'\n"
        "def outer():\n"
        "    yield from inner()\n"
        "it = outer()\n"
        "next(it)\n"
        "emit(it.throw(ValueError))\n"
        // closing the outer closes the inner
        "def inner2():\n"
        "    try:\n"
        "        yield 1\n"
        "    finally:\n"
        "        emit('inner2 closed')\n"
        "def outer2():\n"
        "    try:\n"
        "        yield from inner2()\n"
        "    finally:\n"
        "        emit('outer2 closed')\n"
        "it = outer2()\n"
        "next(it)\n"
        "it.close()\n");
}

// Pins the exact type and text of each misuse error. The reentry cases work because g looks up the
// global it only when its body runs, and by then the assignment has been made.
TEST_F(VmTest, GeneratorMisuseMessages) {
    struct Case {
        const char *src;
        // Exception type and message joined as "Type: message", the form that outcome() returns.
        const char *outcome;
    } cases[] = {
        {"def g():\n    yield 1\ng().send(1)\n", "TypeError: can't send non-None value to a just-started generator"},
        {"def g():\n    next(it)\n    yield\nit = g()\nnext(it)\n", "ValueError: generator already executing"},
        {"def g():\n    it.pend_throw(ValueError())\n    yield\nit = g()\nnext(it)\n",
         "ValueError: generator already executing"},
        {"def g():\n    try:\n        yield 1\n    except GeneratorExit:\n        yield 2\nit = g()\nnext(it)\nit.close()\n",
         "RuntimeError: generator ignored GeneratorExit"},
        {"def g():\n    raise StopIteration(3)\n    yield\nnext(g())\n", "RuntimeError: generator raised StopIteration"},
        {"def g():\n    next(iter_done)\n    yield\niter_done = (x for x in ())\nfor v in g():\n    pass\n",
         "RuntimeError: generator raised StopIteration"},
        // argument errors come from the call, before any code runs
        {"def g(a):\n    emit('ran')\n    yield a\ng()\n",
         "TypeError: function takes 1 positional arguments but 0 were given"},
    };
    // In the iter_done case the StopIteration comes from a next() inside g. If it left g
    // unchanged, the for loop would take it for a normal end and stop silently, which is why it
    // must surface as RuntimeError.
    for (const Case &c : cases) {
        EXPECT_EQ(outcome(c.src), c.outcome) << c.src;
    }
    // Only the last case calls emit, so an empty list shows that the body of g(a) never began.
    EXPECT_EQ(repr(global("_out")), "[]");
    // A StopIteration turned into RuntimeError keeps it as the cause.
    ASSERT_EQ(run("def g():\n    raise StopIteration(3)\n    yield\n"
                  "try:\n    next(g())\nexcept RuntimeError as e:\n    emit(tname(e.__cause__), e.__cause__.args)\n"),
              OX_OBJ_NULL);
    // emit with several arguments logs them as one tuple; with a single argument it logs the value
    // itself.
    EXPECT_EQ(repr(global("_out")), "[('StopIteration', (3,))]");
}

TEST_F(VmTest, PendThrow) {
    // pend_throw does not resume the generator. It leaves an exception to be raised at the next
    // resume and returns the one that was pending before: None the first time, then the
    // ValueError('p') that 'q' replaces. The following next raises only 'q' at the waiting yield,
    // and the handler goes on to yield 2.
    ASSERT_EQ(run("def g():\n"
                  "    try:\n"
                  "        yield 1\n"
                  "    except ValueError as e:\n"
                  "        emit('pending', e.args)\n"
                  "        yield 2\n"
                  "it = g()\n"
                  "emit(next(it))\n"
                  "emit(it.pend_throw(ValueError('p')))\n"
                  "emit(tname(it.pend_throw(ValueError('q'))))\n"
                  "emit(next(it))\n"),
              OX_OBJ_NULL);
    EXPECT_EQ(repr(global("_out")), "[1, None, 'ValueError', ('pending', ('q',)), 2]");
}

// async with and async for, driven by send(None) as an event loop would.
TEST_F(VmTest, AsyncWithAndAsyncFor) {
    // The yield in AW.__await__ passes through every await up to the c.send(None) loop, so
    // 'suspended' is seen twice, once for each ACM entered. The value returned by __await__
    // becomes x. __aexit__ returns False, so the ValueError goes on to the outer except. The loop
    // logs items 1 and 2, and the third __anext__ ends it with StopAsyncIteration.
    EXPECT_SAME_AS_PYTHON(
        "class AW:\n"
        "    def __await__(self):\n"
        "        yield 'suspended'\n"
        "        return 'value'\n"
        "class ACM:\n"
        "    async def __aenter__(self):\n"
        "        emit('aenter')\n"
        "        return await AW()\n"
        "    async def __aexit__(self, t, v, tb):\n"
        "        emit('aexit', t is None)\n"
        "        return False\n"
        "class AIt:\n"
        "    def __init__(self):\n"
        "        self.n = 0\n"
        "    def __aiter__(self):\n"
        "        return self\n"
        "    async def __anext__(self):\n"
        "        self.n += 1\n"
        "        if self.n > 2:\n"
        "            raise StopAsyncIteration\n"
        "        return self.n\n"
        "async def main():\n"
        "    async with ACM() as x:\n"
        "        emit('body', x)\n"
        "    try:\n"
        "        async with ACM():\n"
        "            raise ValueError\n"
        "    except ValueError:\n"
        "        emit('caught')\n"
        "    async for v in AIt():\n"
        "        emit('item', v)\n"
        "    return 'done'\n"
        "c = main()\n"
        "try:\n"
        "    while True:\n"
        "        emit('yielded', c.send(None))\n"
        "except StopIteration as e:\n"
        "    emit('result', e.args)\n");
}

TEST_F(VmTest, CoroutinesAndPrinting) {
    // co never awaits, so the first send(None) runs it to its end and the result, 42, arrives in
    // StopIteration.args. __await__ is expected to hand back the coroutine itself, not a wrapper.
    ASSERT_EQ(run("async def co(x):\n"
                  "    return x * 2\n"
                  "c = co(21)\n"
                  "same = c.__await__() is c\n"
                  "try:\n"
                  "    c.send(None)\n"
                  "except StopIteration as e:\n"
                  "    emit(e.args)\n"
                  "def gen():\n"
                  "    yield\n"
                  "g = gen()\n"),
              OX_OBJ_NULL);
    EXPECT_EQ(global("same"), ox_const_true);
    EXPECT_EQ(repr(global("_out")), "[(42,)]");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // address after 0x differs between runs.
    EXPECT_EQ(print_to_string(global("c")).rfind("<coroutine object 'co' at 0x", 0), 0u);
    EXPECT_EQ(print_to_string(global("g")).rfind("<generator object 'gen' at 0x", 0), 0u);
    // Both kinds suspend and resume alike, yet they must keep separate types.
    EXPECT_TRUE(ox_obj_is_type(global("c"), &ox_type_coro_instance));
    EXPECT_TRUE(ox_obj_is_type(global("g"), &ox_type_gen_instance));
}

}  // namespace
