// The parser: tree shapes after elision and folding, constants, const(), docstrings, errors
// with their lines, and the lexer's release on every exit.
#include <cstring>
#include <string>

#include "heap_fixture.h"
#include "py/lexer.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/parse.h"

#define OX_GRAMMAR_NAMES
#include "genhdr/grammar.generated.h"


namespace {

// A larger heap than the common fixture's: deep nesting needs room for the rule stack.
using ParseTest = SizedHeapTest<256 * 1024>;

// Writes a tree as nested parentheses, calling itself for each child of a rule node. The leaf
// forms are tested first, because only what is left after them may be read through a struct
// pointer. Null prints as "-", so an absent part still shows its position.
std::string node_to_string(ox_parse_node_t pn) {
    if (ox_parse_node_is_null(pn)) {
        return "-";
    }
    if (ox_parse_node_is_small_int(pn)) {
        return std::to_string(ox_parse_node_leaf_small_int(pn));
    }
    if (ox_parse_node_is_id(pn)) {
        return qstr_str(ox_parse_node_leaf_arg(pn));
    }
    if (ox_parse_node_is_string(pn)) {
        return std::string("'") + qstr_str(ox_parse_node_leaf_arg(pn)) + "'";
    }
    if (ox_parse_node_is_token(pn)) {
        switch (ox_parse_node_leaf_arg(pn)) {
            case OX_TOKEN_KW_TRUE:
                return "True";
            case OX_TOKEN_KW_FALSE:
                return "False";
            case OX_TOKEN_KW_NONE:
                return "None";
            case OX_TOKEN_OP_PLUS:
                return "+";
            case OX_TOKEN_OP_SLASH:
                return "/";
            default:
                // A token without a case here prints by its number, so expected texts such as
                // "tok5" or "tok52" depend on the order of the token kinds and change when a kind
                // is inserted before them.
                return "tok" + std::to_string(ox_parse_node_leaf_arg(pn));
        }
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    // The child of this rule is an object and not a parse node, so it goes to the object printer.
    // The recursion below would misread it.
    if (ox_parse_node_struct_kind(pns) == RULE_const_object) {
        return "<" + print_to_string(pns->nodes[0], PRINT_REPR) + ">";
    }
    std::string out = std::string("(") + rule_name_table[ox_parse_node_struct_kind(pns)];
    for (size_t i = 0; i < ox_parse_node_struct_num_nodes(pns); i++) {
        out += " " + node_to_string(pns->nodes[i]);
    }
    return out + ")";
}

// The lexer passes to ox_parse, which frees it whether it returns or raises, so there is no free
// here. The caller must clear the returned tree.
ox_parse_tree_t parse_str(const std::string &src, ox_parse_input_kind_t kind) {
    ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
    return ox_parse(lex, kind);
}

// The expected error text: type and line.
std::string err(const char *type, int line) {
    return std::string(type) + "@" + std::to_string(line);
}

// The line is the second word of the traceback data. With fewer than three words there is no
// record to read and the result is 0, so such an error shows as "@0".
size_t traceback_line(ox_obj_t exc) {
    ox_obj_traceback_t *tb = ox_obj_exception_get_native(exc)->traceback;
    return tb->len >= 3 ? tb->data[1] : 0;
}

// The tree as text, or "<ExceptionType>@<line>" when the parse raises.
std::string parse_text(const std::string &src, ox_parse_input_kind_t kind = OX_PARSE_FILE_INPUT) {
    std::string out;
    ox_obj_t exc = catch_raise([&] {
        ox_parse_tree_t tree = parse_str(src, kind);
        // The text has to be built before the clear, since the nodes live in the tree's chunks. If
        // the parse raises, neither step runs and only the exception is reported.
        out = node_to_string(tree.root);
        ox_parse_tree_clear(&tree);
    });
    if (exc != OX_OBJ_NULL) {
        std::string line = std::to_string(traceback_line(exc));
        return std::string(qstr_str(ox_obj_get_type_qstr(exc))) + "@" + line;
    }
    return out;
}

// The right-hand side of `x = <expr>`.
std::string rhs(const std::string &expr) {
    std::string tree = parse_text("x = " + expr + "\n");
    const std::string prefix = "(expr_stmt x ";
    // An error text or another tree shape lacks the prefix. It is returned whole and marked, so
    // the failed comparison shows what the parse really gave.
    if (tree.compare(0, prefix.size(), prefix) != 0) {
        return "unexpected " + tree;
    }
    return tree.substr(prefix.size(), tree.size() - prefix.size() - 1);
}

TEST_F(ParseTest, EmptyInputPerMode) {
    // The 12 characters cover "SyntaxError@" and stop before the line number, which is left open
    // here.
    EXPECT_EQ(parse_text("", OX_PARSE_EVAL_INPUT).substr(0, 12), "SyntaxError@");
    // Leading blank lines are one NEWLINE statement.
    EXPECT_EQ(parse_text("\n\n# only a comment\n", OX_PARSE_FILE_INPUT), "tok5");
    ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, "", 0, 0);
    // What the lexer makes of empty input decides whether the last check applies. This lexer is
    // not handed to a parse, so the test frees it itself.
    bool starts_at_end = lex->tok_kind == OX_TOKEN_END;
    ox_lexer_free(lex);
    if (!starts_at_end) {
        GTEST_SKIP() << "the lexer gives empty input a NEWLINE token";
    }
    EXPECT_EQ(parse_text("", OX_PARSE_FILE_INPUT), "(file_input -)");
}

TEST_F(ParseTest, SingleChildRulesAreElided) {
    // One statement is the root itself; two make the statement list.
    EXPECT_EQ(parse_text("f(a)\n"), "(expr_stmt (atom_expr_normal f (trailer_paren a)) -)");
    EXPECT_EQ(parse_text("a = b\nc\n"), "(file_input_2 (expr_stmt a b) (expr_stmt c -))");
    // Two or more trailers are grouped under atom_expr_trailers, while a single one, as in f(a)
    // above, sits directly in atom_expr_normal.
    EXPECT_EQ(parse_text("a.b[c]\n"), "(expr_stmt (atom_expr_normal a (atom_expr_trailers (trailer_period b) (trailer_bracket c))) -)");
    EXPECT_EQ(parse_text("(((a)))\n"), "(expr_stmt a -)");
    EXPECT_EQ(parse_text("def f(x): return x\n"), "(funcdef f x - (return_stmt x) -)");
    // A chained comparison stays one flat node with operands and operator tokens alternating, so
    // the middle operand y appears once.
    EXPECT_EQ(parse_text("x < y <= z\n"), "(expr_stmt (comparison x tok52 y tok55 z) -)");
    EXPECT_EQ(parse_text("a + b / c\n"), "(expr_stmt (arith_expr a + (term b / c)) -)");
}

// A tuple becomes one constant object only if each item is constant, and inner tuples fold first,
// so (2, 3) is already an object when the outer tuple is checked. One name such as x keeps the
// whole tuple as nodes. The list stays unfolded although its items are constant, and the empty
// tuple keeps its atom_paren with a null child.
TEST_F(ParseTest, ConstantTuples) {
    struct Case {
        const char *expr;
        const char *tree;
    } cases[] = {
        {"(1, 2)", "<(1, 2)>"},
        {"1, 2", "<(1, 2)>"},
        {"(1,)", "<(1,)>"},
        {"(1, 'a', None, (2, 3))", "<(1, 'a', None, (2, 3))>"},
        {"()", "(atom_paren -)"},
        {"(x, 1)", "(atom_paren (testlist_comp x 1))"},
        {"(x, 1, 2)", "(atom_paren (testlist_comp x 1 2))"},
        {"(x,)", "(atom_paren (testlist_comp x))"},
        {"[1, 2, 3]", "(atom_bracket (testlist_comp 1 2 3))"},
        {"y[1, 2]", "(atom_expr_normal y (trailer_bracket <(1, 2)>))"},
        {"(1, 2, 3, 4)", "<(1, 2, 3, 4)>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rhs(c.expr), c.tree) << c.expr;
    }
}

TEST_F(ParseTest, TrailingCommaTargetsAndLists) {
    // The one-item list node has to survive elision here, since it is all that tells "a, = b" from
    // "a = b".
    EXPECT_EQ(parse_text("a, = b\n"), "(expr_stmt (testlist_star_expr a) b)");
    EXPECT_EQ(parse_text("a, b = c\n"), "(expr_stmt (testlist_star_expr a b) c)");
    EXPECT_EQ(parse_text("import a.b\n"), "(import_name (dotted_name a b))");
    // A plain import refuses a trailing comma, while the parenthesised from-import below accepts
    // it and adds no empty entry for it.
    EXPECT_EQ(parse_text("import a.b,\n"), err("SyntaxError", 1));
    EXPECT_EQ(parse_text("from . import (a, b,)\n"), "(import_from tok92 (import_as_names (import_as_name a -) (import_as_name b -)))");
}

// Folding must keep precedence and grouping. 2 ** 3 ** 2 groups from the right, 2 ** 9 = 512, and
// 3 - 1 - 1 from the left. In 0x10 | 1 ^ 3 & 6, 3 & 6 is 2, 1 ^ 2 is 3 and 16 | 3 is 19.
// Operations the folder declines, such as 1 / 0, stay as nodes and do not make the parse raise.
TEST_F(ParseTest, ArithmeticFolding) {
    struct Case {
        const char *expr;
        const char *tree;
    } cases[] = {
        {"2 ** 3 ** 2", "512"},
        {"3 - 1 - 1", "1"},
        {"7 // 2 * 3", "9"},
        {"-2 ** 2", "-4"},
        {"1 << 40", "<1099511627776>"},
        {"0x10 | 1 ^ 3 & 6", "19"},
        {"~5", "-6"},
        {"-1.5", "<-1.5>"},
        {"1.5 * 2", "<3.0>"},
        {"1 / 0", "(term 1 / 0)"},
        {"1 + 2j", "(arith_expr 1 + <2j>)"},
        {"~1.5", "(factor_2 tok51 <1.5>)"},
        {"1 + x", "(arith_expr 1 + x)"},
        {"'a' + 'b'", "(arith_expr 'a' + 'b')"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rhs(c.expr), c.tree) << c.expr;
    }
}

// A constant operand is dropped only when it cannot be the result: "0 or x" is x, but "x or 0"
// keeps the 0 because that is its value when x is false. A deciding constant cuts off what
// follows, so y goes from "x and False and y", while x stays because it must still be evaluated.
TEST_F(ParseTest, LogicalFolding) {
    struct Case {
        const char *expr;
        const char *tree;
    } cases[] = {
        {"True or f()", "True"},
        {"x and False and y", "(and_test x False)"},
        {"False or x", "x"},
        {"0 or '' or x", "x"},
        {"x or 0", "(or_test x 0)"},
        {"1 and x", "x"},
        {"x or 1 or y", "(or_test x 1)"},
        {"not 0", "True"},
        {"not (1,)", "False"},
        {"not ()", "True"},
        {"not x", "(not_test_2 x)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rhs(c.expr), c.tree) << c.expr;
    }
}

TEST_F(ParseTest, ConstDeclarations) {
    EXPECT_EQ(parse_text("X = const(10)\ny = X\n"), "(file_input_2 (expr_stmt X 10) (expr_stmt y 10))");
    // A name with a leading underscore leaves only a pass_stmt in place of its assignment. Its
    // value is put in before folding, so _X + 1 becomes 10 + 1 = 11.
    EXPECT_EQ(parse_text("_X = const(10)\ny = _X + 1\n"), "(file_input_2 (pass_stmt) (expr_stmt y 11))");
    // A declaration may use earlier ones: X is 1 << 3 = 8, so Y is 8 * 2 = 16.
    EXPECT_EQ(parse_text("X = const(1 << 3)\nY = const(X * 2)\nz = Y\n"),
              "(file_input_2 (expr_stmt X 8) (expr_stmt Y 16) (expr_stmt z 16))");
    EXPECT_EQ(parse_text("B = const(1 << 40)\nz = B\n"),
              "(file_input_2 (expr_stmt B <1099511627776>) (expr_stmt z <1099511627776>))");
    // Only names read as atoms are replaced: not attributes, not assignment targets' parts.
    EXPECT_EQ(parse_text("X = const(2)\na.X = X\n"), "(file_input_2 (expr_stmt X 2) (expr_stmt (atom_expr_normal a (trailer_period X)) 2))");
    EXPECT_EQ(parse_text("X = const(y)\n"), err("SyntaxError", 1));
    EXPECT_EQ(parse_text("a = 1\nX = const()\n"), err("SyntaxError", 2));
    // Not a declaration: const called in any other statement shape.
    EXPECT_EQ(parse_text("X += const(1)\n"), "(expr_stmt X (expr_stmt_augassign tok76 (atom_expr_normal const (trailer_paren 1))))");
    // Each parse starts with no constants.
    EXPECT_EQ(parse_text("X = const(3)\n"), "(expr_stmt X 3)");
    // This relies on the parse just above, which declared X as 3. If its table of constants
    // outlived it, y would be given 3.
    EXPECT_EQ(parse_text("y = X\n"), "(expr_stmt y X)");
}

TEST_F(ParseTest, LoneConstantsAreDroppedInModulesOnly) {
    EXPECT_EQ(parse_text("'a long documentation string'\nx = 1\n"), "(file_input_2 (pass_stmt) (expr_stmt x 1))");
    EXPECT_EQ(parse_text("5\nNone\n...\n"), "(file_input_2 (pass_stmt) (pass_stmt) (pass_stmt))");
    EXPECT_EQ(parse_text("x\n"), "(expr_stmt x -)");
    // Prompt input keeps the constant, because a prompt shows the value of an expression
    // statement.
    EXPECT_EQ(parse_text("'doc'\n", OX_PARSE_SINGLE_INPUT), "(expr_stmt 'doc' -)");
    // The input kind decides and not the nesting: in file input a function's docstring becomes a
    // pass_stmt too.
    EXPECT_EQ(parse_text("def f():\n    'doc'\n    return 1\n"), "(funcdef f - - (suite_block_stmts (pass_stmt) (return_stmt 1)) -)");
}

TEST_F(ParseTest, StringAndBytesLiterals) {
    // Short texts are interned; long ones only when the pool already has them.
    EXPECT_EQ(rhs("'abcdefghij'"), "'abcdefghij'");
    EXPECT_EQ(rhs("'abcdefghijk'"), "<'abcdefghijk'>");
    // Has to follow the parse above: it shows that parsing the long text did not add it to the
    // pool.
    EXPECT_EQ(qstr_find_strn("abcdefghijk", 11), 0u);
    EXPECT_EQ(rhs("'NotImplementedError'"), "'NotImplementedError'");
    EXPECT_EQ(rhs("b'ab'"), "<b'ab'>");
    EXPECT_EQ(rhs("'a' 'b'"), "'ab'");
    // Adjacent literals join only within one kind; text next to bytes is refused.
    EXPECT_EQ(parse_text("x = 'a' b'b'\n").substr(0, 12), "SyntaxError@");
}

TEST_F(ParseTest, SourceLinesOfNodes) {
    ox_parse_tree_t tree = parse_str("x = 1\n\nif y:\n    z = (1,\n     2, w)\n", OX_PARSE_FILE_INPUT);
    ox_parse_node_t *stmts;
    ASSERT_EQ(ox_parse_node_extract_list(&tree.root, RULE_file_input_2, &stmts), 2u);
    ASSERT_TRUE(ox_parse_node_is_struct_kind(stmts[1], RULE_if_stmt));
    ox_parse_node_struct_t *if_stmt = ox_parse_node_struct(stmts[1]);
    EXPECT_EQ(if_stmt->source_line, 3u);
    ASSERT_TRUE(ox_parse_node_is_struct_kind(if_stmt->nodes[1], RULE_expr_stmt));
    EXPECT_EQ(ox_parse_node_struct(if_stmt->nodes[1])->source_line, 4u);
    ox_parse_tree_clear(&tree);
    EXPECT_EQ(tree.chunk, nullptr);
}

TEST_F(ParseTest, ErrorsAndTheirLines) {
    struct Case {
        const char *src;
        const char *type;
        int line;
    } cases[] = {
        {"  x = 1\n", "IndentationError", 1},
        // A bad unindent is reported at the line whose indentation is wrong.
        {"if x:\n    a\n  b\n", "IndentationError", 3},
        {"if x:\n    a\n        b\n", "IndentationError", 3},
        {"x = (1,\n2\n+)\n", "SyntaxError", 3},
        {"x = 1\ny = = 2\n", "SyntaxError", 2},
        {"def f(:\n", "SyntaxError", 1},
        {"a = 1\nb = $\n", "SyntaxError", 2},
        {"x = 0777\n", "SyntaxError", 1},
        {"for x in y:\npass\n", "SyntaxError", 2},
        {"x = 'abc\n", "SyntaxError", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse_text(c.src), err(c.type, c.line)) << c.src;
    }
}

// Adds up the node bytes of each chunk in the list. The chunk's own header is not in alloc, which
// is why the sums below match the node sizes exactly.
size_t tree_bytes(const ox_parse_tree_t &tree) {
    size_t bytes = 0;
    for (ox_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
        bytes += c->alloc;
    }
    return bytes;
}

TEST_F(ParseTest, FoldedNodesGiveTheirBytesBack) {
    // Only the tuple's constant node (12 bytes) and the statement (16) remain: the two float
    // nodes folded into the tuple were the last ones carved and are returned.
    ox_parse_tree_t tree = parse_str("x = (1.5, 2.5)\n", OX_PARSE_FILE_INPUT);
    EXPECT_EQ(node_to_string(tree.root), "(expr_stmt x <(1.5, 2.5)>)");
    // A rule node takes 8 bytes plus 4 for each child: 8 + 4 = 12 for the constant and 8 + 2 * 4 =
    // 16 for the statement.
    EXPECT_EQ(tree_bytes(tree), 28u);
    // The variable is reused for the next tree, so the first must be cleared while it still holds
    // the only handle to its chunks.
    ox_parse_tree_clear(&tree);
    // A small integer lives in its parent's node word: only the two rule nodes take bytes.
    tree = parse_str("5", OX_PARSE_EVAL_INPUT);
    EXPECT_EQ(node_to_string(tree.root), "(eval_input 5 (eval_input_2))");
    EXPECT_EQ(tree_bytes(tree), 8u + 16u);
    ox_parse_tree_clear(&tree);
}

TEST_F(ParseTest, DeepNestingUsesNoMachineRecursion) {
    std::string src = "x = " + std::string(300, '(') + "1" + std::string(300, ')') + "\n";
    // The 300 parentheses are elided, so the printing helper does not recurse through them. The
    // brackets below do remain as nodes, and the helper goes one level deeper for each.
    EXPECT_EQ(parse_text(src), "(expr_stmt x 1)");
    src = "x = " + std::string(100, '[') + std::string(100, ']') + "\n";
    EXPECT_EQ(parse_text(src).substr(0, 28), "(expr_stmt x (atom_bracket (");
}

TEST_F(ParseTest, ConstantNodeQueries) {
    // The name x keeps the tuple from folding into one object, so its eight items remain as
    // separate nodes to query.
    ox_parse_tree_t tree = parse_str("(1 << 40, 2.5, 'abcdefghijklm', (), x, None, ..., 3)\n", OX_PARSE_EVAL_INPUT);
    // eval input keeps its NEWLINE part; the expression is the first child.
    ASSERT_TRUE(ox_parse_node_is_struct_kind(tree.root, RULE_eval_input));
    ox_parse_node_t expr = ox_parse_node_struct(tree.root)->nodes[0];
    ASSERT_TRUE(ox_parse_node_is_struct_kind(expr, RULE_atom_paren));
    ox_parse_node_t *items;
    ox_parse_node_t inner = ox_parse_node_struct(expr)->nodes[0];
    ASSERT_EQ(ox_parse_node_extract_list(&inner, RULE_testlist_comp, &items), 8u);

    ox_obj_t o;
    EXPECT_TRUE(ox_parse_node_get_number_maybe(items[0], &o));
    EXPECT_EQ(print_to_string(o), "1099511627776");
    EXPECT_TRUE(ox_parse_node_get_number_maybe(items[1], &o));
    // A string is constant but not a number, so the query refuses it.
    EXPECT_FALSE(ox_parse_node_get_number_maybe(items[2], &o));
    EXPECT_TRUE(ox_parse_node_get_number_maybe(items[7], &o));
    EXPECT_EQ(o, OX_OBJ_NEW_SMALL_INT(3));

    // Only x, at index 4, is not constant. The empty tuple at index 3 counts as constant although
    // it is still an atom_paren node, and it converts to the shared empty tuple below.
    bool is_const[] = {true, true, true, true, false, true, true, true};
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(ox_parse_node_is_const(items[i]), is_const[i]) << i;
    }
    EXPECT_EQ(ox_parse_node_convert_to_obj(items[3]), ox_const_empty_tuple);
    EXPECT_EQ(ox_parse_node_convert_to_obj(items[5]), ox_const_none);
    EXPECT_EQ(ox_parse_node_convert_to_obj(items[6]), ox_const_ellipsis);
    EXPECT_EQ(print_to_string(ox_parse_node_convert_to_obj(items[2]), PRINT_REPR), "'abcdefghijklm'");
    EXPECT_TRUE(ox_parse_node_is_const_false(items[3]));
    EXPECT_TRUE(ox_parse_node_is_const_false(items[5]));
    EXPECT_TRUE(ox_parse_node_is_const_true(items[6]));
    // A name is neither constant true nor constant false, so a false answer from one query does
    // not imply the other.
    EXPECT_FALSE(ox_parse_node_is_const_true(items[4]));
    EXPECT_FALSE(ox_parse_node_is_const_false(items[4]));

    // A single node reads as a list of one; null as an empty list.
    ox_parse_node_t *one;
    EXPECT_EQ(ox_parse_node_extract_list(&items[4], RULE_testlist_comp, &one), 1u);
    // For a single node the list is the caller's own variable, so that variable must live as long
    // as the list is used.
    EXPECT_EQ(one, &items[4]);
    ox_parse_node_t null_node = OX_PARSE_NODE_NULL;
    EXPECT_EQ(ox_parse_node_extract_list(&null_node, RULE_testlist_comp, &one), 0u);
    // Cleared last, because items points into the tree's nodes.
    ox_parse_tree_clear(&tree);
}

// A reader that records its closing, to see that the parser frees its lexer on every exit.
struct CountingReader {
    const char *text;
    size_t pos;
    int closed;
};

// The reader keeps only a pointer to r, so r must outlive the lexer.
ox_lexer_t *counting_lexer(CountingReader *r) {
    ox_reader_t reader;
    reader.data = r;
    reader.readbyte = [](void *data) -> uintptr_t {
        auto *cr = static_cast<CountingReader *>(data);
        char c = cr->text[cr->pos];
        // The position stays on the terminating zero, so further reads at the end give EOF again.
        if (c == 0) {
            return OX_READER_EOF;
        }
        cr->pos++;
        // Going through uint8_t keeps a negative char from being sign-extended into a huge value,
        // so bytes stay within 0 to 255.
        return static_cast<uint8_t>(c);
    };
    reader.close = [](void *data) { static_cast<CountingReader *>(data)->closed++; };
    return ox_lexer_new(OX_QSTR__lt_stdin_gt_, reader);
}

TEST_F(ParseTest, LexerIsFreedOnEveryExit) {
    // One source that parses, then four that fail in different ways: grammar, indentation of the
    // first line, a const() argument and a malformed number.
    const char *sources[] = {"x = 1\n", "x = = 1\n", "  x\n", "X = const(y)\n", "x = 0777\n"};
    bool raises[] = {false, true, true, true, true};
    for (size_t i = 0; i < 5; i++) {
        CountingReader r = {sources[i], 0, 0};
        ox_obj_t exc = catch_raise([&] {
            ox_parse_tree_t tree = ox_parse(counting_lexer(&r), OX_PARSE_FILE_INPUT);
            ox_parse_tree_clear(&tree);
        });
        EXPECT_EQ(exc != OX_OBJ_NULL, raises[i]) << sources[i];
        // Exactly 1 catches both a lexer left open (0) and one freed twice (2).
        EXPECT_EQ(r.closed, 1) << sources[i];
    }
}

// Failing each allocation in turn walks every out-of-memory path: each ends in MemoryError (or a
// parse that never needed the failed block) and frees the lexer exactly once.
TEST_F(ParseTest, OutOfMemoryAtEveryAllocation) {
    const char *src = "def f(a, b=2):\n    return [x * 2 for x in (1, 2, 'long string literal')]\nX = const(3)\n";
    int succeeded = 0;
    int out_of_memory = 0;
    for (size_t n = 1; n < 300; n++) {
        CountingReader r = {src, 0, 0};
        // Made before the failure is armed, so the failing allocation falls in the parse and not
        // in the lexer's creation.
        ox_lexer_t *lex = counting_lexer(&r);
        gc_debug_fail_alloc_after(n);
        ox_obj_t exc = catch_raise([&] {
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            ox_parse_tree_clear(&tree);
        });
        // Disarmed before the checks, so a failure that was not reached cannot hit them or the
        // next pass's lexer.
        gc_debug_fail_alloc_after(0);
        if (exc == OX_OBJ_NULL) {
            succeeded++;
        } else {
            out_of_memory++;
            EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_MemoryError)) << n << " " << exception_text(exc);
        }
        EXPECT_EQ(r.closed, 1) << n;
    }
    // Early failures hit blocks the parse cannot do without; late ones come after its last.
    EXPECT_GT(out_of_memory, 0);
    // A success shows that the loop can get past the blocks the parse needs. If the parser comes
    // to need 299 or more, the loop's bound must grow.
    EXPECT_GT(succeeded, 0);
}

TEST_F(ParseTest, PromptInputKeepsStatementForms) {
    EXPECT_EQ(parse_text("\n", OX_PARSE_SINGLE_INPUT), "tok5");
    // Folding still applies at the prompt, but the resulting constant is kept as an expression
    // statement, where file input would leave a pass_stmt.
    EXPECT_EQ(parse_text("1 + 1\n", OX_PARSE_SINGLE_INPUT), "(expr_stmt 2 -)");
    EXPECT_EQ(parse_text("if x:\n  pass\n\n", OX_PARSE_SINGLE_INPUT), "(if_stmt x (pass_stmt) - -)");
}

}  // namespace
