// Printing: the formatted printer's directives, padding and integer formatting (compared
// with CPython's % operator and format()), float printing flags and the firmware's own
// directives.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/objint.h"
#include "py/oxprint.h"

namespace {

// Runs print calls against a sink that collects their output in a string, then checks both the
// collected text and the count each call returned. A case holds its call as a closure that takes
// the sink, so a table can be built first and run later by capture. Where Python can express the
// same formatting, check_against_python has one python3 process evaluate the whole table and
// matches answers to cases by position, so python3 must be on the path. Behaviour that Python
// lacks or defines differently is checked against literal text instead.
typedef std::function<int(const ox_print_t *)> PrintCall;

// Keeps the returned count apart from the text, so that a printer which writes the right
// characters but miscounts its padding, sign or prefix still fails.
struct Printed {
    std::string text;
    int result;
};

Printed capture(const PrintCall &call) {
    Printed p;
    // The lambda captures nothing, so it can convert to a plain function pointer; the destination
    // string travels through the void pointer instead. Appending by length means a chunk needs no
    // terminator. The sink points at a local string, so a call must not keep it after returning.
    ox_print_t sink = {&p.text, [](void *d, const char *s, size_t n) { static_cast<std::string *>(d)->append(s, n); }};
    p.result = call(&sink);
    return p;
}

// Evaluates Python expressions with python3; each result comes back hex-encoded, one a line.
std::vector<std::string> python_eval(const std::vector<std::string> &exprs) {
    // The script is placed between double quotes on a shell command line, so it must contain no
    // double quote, dollar sign or backtick. The doubled backslash reaches Python as the escape
    // for a newline. Hex keeps a result on one line whatever characters it holds, and keeps
    // leading and trailing spaces visible to the comparison.
    std::string script = "import sys\nfor e in sys.stdin.read().split('\\n'):\n"
                         "    print(eval(e).encode().hex() if e else '')\n";
    // mkstemp writes the chosen name back into this array, so it cannot be a pointer to a literal.
    // A file is needed because popen opens a pipe in one direction, used here for reading the
    // results; it also keeps the quotes and percent signs of the expressions away from the shell.
    char path[] = "/tmp/print_oracle_XXXXXX";
    int fd = mkstemp(path);
    std::string input;
    for (const std::string &e : exprs) {
        // The newline separates expressions, so an expression must itself stay on one line, or the
        // results after it would shift against their cases.
        input += e + "\n";
    }
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    FILE *p = popen(("python3 -c \"" + script + "\" < " + path).c_str(), "r");
    std::vector<std::string> out;
    // One fgets call takes at most 4095 characters, newline included, so a result may be up to
    // 2047 bytes long (4094 hex digits). A longer one would be read as two results and displace
    // those that follow.
    char line[4096];
    while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
        std::string hex(line);
        while (!hex.empty() && hex.back() == '\n') {
            hex.pop_back();
        }
        std::string text;
        // Two hex digits make one byte: "2a" becomes 42, the character '*'. The bound i + 1 stops
        // before a lone last digit.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        out.push_back(text);
    }
    if (p != nullptr) {
        pclose(p);
    }
    // The file has to stay until pclose has waited for python3 to finish reading it.
    unlink(path);
    // The input ends in a newline, so the script's split yields one more, empty, entry and prints
    // a blank line for it; this drops that line. If python3 gave too few lines, the gap is filled
    // with empty strings, so the caller's indexing stays in range and the cases fail as
    // mismatches.
    out.resize(exprs.size());
    return out;
}

// The Python side is source text to be evaluated, and its value must be a string because the
// script encodes it.
struct OracleCase {
    PrintCall call;
    std::string python;
};

void check_against_python(const std::vector<OracleCase> &cases) {
    std::vector<std::string> exprs;
    for (const OracleCase &c : cases) {
        exprs.push_back(c.python);
    }
    // Everything is evaluated in one go, to start the interpreter once per table rather than once
    // per case.
    std::vector<std::string> want = python_eval(exprs);
    for (size_t i = 0; i < cases.size(); ++i) {
        Printed p = capture(cases[i].call);
        EXPECT_EQ(p.text, want[i]) << cases[i].python;
        EXPECT_EQ(p.result, static_cast<int>(p.text.size())) << cases[i].python;
    }
}

class PrintFormat : public HeapTest {};

// Width counts the sign, so %05d of -42 gives "-0042". A star takes the precision from the
// arguments: with 2, "xyz" prints as "xy".
TEST_F(PrintFormat, DirectivesMatchPythonPercent) {
    check_against_python({
        {[](auto p) { return ox_printf(p, "%5d|%-5d|%05d|%+d", 42, 42, -42, 7); }, "'%5d|%-5d|%05d|%+d' % (42, 42, -42, 7)"},
        {[](auto p) { return ox_printf(p, "[% d|% d|% 05d]", 5, -5, 42); }, "'[% d|% d|% 05d]' % (5, -5, 42)"},
        {[](auto p) { return ox_printf(p, "%+05d %10d %-+6d|", 42, -123456, 3); },
         "'%+05d %10d %-+6d|' % (42, -123456, 3)"},
        {[](auto p) { return ox_printf(p, "%d %d %u", INT32_MIN, INT32_MAX, 4294967295u); },
         "'%d %d %u' % (-2**31, 2**31 - 1, 2**32 - 1)"},
        {[](auto p) { return ox_printf(p, "%x %X %08x %-8x| %ld", 255, 48879, 3054, 255, 123); },
         "'%x %X %08x %-8x| %ld' % (255, 48879, 3054, 255, 123)"},
        {[](auto p) { return ox_printf(p, "%c%c%5c%%", 'A', 'b', 'C'); }, "'%c%c%5c%%' % ('A', 'b', 'C')"},
        {[](auto p) { return ox_printf(p, "%s|%-6s|%6s|%.3s|%.0s|%.*s|", "ab", "ab", "ab", "abcdef", "x", 2, "xyz"); },
         "'%s|%-6s|%6s|%.3s|%.0s|%.*s|' % ('ab', 'ab', 'ab', 'abcdef', 'x', 2, 'xyz')"},
        {[](auto p) { return ox_printf(p, "no directives"); }, "'no directives'"},
        {[](auto p) { return ox_printf(p, "%.2f|%8.3f|%g|%-6g|", 1.5, -2.25, 0.5, 0.25); },
         "'%.2f|%8.3f|%g|%-6g|' % (1.5, -2.25, 0.5, 0.25)"},
    });
}

// Literal texts are needed even for some familiar directives: Python prints %u of -1 as "-1" and
// fills %-05d with spaces. Precision cuts a %q name, so %.2q of "__main__" gives "__", and %b
// turns any nonzero value, such as 7, into "true".
TEST_F(PrintFormat, FirmwareDirectives) {
    struct Case {
        PrintCall call;
        const char *want;
    } cases[] = {
        {[](auto p) { return ox_printf(p, "%q|%.2q|%10q", qstr(OX_QSTR___main__), qstr(OX_QSTR___main__), qstr(OX_QSTR___main__)); },
         "__main__|__|  __main__"},
        {[](auto p) { return ox_printf(p, "%b %b %6b|%-6b|", 0, 7, 1, 0); }, "false true   true|false |"},
        {[](auto p) { return ox_printf(p, "%s", static_cast<const char *>(nullptr)); }, "(null)"},
        {[](auto p) { return ox_printf(p, "%p %P", reinterpret_cast<void *>(0x1234), reinterpret_cast<void *>(0xabc)); },
         "0x1234 0xABC"},
        // The prefix is its own field: the width pads it, not the digits.
        {[](auto p) { return ox_printf(p, "%8p|", reinterpret_cast<void *>(0x1234)); }, "      0x1234|"},
        {[](auto p) { return ox_printf(p, "%S|%.6S", OX_ERROR_TEXT("stream operation not supported"),
                                       OX_ERROR_TEXT("stream operation not supported")); },
         "stream operation not supported|stream"},
        {[](auto p) { return ox_printf(p, "%u", -1); }, "4294967295"},
        // '0' makes zero the fill even when left-adjusting.
        {[](auto p) { return ox_printf(p, "%-05d|", 42); }, "42000|"},
        {[](auto p) { return ox_printf(p, "%.*s|", -3, "abc"); }, "|"},
        // A % at the very end ends the output.
        {[](auto p) { return ox_printf(p, "abc%"); }, "abc"},
        {[](auto p) { return ox_printf(p, "abc%5"); }, "abc"},
    };
    for (const Case &c : cases) {
        Printed p = capture(c.call);
        EXPECT_EQ(p.text, c.want);
        EXPECT_EQ(p.result, static_cast<int>(p.text.size())) << c.want;
    }
}

// The translated message itself serves as the format. The count covers the substituted names: 14
// characters up to the first name, 3 for "int", 4 for " to " and 3 for "str" make 24.
TEST_F(PrintFormat, MessageAsFormat) {
    Printed p = capture([](auto sink) { return ox_cprintf(sink, OX_ERROR_TEXT("can't convert %q to %q"), qstr(OX_QSTR_int), qstr(OX_QSTR_str)); });
    EXPECT_EQ(p.text, "can't convert int to str");
    EXPECT_EQ(p.result, 24);
}

class PrintPad : public HeapTest {};

TEST_F(PrintPad, MatchesPythonFormat) {
    auto strn = [](const char *s, unsigned flags, char fill, int width) {
        // Captures by copy, because the closure runs after strn has returned. The text is held as
        // a bare pointer, which works for the string literals used here.
        return [=](auto p) { return ox_print_strn(p, s, std::strlen(s), flags, fill, width); };
    };
    constexpr unsigned L = OX_PRINT_FLAG_LEFT_ADJUST, C = OX_PRINT_FLAG_CENTER_ADJUST;
    // With no adjust flag the text goes to the right. Centring puts the odd fill character on the
    // right: "abc" in 8 becomes "--abc---". A fill of 0 means a space, and a width below the
    // length cuts nothing. With separators the result can exceed the width: "1,234" in 8 would
    // begin with a comma, so it grows to "0,001,234", the same as for 9.
    check_against_python({
        {strn("ab", C, ' ', 5), "format('ab', '^5')"},
        {strn("abc", C, '-', 8), "format('abc', '-^8')"},
        {strn("ab", L, ' ', 4), "format('ab', '<4')"},
        {strn("ab", 0, ' ', 1), "format('ab', '>1')"},
        {strn("ab", 0, 0, 4), "format('ab', '>4')"},
        {strn("", 0, ' ', 3), "format('', '>3')"},
        {strn("x", 0, ' ', 40), "format('x', '>40')"},
        {strn("x", 0, '0', 40), "format('x', '0>40')"},
        {strn("x", L, '#', 20), "format('x', '#<20')"},
        {strn("x", C, '0', 36), "format('x', '0^36')"},
        // Zero padding continues the digit groups and never starts with a separator.
        {strn("1,234", OX_PRINT_FLAG_SEP(','), '0', 8), "format(1234, '08,')"},
        {strn("1,234", OX_PRINT_FLAG_SEP(','), '0', 9), "format(1234, '09,')"},
        {strn("1,234", OX_PRINT_FLAG_SEP(','), '0', 10), "format(1234, '010,')"},
        {strn("1,234", OX_PRINT_FLAG_SEP(','), '0', 24), "format(1234, '024,')"},
        {strn("1_2345", OX_PRINT_FLAG_SEP('_'), '0', 12), "format(0x12345, '012_x')"},
        {strn("1_2345", OX_PRINT_FLAG_SEP('_'), '0', 10), "format(0x12345, '010_x')"},
        {strn("1_2345", OX_PRINT_FLAG_SEP('_'), '0', 27), "format(0x12345, '027_x')"},
    });
    EXPECT_EQ(capture([](auto p) { return ox_print_str(p, "hello"); }).result, 5);
}

class PrintInt : public HeapTest {};

TEST_F(PrintInt, MatchesPythonFormat) {
    // Values are made at print time: the cases live outside the collector's sight.
    auto num = [](long long v, int base, int base_char, unsigned flags, char fill, int width, int prec = -1) {
        return [=](auto p) {
            return ox_print_ox_int(p, ox_obj_new_int_from_ll(v), base, base_char, flags, fill, width, prec);
        };
    };
    auto i = [](long long v) { return v; };
    // AFTER puts the fill between the sign or prefix and the digits: -42 in 8 gives "-0000042",
    // and 255 with a prefix in 10 gives "0x000000ff". OCT accompanies PRE to get Python's "0o10".
    constexpr unsigned L = OX_PRINT_FLAG_LEFT_ADJUST, C = OX_PRINT_FLAG_CENTER_ADJUST, PLUS = OX_PRINT_FLAG_SHOW_SIGN,
                       SP = OX_PRINT_FLAG_SPACE_SIGN, PRE = OX_PRINT_FLAG_SHOW_PREFIX,
                       AFTER = OX_PRINT_FLAG_PAD_AFTER_SIGN, OCT = OX_PRINT_FLAG_SHOW_OCTAL_LETTER;
    // The separator character is packed into the flags, so it combines with the others by OR.
    // Commas group decimal digits by three, underscores group binary and hex digits by four.
    const unsigned COMMA = OX_PRINT_FLAG_SEP(','), UNDER = OX_PRINT_FLAG_SEP('_');
    // Precision is applied before width: -42 with precision 5 becomes "-00042", which a width of 8
    // then pads to "  -00042". The letter argument sets the case of both digits and prefix, so 'A'
    // gives "0XFF".
    check_against_python({
        {num(i(42), 10, 'a', 0, ' ', 8), "format(42, '>8')"},
        {num(i(42), 10, 'a', L, ' ', 8), "format(42, '<8')"},
        {num(i(42), 10, 'a', C, ' ', 7), "format(42, '^7')"},
        {num(i(42), 10, 'a', C, '*', 8), "format(42, '*^8')"},
        {num(i(42), 10, 'a', L, '0', 6), "format(42, '0<6')"},
        {num(i(-42), 10, 'a', AFTER, '0', 8), "format(-42, '08')"},
        {num(i(-42), 10, 'a', AFTER, ' ', 8), "format(-42, '=8')"},
        {num(i(42), 10, 'a', PLUS, ' ', 0), "format(42, '+')"},
        {num(i(42), 10, 'a', SP, ' ', 0), "format(42, ' ')"},
        {num(i(-42), 10, 'a', PLUS, ' ', 6), "format(-42, '+6')"},
        {num(i(0), 10, 'a', PLUS | AFTER, '0', 5), "format(0, '+05')"},
        {num(i(255), 16, 'a', PRE, ' ', 0), "format(255, '#x')"},
        {num(i(255), 16, 'A', PRE, ' ', 0), "format(255, '#X')"},
        {num(i(0), 16, 'a', PRE, ' ', 0), "format(0, '#x')"},
        {num(i(8), 8, 'a', PRE | OCT, ' ', 0), "format(8, '#o')"},
        {num(i(8), 8, 'a', 0, ' ', 0), "format(8, 'o')"},
        {num(i(5), 2, 'a', PRE, ' ', 0), "format(5, '#b')"},
        {num(i(-5), 2, 'a', PRE | PLUS, ' ', 0), "format(-5, '+#b')"},
        {num(i(255), 16, 'a', PRE | AFTER, '0', 10), "format(255, '#010x')"},
        {num(i(-255), 16, 'a', PRE, ' ', 8), "format(-255, '#8x')"},
        {num(i(-255), 16, 'a', PRE | AFTER, '0', 8), "format(-255, '#08x')"},
        {num(i(255), 16, 'a', PRE | PLUS, ' ', 0), "format(255, '+#x')"},
        {num(i(1234567), 10, 'a', COMMA, ' ', 0), "format(1234567, ',')"},
        {num(i(-1234567), 10, 'a', COMMA | AFTER, '0', 12), "format(-1234567, '012,')"},
        {num(i(1234), 10, 'a', COMMA | AFTER, '0', 8), "format(1234, '08,')"},
        {num(i(1000000), 2, 'a', UNDER, ' ', 0), "format(1000000, '_b')"},
        {num(i(0x12345), 16, 'a', UNDER | AFTER, '0', 12), "format(0x12345, '012_x')"},
        {num(i(-1073741824), 10, 'a', 0, ' ', 0), "format(-2**30, 'd')"},
        {num(i(-1073741824), 2, 'a', PRE | UNDER, ' ', 0), "format(-2**30, '#_b')"},
        // Precision (the % operator's): the digits are zero-filled to it.
        {num(i(42), 10, 'a', 0, ' ', 0, 5), "'%.5d' % 42"},
        {num(i(-42), 10, 'a', 0, ' ', 8, 5), "'%8.5d' % -42"},
        {num(i(-42), 10, 'a', L, ' ', 8, 5), "'%-8.5d' % -42"},
        {num(i(5), 10, 'a', PLUS, ' ', 0, 3), "'%+.3d' % 5"},
        {num(i(255), 16, 'a', PRE, ' ', 0, 5), "'%#.5x' % 255"},
        {num(i(42), 10, 'a', AFTER, '0', 8, 5), "'%08.5d' % 42"},
        {num(i(42), 10, 'a', 0, ' ', 4, 1), "'%4.1d' % 42"},
        // Booleans print as 0 and 1; big values go through the integer module.
        {[](auto p) { return ox_print_ox_int(p, ox_const_true, 10, 'a', 0, ' ', 3, -1); }, "format(int(True), '3')"},
        {num(-12345678901234LL, 10, 'a', COMMA, ' ', 0), "format(-12345678901234, ',')"},
        {num(1LL << 40, 16, 'A', PRE | AFTER, '0', 16), "format(2**40, '#016X')"},
        {num(1LL << 40, 10, 'a', 0, ' ', 0, 16), "'%.16d' % 2**40"},
    });
}

// Even the requested width of 4 produces no padding: the base is rejected before anything reaches
// the sink.
TEST_F(PrintInt, UnsupportedBaseWritesNothing) {
    Printed p = capture([](auto s) { return ox_print_ox_int(s, OX_OBJ_NEW_SMALL_INT(5), 7, 'a', 0, ' ', 4, -1); });
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(p.result, 0);
}

class PrintFloat : public HeapTest {};

// A width of -1 adds no padding. The percent flag appends the sign without scaling, so 0.5 prints
// as "0.5%", not "50.0%". The point flag adds ".0" to 1 but leaves the exponent form "1e+10" as it
// is.
TEST_F(PrintFloat, Flags) {
    struct Case {
        float f;
        char fmt;
        unsigned flags;
        char fill;
        int width;
        int prec;
        const char *want;
    } cases[] = {
        // The float print slot's form: a decimal point is always shown, but not in inf or nan.
        {1.0f, 'g', OX_PRINT_FLAG_ALWAYS_POINT, 0, -1, 99, "1.0"},
        {-3.0f, 'g', OX_PRINT_FLAG_ALWAYS_POINT, 0, -1, 99, "-3.0"},
        {INFINITY, 'g', OX_PRINT_FLAG_ALWAYS_POINT, 0, -1, 99, "inf"},
        {NAN, 'g', OX_PRINT_FLAG_ALWAYS_POINT, 0, -1, 99, "nan"},
        {1e10f, 'g', OX_PRINT_FLAG_ALWAYS_POINT, 0, -1, 6, "1e+10"},
        {0.5f, 'f', OX_PRINT_FLAG_ADD_PERCENT, ' ', -1, 1, "0.5%"},
        {2.5f, 'f', OX_PRINT_FLAG_SHOW_SIGN, ' ', 8, 2, "   +2.50"},
        {2.5f, 'f', OX_PRINT_FLAG_SPACE_SIGN | OX_PRINT_FLAG_LEFT_ADJUST, ' ', 7, 1, " 2.5   "},
        // The sign stays in front of the padding.
        {-1.5f, 'f', OX_PRINT_FLAG_PAD_AFTER_SIGN, '0', 7, 1, "-0001.5"},
        {1.5f, 'f', OX_PRINT_FLAG_PAD_AFTER_SIGN, '0', 7, 1, "00001.5"},
        {1.5f, 'f', OX_PRINT_FLAG_CENTER_ADJUST, '*', 7, 1, "**1.5**"},
    };
    for (const Case &c : cases) {
        // Capturing by reference is enough here, since capture runs the closure before it returns
        // and nothing stores it. Comparing text also lets the nan case be checked, as nan never
        // equals itself as a number.
        Printed p = capture([&](auto s) { return ox_print_float(s, c.f, c.fmt, c.flags, c.fill, c.width, c.prec); });
        EXPECT_EQ(p.text, c.want);
        EXPECT_EQ(p.result, static_cast<int>(p.text.size())) << c.want;
    }
}

}  // namespace
