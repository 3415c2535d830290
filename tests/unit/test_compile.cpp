// Scope analysis and code generation: slot layout and name forms, closures, the code shapes
// of expressions and statements, every function checked by the bytecode verifier, and the
// compile errors with their lines.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/bc.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/parse.h"
#include "tests/support/bc_verify.h"

namespace {

using CompileTest = SizedHeapTest<512 * 1024>;

// Bytes of a code buffer: the allocation is zeroed past the last instruction, and 0x00 is not
// an instruction.
size_t fun_len(const uint8_t *fun_data) {
    // The heap block can be larger than the code written into it, so its size is just the upper
    // bound of the walk.
    size_t cap = gc_nbytes(fun_data);
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun_data, &p);
    const uint8_t *ip = p.code;
    while (static_cast<size_t>(ip - fun_data) < cap) {
        size_t n = ox_bc_opcode_size(ip);
        // A size of 0 means the byte is no instruction, which marks the start of the zeroed tail.
        if (n == 0) {
            break;
        }
        ip += n;
    }
    // Measured from fun_data and not from p.code, so the prelude is part of the length.
    return static_cast<size_t>(ip - fun_data);
}

// Result of one compile. Either error is set and rc stays null, or error is OX_OBJ_NULL and rc is
// the code of the module.
struct Compiled {
    ox_raw_code_t *rc = nullptr;
    // Holds the constant tables that go with rc; dis hands them to the printer, which needs them
    // to show operands as names.
    ox_module_context_t context = {};
    ox_obj_t error = OX_OBJ_NULL;
};

// Lexer, parser and compiler run inside one catch_raise, so an error from the parser arrives in
// the same field as one from the compiler. is_repl picks both the grammar's start and the compile
// mode, which have to match.
Compiled compile_src(const std::string &src, bool is_repl = false) {
    Compiled c;
    c.error = catch_raise([&] {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("t.py"), src.data(), src.size(), 0);
        ox_parse_tree_t tree = ox_parse(lex, is_repl ? OX_PARSE_SINGLE_INPUT : OX_PARSE_FILE_INPUT);
        c.rc = ox_compile_to_raw_code(&tree, qstr_from_str("t.py"), is_repl, &c.context);
    });
    return c;
}

// Every function of the tree in pre-order (module first, children in MAKE_ order).
void collect(ox_raw_code_t *rc, std::vector<ox_raw_code_t *> &out) {
    // The parent goes in before its children, which fixes the indices the tests use: 0 is the
    // module, 1 the first function it makes, 2 a function nested in that one or else the next
    // sibling.
    out.push_back(rc);
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(rc->fun_data, &p);
    const uint8_t *ip = p.code;
    const uint8_t *end = rc->fun_data + fun_len(rc->fun_data);
    while (ip < end) {
        ox_bc_decoded_t d;
        // Code that cannot be decoded ends the walk without a failure here; compile_all passes the
        // same bytes to bc_verify.
        if (!ox_bc_decode(ip, &d)) {
            break;
        }
        // Children are found through the instructions that refer to them, so a child that no
        // instruction names is not listed, and one named twice is listed twice.
        if (d.kind == OX_BC_OPND_CHILD || d.kind == OX_BC_OPND_CHILD_BYTE) {
            collect(rc->children[d.arg], out);
        }
        ip += d.size;
    }
}

// The disassembly of one function without offsets and line markers, one instruction a line.
std::string dis(const Compiled &c, ox_raw_code_t *rc) {
    std::string out;
    ox_print_t sink = {&out, [](void *data, const char *str, size_t len) {
                           static_cast<std::string *>(data)->append(str, len);
                       }};
    ox_bytecode_print(&sink, rc->fun_data, fun_len(rc->fun_data), &c.context.constants);
    std::istringstream in(out);
    std::string line, text;
    while (std::getline(in, line)) {
        // rfind with position 0 can match at the very start alone, so this is a prefix test.
        if (line.rfind("  line", 0) == 0) {
            continue;
        }
        // Cutting off the leading offset lets an expected text span several instructions whatever
        // their sizes are. Lines that do not start with a digit, such as those for params and
        // cells, stay whole.
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            line = line.substr(line.find(' ') + 1);
        }
        // Every line keeps its line end, so a pattern that closes with one cannot match a longer
        // operand: CALL_FUNCTION 1 is then not found in CALL_FUNCTION 12.
        text += line + "\n";
    }
    return text;
}

// All functions of a program, each verified; the result holds their disassemblies.
std::vector<std::string> compile_all(const std::string &src, bool is_repl = false) {
    Compiled c = compile_src(src, is_repl);
    if (c.error != OX_OBJ_NULL) {
        // An unexpected compile error fails the test but does not stop it. The result is then
        // empty, so an index into it needs a size check first.
        ADD_FAILURE() << src << "\nraised " << print_to_string(c.error, PRINT_REPR);
        return {};
    }
    std::vector<ox_raw_code_t *> fns;
    collect(c.rc, fns);
    std::vector<std::string> out;
    for (ox_raw_code_t *rc : fns) {
        EXPECT_EQ(rc->kind, OX_CODE_BYTECODE);
        bc_verify_limits_t lim;
        std::string fault = bc_verify(rc->fun_data, fun_len(rc->fun_data), lim);
        // An empty fault means that the code was accepted. EXPECT lets the loop go on, so the
        // remaining functions are checked too, and an ASSERT would not compile in a function that
        // returns a value.
        EXPECT_EQ(fault, "") << src << "\n" << dis(c, rc);
        out.push_back(dis(c, rc));
    }
    return out;
}

// "<Type>: <message> @<line>" of the error a compile raises.
std::string compile_error(const std::string &src) {
    Compiled c = compile_src(src);
    if (c.error == OX_OBJ_NULL) {
        return "no error";
    }
    ox_obj_traceback_t *tb = ox_obj_exception_get_native(c.error)->traceback;
    // The line is the second value of the traceback. With fewer than three values "none" takes its
    // place, which cannot equal an expectation that has a number.
    std::string line = tb->len >= 3 ? std::to_string(tb->data[1]) : "none";
    return std::string(qstr_str(ox_obj_get_type_qstr(c.error))) + ": " + exception_text(c.error) + " @" + line;
}

// Builds the form that compile_error returns: "SyntaxError: too many args" and 1 give
// "SyntaxError: too many args @1".
std::string at(const char *text, int line) {
    return std::string(text) + " @" + std::to_string(line);
}

bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

// Joins n copies of item and replaces each # by the index of the copy, so that the names are
// distinct: "a#", 3 and ", " give "a0, a1, a2". With n = 0 the result is empty.
std::string repeat_join(const std::string &item, size_t n, const std::string &sep) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            out += sep;
        }
        std::string s = item;
        for (size_t pos; (pos = s.find('#')) != std::string::npos;) {
            s.replace(pos, 1, std::to_string(i));
        }
        out += s;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Every construct compiles to code the verifier accepts (stack balanced on every path, jumps
// on instruction boundaries, operands in range).

TEST_F(CompileTest, EveryConstructVerifies) {
    // The programs are compiled and never run, so names such as f, y or data need no definition.
    const char *programs[] = {
        "x = 1\ny = x + 2 * 3 - x // 2 % 5 ** x\nz = -x, ~x, +x, not x\n",
        "a = b = c = f()\na, b = b, a\na, *b, c = range(5)\n[a, b] = 1, 2\n(a, b), c = (1, 2), 3\n",
        "a[i] += 1\na.b -= 2\nx |= 3\nx <<= 1\nx **= 2\n",
        "del a, b[0], c.d\ndel (e, f)\n",
        "if a: b\nelif c: d\nelse: e\nif 0: x\nif 1: y\nelse: z\n",
        "while a:\n if b: break\n if c: continue\nelse: d\nwhile True:\n break\n",
        ("for i in range(10): pass\nfor i in range(n, 0, -2):\n if i: break\nelse: pass\nfor i in range(*r): pass\n"
         "for i in range(0, n, 0): pass\nfor a, b in x:\n continue\nelse: y\n"),
        "try:\n a\nexcept E as e:\n b\nexcept (F, G):\n c\nexcept:\n d\nelse:\n f\nfinally:\n g\n",
        "try:\n a\nfinally:\n b\nfor x in y:\n try:\n  break\n finally:\n  continue\n",
        "with a as b, c:\n d\nwith e: pass\n",
        "import a.b.c\nimport a.b as d, e\nfrom . import x\nfrom ...pkg import y as z\nfrom m import *\n",
        "assert x\nassert x, 'm'\nraise\nraise E\nraise E from F\n",
        "x = a < b < c\ny = a is not b\nz = a not in b\nw = a if b else c\nv = a and b or c\n",
        "x = [i for i in y if i]\ns = {i for i in y}\nd = {k: v for k, v in y for w in z if w}\ng = (i for i in y)\n",
        "x = {}\ny = {1: 2}\nz = {1: 2, 3: 4}\nw = {1, 2, 3}\nv = {a}\n",
        "f(a, b=1, *c, **d)\no.m(1)\no.m(x=1)\nf(x for x in y)\nf((y := 1))\nx = a[1:2], a[::3], a[:], a[1:2:3], a[1, 2]\n",
        "def f(a, b=1, *args, c, d=2, **kw):\n return a + b\nlambda x, y=1: x + y\n",
        "def outer():\n x = 1\n def mid():\n  def inner():\n   nonlocal x\n   x = 2\n  return inner\n return mid\n",
        "def g():\n yield 1\n x = yield\n yield from h()\nlambda: (yield)\n",
        "class A(B, metaclass=M):\n x = 1\n def m(self):\n  return super().m(1)\n def n(self):\n  return super()\n",
        "async def f():\n await g()\n async for x in y:\n  pass\n else:\n  z\n async with a as b, c:\n  pass\n",
        "@d1\n@d2.e(3)\ndef f(): pass\n@orvix.bytecode\ndef g(): pass\n@dec\nclass C: pass\n",
        "x: int\ny: int = 3\ndef f():\n z: int\n w: int = 1\n return w\n",
        "def f(x):\n global g\n g = x\n return [g for _ in x]\n",
        "x = OrderedDict({'a': 1, 'b': 2})\ny = OrderedDict({})\nz = OrderedDict(x)\n",
        "[y := v for v in data]\ndef f(data):\n [y := v for v in data]\n return y\n",
    };
    for (const char *src : programs) {
        // The result can be dropped, because compile_all itself reports compile errors and the
        // faults found by the verifier.
        compile_all(src);
    }
    // Prompt mode starts from another grammar rule and treats expression statements differently,
    // so it needs a call of its own.
    compile_all("1 + x\n", true);
}

// ---------------------------------------------------------------------------------------------
// Scopes: slots, name forms, closures.

TEST_F(CompileTest, ParameterSlotsAndCounts) {
    auto f = compile_all("def f(a, *args, b, **kw):\n return a, b, args, kw\n");
    ASSERT_EQ(f.size(), 2u);
    // Named parameters come before the star ones: a has slot 0, b slot 1, args slot 2 and kw slot
    // 3, so the return reads 0 to 3 in order.
    EXPECT_TRUE(contains(f[1], "flags 0x06 args 1 kwonly 1 defaults 0")) << f[1];
    EXPECT_TRUE(contains(f[1], "LOAD_FAST_MULTI 0\nLOAD_FAST_MULTI 1\nLOAD_FAST_MULTI 2\nLOAD_FAST_MULTI 3\n")) << f[1];
    // The star parameter trades places with the last keyword-only one: it ends up after all
    // named parameters, and the names table still matches the slots.
    auto g = compile_all("def g(*a, b, c):\n return a, b, c\n");
    ASSERT_EQ(g.size(), 2u);
    EXPECT_TRUE(contains(g[1], "params c b\n")) << g[1];
    // With a and c exchanged, c has slot 0, b slot 1 and a slot 2, hence the loads 2, 1, 0 for a,
    // b, c.
    EXPECT_TRUE(contains(g[1], "LOAD_FAST_MULTI 2\nLOAD_FAST_MULTI 1\nLOAD_FAST_MULTI 0\n")) << g[1];
}

TEST_F(CompileTest, NameFormsByScope) {
    auto p = compile_all("x = 1\ndef f():\n return x\nclass C:\n y = x\ndef h():\n global x\n x = 2\n");
    ASSERT_EQ(p.size(), 4u);
    // A name declared global anywhere is a global-form name in the module too.
    EXPECT_TRUE(contains(p[0], "STORE_GLOBAL x")) << p[0];
    // f reads x without assigning it, and no enclosing function binds it, so the name resolves to
    // a global at compile time.
    EXPECT_TRUE(contains(p[1], "LOAD_GLOBAL x")) << p[1];
    // A class body has a namespace of its own that is searched first at run time, so x keeps the
    // by-name form here.
    EXPECT_TRUE(contains(p[2], "LOAD_NAME x\nSTORE_NAME y")) << p[2];
    EXPECT_TRUE(contains(p[3], "STORE_GLOBAL x")) << p[3];
}

TEST_F(CompileTest, ClosuresPassCellsAsLeadingArguments) {
    auto p = compile_all("def f(a):\n x = 1\n def g(b):\n  return x + a + b\n return g\n");
    ASSERT_EQ(p.size(), 3u);
    // f: a is a parameter and a cell (slot 0), x a cell (slot 2 after the local g).
    EXPECT_TRUE(contains(p[1], "cells 0 2")) << p[1];
    // Either encoding of the load is accepted. What matters is that the cells themselves are
    // loaded, in slot order, and not the values in them, as g has to share a and x with f.
    EXPECT_TRUE(contains(p[1], "LOAD_FAST_N 0\nLOAD_FAST_N 2\nMAKE_CLOSURE child0 2\n") ||
                contains(p[1], "LOAD_FAST_MULTI 0\nLOAD_FAST_MULTI 2\nMAKE_CLOSURE child0 2\n"))
        << p[1];
    // g: the free variables come first, in the parent's order, and count as positional.
    EXPECT_TRUE(contains(p[2], "args 3")) << p[2];
    // The slots of g are a, x and then its own b, so args 3 counts two cells and one parameter,
    // and x + a reads slots 1 and 0.
    EXPECT_TRUE(contains(p[2], "LOAD_DEREF 1\nLOAD_DEREF 0\n")) << p[2];
}

TEST_F(CompileTest, AssignmentExpressionInComprehensionBindsOutside) {
    auto m = compile_all("[y := v for v in data]\n");
    ASSERT_EQ(m.size(), 2u);
    // The comprehension is a function of its own, so a y stored in its locals would be lost when
    // it ends; at module level the target becomes a global.
    EXPECT_TRUE(contains(m[1], "STORE_GLOBAL y")) << m[1];
    auto f = compile_all("def f(data):\n [y := v for v in data]\n return y\n");
    ASSERT_EQ(f.size(), 3u);
    // Inside f the same y is a cell shared by both functions: f reads it back through the cell,
    // and the comprehension finds it in slot 0 as its leading argument.
    EXPECT_TRUE(contains(f[1], "LOAD_DEREF")) << f[1];
    EXPECT_TRUE(contains(f[2], "STORE_DEREF 0")) << f[2];
}

TEST_F(CompileTest, SuperMakesClassACell) {
    auto p = compile_all("class A:\n def m(self):\n  return super().m(1)\nclass B:\n def m(self): pass\n");
    // In pre-order these are the module, A, A.m, B and B.m.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_TRUE(contains(p[1], "cells")) << p[1];
    // The body of A, which has a cell, must not end by returning None; the body of B, whose method
    // has no super(), does.
    EXPECT_FALSE(contains(p[1], "LOAD_CONST_NONE\nRETURN_VALUE")) << p[1];
    // The class cell is a leading argument, so it has slot 0 and self moves to slot 1. Together
    // they are the two arguments that super() leaves unwritten.
    EXPECT_TRUE(contains(p[2], "LOAD_DEREF 0\nLOAD_FAST_MULTI 1\nLOAD_SUPER_METHOD m\n")) << p[2];
    EXPECT_TRUE(contains(p[3], "LOAD_CONST_NONE\nRETURN_VALUE")) << p[3];
}

// ---------------------------------------------------------------------------------------------
// Code shapes.

TEST_F(CompileTest, ComprehensionStoresReachTheirCollection) {
    // The operand is a count shifted left by two, with the kind of collection in the low bits: 0
    // list, 1 dict, 2 set. A second for adds four to the count, from 5 to 9 for a list and from 6
    // to 10 for a dict; the dict counts one more than the list because it stores a key and a
    // value. With a wrong count the store would miss its collection.
    struct Case {
        const char *src;
        const char *store;
    } cases[] = {
        {"x = [i for i in y]\n", "STORE_COMP 20\n"},                   // 5 << 2 | list
        {"x = {i for i in y}\n", "STORE_COMP 22\n"},                   // 5 << 2 | set
        {"x = {k: 1 for k in y}\n", "STORE_COMP 25\n"},                // 6 << 2 | dict
        {"x = {k: v for k in y for v in z}\n", "STORE_COMP 41\n"},     // 10 << 2 | dict
        {"x = [i for j in y for i in j if i]\n", "STORE_COMP 36\n"},   // 9 << 2 | list
    };
    for (const Case &c : cases) {
        auto p = compile_all(c.src);
        ASSERT_EQ(p.size(), 2u) << c.src;
        EXPECT_TRUE(contains(p[1], c.store)) << c.src << p[1];
        // Only a generator expression takes an iterator; the others take the iterable.
        EXPECT_FALSE(contains(p[0], "GET_ITER")) << p[0];
    }
    auto g = compile_all("x = (i for i in y)\n");
    ASSERT_EQ(g.size(), 2u);
    // The iterator is made before the call, so an object that cannot be iterated fails where the
    // expression stands and not at the first next().
    EXPECT_TRUE(contains(g[0], "GET_ITER\nCALL_FUNCTION 1\n")) << g[0];
    EXPECT_TRUE(contains(g[1], "flags 0x01")) << g[1];
    // There is no collection to store into: the body yields each value and drops what comes back
    // from the yield.
    EXPECT_TRUE(contains(g[1], "YIELD_VALUE\nPOP_TOP\n")) << g[1];
}

TEST_F(CompileTest, StatementShapes) {
    // In the call operands the second byte counts keywords: 257 is 1 << 8 | 1, one of each kind,
    // and in 258 the *a counts as one of two positional arguments. A range loop with a known step
    // other than zero counts without an iterator; a step of 0 or a starred argument leaves the
    // work to range() itself. An except name is set to None before it is deleted, so the deletion
    // works even if the handler has already deleted it.
    struct Case {
        const char *src;
        // A run of neighbouring instructions that must occur, in this order, in the code of the
        // module.
        const char *present;
        // Text that must not occur there; null excludes nothing.
        const char *absent;
    } cases[] = {
        {"a, b = b, a\n", "LOAD_NAME b\nLOAD_NAME a\nROT_TWO\nSTORE_NAME a\nSTORE_NAME b\n", "UNPACK"},
        {"x = y = f()\n", "CALL_FUNCTION 0\nDUP_TOP\nSTORE_NAME x\nSTORE_NAME y\n", nullptr},
        {"a[i] += 1\n", "DUP_TOP_TWO\nLOAD_SUBSCR\nLOAD_CONST_SMALL_INT_MULTI 1\nBINARY_OP_MULTI 14\nROT_THREE\nSTORE_SUBSCR\n",
         nullptr},
        {"for i in range(10, 0, -2): pass\n", "BINARY_OP_MULTI 1\nPOP_JUMP_IF_TRUE", "GET_ITER"},
        {"for i in range(0, n, 0): pass\n", "GET_ITER_STACK", nullptr},
        {"for i in range(*r): pass\n", "GET_ITER_STACK", nullptr},
        {"while True:\n f()\n", "JUMP", "POP_JUMP_IF"},
        {"if False:\n f()\n", "LOAD_CONST_NONE\nRETURN_VALUE\n", "LOAD_NAME f"},
        {"if 1:\n f()\nelse:\n g()\n", "LOAD_NAME f", "LOAD_NAME g"},
        {"from . import x\n", "LOAD_CONST_SMALL_INT_MULTI 1\nLOAD_CONST_STRING x\nBUILD_TUPLE 1\nIMPORT_NAME \n", nullptr},
        {"from ...pkg import y\n", "LOAD_CONST_SMALL_INT_MULTI 3\n", nullptr},
        {"import a.b.c as d\n", "IMPORT_NAME a.b.c\nLOAD_ATTR b\nLOAD_ATTR c\nSTORE_NAME d\n", nullptr},
        {"import a.b\n", "IMPORT_NAME a.b\nSTORE_NAME a\n", nullptr},
        {"try:\n f()\nexcept E as e:\n g()\n", "LOAD_CONST_NONE\nSTORE_NAME e\nDELETE_NAME e\nEND_FINALLY\n", nullptr},
        {"assert x, 'm'\n", "LOAD_GLOBAL AssertionError\nLOAD_CONST_STRING m\nCALL_FUNCTION 1\nRAISE_OBJ\n", nullptr},
        {"f(*a, b, **k)\n", "LOAD_CONST_SMALL_INT_MULTI 1\nCALL_FUNCTION_VAR_KW 258\n", nullptr},
        {"f(2, x=1)\n", "CALL_FUNCTION 257\n", nullptr},
        {"x = OrderedDict({'a': 1, 'b': 2})\n", "CALL_FUNCTION 0\nLOAD_CONST_SMALL_INT_MULTI 1\nLOAD_CONST_STRING a\nSTORE_MAP\n",
         "BUILD_MAP"},
        {"@orvix.bytecode\ndef f(): pass\n", "MAKE_FUNCTION child0\nSTORE_NAME f\n", "CALL_FUNCTION"},
        {"x = a < b < c\n", "DUP_TOP\nROT_THREE\nBINARY_OP_MULTI 0\nJUMP_IF_FALSE_OR_POP", nullptr},
        {"def f(a=1, *, b, c=2): pass\n",
         "LOAD_CONST_SMALL_INT_MULTI 1\nBUILD_TUPLE 1\nBUILD_MAP 0\nLOAD_CONST_SMALL_INT_MULTI 2\nLOAD_CONST_STRING c\nSTORE_MAP\n"
         "MAKE_FUNCTION_DEFARGS child0\n",
         nullptr},
        {"'doc'\n", "LOAD_CONST_NONE\nRETURN_VALUE\n", "POP_TOP"},
        // Leaving a try block by break unwinds it (running the finally body); out of a for
        // loop the iterator goes too (bit 7 of the count).
        {"for x in y:\n try:\n  break\n finally:\n  f()\n", "UNWIND_JUMP", nullptr},
        {"while y:\n try:\n  continue\n finally:\n  f()\n", "UNWIND_JUMP", nullptr},
    };
    for (const Case &c : cases) {
        auto p = compile_all(c.src);
        ASSERT_FALSE(p.empty()) << c.src;
        // Index 0 is the module, so a case with a def checks how the function is made and not its
        // body, which compile_all has still verified.
        EXPECT_TRUE(contains(p[0], c.present)) << c.src << p[0];
        if (c.absent != nullptr) {
            EXPECT_FALSE(contains(p[0], c.absent)) << c.src << p[0];
        }
    }
}

TEST_F(CompileTest, UnwindJumpCountsBlocksAndMarksForLoops) {
    auto f = compile_all("for x in y:\n try:\n  break\n finally:\n  f()\n");
    // 0x81 is one block, the finally, plus bit 7 for the iterator of the for loop.
    EXPECT_TRUE(contains(f[0], " 0x81\n")) << f[0];
    auto w = compile_all("while y:\n try:\n  with a:\n   break\n finally:\n  f()\n");
    // Two blocks, the with and the finally, lie between the break and its loop. A while loop has
    // no iterator on the stack, so bit 7 stays clear.
    EXPECT_TRUE(contains(w[0], " 0x02\n")) << w[0];
    // Without blocks in between a break from a for loop pops the iterator and jumps.
    auto p = compile_all("for x in y:\n break\n");
    // The iterator of a for loop takes up four stack entries, hence four POP_TOPs. The same four
    // separate the STORE_COMP counts of single and nested loops.
    EXPECT_TRUE(contains(p[0], "POP_TOP\nPOP_TOP\nPOP_TOP\nPOP_TOP\nJUMP")) << p[0];
}

TEST_F(CompileTest, AssertVanishesWhenOptimising) {
    OX_STATE_VM(ox_optimise_value) = 1;
    auto p = compile_all("assert False, 'm'\n");
    // Reset before the checks, since a failing ASSERT returns at once and would leave the option
    // on.
    OX_STATE_VM(ox_optimise_value) = 0;
    ASSERT_EQ(p.size(), 1u);
    EXPECT_FALSE(contains(p[0], "AssertionError")) << p[0];
}

TEST_F(CompileTest, LambdaWithYieldReturnsNone) {
    auto p = compile_all("f = lambda: (yield 1)\n");
    ASSERT_EQ(p.size(), 2u);
    // The value sent into the generator is dropped and None returned, so the result of the lambda
    // is not that of its yield.
    EXPECT_TRUE(contains(p[1], "YIELD_VALUE\nPOP_TOP\nLOAD_CONST_NONE\nRETURN_VALUE\n")) << p[1];
}

TEST_F(CompileTest, PromptPrintsExpressionValues) {
    auto p = compile_all("1 + x\n", true);
    ASSERT_EQ(p.size(), 1u);
    // At the prompt the value of an expression statement goes to __repl_print__ as its one
    // argument, and the result of that call is dropped.
    EXPECT_TRUE(contains(p[0], "LOAD_NAME __repl_print__\n")) << p[0];
    EXPECT_TRUE(contains(p[0], "CALL_FUNCTION 1\nPOP_TOP\n")) << p[0];
}

TEST_F(CompileTest, SourceFileIsTheFirstName) {
    Compiled c = compile_src("x = 1\n");
    ASSERT_EQ(c.error, OX_OBJ_NULL);
    // The program has x as its sole name, yet entry 0 is the file name; names from the source come
    // after it.
    EXPECT_STREQ(qstr_str(c.context.constants.qstr_table[0]), "t.py");
}

// ---------------------------------------------------------------------------------------------
// Errors.

TEST_F(CompileTest, SyntaxErrorsWithTheirLines) {
    struct Case {
        const char *src;
        const char *text;
        int line;
    } cases[] = {
        {"x = 1\nnonlocal x\n", "can't declare nonlocal in outer code", 2},
        {"def f():\n def g():\n  nonlocal x\n", "no binding for nonlocal found", 3},
        {"def f():\n x = 1\n global x\n", "identifier redefined as global", 3},
        {"def f(x):\n def g():\n  x = 1\n  nonlocal x\n", "identifier redefined as nonlocal", 4},
        {"def f(a, a): pass\n", "argument name reused", 1},
        {"def f(a=1, b): pass\n", "non-default argument follows default argument", 1},
        {"def f(*a, *b): pass\n", "invalid syntax", 1},
        {"def f(**a, b): pass\n", "invalid syntax", 1},
        {"f(x=1, 2)\n", "positional arg after keyword arg", 1},
        {"f(**k, 2)\n", "positional arg after **", 1},
        {"f(**k, *a)\n", "* arg after **", 1},
        {"f(a.b=1)\n", "LHS of keyword arg must be an id", 1},
        {"x = 1\nf() = 1\n", "can't assign to expression", 2},
        {"(a, b) += 1\n", "can't assign to expression", 1},
        {"(x.y := 1)\n", "can't assign to expression", 1},
        {"del f()\n", "can't delete expression", 1},
        {"del [a, b]\n", "can't delete expression", 1},
        {"a, *b, *c = d\n", "multiple *x in assignment", 1},
        {"x = *a\n", "*x must be assignment target", 1},
        {"x = {1: 2, 3}\n", "expecting key:value for dict", 1},
        {"x = {1, 2: 3}\n", "expecting just a value for set", 1},
        {"\nbreak\n", "'break' outside loop", 2},
        {"continue\n", "'continue' outside loop", 1},
        {"x = 1\nreturn x\n", "'return' outside function", 2},
        {"class C:\n return 1\n", "'return' outside function", 2},
        {"yield 1\n", "'yield' outside function", 1},
        {"await x\n", "'await' outside function", 1},
        {"async def f():\n yield from g()\n", "'yield from' inside async function", 2},
        {"def f():\n async for x in y: pass\n", "async for/with outside async function", 2},
        {"def f():\n from m import *\n", "import * not at module level", 2},
        {"try:\n a\nexcept:\n b\nexcept E:\n c\n", "default 'except' must be last", 3},
        {"def f():\n return super().m()\n", "super() can't find self", 2},
        {"@orvix.other\ndef f(): pass\n", "invalid orvix decorator", 1},
    };
    for (const Case &c : cases) {
        // Whole strings are compared, so the kind, the wording and the line must all agree. The
        // table leaves out the kind because it is the same for each case.
        EXPECT_EQ(compile_error(c.src), at((std::string("SyntaxError: ") + c.text).c_str(), c.line)) << c.src;
    }
}

TEST_F(CompileTest, StarArgumentPositionLimit) {
    // a0 to a28 come first, so *r is at position 29 counted from zero, which still compiles. One
    // more argument moves it to position 30, which does not.
    std::string ok = "f(" + repeat_join("a#", 29, ", ") + ", *r)\n";
    EXPECT_EQ(compile_error(ok), "no error");
    std::string bad = "f(" + repeat_join("a#", 30, ", ") + ", *r)\n";
    EXPECT_EQ(compile_error(bad), at("SyntaxError: too many args", 1));
}

// Operand fields that hold one byte must not wrap.
TEST_F(CompileTest, ByteSizedCountsAreRejectedBeyond255) {
    // 255 is the largest count a byte holds; 256 would wrap to 0 and the call would take the wrong
    // number of arguments off the stack.
    EXPECT_EQ(compile_error("f(" + repeat_join("a#", 255, ", ") + ")\n"), "no error");
    EXPECT_EQ(compile_error("f(" + repeat_join("a#", 256, ", ") + ")\n"), at("SyntaxError: too many args", 1));
    // Keyword arguments have a count of their own in the operand, so the limit is tested for them
    // separately.
    EXPECT_EQ(compile_error("f(" + repeat_join("k#=1", 256, ", ") + ")\n"), at("SyntaxError: too many args", 1));
    EXPECT_EQ(compile_error(repeat_join("a#", 255, ", ") + " = x\n"), "no error");
    EXPECT_EQ(compile_error(repeat_join("a#", 256, ", ") + " = x\n"),
              at("SyntaxError: too many assignment targets", 1));
    // 256 locals captured by an inner function: some cell slot needs a second byte.
    std::string body = "def f():\n " + repeat_join("v# = 0", 256, "\n ") + "\n def g():\n  return " +
                       repeat_join("v#", 256, " + ") + "\n";
    std::string err = compile_error(body);
    // The prefix test checks the kind of error and leaves the wording and the line open.
    EXPECT_EQ(err.rfind("SyntaxError: ", 0), 0u) << err;
}

// Every allocation of a compile may fail: each failure surfaces as MemoryError, never as a
// crash or a half-built result, until enough memory lets the compile succeed.
TEST_F(CompileTest, EveryAllocationFailureRaisesMemoryError) {
    // Covers a star parameter, a comprehension, a closure and a class in one short program. It is
    // never run, so the function used as a base class does not matter.
    const std::string src = "def f(a, *b):\n x = [i for i in a]\n def g(): return x\n return g\nclass C(f): pass\n";
    bool succeeded = false;
    size_t failures = 0;
    // Each round lets the compile get further before an allocation fails. The bound of 2000 ends
    // the loop if the compile never succeeds, which the check on succeeded then reports.
    for (size_t n = 1; n < 2000 && !succeeded; ++n) {
        ox_obj_t exc = catch_raise([&] {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("t.py"), src.data(), src.size(), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            // Tree and context are new in each round, so nothing that a failed compile left in
            // them reaches the next one.
            ox_module_context_t context = {};
            // Armed after lexing and parsing, so the failures strike the compile alone.
            gc_debug_fail_alloc_after(n);
            ox_raw_code_t *rc = ox_compile_to_raw_code(&tree, qstr_from_str("t.py"), false, &context);
            gc_debug_fail_alloc_after(0);
            // Inside the lambda ASSERT returns from the lambda and not from the test; the failure
            // is recorded all the same.
            ASSERT_NE(rc, nullptr);
            EXPECT_EQ(rc->kind, OX_CODE_BYTECODE);
        });
        // A raise skips the reset inside the lambda, so it is repeated here before exc is examined
        // and printed, as that work may allocate too.
        gc_debug_fail_alloc_after(0);
        if (exc == OX_OBJ_NULL) {
            succeeded = true;
        } else {
            ++failures;
            ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_MemoryError)) << n << " " << print_to_string(exc, PRINT_REPR);
        }
    }
    EXPECT_TRUE(succeeded);
    // If the first round had succeeded, no allocation would have failed and the test would have
    // shown nothing.
    EXPECT_GT(failures, 0u);
}

}  // namespace
