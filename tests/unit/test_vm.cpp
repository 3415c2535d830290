// The virtual machine: control flow, the unwinding of return/break/continue through finally,
// with and except blocks, exceptions with their context and cause, for loops and
// StopIteration, comprehensions and slices; CPython as the oracle where it agrees.
#include "py/objfun_bc.h"
#include "py/objset.h"
#include "vm_fixture.h"

namespace {

// Each program exercises one family of paths; the emitted values must match CPython's.
TEST_F(VmTest, UnwindingMatrixMatchesCPython) {
    const char *programs[] = {
        // return through finally, and a return in the finally replacing it
        "def f():\n"
        "    try:\n"
        "        emit(1)\n"
        "        return 'body'\n"
        "    finally:\n"
        "        emit(2)\n"
        "emit(f())\n"
        "def g():\n"
        "    try:\n"
        "        return 'body'\n"
        "    finally:\n"
        "        return 'finally'\n"
        "emit(g())\n",
        // return through nested finally blocks, from inside for loops
        "def f():\n"
        "    for i in range(3):\n"
        "        try:\n"
        "            for j in range(3):\n"
        "                try:\n"
        "                    if j == 1:\n"
        "                        return (i, j)\n"
        "                finally:\n"
        "                    emit('inner', j)\n"
        "        finally:\n"
        "            emit('outer', i)\n"
        "emit(f())\n",
        // break and continue through finally, nested, in while and for loops
        "for i in range(4):\n"
        "    try:\n"
        "        try:\n"
        "            if i == 1:\n"
        "                continue\n"
        "            if i == 3:\n"
        "                break\n"
        "            emit('body', i)\n"
        "        finally:\n"
        "            emit('f1', i)\n"
        "    finally:\n"
        "        emit('f2', i)\n"
        "emit('after', i)\n"
        "n = 0\n"
        "while True:\n"
        "    n += 1\n"
        "    try:\n"
        "        if n < 3:\n"
        "            continue\n"
        "        break\n"
        "    finally:\n"
        "        emit('w', n)\n",
        // break/continue/return out of except handlers, with and without a name
        "def f():\n"
        "    for i in range(5):\n"
        "        try:\n"
        "            raise ValueError(i)\n"
        "        except ValueError as e:\n"
        "            if i == 0:\n"
        "                continue\n"
        "            if i == 1:\n"
        "                emit('one')\n"
        "            else:\n"
        "                return i\n"
        "        except TypeError:\n"
        "            break\n"
        "emit(f())\n"
        "for i in range(3):\n"
        "    try:\n"
        "        1 // 0\n"
        "    except ZeroDivisionError:\n"
        "        break\n"
        "emit('z', i)\n",
        // with: normal exit, return, break, continue and exceptions (swallowed or not)
        "with CM('a') as x:\n"
        "    emit('in', x)\n"
        "def r():\n"
        "    with CM('b'):\n"
        "        return 'rv'\n"
        "emit(r())\n"
        "for i in range(3):\n"
        "    with CM('c'):\n"
        "        if i == 0:\n"
        "            continue\n"
        "        break\n"
        "emit('i', i)\n"
        "with CM('d', True):\n"
        "    raise ValueError('gone')\n"
        "try:\n"
        "    with CM('e'):\n"
        "        raise ValueError('kept')\n"
        "except ValueError as e:\n"
        "    emit('caught', e.args)\n"
        "with CM('f') as a, CM('g') as b:\n"
        "    emit(a, b)\n",
        // finally runs once the exception propagates, also around with and in loops
        "def f():\n"
        "    try:\n"
        "        try:\n"
        "            raise KeyError('k')\n"
        "        finally:\n"
        "            emit('fin')\n"
        "    except KeyError as e:\n"
        "        emit('handled', e.args)\n"
        "    else:\n"
        "        emit('else')\n"
        "    try:\n"
        "        pass\n"
        "    except Exception:\n"
        "        emit('no')\n"
        "    else:\n"
        "        emit('else2')\n"
        "    finally:\n"
        "        emit('fin2')\n"
        "f()\n",
        // an exception raised in a finally body replaces the propagating one
        "try:\n"
        "    try:\n"
        "        raise ValueError('a')\n"
        "    finally:\n"
        "        raise TypeError('b')\n"
        "except Exception as e:\n"
        "    emit(tname(e), e.args, tname(e.__context__))\n",
        // return inside finally cancels a propagating exception; break too
        "def f():\n"
        "    try:\n"
        "        raise ValueError\n"
        "    finally:\n"
        "        return 'swallowed'\n"
        "emit(f())\n"
        "for i in range(3):\n"
        "    try:\n"
        "        raise ValueError\n"
        "    finally:\n"
        "        emit('b', i)\n"
        "        break\n"
        "emit('done')\n",
    };
    for (const char *src : programs) {
        EXPECT_SAME_AS_PYTHON(src);
    }
}

// A break or continue that is the first statement of a finally body leaves the running
// block: it must not start that same block again (which looped for ever).
TEST_F(VmTest, BreakOrContinueFirstInFinallyBodyTerminates) {
    EXPECT_SAME_AS_PYTHON(
        "for i in range(3):\n"
        "    try:\n"
        "        emit('t', i)\n"
        "    finally:\n"
        "        break\n"
        "emit('after', i)\n"
        "for i in range(3):\n"
        "    try:\n"
        "        emit('u', i)\n"
        "    finally:\n"
        "        continue\n"
        "emit('after', i)\n"
        "n = 0\n"
        "while n < 5:\n"
        "    n += 1\n"
        "    try:\n"
        "        try:\n"
        "            emit('v', n)\n"
        "        finally:\n"
        "            continue\n"
        "    finally:\n"
        "        emit('outer', n)\n"
        "for i in range(2):\n"
        "    try:\n"
        "        raise ValueError\n"
        "    finally:\n"
        "        break\n"
        "emit('swallowed', i)\n");
}

TEST_F(VmTest, ContextAndCause) {
    EXPECT_SAME_AS_PYTHON(
        "try:\n"
        "    try:\n"
        "        raise ValueError('a')\n"
        "    except ValueError:\n"
        "        raise TypeError('b')\n"
        "except TypeError as e:\n"
        "    emit(e.__context__.args, e.__cause__)\n"
        "try:\n"
        "    try:\n"
        "        raise ValueError('a')\n"
        "    except ValueError as v:\n"
        "        raise TypeError('b') from KeyError('c')\n"
        "except TypeError as e:\n"
        "    emit(e.__cause__.args, e.__context__.args, e.__suppress_context__)\n"
        "try:\n"
        "    raise TypeError('b') from None\n"
        "except TypeError as e:\n"
        "    emit(e.__cause__, e.__suppress_context__)\n"
        // an error that is not a raise statement, inside a handler
        "try:\n"
        "    try:\n"
        "        raise ValueError('a')\n"
        "    except ValueError:\n"
        "        1 // 0\n"
        "except ZeroDivisionError as e:\n"
        "    emit(e.__context__.args)\n"
        // a handled exception is seen from a function called in the handler
        "def boom():\n"
        "    raise KeyError('k')\n"
        "try:\n"
        "    try:\n"
        "        raise ValueError('a')\n"
        "    except ValueError:\n"
        "        boom()\n"
        "except KeyError as e:\n"
        "    emit(e.__context__.args)\n"
        // re-raising the same exception sets no context on itself
        "try:\n"
        "    try:\n"
        "        raise ValueError('a')\n"
        "    except ValueError as e:\n"
        "        raise e\n"
        "except ValueError as e:\n"
        "    emit(e.__context__)\n"
        "try:\n"
        "    try:\n"
        "        raise ValueError('x')\n"
        "    except ValueError:\n"
        "        raise\n"
        "except ValueError as e:\n"
        "    emit('bare', e.args, e.__context__)\n");
}

TEST_F(VmTest, ContextChainsNeverFormCycles) {
    // A re-raised exception whose new context already leads back to it.
    ASSERT_EQ(run("try:\n"
                  "    raise ValueError('a')\n"
                  "except ValueError as a:\n"
                  "    try:\n"
                  "        raise TypeError('b')\n"
                  "    except TypeError:\n"
                  "        try:\n"
                  "            raise a\n"
                  "        except ValueError as again:\n"
                  "            emit(again.__context__.args, again.__context__.__context__)\n"),
              OX_OBJ_NULL);
    EXPECT_EQ(repr(global("_out")), "[(('b',), None)]");
}

TEST_F(VmTest, BareRaiseOutsideHandler) {
    EXPECT_EQ(outcome("raise\n"), "RuntimeError: no active exception to reraise");
    EXPECT_EQ(outcome("def f():\n    raise\nf()\n"), "RuntimeError: no active exception to reraise");
    // After a handler has finished there is nothing to re-raise either.
    EXPECT_EQ(outcome("try:\n    raise ValueError\nexcept ValueError:\n    pass\nraise\n"),
              "RuntimeError: no active exception to reraise");
    EXPECT_EQ(outcome("raise 5\n"), "TypeError: exceptions must derive from BaseException");
}

TEST_F(VmTest, StopIterationInForLoops) {
    // From the iterator it ends the loop; raised in the body it propagates.
    EXPECT_SAME_AS_PYTHON(
        "for x in Countdown(3):\n"
        "    emit(x)\n"
        "else:\n"
        "    emit('else')\n"
        "try:\n"
        "    for x in range(3):\n"
        "        raise StopIteration(x)\n"
        "except StopIteration as e:\n"
        "    emit('body', e.args)\n");
}

TEST_F(VmTest, LocalsAndNames) {
    EXPECT_EQ(outcome("def f():\n    x = 1\n    del x\n    return x\nf()\n"),
              "NameError: local variable referenced before assignment");
    EXPECT_EQ(outcome("def f():\n    del x\n    x = 1\nf()\n"),
              "NameError: local variable referenced before assignment");
    EXPECT_EQ(outcome("def f():\n    return x\n    x = 1\nf()\n"),
              "NameError: local variable referenced before assignment");
    EXPECT_EQ(outcome("undefined_name\n"), "NameError: name 'undefined_name' isn't defined");
    EXPECT_SAME_AS_PYTHON(
        "g = 1\n"
        "def f():\n"
        "    global g\n"
        "    g += 1\n"
        "    del g\n"
        "f()\n"
        "try:\n"
        "    g\n"
        "except NameError:\n"
        "    emit('gone')\n"
        // many locals: the MULTI and _N forms of loads and stores
        "def many():\n"
        "    a0=0;a1=1;a2=2;a3=3;a4=4;a5=5;a6=6;a7=7;a8=8;a9=9;a10=10;a11=11;a12=12;a13=13\n"
        "    a14=14;a15=15;a16=16;a17=17;a18=18\n"
        "    return a0+a15+a16+a18\n"
        "emit(many())\n");
}

TEST_F(VmTest, ExpressionsAndContainers) {
    EXPECT_SAME_AS_PYTHON(
        "a = [1, 2, 3, 4, 5, 6]\n"
        "emit(a[1:4], a[::2], a[-2:], a[:])\n"
        "a[1:3] = ['x']\n"
        "emit(a)\n"
        "del a[0:2]\n"
        "emit(a)\n"
        "t = (1, 2, 3)\n"
        "emit(t[1:], t[:-1])\n"
        "s = 'abcdef'\n"
        "emit(s[2:4], s[1:-1])\n"
        "emit([x * x for x in range(5) if x % 2])\n"
        "emit({k: k + 1 for k in range(3)})\n"
        "emit([y for y in (1, 2)], [(a, b) for a in range(2) for b in range(a, 2)])\n"
        "d = {'a': 1, 'b': 2}\n"
        "d['c'] = 3\n"
        "del d['a']\n"
        "emit(d['b'], d['c'], 'a' in d)\n"
        "x, *y, z = 1, 2, 3, 4\n"
        "emit(x, y, z)\n"
        "(p, q), r = (1, 2), 3\n"
        "emit(p, q, r)\n"
        "emit(1 < 2 < 3, 1 < 2 > 3, 3 if 0 else 4, not 1, -5, ~5, +7)\n"
        "emit(1073741823 + 1, -1073741824 - 1, 5 - 7, 6 & 3, 6 | 3, 6 ^ 3)\n"
        "emit(47, 48, -16, -17, 63, 64, -64, -65, 8191, 8192, -8193, 1073741823, -1073741824)\n"
        "emit(2 ** 10, 7 // 2, 7 % 3, 1 == 1.0, 'a' + 'b', 0 or 5, 3 and 4)\n"
        "i = 0\n"
        "i += 5\n"
        "i -= 1\n"
        "emit(i, i is i, i is not None, 3 in [1, 3], 3 not in [1, 3])\n"
        "l = []\n"
        "l.append(*[1])\n"
        "l.extend(*[[2, 3]])\n"
        "emit(l)\n");
}

// Generators paused inside with and try blocks: closing or finishing them runs the exits.
TEST_F(VmTest, YieldInsideWithAndTry) {
    EXPECT_SAME_AS_PYTHON(
        "def g():\n"
        "    with CM('w'):\n"
        "        try:\n"
        "            yield 1\n"
        "            yield 2\n"
        "        finally:\n"
        "            emit('fin')\n"
        "for v in g():\n"
        "    emit(v)\n"
        "it = g()\n"
        "next(it)\n"
        "it.close()\n"
        "def h():\n"
        "    for i in range(3):\n"
        "        with CM(i):\n"
        "            if i == 1:\n"
        "                return\n"
        "            yield i\n"
        "emit([v for v in h()])\n");
}

TEST_F(VmTest, ImportStatementsReachTheImportMachinery) {
    EXPECT_SAME_AS_PYTHON(
        "import sys\n"
        "emit(tname(sys))\n"
        "from sys import path\n"
        "emit(tname(path))\n"
        "try:\n"
        "    import no_such_module_here\n"
        "except ImportError:\n"
        "    emit('missing')\n");
}

TEST_F(VmTest, SetDisplaysAndComprehensions) {
    EXPECT_EQ(run("s = {3, 1, 2, 3}\nc = {x % 2 for x in range(10)}\n"), OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_set_or_frozenset(global("s")));
    EXPECT_EQ(ox_obj_len(global("s")), OX_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(ox_obj_len(global("c")), OX_OBJ_NEW_SMALL_INT(2));
}

// A slice used at once by a subscript is built on the machine's own frame for types that
// accept that, and on the heap for every other type.
TEST_F(VmTest, StackSlicesOnlyForFlaggedTypes) {
    ASSERT_EQ(run("s = StackProbe()\n"
                  "s[1:2]\n"
                  "s[1:2:3] = 5\n"
                  "h = HeapProbe()\n"
                  "h[4:5]\n"
                  "h[::2] = 0\n"
                  "del s[7:8]\n"),
              OX_OBJ_NULL);
    EXPECT_EQ(repr(global("_out")),
              "[(1, 2, None, False), (1, 2, 3, False), (4, 5, None, True), (None, None, 2, True), (7, 8, None, True)]");
}

TEST_F(VmTest, UnknownOpcodeIsNotImplementedError) {
    // Build a function whose first instruction is not one; it is caught by the caller.
    EXPECT_EQ(run("def f():\n    return 1\n"), OX_OBJ_NULL);
    auto *fun = OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(global("f"));
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun->bytecode, &p);
    const_cast<uint8_t *>(p.code)[0] = 0x41;
    ox_obj_t exc = catch_raise([fun] { ox_call_function_0(OX_OBJ_FROM_PTR(fun)); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_NotImplementedError));
    EXPECT_EQ(exception_text(exc), "opcode");
}

}  // namespace
