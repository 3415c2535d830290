// The lexer: token kinds, indentation, line ends, literals, f-string rewriting, number text
// and conversion errors, the memory reader, and the prompt's continuation test.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/lexer.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/reader.h"


namespace {

// Token names indexed by kind value, which holds only while OX_TOKEN_LIST keeps the order of the
// enumeration. The macro stringifies each entry without the OX_TOKEN_ prefix, so expected
// sequences read like KW_IF NAME DEL_COLON.
const char *const kind_names[] = {
#define OX_TOKEN_NAME_STR(name) #name,
    OX_TOKEN_LIST(OX_TOKEN_NAME_STR)
#undef OX_TOKEN_NAME_STR
};

// A copy of the lexer's state for one token, so it stays valid after the lexer has moved on or
// been freed.
struct Tok {
    ox_token_kind_t kind;
    // Names, literals and numbers carry their text here; operators and delimiters leave it empty,
    // which FieldTextIsCopiedNotParsed relies on.
    std::string text;
    size_t line;
    size_t column;
};

// Every token up to and including END (at most a bounded number, so a lexer that never ends
// fails instead of hanging).
std::vector<Tok> lex_all(const std::string &src) {
    std::vector<Tok> out;
    // The final 0 leaves the buffer with the caller, so src keeps its memory. Creating the lexer
    // already reads the first token, which is why the loop records a token before it advances.
    ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
    for (int i = 0; i < 10000; ++i) {
        // The text is copied by length and not as a C string, because a literal may contain a zero
        // byte.
        out.push_back({lex->tok_kind, std::string(lex->vstr.buf, lex->vstr.len), lex->tok_line, lex->tok_column});
        if (lex->tok_kind == OX_TOKEN_END) {
            break;
        }
        ox_lexer_to_next(lex);
    }
    ox_lexer_free(lex);
    return out;
}

// The kinds as their names, space-separated.
std::string kinds(const std::string &src) {
    // Joins the kinds into one string, so a whole token sequence is compared at once and a failure
    // prints both sequences. END is included, which makes leftover tokens visible.
    std::string s;
    for (const Tok &t : lex_all(src)) {
        s += s.empty() ? "" : " ";
        s += kind_names[t.kind];
    }
    return s;
}

class LexerTest : public HeapTest {};

// Checks that a token kind turns into its binary operation by subtracting a constant. It compares
// enumeration values alone, so it needs no heap and uses plain TEST.
TEST(LexerKinds, OperatorTokensMapOntoBinaryOperations) {
    // Comparisons in binary-operation order; operator = token - 36, augmented = token - 62.
    struct Case {
        ox_token_kind_t tok;
        ox_binary_op_t op;
        // The distance from token to operation: 52 for comparisons, 36 for plain operators and 62
        // for augmented assignments. Three values are needed because the two enumerations order
        // these groups differently.
        int offset;
    } cases[] = {
        {OX_TOKEN_OP_LESS, OX_BINARY_OP_LESS, 52}, {OX_TOKEN_OP_MORE, OX_BINARY_OP_MORE, 52},
        {OX_TOKEN_OP_DBL_EQUAL, OX_BINARY_OP_EQUAL, 52}, {OX_TOKEN_OP_LESS_EQUAL, OX_BINARY_OP_LESS_EQUAL, 52},
        {OX_TOKEN_OP_MORE_EQUAL, OX_BINARY_OP_MORE_EQUAL, 52}, {OX_TOKEN_OP_NOT_EQUAL, OX_BINARY_OP_NOT_EQUAL, 52},
        {OX_TOKEN_OP_PIPE, OX_BINARY_OP_OR, 36}, {OX_TOKEN_OP_CARET, OX_BINARY_OP_XOR, 36},
        {OX_TOKEN_OP_AMPERSAND, OX_BINARY_OP_AND, 36}, {OX_TOKEN_OP_DBL_LESS, OX_BINARY_OP_LSHIFT, 36},
        {OX_TOKEN_OP_DBL_MORE, OX_BINARY_OP_RSHIFT, 36}, {OX_TOKEN_OP_PLUS, OX_BINARY_OP_ADD, 36},
        {OX_TOKEN_OP_MINUS, OX_BINARY_OP_SUBTRACT, 36}, {OX_TOKEN_OP_STAR, OX_BINARY_OP_MULTIPLY, 36},
        {OX_TOKEN_OP_AT, OX_BINARY_OP_MAT_MULTIPLY, 36}, {OX_TOKEN_OP_DBL_SLASH, OX_BINARY_OP_FLOOR_DIVIDE, 36},
        {OX_TOKEN_OP_SLASH, OX_BINARY_OP_TRUE_DIVIDE, 36}, {OX_TOKEN_OP_PERCENT, OX_BINARY_OP_MODULO, 36},
        {OX_TOKEN_OP_DBL_STAR, OX_BINARY_OP_POWER, 36},
        {OX_TOKEN_DEL_PIPE_EQUAL, OX_BINARY_OP_INPLACE_OR, 62}, {OX_TOKEN_DEL_CARET_EQUAL, OX_BINARY_OP_INPLACE_XOR, 62},
        {OX_TOKEN_DEL_AMPERSAND_EQUAL, OX_BINARY_OP_INPLACE_AND, 62},
        {OX_TOKEN_DEL_DBL_LESS_EQUAL, OX_BINARY_OP_INPLACE_LSHIFT, 62},
        {OX_TOKEN_DEL_DBL_MORE_EQUAL, OX_BINARY_OP_INPLACE_RSHIFT, 62},
        {OX_TOKEN_DEL_PLUS_EQUAL, OX_BINARY_OP_INPLACE_ADD, 62},
        {OX_TOKEN_DEL_MINUS_EQUAL, OX_BINARY_OP_INPLACE_SUBTRACT, 62},
        {OX_TOKEN_DEL_STAR_EQUAL, OX_BINARY_OP_INPLACE_MULTIPLY, 62},
        {OX_TOKEN_DEL_AT_EQUAL, OX_BINARY_OP_INPLACE_MAT_MULTIPLY, 62},
        {OX_TOKEN_DEL_DBL_SLASH_EQUAL, OX_BINARY_OP_INPLACE_FLOOR_DIVIDE, 62},
        {OX_TOKEN_DEL_SLASH_EQUAL, OX_BINARY_OP_INPLACE_TRUE_DIVIDE, 62},
        {OX_TOKEN_DEL_PERCENT_EQUAL, OX_BINARY_OP_INPLACE_MODULO, 62},
        {OX_TOKEN_DEL_DBL_STAR_EQUAL, OX_BINARY_OP_INPLACE_POWER, 62},
    };
    for (const Case &c : cases) {
        // A token or operation inserted into one of the groups shifts one side of the subtraction
        // and fails here, for that entry and those after it.
        EXPECT_EQ(static_cast<int>(c.tok) - c.offset, static_cast<int>(c.op)) << kind_names[c.tok];
    }
}

TEST_F(LexerTest, EveryOperatorAndDelimiter) {
    struct Case {
        const char *text;
        ox_token_kind_t kind;
    } cases[] = {
        {"(", OX_TOKEN_DEL_PAREN_OPEN}, {")", OX_TOKEN_DEL_PAREN_CLOSE}, {"[", OX_TOKEN_DEL_BRACKET_OPEN},
        {"]", OX_TOKEN_DEL_BRACKET_CLOSE}, {"{", OX_TOKEN_DEL_BRACE_OPEN}, {"}", OX_TOKEN_DEL_BRACE_CLOSE},
        {",", OX_TOKEN_DEL_COMMA}, {";", OX_TOKEN_DEL_SEMICOLON}, {"~", OX_TOKEN_OP_TILDE},
        {":", OX_TOKEN_DEL_COLON}, {":=", OX_TOKEN_OP_ASSIGN}, {"<", OX_TOKEN_OP_LESS},
        {"<=", OX_TOKEN_OP_LESS_EQUAL}, {"<<", OX_TOKEN_OP_DBL_LESS}, {"<<=", OX_TOKEN_DEL_DBL_LESS_EQUAL},
        {">", OX_TOKEN_OP_MORE}, {">=", OX_TOKEN_OP_MORE_EQUAL}, {">>", OX_TOKEN_OP_DBL_MORE},
        {">>=", OX_TOKEN_DEL_DBL_MORE_EQUAL}, {"*", OX_TOKEN_OP_STAR}, {"*=", OX_TOKEN_DEL_STAR_EQUAL},
        {"**", OX_TOKEN_OP_DBL_STAR}, {"**=", OX_TOKEN_DEL_DBL_STAR_EQUAL}, {"+", OX_TOKEN_OP_PLUS},
        {"+=", OX_TOKEN_DEL_PLUS_EQUAL}, {"-", OX_TOKEN_OP_MINUS}, {"-=", OX_TOKEN_DEL_MINUS_EQUAL},
        {"->", OX_TOKEN_DEL_MINUS_MORE}, {"&", OX_TOKEN_OP_AMPERSAND}, {"&=", OX_TOKEN_DEL_AMPERSAND_EQUAL},
        {"|", OX_TOKEN_OP_PIPE}, {"|=", OX_TOKEN_DEL_PIPE_EQUAL}, {"/", OX_TOKEN_OP_SLASH},
        {"/=", OX_TOKEN_DEL_SLASH_EQUAL}, {"//", OX_TOKEN_OP_DBL_SLASH}, {"//=", OX_TOKEN_DEL_DBL_SLASH_EQUAL},
        {"%", OX_TOKEN_OP_PERCENT}, {"%=", OX_TOKEN_DEL_PERCENT_EQUAL}, {"^", OX_TOKEN_OP_CARET},
        {"^=", OX_TOKEN_DEL_CARET_EQUAL}, {"@", OX_TOKEN_OP_AT}, {"@=", OX_TOKEN_DEL_AT_EQUAL},
        {"=", OX_TOKEN_DEL_EQUAL}, {"==", OX_TOKEN_OP_DBL_EQUAL}, {"!=", OX_TOKEN_OP_NOT_EQUAL},
        {".", OX_TOKEN_DEL_PERIOD}, {"...", OX_TOKEN_ELLIPSIS},
    };
    for (const Case &c : cases) {
        // Each between names, so that the operator must stop exactly where its text ends.
        std::vector<Tok> toks = lex_all(std::string("a") + c.text + "b");
        // Stops the test before toks[1] and toks[2] are indexed when the lexer returns too few
        // tokens.
        ASSERT_GE(toks.size(), 3u) << c.text;
        // The right side is a std::string, so the names are compared by content and a failure
        // shows names instead of numbers.
        EXPECT_EQ(kind_names[toks[1].kind], std::string(kind_names[c.kind])) << c.text;
        EXPECT_EQ(toks[2].kind, OX_TOKEN_NAME) << c.text;
        // The operator starts at column 2, after the a, so the b sits at 2 plus the operator's
        // length: for <<= that is column 5. Taking one character too many or too few moves it.
        EXPECT_EQ(toks[2].column, 2 + std::strlen(c.text)) << c.text;
    }
}

// The longest operator wins, and what is left starts a new token: <<< becomes << and <, and four
// dots become an ellipsis and a period. Two dots are no ellipsis and must come back as two
// periods. A character without a token of its own gives one INVALID, after which lexing goes on.
TEST_F(LexerTest, OperatorRunsSplitGreedily) {
    struct Case {
        const char *src;
        const char *kinds;
    } cases[] = {
        {"a<<<b", "NAME OP_DBL_LESS OP_LESS NAME NEWLINE END"},
        {"a**-b", "NAME OP_DBL_STAR OP_MINUS NAME NEWLINE END"},
        {"a->=b", "NAME DEL_MINUS_MORE DEL_EQUAL NAME NEWLINE END"},
        {"a===b", "NAME OP_DBL_EQUAL DEL_EQUAL NAME NEWLINE END"},
        {"a....b", "NAME ELLIPSIS DEL_PERIOD NAME NEWLINE END"},
        {"a..b", "NAME DEL_PERIOD DEL_PERIOD NAME NEWLINE END"},
        {"x := 1", "NAME OP_ASSIGN INTEGER NEWLINE END"},
        {"a $ b", "NAME INVALID NAME NEWLINE END"},
        {"a ! b", "NAME INVALID NAME NEWLINE END"},
        {"a ? b", "NAME INVALID NAME NEWLINE END"},
        {"a ` b", "NAME INVALID NAME NEWLINE END"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kinds(c.src), c.kinds) << c.src;
    }
}

TEST_F(LexerTest, KeywordsAndNames) {
    // In the order of the keyword kinds from OX_TOKEN_KW_FALSE on, because the expected kind is
    // computed from the index. A new keyword must go in at the same place in both.
    static const char *const spellings[] = {
        "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break", "class", "continue",
        "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
        "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
    };
    for (size_t i = 0; i < OX_ARRAY_SIZE(spellings); ++i) {
        ox_token_kind_t want = static_cast<ox_token_kind_t>(OX_TOKEN_KW_FALSE + i);
        // __debug__ has its own place in the order but is reported as True or False. True is
        // expected here, the result at optimisation level 0.
        if (want == OX_TOKEN_KW___DEBUG__) {
            want = OX_TOKEN_KW_TRUE;
        }
        std::vector<Tok> toks = lex_all(spellings[i]);
        EXPECT_EQ(kind_names[toks[0].kind], std::string(kind_names[want])) << spellings[i];
        // A keyword token keeps its spelling as text.
        EXPECT_EQ(toks[0].text, spellings[i]);
    }
    // Near misses are names: case, prefixes, extensions, and bytes of 128 and above.
    for (const char *name : {"false", "Non", "Nonee", "iff", "i", "_", "__debug", "yields", "a1_b", "\xc3\xa9t\xc3\xa9",
                             "z", "zz", "\xe2\x82\xac"}) {
        std::vector<Tok> toks = lex_all(name);
        EXPECT_EQ(toks[0].kind, OX_TOKEN_NAME) << name;
        EXPECT_EQ(toks[0].text, name);
        // A line end right after the name shows that it was read as one token, with none of its
        // bytes split off.
        EXPECT_EQ(toks[1].kind, OX_TOKEN_NEWLINE) << name;
    }
}

// The level is read from VM state when the name is lexed, so setting it between two lex_all calls
// changes the result. Level 0 gives True; 1 and 3 both give False, so the test is for nonzero and
// not for 1.
TEST_F(LexerTest, DebugFollowsOptimisationLevel) {
    OX_STATE_VM(ox_optimise_value) = 0;
    EXPECT_EQ(lex_all("__debug__")[0].kind, OX_TOKEN_KW_TRUE);
    OX_STATE_VM(ox_optimise_value) = 1;
    EXPECT_EQ(lex_all("__debug__")[0].kind, OX_TOKEN_KW_FALSE);
    OX_STATE_VM(ox_optimise_value) = 3;
    EXPECT_EQ(lex_all("__debug__")[0].kind, OX_TOKEN_KW_FALSE);
}

// Covers how line starts become INDENT and DEDENT. A tab moves to the next stop, so one tab, eight
// spaces, and four spaces with a tab all reach column 9 and count as the same level. Blank lines,
// comment lines and lines inside brackets leave the level alone. Levels still open at the end of
// input are closed before END.
TEST_F(LexerTest, IndentationStructure) {
    struct Case {
        const char *name;
        const char *src;
        // The full expected sequence. Input without a final line end still gets a NEWLINE, and
        // even empty input gives NEWLINE END. An unindent to column 3 between levels 1 and 5 shows
        // DEDENT_MISMATCH in the place of the NEWLINE. An indented first statement shows INDENT in
        // the place of its first token, so the x does not appear.
        const char *kinds;
    } cases[] = {
        {"tab to column 9", "if x:\n\tpass\n", "KW_IF NAME DEL_COLON NEWLINE INDENT KW_PASS NEWLINE DEDENT END"},
        {"tab and eight spaces agree", "if x:\n\ta\n        b\n",
         "KW_IF NAME DEL_COLON NEWLINE INDENT NAME NEWLINE NAME NEWLINE DEDENT END"},
        {"spaces then tab reach the same stop", "if x:\n    \ta\n\tb\n",
         "KW_IF NAME DEL_COLON NEWLINE INDENT NAME NEWLINE NAME NEWLINE DEDENT END"},
        {"two levels closed at the end", "if a:\n if b:\n  c",
         "KW_IF NAME DEL_COLON NEWLINE INDENT KW_IF NAME DEL_COLON NEWLINE INDENT NAME NEWLINE DEDENT DEDENT END"},
        {"two levels closed at once", "if a:\n  if b:\n    c\nd\n",
         "KW_IF NAME DEL_COLON NEWLINE INDENT KW_IF NAME DEL_COLON NEWLINE INDENT NAME NEWLINE DEDENT DEDENT NAME "
         "NEWLINE END"},
        {"unindent to no level", "if a:\n    b\n  c\n",
         "KW_IF NAME DEL_COLON NEWLINE INDENT NAME DEDENT_MISMATCH DEDENT NAME NEWLINE END"},
        {"blank and comment lines do not count", "if a:\n\n   # x\n  \n    b\n# y\nc\n",
         "KW_IF NAME DEL_COLON NEWLINE INDENT NAME NEWLINE DEDENT NAME NEWLINE END"},
        {"brackets hide newlines and indentation", "x = (1,\n        2,\n   3)\ny\n",
         "NAME DEL_EQUAL DEL_PAREN_OPEN INTEGER DEL_COMMA INTEGER DEL_COMMA INTEGER DEL_PAREN_CLOSE NEWLINE NAME "
         "NEWLINE END"},
        {"backslash joins lines", "x = 1 + \\\n      2\ny\n", "NAME DEL_EQUAL INTEGER OP_PLUS INTEGER NEWLINE NAME NEWLINE END"},
        {"indented first statement", "  x\n", "INDENT NEWLINE END"},
        {"leading blank lines", "\n\n# c\nx\n", "NEWLINE NAME NEWLINE END"},
        {"empty input", "", "NEWLINE END"},
        {"only a comment", "# c", "NEWLINE END"},
        {"semicolons", "a; b\n", "NAME DEL_SEMICOLON NAME NEWLINE END"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kinds(c.src), c.kinds) << c.name;
    }
}

TEST_F(LexerTest, PositionsAndTabStops) {
    std::vector<Tok> toks = lex_all("if x:\n\tab  \tc\n");
    // if(1,1) x(1,4) :(1,5) NEWLINE(1,6) INDENT ab(2,9) c(2,17) NEWLINE DEDENT END
    ASSERT_EQ(toks.size(), 10u);
    EXPECT_EQ(toks[3].kind, OX_TOKEN_NEWLINE);
    EXPECT_EQ(toks[3].line, 1u);
    // The line end has its own position, one past the colon in column 5.
    EXPECT_EQ(toks[3].column, 6u);
    EXPECT_EQ(toks[5].text, "ab");
    EXPECT_EQ(toks[5].line, 2u);
    EXPECT_EQ(toks[5].column, 9u);
    EXPECT_EQ(toks[6].text, "c");
    // The b of ab is in column 10 and two spaces take 11 and 12, so the second tab starts at 13
    // and moves to the next stop, 17.
    EXPECT_EQ(toks[6].column, 17u);
    EXPECT_EQ(toks[9].kind, OX_TOKEN_END);
    // The input ends with a line end, so END lies on the line after it.
    EXPECT_EQ(toks[9].line, 3u);
}

TEST_F(LexerTest, LineEndsAllCountOnce) {
    // LF, CR LF and lone CR, with and without a final line end, give the same tokens and lines.
    for (const char *src : {"a\nb\n", "a\r\nb\r\n", "a\rb\r", "a\nb", "a\r\nb", "a\rb", "a\r\nb\r"}) {
        // Each spelling must give NAME NEWLINE NAME NEWLINE END, whether or not the last line is
        // terminated.
        std::vector<Tok> toks = lex_all(src);
        ASSERT_EQ(toks.size(), 5u) << src;
        EXPECT_EQ(toks[0].text, "a");
        EXPECT_EQ(toks[1].kind, OX_TOKEN_NEWLINE);
        EXPECT_EQ(toks[2].text, "b");
        EXPECT_EQ(toks[2].line, 2u);
        EXPECT_EQ(toks[3].kind, OX_TOKEN_NEWLINE);
        EXPECT_EQ(toks[4].kind, OX_TOKEN_END);
    }
    // A CR LF pair inside a triple-quoted literal is one newline too.
    EXPECT_EQ(lex_all("'''a\r\nb\rc'''")[0].text, "a\nb\nc");
}

TEST_F(LexerTest, EndRepeats) {
    ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, "x", 1, 0);
    // Creation reads the x, so these three steps give NEWLINE, END and END again. The first check
    // below already sees a repeated END.
    for (int i = 0; i < 3; ++i) {
        ox_lexer_to_next(lex);
    }
    EXPECT_EQ(lex->tok_kind, OX_TOKEN_END);
    ox_lexer_to_next(lex);
    EXPECT_EQ(lex->tok_kind, OX_TOKEN_END);
    ox_lexer_free(lex);
    // Freeing a null lexer must be accepted and do nothing.
    ox_lexer_free(nullptr);
}

// Line i is indented by i spaces and opens a block, so with b at 30 spaces there are 30 nested
// levels. Since b is on the last line, all 30 DEDENT tokens have to come from the end of input.
TEST_F(LexerTest, DeepIndentationGrowsTheStack) {
    std::string src;
    const int depth = 30;
    for (int i = 0; i < depth; ++i) {
        src += std::string(i, ' ') + "if a:\n";
    }
    src += std::string(depth, ' ') + "b\n";
    std::vector<Tok> toks = lex_all(src);
    int indents = 0, dedents = 0;
    for (const Tok &t : toks) {
        indents += t.kind == OX_TOKEN_INDENT;
        dedents += t.kind == OX_TOKEN_DEDENT;
    }
    EXPECT_EQ(indents, depth);
    EXPECT_EQ(dedents, depth);
    EXPECT_EQ(toks.back().kind, OX_TOKEN_END);
}

TEST_F(LexerTest, StringAndBytesLiterals) {
    struct Case {
        const char *src;
        ox_token_kind_t kind;
        // A std::string and not a C string, so that the case of a single zero byte keeps its
        // length of 1.
        std::string text;
    } cases[] = {
        {"'a' \"b\"", OX_TOKEN_STRING, "ab"},
        {"'a' \\\n 'b'", OX_TOKEN_STRING, "ab"},
        {"u'a' r'\\n'", OX_TOKEN_STRING, "a\\n"},
        {"''", OX_TOKEN_STRING, ""},
        {"''''''", OX_TOKEN_STRING, ""},
        {"'''a''b'c'''", OX_TOKEN_STRING, "a''b'c"},
        {"\"\"\"a\n\"b\"\"\"", OX_TOKEN_STRING, "a\n\"b"},
        {"'''a'''' ", OX_TOKEN_LONELY_STRING_OPEN, ""},  // the fourth quote opens another literal
        {"'it\\'s'", OX_TOKEN_STRING, "it's"},
        {"'\\u0041'", OX_TOKEN_STRING, "A"},
        {"'\\U0001F600'", OX_TOKEN_STRING, "\xf0\x9f\x98\x80"},
        {"'\\xe9'", OX_TOKEN_STRING, "\xc3\xa9"},
        {"'\\777'", OX_TOKEN_STRING, "\xc7\xbf"},  // code point 511
        {"'\\0'", OX_TOKEN_STRING, std::string(1, '\0')},
        {"'\\1234'", OX_TOKEN_STRING, "S4"},  // at most three octal digits
        {"'\\a\\b\\f\\n\\r\\t\\v\\\\\\\"'", OX_TOKEN_STRING, "\a\b\f\n\r\t\v\\\""},
        {"'\\q\\8'", OX_TOKEN_STRING, "\\q\\8"},
        {"'a\\\nb'", OX_TOKEN_STRING, "ab"},
        {"'\xc3\xa9'", OX_TOKEN_STRING, "\xc3\xa9"},
        {"b'\\u0041'", OX_TOKEN_BYTES, "\\u0041"},
        {"b'\\U00000041'", OX_TOKEN_BYTES, "\\U00000041"},
        {"b'\\xff'", OX_TOKEN_BYTES, "\xff"},
        {"b'\\377'", OX_TOKEN_BYTES, "\xff"},
        {"b'a' b\"b\"", OX_TOKEN_BYTES, "ab"},
        {"br'\\x' rb'\\''", OX_TOKEN_BYTES, "\\x\\'"},
        {"r'\\'' R", OX_TOKEN_STRING, "\\'"},
        {"r'a\\\nb'", OX_TOKEN_STRING, "a\\\nb"},
        {"'\\x4'", OX_TOKEN_INVALID, ""},
        {"'\\x4g'", OX_TOKEN_INVALID, "g"},
        {"'\\u004'", OX_TOKEN_INVALID, ""},
        {"'\\U00110000'", OX_TOKEN_INVALID, ""},
        {"b'\\777'", OX_TOKEN_INVALID, ""},
        {"'abc", OX_TOKEN_LONELY_STRING_OPEN, "abc\n"},
        {"'abc\ndef'", OX_TOKEN_LONELY_STRING_OPEN, "abc"},
        {"'''abc\n", OX_TOKEN_LONELY_STRING_OPEN, "abc\n"},
        {"'''abc''", OX_TOKEN_LONELY_STRING_OPEN, "abc''\n"},
    };
    for (const Case &c : cases) {
        std::vector<Tok> toks = lex_all(c.src);
        EXPECT_EQ(kind_names[toks[0].kind], std::string(kind_names[c.kind])) << c.src;
        // The text is compared for complete literals alone. For INVALID and unterminated ones just
        // the kind is checked, so their text entries do not affect the result.
        if (c.kind == OX_TOKEN_STRING || c.kind == OX_TOKEN_BYTES) {
            EXPECT_EQ(toks[0].text, c.text) << c.src;
        }
    }
    // Inside brackets the line end between the two literals does not count, so they still join
    // into one token.
    std::vector<Tok> in_brackets = lex_all("('a'\n 'b')");
    EXPECT_EQ(in_brackets[1].kind, OX_TOKEN_STRING);
    EXPECT_EQ(in_brackets[1].text, "ab");
    EXPECT_EQ(in_brackets[2].kind, OX_TOKEN_DEL_PAREN_CLOSE);
    // Upper-case prefixes are not prefixes; a lower-case one only when the quote follows.
    EXPECT_EQ(kinds("B'a'"), "NAME STRING NEWLINE END");
    // The name takes both letters, and the quote then starts a plain literal: a prefix letter must
    // not be recognised from its first character alone.
    EXPECT_EQ(kinds("bx'a'"), "NAME STRING NEWLINE END");
    EXPECT_EQ(kinds("br"), "NAME NEWLINE END");
}

TEST_F(LexerTest, StrNextToBytesSplitsTheToken) {
    // Joining works within one kind only. The bytes literal ends the first token, and the last 'c'
    // starts a third instead of being added to the first.
    std::vector<Tok> toks = lex_all("'a' b'b' 'c'");
    ASSERT_EQ(toks.size(), 5u);
    EXPECT_EQ(toks[0].kind, OX_TOKEN_STRING);
    EXPECT_EQ(toks[0].text, "a");
    EXPECT_EQ(toks[1].kind, OX_TOKEN_BYTES);
    EXPECT_EQ(toks[1].text, "b");
    // 'a' fills columns 1 to 3 and a space is in 4, so the token starts at its prefix letter and
    // not at the quote.
    EXPECT_EQ(toks[1].column, 5u);
    EXPECT_EQ(toks[2].kind, OX_TOKEN_STRING);
    EXPECT_EQ(toks[2].text, "c");
}

TEST_F(LexerTest, NameEscapeIsNotImplemented) {
    // The literal is the first token, so the exception is raised while the lexer is being created.
    // It is a raised error and not an INVALID token.
    ox_obj_t exc = catch_raise([] { lex_all("'\\N{DASH}'"); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_NotImplementedError));
    EXPECT_EQ(exception_text(exc), "unicode name escapes");
}

// An f-string token, its injected `.format(...)` call evaluated by the runtime's str.format
// over a few variables: the result must be what CPython prints for the same source.
class FStringTest : public LexerTest {
protected:
    // Lexes src, reads the injected call back token by token and runs it. For f'{x}' the tokens
    // are STRING . format ( ( x ) , ) NEWLINE: the group for x starts at index 4, the call closes
    // at 8 and NEWLINE is at 9. Only names and integers are understood as field values.
    std::string format(const std::string &src, std::string *format_text = nullptr) {
        std::vector<Tok> toks = lex_all(src);
        EXPECT_EQ(toks[0].kind, OX_TOKEN_STRING) << src;
        if (format_text != nullptr) {
            *format_text = toks[0].text;
        }
        // On the machine stack, which the collector scans (a host container is not scanned).
        ox_obj_t args[8];
        size_t n_args = 0;
        // str.format takes the format string as its first argument, so the field values follow
        // from index 1.
        args[n_args++] = ox_obj_new_str(toks[0].text.data(), toks[0].text.size());
        size_t i = 1;
        // Without a period the string has no call behind it and is formatted with no further
        // arguments.
        if (toks[i].kind == OX_TOKEN_DEL_PERIOD) {
            EXPECT_EQ(toks[i + 1].text, "format");
            EXPECT_EQ(toks[i + 2].kind, OX_TOKEN_DEL_PAREN_OPEN);
            // Every argument is ( value ) , with a variable name or an integer as the value.
            for (i += 3; toks[i].kind == OX_TOKEN_DEL_PAREN_OPEN; i += 4) {
                // A group is four tokens long, and the comma follows the last one too, so the loop
                // can step by 4 and stops at the parenthesis that closes the call.
                EXPECT_EQ(toks[i + 2].kind, OX_TOKEN_DEL_PAREN_CLOSE) << src;
                EXPECT_EQ(toks[i + 3].kind, OX_TOKEN_DEL_COMMA) << src;
                // The format string takes one of the 8 slots, which leaves room for seven field
                // values.
                EXPECT_LT(n_args, OX_ARRAY_SIZE(args));
                args[n_args++] = value(toks[i + 1]);
            }
            EXPECT_EQ(toks[i].kind, OX_TOKEN_DEL_PAREN_CLOSE) << src;
            ++i;
        }
        // Nothing may be left between the call and the line end, so the source must be a single
        // f-string expression.
        EXPECT_EQ(toks[i].kind, OX_TOKEN_NEWLINE) << src;
        ox_obj_t r = ox_obj_str_format(n_args, args, nullptr);
        return print_to_string(r);
    }

    // Stands in for evaluating a variable: x is 5 and name is 'ab', the values the expected texts
    // were written for. Another name fails the check on the token text.
    ox_obj_t value(const Tok &t) {
        if (t.kind == OX_TOKEN_INTEGER) {
            // Base 0 takes the base from the number's prefix, and without one reads it as decimal.
            return ox_parse_num_integer(t.text.data(), t.text.size(), 0, nullptr);
        }
        EXPECT_EQ(t.kind, OX_TOKEN_NAME);
        if (t.text == "x") {
            return OX_OBJ_NEW_SMALL_INT(5);
        }
        EXPECT_EQ(t.text, "name");
        return ox_obj_new_str("ab", 2);
    }
};

// Compares final output, not the rewritten text. {x=} puts x= before the value, and {x:{x}} uses 5
// as both value and width, giving four spaces and a 5. Braces in a plain literal next to an
// f-string pass through str.format as well, so they must be doubled in the joined token to come
// out unchanged, also when they were written as \x7b.
TEST_F(FStringTest, RewrittenIntoFormatCalls) {
    struct Case {
        const char *src;
        const char *want;  // CPython 3.11 with x = 5, name = 'ab'
    } cases[] = {
        {"f'a{x}b{name!r:>6}'", "a5b  'ab'"},
        {"f'{x=}'", "x=5"},
        {"f'{x=:>4}'", "x=   5"},
        {"f'{{}}'", "{}"},
        {"f'{x:{x}}|'", "    5|"},
        {"f'{name!s:^6}'", "  ab  "},
        {"rf'\\n{x}'", "\\n5"},
        {"rf'\\{x}'", "\\5"},
        {"f'{x}' f'{name}'", "5ab"},
        {"f'''{x}\n{name}'''", "5\nab"},
        {"f'{ x }'", "5"},
        {"f'plain'", "plain"},
        // Plain literals joined to an f-string keep their braces, before and after it.
        {"'{' f'{x}' '}'", "{5}"},
        {"'{}' f'{x}' '{{'", "{}5{{"},
        {"'}' 'a' f'{x}'", "}a5"},
        {"f'{x}' '\\x7b'", "5{"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(format(c.src), c.want) << c.src;
    }
}

TEST_F(FStringTest, FieldTextIsCopiedNotParsed) {
    // The slice's colon stays in the expression because `[` raises the depth; `!=` is not
    // a conversion; a dict display inside the field counts its braces.
    struct Case {
        const char *src;
        // The field expressions are gone from this text, while conversions and format
        // specifications stay. In {:>{}} str.format numbers the outer field before the nested one,
        // so the value must be injected before the width.
        const char *format_text;
        const char *args;  // the texts of the injected tokens
    } cases[] = {
        {"f'{a[1:2]}'", "{}", ".format((a[1:2]),)"},
        {"f'{a!=b}'", "{}", ".format((a!=b),)"},
        {"f'{x!r}'", "{!r}", ".format((x),)"},
        {"f'{ {1:2}[1] }'", "{}", ".format(({1:2}[1]),)"},
        {"f'{d[\"k\"]:>{w}}'", "{:>{}}", ".format((d[\"k\"]),(w),)"},
    };
    // Spellings to try for tokens without text of their own. A case that uses another delimiter or
    // operator needs it added here, or it will be absent from the joined text.
    const char *texts[] = {"(", ")", "[", "]", "{", "}", ",", ":", ".", "!="};
    for (const Case &c : cases) {
        std::vector<Tok> toks = lex_all(c.src);
        EXPECT_EQ(toks[0].text, c.format_text) << c.src;
        std::string joined;
        // Starts after the format string and leaves out the last two tokens, NEWLINE and END.
        for (size_t i = 1; i + 2 < toks.size(); ++i) {
            const Tok &t = toks[i];
            if (t.kind == OX_TOKEN_STRING) {
                // The token holds the literal without its quotes, so they are put back to match
                // the source form.
                joined += "\"" + t.text + "\"";
            } else if (!t.text.empty()) {
                joined += t.text;
            } else {
                for (const char *s : texts) {
                    // Finds the spelling by lexing each candidate between two names and comparing
                    // kinds, which avoids a second table from kinds to text.
                    if (lex_all(std::string("a") + s + "b")[1].kind == t.kind) {
                        joined += s;
                    }
                }
            }
        }
        EXPECT_EQ(joined, c.args) << c.src;
        EXPECT_EQ(toks[toks.size() - 2].kind, OX_TOKEN_NEWLINE) << c.src;
    }
}

// Injected tokens must not disturb what surrounds them: the line goes on after the call, and line
// numbers follow the source. In the nested case at the end the outer string, the period, format
// and two parentheses come first, so the refused inner f-string is token 5.
TEST_F(FStringTest, InjectionResumesTheSource) {
    // After the injected call the lexer goes on with the rest of the line and the next lines.
    EXPECT_EQ(kinds("if f'{x}' + y:\n  pass\n"),
              "KW_IF STRING DEL_PERIOD NAME DEL_PAREN_OPEN DEL_PAREN_OPEN NAME DEL_PAREN_CLOSE DEL_COMMA "
              "DEL_PAREN_CLOSE OP_PLUS NAME DEL_COLON NEWLINE INDENT KW_PASS NEWLINE DEDENT END");
    std::vector<Tok> toks = lex_all("a = f'{x}'\nb = f'{y}'\n");
    // a, =, the string, seven tokens of the call's start and its one argument, the closing
    // parenthesis and NEWLINE make up tokens 0 to 11 of the first line.
    EXPECT_EQ(toks[12].text, "b");
    EXPECT_EQ(toks[12].line, 2u);
    // A field spanning lines in a triple-quoted f-string: later lines keep their numbers.
    toks = lex_all("x = f'''{\na}'''\ny\n");
    EXPECT_EQ(toks[12].text, "y");
    EXPECT_EQ(toks[12].line, 3u);
    // An unterminated field ends with its line; a comment in a field is refused.
    EXPECT_EQ(lex_all("f'{x\ny = 1\n")[0].kind, OX_TOKEN_LONELY_STRING_OPEN);
    EXPECT_EQ(lex_all("f'{x#}'\n")[0].kind, OX_TOKEN_INVALID);
    // A nested f-string cannot be rewritten: the token is refused instead.
    EXPECT_EQ(lex_all("f'{f\"{x}\"}'")[5].kind, OX_TOKEN_INVALID);
}

// The token text is already prepared for conversion: underscores are dropped and a decimal
// exponent letter becomes e. In 0X1E5 the E is a digit, so hexadecimal text keeps its case, and
// the J of an imaginary number is kept too. Validity is not judged here: 0777 and 12abc are
// INTEGER tokens that the conversion refuses later.
TEST_F(LexerTest, NumberTokens) {
    struct Case {
        const char *src;
        ox_token_kind_t kind;
        const char *text;
    } cases[] = {
        {"1_000", OX_TOKEN_INTEGER, "1000"},
        {"1E5", OX_TOKEN_FLOAT_OR_IMAG, "1e5"},
        {"1e-5", OX_TOKEN_FLOAT_OR_IMAG, "1e-5"},
        {"2.5E+3", OX_TOKEN_FLOAT_OR_IMAG, "2.5e+3"},
        {"0x1e5", OX_TOKEN_INTEGER, "0x1e5"},
        {"0X1E5", OX_TOKEN_INTEGER, "0X1E5"},
        {"0b1_0", OX_TOKEN_INTEGER, "0b10"},
        {"0o17", OX_TOKEN_INTEGER, "0o17"},
        {"1j", OX_TOKEN_FLOAT_OR_IMAG, "1j"},
        {"1.5J", OX_TOKEN_FLOAT_OR_IMAG, "1.5J"},
        {".5", OX_TOKEN_FLOAT_OR_IMAG, ".5"},
        {"5.", OX_TOKEN_FLOAT_OR_IMAG, "5."},
        {"0777", OX_TOKEN_INTEGER, "0777"},
        {"12abc", OX_TOKEN_INTEGER, "12abc"},  // checked only when converted
    };
    for (const Case &c : cases) {
        std::vector<Tok> toks = lex_all(c.src);
        EXPECT_EQ(kind_names[toks[0].kind], std::string(kind_names[c.kind])) << c.src;
        EXPECT_EQ(toks[0].text, c.text) << c.src;
        // The line end directly after the number shows that one token took all of it.
        EXPECT_EQ(toks[1].kind, OX_TOKEN_NEWLINE) << c.src;
    }
    // A sign belongs to the number only right after the exponent letter, as in 1e-5. Here digits
    // come between, so the minus is an operator.
    EXPECT_EQ(kinds("1e5-2"), "FLOAT_OR_IMAG OP_MINUS INTEGER NEWLINE END");
    // A period followed by a digit starts a number even after a name, so this is not an attribute
    // access.
    EXPECT_EQ(kinds("x.5"), "NAME FLOAT_OR_IMAG NEWLINE END");
    // The space ends the integer, so the period stands alone instead of making the number a float.
    EXPECT_EQ(kinds("1 .real"), "INTEGER DEL_PERIOD NAME NEWLINE END");
}

// Base 0 follows the prefix, and an explicit base 16 accepts a matching 0x. zz in base 36 is 35 *
// 36 + 35 = 1295. Spaces around the digits and underscores between them are allowed. 00 is valid
// in base 0 because its value is zero, while 0777 is not.
TEST_F(LexerTest, IntegerConversion) {
    struct Case {
        const char *text;
        unsigned base;
        ox_int_t value;
    } good[] = {
        {"00", 0, 0}, {"0x10", 16, 16}, {"0x10", 0, 16}, {"0o17", 0, 15}, {"0b101", 0, 5},
        {" -12 ", 10, -12}, {"1_000", 0, 1000}, {"zz", 36, 1295}, {"0", 0, 0},
    };
    for (const Case &c : good) {
        ox_obj_t o = ox_parse_num_integer(c.text, std::strlen(c.text), c.base, nullptr);
        // Asserted first, because OX_OBJ_SMALL_INT_VALUE is meaningful for small integers alone.
        ASSERT_TRUE(ox_obj_is_small_int(o)) << c.text;
        EXPECT_EQ(OX_OBJ_SMALL_INT_VALUE(o), c.value) << c.text;
    }
    // Past a small integer the conversion restarts as a big integer.
    EXPECT_EQ(print_to_string(ox_parse_num_integer("0x123456789abcdef", 17, 0, nullptr)), "81985529216486895");
    // 1073741824 is 2**30, one more than the largest small integer, so it tests the exact point of
    // the change.
    EXPECT_EQ(print_to_string(ox_parse_num_integer("1073741824", 10, 10, nullptr)), "1073741824");

    struct Bad {
        const char *text;
        unsigned base;
        // The message names the base that was settled on, not the one passed in: with base 0,
        // 12abc reports 10 and 0x reports 16. 0777 is refused before a base is settled and reports
        // 0.
        const char *message;
    } bad[] = {
        {"0777", 0, "invalid syntax for integer with base 0"},
        {"0x10", 10, "invalid syntax for integer with base 10"},
        {"", 10, "invalid syntax for integer with base 10"},
        {"12abc", 0, "invalid syntax for integer with base 10"},
        {"0x", 0, "invalid syntax for integer with base 16"},
    };
    for (const Bad &c : bad) {
        ox_obj_t exc = catch_raise([&] { ox_parse_num_integer(c.text, std::strlen(c.text), c.base, nullptr); });
        ASSERT_NE(exc, OX_OBJ_NULL) << c.text;
        // Compares the exact type, so a subclass of ValueError would fail. No lexer is passed
        // here, which is what keeps the error a ValueError.
        EXPECT_EQ(ox_obj_get_type(exc), &ox_type_ValueError) << c.text;
        EXPECT_EQ(exception_text(exc), c.message) << c.text;
    }
}

TEST_F(LexerTest, ConversionErrorsWithALexerAreSyntaxErrors) {
    ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, "\n\n0777 1.2.3", 11, 0);
    ASSERT_EQ(lex->tok_kind, OX_TOKEN_NEWLINE);
    ox_lexer_to_next(lex);
    ASSERT_EQ(lex->tok_kind, OX_TOKEN_INTEGER);
    EXPECT_EQ(lex->tok_line, 3u);
    std::string text(lex->vstr.buf, lex->vstr.len);
    // Passing the lexer turns the ValueError into a SyntaxError; the message stays as it is
    // without one.
    ox_obj_t exc = catch_raise([&] { ox_parse_num_integer(text.data(), text.size(), 0, lex); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_SyntaxError);
    EXPECT_EQ(exception_text(exc), "invalid syntax for integer with base 0");

    // The failed conversion leaves the lexer usable, so the same one moves on to the next token.
    ox_lexer_to_next(lex);
    // A number with a second period is still one token; the conversion is what refuses it.
    ASSERT_EQ(lex->tok_kind, OX_TOKEN_FLOAT_OR_IMAG);
    text.assign(lex->vstr.buf, lex->vstr.len);
    exc = catch_raise([&] { ox_parse_num_decimal(text.data(), text.size(), true, false, lex); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_get_type(exc), &ox_type_SyntaxError);
    EXPECT_EQ(exception_text(exc), "invalid syntax for number");
    ox_lexer_free(lex);
}

TEST_F(LexerTest, ConversionErrorCarriesTheTokenLine) {
    ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, "\n\n0777", 6, 0);
    ox_lexer_to_next(lex);
    std::string text(lex->vstr.buf, lex->vstr.len);
    ox_obj_t exc = catch_raise([&] { ox_parse_num_integer(text.data(), text.size(), 0, lex); });
    // Freed before the exception is examined, so what the traceback holds must not depend on the
    // lexer.
    ox_lexer_free(lex);
    ASSERT_NE(exc, OX_OBJ_NULL);
    const ox_obj_traceback_t *tb = ox_obj_exception_get_native(exc)->traceback;
    // One entry takes three values: the source name, then the line, then a third that is not
    // checked here.
    ASSERT_EQ(tb->len, 3u);
    EXPECT_EQ(tb->data[0], static_cast<size_t>(OX_QSTR__lt_stdin_gt_));
    EXPECT_EQ(tb->data[1], 3u);
}

TEST_F(LexerTest, MemoryReaderOwnership) {
    // An owned buffer is freed with the lexer; a borrowed or read-only one is left alone.
    static const char rom[] = "x = 1\n";
    size_t before = heap_used();
    char *owned = static_cast<char *>(m_malloc(64));
    std::memcpy(owned, rom, sizeof rom);
    // The last argument is the size of the allocation, 64, and a nonzero size hands the buffer to
    // the lexer. The text length is given separately as sizeof rom - 1, without the terminating
    // zero.
    ox_lexer_free(ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, owned, sizeof rom - 1, 64));
    // Back to the starting value, so the lexer, its reader state and the buffer have all been
    // released.
    EXPECT_EQ(heap_used(), before);

    // Kept in a stack slot: the stress build collects on every allocation, and a buffer only a
    // register remembers would be freed before the counts are compared.
    char *volatile borrowed = static_cast<char *>(m_malloc(64));
    std::memcpy(borrowed, rom, sizeof rom);
    // The baseline now includes the borrowed buffer, so a lexer that freed it would show as a
    // lower count.
    size_t with_buffer = heap_used();
    ox_lexer_free(ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, borrowed, sizeof rom - 1, 0));
    EXPECT_EQ(heap_used(), with_buffer);
    // OX_READER_IS_ROM in place of a size marks memory that must never be freed: rom is a static
    // array and not a heap block.
    ox_lexer_free(ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, rom, sizeof rom - 1, OX_READER_IS_ROM));
    EXPECT_EQ(heap_used(), with_buffer);

    ox_reader_t reader;
    ox_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>("ab"), 2, 0);
    EXPECT_EQ(reader.readbyte(reader.data), static_cast<uintptr_t>('a'));
    EXPECT_EQ(reader.readbyte(reader.data), static_cast<uintptr_t>('b'));
    EXPECT_EQ(reader.readbyte(reader.data), OX_READER_EOF);
    // The end is read twice because it has to repeat and must not run past the two bytes.
    EXPECT_EQ(reader.readbyte(reader.data), OX_READER_EOF);
    reader.close(reader.data);
}

TEST_F(LexerTest, LexerOwnsTheReaderItIsGiven) {
    // A reader of one's own: the lexer reads it byte by byte and closes it exactly once.
    struct Src {
        // The state behind the reader: the next byte to give out and the number of times it was
        // closed.
        const char *p;
        int closed;
    } src = {"a\n", 0};
    ox_reader_t reader = {&src,
                          [](void *d) -> uintptr_t {
                              Src *s = static_cast<Src *>(d);
                              // The cast to uint8_t stops a byte of 128 or above from being
                              // sign-extended into a huge value. At the end p stays on the zero
                              // byte, so further reads keep returning OX_READER_EOF.
                              return *s->p != '\0' ? static_cast<uint8_t>(*s->p++) : OX_READER_EOF;
                          },
                          [](void *d) { ++static_cast<Src *>(d)->closed; }};
    // The reader struct is passed by value, but its data pointer still refers to src, which must
    // outlive the lexer.
    ox_lexer_t *lex = ox_lexer_new(OX_QSTR__lt_stdin_gt_, reader);
    EXPECT_EQ(lex->tok_kind, OX_TOKEN_NAME);
    EXPECT_EQ(lex->source_name, static_cast<qstr>(OX_QSTR__lt_stdin_gt_));
    ox_lexer_free(lex);
    // A counter and not a flag, so that closing twice fails as well as not closing.
    EXPECT_EQ(src.closed, 1);
}

// More input is wanted after a decorator or a compound statement's keyword until a line end closes
// the text, and also for open brackets, a final backslash or an open triple quote. Keywords match
// as whole words, so iffy and format do not count. It works on plain text and needs no heap.
TEST(ReplContinue, DecidesWhetherMoreLinesAreNeeded) {
    struct Case {
        // Strings have to be skipped correctly for the brackets to count: in '(' the bracket is
        // text, while in 'it\'s' + ( the escaped quote does not end the string and the bracket
        // after it is open. In "a\\" + ( the backslash is itself escaped, so the quote does end
        // the string. A ''' inside a """ string closes nothing.
        const char *input;
        bool more;
    } cases[] = {
        {"", false},
        {"x = 1", false},
        {"def f():", true},
        {"def f():\n    return 1\n", false},
        {"class A:", true},
        {"@dec", true},
        {"if x:", true},
        {"async def f():", true},
        {"iffy = 1", false},
        {"format(1)", false},
        {"(1,", true},
        {"[1, (2,", true},
        {"{1: 2}", false},
        {"x = 1 + \\", true},
        {"s = '''abc", true},
        {"s = '''abc'''", false},
        {"s = \"\"\"a ''' b", true},
        {"s = '(' ", false},
        {"s = 'it\\'s' + (", true},
        {"s = \"a\\\\\" + (", true},
        {"print('a')", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_repl_continue_with_input(c.input), c.more) << c.input;
    }
}

}  // namespace
