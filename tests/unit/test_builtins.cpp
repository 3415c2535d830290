// The built-in functions called as objects: numbers and text, iterables, attributes, print
// and help. Results are compared with CPython where the two agree, and with the firmware's
// own texts where they differ on purpose.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "os/sim.h"
#include "supervisor/port.h"
#include "tests/support/python_oracle.h"
#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// Each test runs with a 32 KiB heap and a freshly started runtime, so names stored at top level by
// one test, such as the `a` and `b` of the dir() test, do not have to be cleaned up for the next.
class BuiltinsTest : public SizedHeapTest<32 * 1024> {
protected:
    void SetUp() override {
        // The base fixture's set-up runs before ox_init, because the runtime starts on top of what
        // the fixture provides.
        SizedHeapTest::SetUp();
        ox_init();
    }
};

ox_obj_t I(ox_int_t v) {
    // A small int carries its value in the object word itself, so two results of I(5) are equal
    // words. That is why tests can compare integer results with a plain EXPECT_EQ, while strings
    // need ox_obj_equal or repr.
    return OX_OBJ_NEW_SMALL_INT(v);
}
// Names are interned at run time: the tests' own names are not in the firmware's pools.
qstr N(const char *name) {
    return qstr_from_str(name);
}
ox_obj_t Q(qstr q) {
    return OX_OBJ_NEW_QSTR(q);
}
ox_obj_t F(float f) {
    // The value is single precision, whereas CPython works in doubles. Cases compared with CPython
    // therefore use inputs both hold exactly, such as 2.5 or 1.25, or ones whose result does not
    // depend on the lost digits, such as round(-0.4).
    return ox_obj_new_float(f);
}
ox_obj_t S(const char *s) {
    // The length is counted in bytes up to the first zero byte, so a UTF-8 character counts once
    // per byte and a text with an embedded zero cannot be made this way.
    return ox_obj_new_str(s, std::strlen(s));
}
ox_obj_t L(std::initializer_list<ox_obj_t> items) {
    return ox_obj_new_list(items.size(), items.begin());
}
template <typename T>
ox_obj_t fun(const T &obj) {
    // The object is used by address, not copied: obj must outlive every use of the result. The
    // built-ins and the function objects defined below have static storage; a temporary would
    // leave a dangling pointer.
    return OX_OBJ_FROM_PTR(&obj);
}

// Calls f with positional values and (keyword qstr, value) pairs.
ox_obj_t call(ox_obj_t f, std::initializer_list<ox_obj_t> pos, std::initializer_list<std::pair<qstr, ox_obj_t>> kw = {}) {
    // Each positional value takes one slot and each keyword two, so pos.size() + 2 * kw.size()
    // must not exceed 16.
    ox_obj_t args[16];
    size_t n = 0;
    for (ox_obj_t a : pos) {
        args[n++] = a;
    }
    // Keywords follow the positional values, flattened as name then value. For max(1, 2, key=f)
    // the array is 1, 2, key, f, with counts 2 and 1.
    for (auto &[k, v] : kw) {
        args[n++] = Q(k);
        args[n++] = v;
    }
    // The keyword count is in pairs, not in slots.
    return ox_call_function_n_kw(f, pos.size(), kw.size(), args);
}

// "repr" of the result, or "TypeName: message" of what was raised.
std::string outcome(const std::function<ox_obj_t()> &f) {
    ox_obj_t result = OX_OBJ_NULL;
    // f runs inside catch_raise, which hands back the exception, or OX_OBJ_NULL when nothing was
    // raised. After a raise, result is still OX_OBJ_NULL, so the exception has to be tested before
    // result is used.
    ox_obj_t exc = catch_raise([&] { result = f(); });
    if (exc != OX_OBJ_NULL) {
        return std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc);
    }
    return repr(result);
}

// CPython's answer in the same form (messages are CPython's own).
std::string python_outcomes(const std::vector<std::string> &expressions) {
    // show prints one line per expression in the form outcome() uses, "TypeName: message" for an
    // exception. expect_like_python splits the output by line, so no expression may have a repr or
    // a message that contains a newline.
    std::string program = "def show(f):\n"
                          "    try:\n"
                          "        print(repr(f()))\n"
                          "    except Exception as e:\n"
                          "        print(type(e).__name__ + ': ' + str(e))\n";
    for (const std::string &e : expressions) {
        // The lambda delays evaluation until show calls it inside its try. Passed directly, an
        // expression that raises, such as divmod(7, 0), would end the whole program and lose the
        // answers after it.
        program += "show(lambda: " + e + ")\n";
    }
    return run_python(program);
}

std::string type_of(const std::string &outcome) {
    // Text before the first colon, or empty when there is none: "TypeError: bad" gives "TypeError"
    // and "[1, 2]" gives "". A repr holding a colon also gives a non-empty result, so the caller
    // looks for "Error: " as well.
    size_t colon = outcome.find(':');
    return colon == std::string::npos ? "" : outcome.substr(0, colon);
}

// The two members state the same expression twice, once as Python source and once as calls on the
// firmware's objects. Nothing checks that they correspond, so a change to one needs the same
// change to the other.
struct OracleCase {
    const char *python;
    std::function<ox_obj_t()> ours;
};

// Each case must give CPython's repr; where both raise, the exception types must agree.
void expect_like_python(const std::vector<OracleCase> &cases) {
    std::vector<std::string> expressions;
    for (const OracleCase &c : cases) {
        expressions.push_back(c.python);
    }
    // The expressions go to Python together, so the interpreter starts once per test instead of
    // once per case.
    std::string expected = python_outcomes(expressions);
    if (expected.empty()) {
        // GTEST_SKIP marks the test as skipped but returns only from this helper. Statements
        // placed after the call in a test body would still run, so the tests here make it their
        // last step.
        GTEST_SKIP() << "python3 is not available";
    }
    size_t pos = 0;
    for (const OracleCase &c : cases) {
        // Answers are matched to cases purely by position. With the output "5\n1073741824\n" the
        // first pass finds the newline at 1, takes "5" and moves pos to 2, the start of the second
        // answer.
        size_t nl = expected.find('\n', pos);
        std::string want = expected.substr(pos, nl - pos);
        pos = nl + 1;
        std::string got = outcome(c.ours);
        // Only a type name ending in "Error" relaxes the check to the type. StopIteration does
        // not: for next(iter([])) CPython prints "StopIteration: ", which has no "Error: " in it,
        // so the whole text must match, including the empty message.
        if (type_of(want).empty() || want.find("Error: ") == std::string::npos) {
            EXPECT_EQ(got, want) << c.python;
        } else {
            // The messages are left out because the firmware words its own; those that matter are
            // checked in separate tests.
            EXPECT_EQ(type_of(got), type_of(want)) << c.python << " gave " << got;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Numbers and text.

TEST_F(BuiltinsTest, NumbersAndTextMatchCPython) {
    // 2 to the 40th needs more than 32 bits, which takes hex() through the big integer path. The
    // lambda captures it by reference, which holds because the cases run before this function
    // returns.
    ox_obj_t big = ox_obj_new_int_from_ll(1LL << 40);
    // Several values sit on an edge. -1073741824 is -2^30, the lowest 31-bit signed value, so its
    // absolute value no longer fits in 31 bits. 0x10ffff is the last Unicode code point and
    // 0x110000 the first value past it. divmod(7, -2) must floor to (-4, -1), not truncate to (-3,
    // 1). The 0x10ffff case compares to a bool, through ord(), because CPython escapes that
    // unprintable character in its repr.
    expect_like_python({
        {"abs(-5)", [] { return call(fun(ox_builtin_abs_obj), {I(-5)}); }},
        {"abs(-1073741824)", [] { return call(fun(ox_builtin_abs_obj), {I(-1073741824)}); }},
        {"abs(-2.5)", [] { return call(fun(ox_builtin_abs_obj), {F(-2.5f)}); }},
        {"abs('x')", [] { return call(fun(ox_builtin_abs_obj), {Q(N("x"))}); }},
        {"divmod(7, -2)", [] { return call(fun(ox_builtin_divmod_obj), {I(7), I(-2)}); }},
        {"divmod(7, 0)", [] { return call(fun(ox_builtin_divmod_obj), {I(7), I(0)}); }},
        {"pow(2, 10)", [] { return call(fun(ox_builtin_pow_obj), {I(2), I(10)}); }},
        {"pow(2, -1)", [] { return call(fun(ox_builtin_pow_obj), {I(2), I(-1)}); }},
        {"bin(10)", [] { return call(fun(ox_builtin_bin_obj), {I(10)}); }},
        {"bin(-5)", [] { return call(fun(ox_builtin_bin_obj), {I(-5)}); }},
        {"bin(0)", [] { return call(fun(ox_builtin_bin_obj), {I(0)}); }},
        {"hex(255)", [] { return call(fun(ox_builtin_hex_obj), {I(255)}); }},
        {"hex(-255)", [] { return call(fun(ox_builtin_hex_obj), {I(-255)}); }},
        {"hex(1 << 40)", [&] { return call(fun(ox_builtin_hex_obj), {big}); }},
        {"oct(8)", [] { return call(fun(ox_builtin_oct_obj), {I(8)}); }},
        {"oct(-8)", [] { return call(fun(ox_builtin_oct_obj), {I(-8)}); }},
        {"chr(65)", [] { return call(fun(ox_builtin_chr_obj), {I(65)}); }},
        {"chr(0xe9)", [] { return call(fun(ox_builtin_chr_obj), {I(0xe9)}); }},
        {"chr(0x20ac)", [] { return call(fun(ox_builtin_chr_obj), {I(0x20ac)}); }},
        {"chr(0x1f600)", [] { return call(fun(ox_builtin_chr_obj), {I(0x1f600)}); }},
        {"chr(0x10ffff) == '\\U0010ffff'",
         [] { return ox_obj_new_bool(call(fun(ox_builtin_ord_obj), {call(fun(ox_builtin_chr_obj), {I(0x10ffff)})}) == I(0x10ffff)); }},
        {"chr(0x110000)", [] { return call(fun(ox_builtin_chr_obj), {I(0x110000)}); }},
        {"chr(-1)", [] { return call(fun(ox_builtin_chr_obj), {I(-1)}); }},
        {"ord('A')", [] { return call(fun(ox_builtin_ord_obj), {S("A")}); }},
        {"ord('\\u20ac')", [] { return call(fun(ox_builtin_ord_obj), {S("\xe2\x82\xac")}); }},
        {"ord(b'z')", [] { return call(fun(ox_builtin_ord_obj), {ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("z"), 1)}); }},
        {"ord('ab')", [] { return call(fun(ox_builtin_ord_obj), {S("ab")}); }},
        {"ord('')", [] { return call(fun(ox_builtin_ord_obj), {S("")}); }},
        {"hash(12345)", [] { return call(fun(ox_builtin_hash_obj), {I(12345)}); }},
        {"sum([1, 2, 3])", [] { return call(fun(ox_builtin_sum_obj), {L({I(1), I(2), I(3)})}); }},
        {"sum([1, 2], 10)", [] { return call(fun(ox_builtin_sum_obj), {L({I(1), I(2)}), I(10)}); }},
        {"sum([[1], [2]], [])", [] { return call(fun(ox_builtin_sum_obj), {L({L({I(1)}), L({I(2)})}), L({})}); }},
        {"sum(5)", [] { return call(fun(ox_builtin_sum_obj), {I(5)}); }},
    });
}

TEST_F(BuiltinsTest, OrdMessageCountsCharacters) {
    // The string holds two characters of two bytes each. The expected length is 2, so a count of
    // bytes, 4, would fail here.
    EXPECT_EQ(outcome([] { return call(fun(ox_builtin_ord_obj), {S("\xc3\xa9\xc3\xa9")}); }),
              "TypeError: ord() expected a character, but string of length 2 found");
    // The comparison with CPython checks just the type of this error, so the text is pinned here.
    EXPECT_EQ(outcome([] { return call(fun(ox_builtin_chr_obj), {I(0x110000)}); }),
              "ValueError: chr() arg not in range(0x110000)");
}

// The three-argument form is not part of this system's pow.
TEST_F(BuiltinsTest, ThreeArgumentPowIsNotSupported) {
    // CPython answers 4 here, 9 modulo 5, so this case cannot go in the table compared with
    // Python.
    ox_obj_t exc = catch_raise([] { call(fun(ox_builtin_pow_obj), {I(3), I(2), I(5)}); });
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_NotImplementedError));
    EXPECT_EQ(exception_text(exc), "3-arg pow() not supported");
}

// next takes the iterator alone; there is no default to return at the end.
TEST_F(BuiltinsTest, NextTakesOneArgument) {
    // The iterator is already exhausted, so a next() that accepted the second argument would
    // return 5, and one that ignored it would raise StopIteration. The TypeError shows that the
    // argument count is refused first.
    EXPECT_EQ(outcome([] {
                  return call(fun(ox_builtin_next_obj), {call(fun(ox_builtin_iter_obj), {L({})}), I(5)});
              }),
              "TypeError: function takes 1 positional arguments but 2 were given");
}

TEST_F(BuiltinsTest, RoundMatchesCPython) {
    // The value does not fit in 32 bits. Rounded to -5 digits, its last five digits 12345 are
    // below half of 100000, giving 123456789000000.
    ox_obj_t big = ox_obj_new_int_from_ll(123456789012345LL);
    ox_obj_t round = fun(ox_builtin_round_obj);
    // Halves go to the even neighbour: 25 gives 20, 35 gives 40, 150 and 250 both give 200, and
    // 2.5 gives 2. The values just beside a half, -26 and 249, give -30 and 200. Without a digit
    // count, or with None, a float rounds to an int, so -0.4 gives 0 and not -0.0, while inf and
    // nan raise. With a count the result stays a float: 1234.5 at -2 gives 1200.0.
    expect_like_python({
        {"round(25, -1)", [&] { return call(round, {I(25), I(-1)}); }},
        {"round(35, -1)", [&] { return call(round, {I(35), I(-1)}); }},
        {"round(-25, -1)", [&] { return call(round, {I(-25), I(-1)}); }},
        {"round(-26, -1)", [&] { return call(round, {I(-26), I(-1)}); }},
        {"round(150, -2)", [&] { return call(round, {I(150), I(-2)}); }},
        {"round(250, -2)", [&] { return call(round, {I(250), I(-2)}); }},
        {"round(249, -2)", [&] { return call(round, {I(249), I(-2)}); }},
        {"round(7, 3)", [&] { return call(round, {I(7), I(3)}); }},
        {"round(7)", [&] { return call(round, {I(7)}); }},
        {"round(True)", [&] { return call(round, {ox_const_true}); }},
        {"round(123456789012345, -5)", [&] { return call(round, {big, I(-5)}); }},
        {"round(5, -30)", [&] { return call(round, {I(5), I(-30)}); }},
        {"round(2.5)", [&] { return call(round, {F(2.5f)}); }},
        {"round(3.5)", [&] { return call(round, {F(3.5f)}); }},
        {"round(-2.5)", [&] { return call(round, {F(-2.5f)}); }},
        {"round(-0.4)", [&] { return call(round, {F(-0.4f)}); }},
        {"round(0.5, None)", [&] { return call(round, {F(0.5f), ox_const_none}); }},
        {"round(1.25, 1)", [&] { return call(round, {F(1.25f), I(1)}); }},
        {"round(1234.5, -2)", [&] { return call(round, {F(1234.5f), I(-2)}); }},
        {"round(-1234.5, -5)", [&] { return call(round, {F(-1234.5f), I(-5)}); }},
        {"round(float('inf'))", [&] { return call(round, {F(INFINITY)}); }},
        {"round(float('nan'))", [&] { return call(round, {F(NAN)}); }},
        {"round('x')", [&] { return call(round, {Q(N("x"))}); }},
    });
}

// Digit counts whose power of ten leaves the float range: the value itself, or a signed zero,
// never inf or nan.
TEST_F(BuiltinsTest, RoundFloatWithExtremeDigitCounts) {
    ox_obj_t round = fun(ox_builtin_round_obj);
    // digits is an object rather than an int so that it can hold counts such as 2^40. A
    // single-precision float ends near 3.4e38, so 10^40 already overflows: scaling 1.5 by it and
    // back would give nan, not 1.5. The 2.4e30 case is the ordinary one, where 10^30 is in range
    // and 2.4 rounds to 2.
    struct Case {
        float x;
        ox_obj_t digits;
        float expected;  // compared as boxed floats, which keep 30 bits
    } cases[] = {
        {1.5f, I(40), 1.5f},
        {1.5f, I(400), 1.5f},
        {3e38f, I(5), 3e38f},
        {1e-40f, I(61), 1e-40f},
        {1.5f, I(-40), 0.0f},
        {-1.5f, I(-400), -0.0f},
        {2.4e30f, I(-30), 2e30f},
        {1.5f, ox_obj_new_int_from_ll(1LL << 40), 1.5f},
        {-1.5f, ox_obj_new_int_from_ll(-(1LL << 40)), -0.0f},
        {INFINITY, I(2), INFINITY},
        {0.0f, I(-3), 0.0f},
    };
    for (const Case &c : cases) {
        // The texts are compared, not the floats, because 0.0 == -0.0 would hide a lost sign. The
        // expected value also goes through F, so both sides lose the same bits in boxing.
        EXPECT_EQ(outcome([&] { return call(round, {F(c.x), c.digits}); }), repr(F(c.expected))) << c.x;
    }
}

// ---------------------------------------------------------------------------------------------
// Iterables.

ox_obj_t negate(ox_obj_t x) {
    // As a key function this reverses the order, so max(1, 2) with it must return 1: the original
    // item, not the key -1.
    return ox_unary_op(OX_UNARY_OP_NEGATIVE, x);
}
// The macro wraps a one-argument C function in a constant function object, which fun() can then
// pass by address.
OX_DEFINE_CONST_FUN_OBJ_1(negate_obj, negate);

ox_obj_t first_of(ox_obj_t x) {
    // The sentinel in the value position asks ox_obj_subscr to load the item; another object there
    // would be stored.
    return ox_obj_subscr(x, I(0), OX_OBJ_SENTINEL);
}
OX_DEFINE_CONST_FUN_OBJ_1(first_of_obj, first_of);

TEST_F(BuiltinsTest, IterablesMatchCPython) {
    ox_obj_t max = fun(ox_builtin_max_obj);
    ox_obj_t min = fun(ox_builtin_min_obj);
    ox_obj_t sorted = fun(ox_builtin_sorted_obj);
    // The braced array is a temporary that lives until the end of this statement, so it is there
    // while the tuple is built. A pointer to its items must not be kept for later.
    ox_obj_t t_a1 = ox_obj_new_tuple(2, std::initializer_list<ox_obj_t>{Q(N("a")), I(1)}.begin());
    ox_obj_t t_b1 = ox_obj_new_tuple(2, std::initializer_list<ox_obj_t>{Q(N("b")), I(1)}.begin());
    ox_obj_t t_c0 = ox_obj_new_tuple(2, std::initializer_list<ox_obj_t>{Q(N("c")), I(0)}.begin());
    ox_obj_t pairs = L({t_a1, t_b1, t_c0});
    // default applies to an empty iterable alone: min([4], default=0) is 4, and giving it beside
    // several positional values is an error. For max([]), the types must agree while the wording
    // may differ; the firmware's own text is checked in the next test.
    expect_like_python({
        {"all([])", [] { return call(fun(ox_builtin_all_obj), {L({})}); }},
        {"all([1, 0, 1])", [] { return call(fun(ox_builtin_all_obj), {L({I(1), I(0), I(1)})}); }},
        {"any([0, 0])", [] { return call(fun(ox_builtin_any_obj), {L({I(0), I(0)})}); }},
        {"any([0, 2])", [] { return call(fun(ox_builtin_any_obj), {L({I(0), I(2)})}); }},
        {"all(5)", [] { return call(fun(ox_builtin_all_obj), {I(5)}); }},
        {"len([1, 2])", [] { return call(fun(ox_builtin_len_obj), {L({I(1), I(2)})}); }},
        {"len(5)", [] { return call(fun(ox_builtin_len_obj), {I(5)}); }},
        {"max([3, 1, 2])", [&] { return call(max, {L({I(3), I(1), I(2)})}); }},
        {"max(3, 9, 2)", [&] { return call(max, {I(3), I(9), I(2)}); }},
        {"min(3, 9, 2)", [&] { return call(min, {I(3), I(9), I(2)}); }},
        {"max(1, 2, key=lambda x: -x)", [&] { return call(max, {I(1), I(2)}, {{N("key"), fun(negate_obj)}}); }},
        {"max([], default=0)", [&] { return call(max, {L({})}, {{N("default"), I(0)}}); }},
        {"min([4], default=0)", [&] { return call(min, {L({I(4)})}, {{N("default"), I(0)}}); }},
        {"max([])", [&] { return call(max, {L({})}); }},
        {"max(1, 2, default=0)", [&] { return call(max, {I(1), I(2)}, {{N("default"), I(0)}}); }},
        {"max([1, 'a'])", [&] { return call(max, {L({I(1), Q(N("a"))})}); }},
        // Ties keep the first item: max by the first element of each pair.
        {"max([(1, 'a'), (1, 'b'), (0, 'c')], key=lambda p: p[0])",
         [&] {
             // The keys are 1, 1 and 0. A search that replaced its best item on an equal key would
             // return (1, 'b') instead of (1, 'a').
             ox_obj_t p1 = ox_obj_new_tuple(2, std::initializer_list<ox_obj_t>{I(1), Q(N("a"))}.begin());
             ox_obj_t p2 = ox_obj_new_tuple(2, std::initializer_list<ox_obj_t>{I(1), Q(N("b"))}.begin());
             ox_obj_t p3 = ox_obj_new_tuple(2, std::initializer_list<ox_obj_t>{I(0), Q(N("c"))}.begin());
             return call(max, {L({p1, p2, p3})}, {{N("key"), fun(first_of_obj)}});
         }},
        {"min([('a', 1), ('b', 1), ('c', 0)], key=lambda p: p[0])",
         [&] { return call(min, {pairs}, {{N("key"), fun(first_of_obj)}}); }},
        {"sorted([3, 1, 2])", [&] { return call(sorted, {L({I(3), I(1), I(2)})}); }},
        {"sorted((3, 1, 2), reverse=True)",
         [&] {
             // The argument is a tuple, yet sorted() must return a list: [3, 2, 1].
             return call(sorted, {ox_obj_new_tuple(3, std::initializer_list<ox_obj_t>{I(3), I(1), I(2)}.begin())},
                         {{N("reverse"), ox_const_true}});
         }},
        {"sorted([1, 2, 3], key=lambda x: -x)", [&] { return call(sorted, {L({I(1), I(2), I(3)})}, {{N("key"), fun(negate_obj)}}); }},
        {"next(iter([7]))", [] { return call(fun(ox_builtin_next_obj), {call(fun(ox_builtin_iter_obj), {L({I(7)})})}); }},
        {"next(iter([]))", [] { return call(fun(ox_builtin_next_obj), {call(fun(ox_builtin_iter_obj), {L({})})}); }},
        {"iter(5)", [] { return call(fun(ox_builtin_iter_obj), {I(5)}); }},
    });
}

TEST_F(BuiltinsTest, IterableMessages) {
    EXPECT_EQ(outcome([] { return call(fun(ox_builtin_max_obj), {L({})}); }), "ValueError: arg is an empty sequence");
    // The key function is passed by position. The list is empty, so nothing needs sorting and the
    // error can come only from the way the arguments were given.
    EXPECT_EQ(outcome([] { return call(fun(ox_builtin_sorted_obj), {L({}), fun(negate_obj)}); }),
              "TypeError: must use keyword argument for key function");
}

// ---------------------------------------------------------------------------------------------
// Attributes and namespaces.

TEST_F(BuiltinsTest, AttributeFunctions) {
    ox_obj_t lst = L({I(3), I(1)});
    // A method comes back bound: calling it needs no self.
    ox_obj_t append = call(fun(ox_builtin_getattr_obj), {lst, Q(N("append"))});
    // The list is changed through the bound method alone, so the 9 in its repr proves that the
    // method kept its self.
    ox_call_function_1(append, I(9));
    EXPECT_EQ(repr(lst), "[3, 1, 9]");
    // The default replaces the AttributeError that the same lookup raises in the next check.
    EXPECT_EQ(call(fun(ox_builtin_getattr_obj), {lst, Q(N("nothing")), I(5)}), I(5));
    EXPECT_EQ(outcome([&] { return call(fun(ox_builtin_getattr_obj), {lst, Q(N("nothing"))}); }),
              "AttributeError: 'list' object has no attribute 'nothing'");
    EXPECT_EQ(outcome([&] { return call(fun(ox_builtin_getattr_obj), {lst, I(1)}); }),
              "TypeError: attribute name must be string");
    // True and False are single constant objects, so comparing the object words is enough.
    EXPECT_EQ(call(fun(ox_builtin_hasattr_obj), {lst, Q(N("append"))}), ox_const_true);
    EXPECT_EQ(call(fun(ox_builtin_hasattr_obj), {lst, S("nothing")}), ox_const_false);
    EXPECT_EQ(outcome([&] { return call(fun(ox_builtin_setattr_obj), {lst, Q(N("x")), I(1)}); }),
              "AttributeError: can't set attribute 'x'");

    // On a module the store and delete work, and getattr's default covers the deleted name.
    ox_obj_t mod = ox_obj_new_module(N("thing"));
    call(fun(ox_builtin_setattr_obj), {mod, Q(N("x")), I(42)});
    EXPECT_EQ(call(fun(ox_builtin_getattr_obj), {mod, Q(N("x"))}), I(42));
    call(fun(ox_builtin_delattr_obj), {mod, Q(N("x"))});
    EXPECT_EQ(call(fun(ox_builtin_getattr_obj), {mod, Q(N("x")), ox_const_none}), ox_const_none);
    // The name is already gone, so a second delete must raise rather than pass silently.
    EXPECT_TRUE(raises(&ox_type_AttributeError, [&] { call(fun(ox_builtin_delattr_obj), {mod, Q(N("x"))}); }));
}

TEST_F(BuiltinsTest, DirListsAttributesInQstrOrder) {
    // The argument is a string, so the names listed are those of str; what its text says does not
    // matter.
    ox_obj_t names = call(fun(ox_builtin_dir_obj), {Q(N("x"))});
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(names, &len, &items);
    std::vector<std::string> seen;
    for (size_t i = 0; i < len; ++i) {
        // OX_OBJ_QSTR_VALUE applies to interned strings only, so this loop also relies on dir()
        // returning its names as qstrs.
        seen.push_back(qstr_str(OX_OBJ_QSTR_VALUE(items[i])));
        if (i > 0) {
            // The order is that of the qstr numbers, not the alphabet. Strictly less also rules
            // out a name listed twice.
            EXPECT_LT(OX_OBJ_QSTR_VALUE(items[i - 1]), OX_OBJ_QSTR_VALUE(items[i]));
        }
    }
    for (const char *m : {"__class__", "upper", "split", "join", "startswith"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), m), seen.end()) << m;
    }
    // append belongs to lists, so finding it would mean that dir() listed names the object does
    // not have.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "append"), seen.end());

    // dir() lists the current locals (in table order, which for a hash table is no order).
    ox_store_name(N("b"), I(1));
    ox_store_name(N("a"), I(2));
    ox_obj_t local_names = call(fun(ox_builtin_dir_obj), {});
    // The sort is called as a C method: one positional argument, the list itself, and no keyword
    // map. It works in place, which makes the comparison below independent of the table order.
    // `__name__` is expected there although this test does not store it.
    ox_obj_list_sort(1, &local_names, nullptr);
    EXPECT_EQ(repr(local_names), "['__name__', 'a', 'b']");
}

TEST_F(BuiltinsTest, IdentityAndNamespaces) {
    EXPECT_EQ(call(fun(ox_builtin_callable_obj), {fun(ox_builtin_len_obj)}), ox_const_true);
    EXPECT_EQ(call(fun(ox_builtin_callable_obj), {I(1)}), ox_const_false);
    // The text contains a single quote and no double one, so repr switches to double quotes
    // instead of escaping.
    EXPECT_TRUE(ox_obj_equal(call(fun(ox_builtin_repr_obj), {S("a'b")}), S("\"a'b\"")));
    EXPECT_TRUE(ox_obj_equal(call(fun(ox_builtin_repr_obj), {L({I(1), S("x")})}), S("[1, 'x']")));
    ox_obj_t l = L({});
    EXPECT_EQ(call(fun(ox_builtin_id_obj), {l}), call(fun(ox_builtin_id_obj), {l}));
    // At the top level globals and locals are the same dictionary, so both calls must return the
    // address of dict_main itself, not a copy.
    EXPECT_EQ(call(fun(ox_builtin_globals_obj), {}), OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main)));
    EXPECT_EQ(call(fun(ox_builtin_locals_obj), {}), OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main)));
}

// ---------------------------------------------------------------------------------------------
// print and the prompt's printer.

std::string printed(std::initializer_list<ox_obj_t> pos, std::initializer_list<std::pair<qstr, ox_obj_t>> kw = {}) {
    // Output is collected in a StringIO passed as print's `file`, so the console is not involved.
    // Callers must not pass `file` themselves, since it is added here.
    ox_obj_t buf = ox_call_function_0(OX_OBJ_FROM_PTR(&ox_type_stringio));
    // An initializer list cannot grow, so the keywords are copied to a vector to take `file`. For
    // the same reason call() cannot be used, and the arguments are laid out again below:
    // positional values first, then name and value pairs, at most 16 slots with `file` included.
    std::vector<std::pair<qstr, ox_obj_t>> all(kw);
    all.push_back({N("file"), buf});
    ox_obj_t args[16];
    size_t n = 0;
    for (ox_obj_t a : pos) {
        args[n++] = a;
    }
    for (auto &[k, v] : all) {
        args[n++] = Q(k);
        args[n++] = v;
    }
    ox_call_function_n_kw(fun(ox_builtin_print_obj), pos.size(), all.size(), args);
    // ox_load_method fills two slots, the function and its self; the call then adds no arguments
    // of its own.
    ox_obj_t dest[2];
    ox_load_method(buf, N("getvalue"), dest);
    // Returning a std::string copies the text, so it no longer depends on the heap object it came
    // from.
    return ox_obj_str_get_str(ox_call_method_n_kw(0, 0, dest));
}

TEST_F(BuiltinsTest, PrintSeparatorsEndsAndFiles) {
    EXPECT_EQ(printed({I(1), I(2)}, {{N("sep"), S("-")}, {N("end"), S("")}}), "1-2");
    EXPECT_EQ(printed({S("a"), F(1.5f), L({S("b")})}), "a 1.5 ['b']\n");
    EXPECT_EQ(printed({}), "\n");
    // None means the default for both, a space and a newline, not the text "None".
    EXPECT_EQ(printed({I(1), I(2)}, {{N("sep"), ox_const_none}, {N("end"), ox_const_none}}), "1 2\n");
    EXPECT_EQ(printed({I(1)}, {{N("flush"), ox_const_true}}), "1\n");
    EXPECT_EQ(outcome([] { return call(fun(ox_builtin_print_obj), {I(1)}, {{N("file"), I(3)}}); }),
              "OSError: stream operation not supported");
    EXPECT_EQ(outcome([] { return call(fun(ox_builtin_print_obj), {I(1)}, {{N("color"), I(3)}}); }),
              "TypeError: unexpected keyword argument 'color'");
    // Only the type is checked here: a separator must be a string or None.
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { call(fun(ox_builtin_print_obj), {I(1)}, {{N("sep"), I(3)}}); }));
}

TEST_F(BuiltinsTest, PrintToConsoleSendsCarriageReturns) {
    testing::internal::CaptureStdout();
    // Raises are caught inside the capture so that GetCapturedStdout is reached in every case;
    // otherwise stdout would stay redirected for later tests.
    ox_obj_t exc = catch_raise([] {
        call(fun(ox_builtin_print_obj), {S("a\nb")}, {{N("flush"), ox_const_true}});
        call(fun(ox_builtin___repl_print___obj), {S("q")});
        call(fun(ox_builtin___repl_print___obj), {ox_const_none});
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(exc, OX_OBJ_NULL);
    // Each newline goes out as "\r\n", both the one inside the string and the one print adds. The
    // prompt's printer shows 'q' as its repr, and None adds nothing.
    EXPECT_EQ(out, "a\r\nb\r\n'q'\r\n");
    // The prompt's printer keeps its value as `_` in builtins (None is neither shown nor kept).
    EXPECT_TRUE(ox_obj_equal(ox_load_global(N("_")), S("q")));
}

// input() over the console: the bytes arrive as from the receive interrupt.
std::string input_with(const char *typed, std::initializer_list<ox_obj_t> args, ox_obj_t *result, ox_obj_t *exc) {
    port_serial_init();
    // The bytes are queued before input() starts, and nothing arrives later. typed must therefore
    // contain something that ends the read: a carriage return, \x04 on an empty line, or \x03.
    // strlen means a zero byte cannot be sent.
    sim_console_inject(reinterpret_cast<const uint8_t *>(typed), std::strlen(typed));
    testing::internal::CaptureStdout();
    *exc = catch_raise([&] { *result = call(fun(ox_builtin_input_obj), args); });
    // The returned text holds both the prompt and the echo. When input() raises, *result keeps its
    // earlier value, so callers must look at *exc first.
    return testing::internal::GetCapturedStdout();
}

TEST_F(BuiltinsTest, InputReadsOneEditedLine) {
    ox_obj_t result = OX_OBJ_NULL;
    ox_obj_t exc = OX_OBJ_NULL;
    // The literal is split because \x08c would be read as one hexadecimal escape. The backspace
    // removes the x, so a, b, x, backspace, c gives "abc".
    std::string echo = input_with("abx\x08" "c\r", {S("name? ")}, &result, &exc);
    // The message operands are evaluated only when the assertion fails, so exc is not used while
    // it is null.
    ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc) << qstr_str(ox_obj_get_type(exc)->name);
    EXPECT_TRUE(ox_obj_equal(result, S("abc")));
    EXPECT_EQ(echo.substr(0, 6), "name? ");
    EXPECT_EQ(echo.substr(echo.size() - 2), "\r\n");

    // \x04 on an empty line means end of input and raises EOFError.
    input_with("\x04", {}, &result, &exc);
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_EOFError));
    // \x03 abandons the line even though "ab" was already typed. The prompt is an int here, so
    // input() also has to accept a prompt that is not a string.
    input_with("ab\x03", {I(5)}, &result, &exc);
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt));
}

// ---------------------------------------------------------------------------------------------
// help

std::string captured_help(std::initializer_list<ox_obj_t> args) {
    testing::internal::CaptureStdout();
    ox_obj_t exc = catch_raise([&] { call(fun(ox_builtin_help_obj), args); });
    std::string out = testing::internal::GetCapturedStdout();
    // The check waits until the capture has ended, so a failure message goes to the real stdout
    // and the redirection is always undone.
    EXPECT_EQ(exc, OX_OBJ_NULL);
    return out;
}

TEST_F(BuiltinsTest, HelpTexts) {
    std::string welcome = captured_help({});
    // The version is written out literally, so this line has to change together with the
    // firmware's version.
    EXPECT_NE(welcome.find("10.3.0-alpha.4"), std::string::npos);
    EXPECT_NE(welcome.find("help(\"modules\")"), std::string::npos);

    std::string modules = captured_help({Q(N("modules"))});
    EXPECT_NE(modules.find("Plus any modules on the filesystem\r\n"), std::string::npos);
    // Sorted names, filled column by column, 18 characters a column.
    std::string first_line = modules.substr(0, modules.find('\r'));
    // `__future__` sorts first because an underscore comes before lowercase letters. It has 10
    // characters, so 8 spaces fill its column of 18.
    EXPECT_EQ(first_line.substr(0, 18), std::string("__future__") + std::string(8, ' '));
    EXPECT_NE(modules.find("builtins"), std::string::npos);
    EXPECT_NE(modules.find("errno"), std::string::npos);
    // The search covers the whole listing, so the name must not appear even as part of another
    // one.
    EXPECT_EQ(modules.find("usys"), std::string::npos);

    std::string of_module = captured_help({OX_OBJ_FROM_PTR(&ox_module_gc)});
    // The first line gives the object's repr and its type; the members follow, each indented by
    // two spaces.
    EXPECT_EQ(of_module.substr(0, of_module.find('\r')), "object <module 'gc'> is of type module");
    EXPECT_NE(of_module.find("  collect -- <function>\r\n"), std::string::npos) << of_module;

    std::string of_int = captured_help({I(5)});
    EXPECT_EQ(of_int.substr(0, of_int.find('\r')), "object 5 is of type int");
}

}  // namespace
