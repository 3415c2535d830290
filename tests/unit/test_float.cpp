// Floats: decimal text both ways, construction, operators, hashing and printing.
#include <cmath>
#include <string>

#include "heap_fixture.h"
#include "py/lexer.h"
#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"

namespace {

// The word a float value is stored as: two floats are the same value when their words agree.
ox_obj_t word(ox_float_t f) {
    // Comparing words instead of floats lets a NaN result equal an expected NaN and keeps -0.0
    // apart from 0.0, neither of which == on floats would do.
    return ox_obj_new_float(f);
}

// Checks on each call that the returned length leaves out the terminator. A sign of 0 asks for no
// prefix on non-negative values.
std::string format(ox_float_t f, char fmt, int prec, char sign = 0) {
    // The size affects results: a text may have at most 32 characters, so 1e30 with six decimals
    // (31 digits, a point and 6 more, 38 in total) cannot appear in fixed notation.
    char buf[33];
    size_t n = ox_format_float(f, buf, sizeof buf, fmt, prec, sign);
    EXPECT_EQ(n, std::strlen(buf));
    return std::string(buf, n);
}

// Passes a null lexer, so bad text raises ValueError; with a lexer the same text raises
// SyntaxError.
ox_obj_t parse(const char *text, bool allow_imag = false, bool force_complex = false) {
    return ox_parse_num_decimal(text, std::strlen(text), allow_imag, force_complex, nullptr);
}

// Calls the constructor through the type's slot. The array holds the n_args positional values
// first, then a key and a value for each of the n_kw keywords.
ox_obj_t call_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    return OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}

class FloatTest : public HeapTest {};

TEST(FloatDecimalExp, ScalesByPowersOfTen) {
    struct Case {
        ox_float_t x;
        int n;
        ox_float_t expected;
    } cases[] = {
        {1.5f, 0, 1.5f},  {0, 30, 0},           {1.5f, 3, 1500.0f},   {7, -1, 0.7f},
        {3, -10, 3e-10f}, {1, 38, 1e38f},       {1, 39, INFINITY},    {1, -46, 0},
        {1, -45, 1e-45f}, {1, 400, INFINITY},   {1, -400, 0},         {1e-45f, 45, 1.4012985f},
        // Past the top of the exponent field the power of two alone overflows to infinity.
        {1, 129, INFINITY},
    };
    for (const Case &c : cases) {
        // In the last row but one, 1e-45f is really the smallest denormal, about 1.4012985e-45, so
        // scaling it by 10^45 gives 1.4012985 and not 1.
        EXPECT_EQ(word(ox_decimal_exp(c.x, c.n)), word(c.expected)) << c.x << "e" << c.n;
    }
}

// Covers the accepted spellings: surrounding whitespace, underscores between digits, inf and nan
// in mixed case, and a missing digit group on either side of the point. An exponent too large for
// the type gives infinity, and a value too small gives zero; neither is an error.
TEST_F(FloatTest, ParsesNumberText) {
    struct Case {
        const char *text;
        ox_float_t expected;
    } cases[] = {
        {"1_000.5", 1000.5f},
        {" -inf ", -INFINITY},
        {"Infinity", INFINITY},
        {"iNfInItY", INFINITY},
        {"+nan", NAN},
        {"2.5", 2.5f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"0.1", 0.1f},
        {"100", 100.0f},
        {"1.0e3", 1000.0f},
        {"1E-2", 0.01f},
        {"\t\n 12 \r", 12.0f},
        {"000000000000000000001", 1.0f},
        {"0.000000000000000000000000000000000000000000001", 1e-45f},
        {"1e39", INFINITY},
        {"1e-50", 0},
        {"1e99999999999999999999", INFINITY},
        {"3.4028235e38", 3.4028235e38f},
        {"1.17549435e-38", 1.17549435e-38f},
    };
    for (const Case &c : cases) {
        ox_obj_t o = parse(c.text);
        ASSERT_TRUE(ox_obj_is_float(o)) << c.text;
        // The comparison is on words, since the "+nan" row would fail if floats were compared.
        EXPECT_EQ(o, word(c.expected)) << c.text;
    }
    // The sign is the sign bit, also for zero.
    EXPECT_TRUE(std::signbit(ox_obj_float_get(parse("-0"))));
    // Scaling by the exponent must not lose the sign of a zero mantissa. An == check could not
    // notice, because -0.0 == 0.0.
    EXPECT_TRUE(std::signbit(ox_obj_float_get(parse("-0.0e5"))));
}

TEST_F(FloatTest, DigitsBeyondTheMantissaOnlyScale) {
    // Floats near 1.2e12 lie 131072 apart, so the trailing 123 cannot change the value. What the
    // row does check is that the surplus digits still count towards the magnitude.
    EXPECT_EQ(parse("1234567890123"), parse("1234567890000"));
    EXPECT_EQ(parse("1234567890123"), word(1.23456789e12f));
    // Fraction digits past the limit are dropped, integer ones become powers of ten.
    EXPECT_EQ(parse("1.2345678901234567"), parse("1.234567890"));
    // Twenty digits, about 9.9e19, exceed 2^64 (about 1.8e19), so the digits cannot be gathered
    // whole in a 64-bit integer.
    EXPECT_EQ(parse("98765432109876543210"), word(9.8765432109876543210e19f));
}

TEST_F(FloatTest, RejectsTextThatIsNotANumber) {
    // The entries cover text with no digits, an exponent marker without digits, and valid prefixes
    // followed by something else. "1.5j" belongs here because parse() leaves allow_imag false.
    const char *bad[] = {"", "   ", "+", "-", "1e", "1e+", "1E-", "abc", "1.5x", "12 3", "in", "infx", "nan1",
                         "1.5j", "--1", "1+2"};
    for (const char *text : bad) {
        ox_obj_t exc = catch_raise([&] { parse(text); });
        // A null result means nothing was raised. The test stops here so that the checks below are
        // not given a null exception.
        ASSERT_NE(exc, OX_OBJ_NULL) << text;
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ValueError)) << text;
        EXPECT_EQ(exception_text(exc), "invalid syntax for number") << text;
    }
    // With a lexer the same error is a SyntaxError at the lexer's position.
    ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, "x = 1\n", 6, 0);
    ox_obj_t exc = catch_raise([&] { ox_parse_num_decimal("1e", 2, true, false, lex); });
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_SyntaxError));
    EXPECT_EQ(exception_text(exc), "invalid syntax for number");
    size_t n;
    size_t *tb;
    ox_obj_exception_get_traceback(exc, &n, &tb);
    // One traceback entry takes three words, of which the first is the file name and the second
    // the line number.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(tb[0], static_cast<size_t>(OX_QSTR__lt_stdin_gt_));
    EXPECT_EQ(tb[1], 1u);
    // The raise does not release the lexer, so the test still has to free it.
    ox_lexer_free(lex);
}

TEST_F(FloatTest, InternalParserStopsAtTheFirstForeignCharacter) {
    ox_float_t f;
    const char *text = "12.5e3xyz";
    // The accepted part "12.5e3" is six characters long, so the returned pointer stands at the
    // 'x'. The caller decides whether leftover text is an error.
    EXPECT_EQ(ox_parse_float_internal(text, std::strlen(text), &f), text + 6);
    EXPECT_EQ(f, 12500.0f);
    text = "1e";
    // A null return reports malformed text, here an exponent without digits. This parser does not
    // raise, and f is not read after the failure.
    EXPECT_EQ(ox_parse_float_internal(text, 2, &f), nullptr);
    // A length shorter than the text is honoured.
    text = "123456";
    EXPECT_EQ(ox_parse_float_internal(text, 3, &f), text + 3);
    EXPECT_EQ(f, 123.0f);
}

// Expected texts are CPython's for the same single-precision value wherever it agrees (it
// prints with more digits when it needs them; the firmware gives up at 9 significant digits).
TEST(FloatFormat, FixedExponentAndGeneralStyles) {
    struct Case {
        ox_float_t f;
        // An upper-case letter also gives upper-case output: "E+03", "INF", "NAN".
        char fmt;
        // A value of -1 selects the default precision, which is six decimals for 'f' and 'e'. For
        // 'g' the precision counts significant digits: at 3, 1234.5 becomes "1.23e+03", and by
        // default 100000 stays fixed while 1000000 becomes "1e+06".
        int prec;
        // Either '+' or a space is put before a non-negative value; a negative value shows its '-'
        // whatever is asked for.
        char sign;
        const char *expected;
    } cases[] = {
        {3.14159f, 'f', 2, 0, "3.14"},
        {0.0999f, 'f', 2, 0, "0.10"},
        {0.001234f, 'f', 6, 0, "0.001234"},
        {0.000999f, 'f', 6, 0, "0.000999"},
        {0.0000001f, 'f', 6, 0, "0.000000"},
        {0.5f, 'f', 0, 0, "0"},
        {0.6f, 'f', 0, 0, "1"},
        {9.99f, 'f', 1, 0, "10.0"},
        {0, 'f', -1, 0, "0.000000"},
        {-1.25f, 'f', 3, 0, "-1.250"},
        {1.5f, 'f', 2, '+', "+1.50"},
        {1.5f, 'f', 2, ' ', " 1.50"},
        {-1.5f, 'f', 2, '+', "-1.50"},
        // Eight digits already name the stored value (CPython shows all of 123456768.00).
        {123456768.0f, 'f', 2, 0, "123456780.00"},
        // Too long for fixed notation in the buffer: general style with one more digit.
        {1e30f, 'f', 6, 0, "1e+30"},
        {0, 'e', -1, 0, "0.000000e+00"},
        {1.5e-7f, 'e', -1, 0, "1.500000e-07"},
        {-1.5f, 'e', 3, 0, "-1.500e+00"},
        {1.5f, 'e', 0, 0, "2e+00"},
        {9.9999999f, 'e', 2, 0, "1.00e+01"},
        {1e-38f, 'e', 2, 0, "1.00e-38"},
        {1234.5f, 'E', 2, 0, "1.23E+03"},
        {1e-5f, 'g', -1, 0, "1e-05"},
        {0.0001f, 'g', -1, 0, "0.0001"},
        {1234.5f, 'g', 3, 0, "1.23e+03"},
        {1234.5f, 'G', 3, 0, "1.23E+03"},
        {100000.0f, 'g', -1, 0, "100000"},
        {1000000.0f, 'g', -1, 0, "1e+06"},
        {0.5f, 'g', 0, 0, "0.5"},
        {9.9999999f, 'g', -1, 0, "10"},
        {0.000123456f, 'g', 3, 0, "0.000123"},
        {INFINITY, 'f', 2, 0, "inf"},
        {-INFINITY, 'g', -1, 0, "-inf"},
        {INFINITY, 'F', 2, '+', "+INF"},
        {NAN, 'e', -1, 0, "nan"},
        {NAN, 'G', -1, 0, "NAN"},
    };
    for (const Case &c : cases) {
        // Rounding may carry into a new digit: 9.99 to one decimal is "10.0", and 9.9999999f in
        // 'e' style raises the exponent to give "1.00e+01". Exact halves in the table go to the
        // even digit: 0.5 gives "0" and 1.5 gives "2e+00".
        EXPECT_EQ(format(c.f, c.fmt, c.prec, c.sign), c.expected) << c.f << " " << c.fmt << c.prec;
    }
}

TEST(FloatFormat, RoundTripFormUsesTheFewestDigitsThatReadBack) {
    struct Case {
        ox_float_t f;
        const char *expected;
    } cases[] = {
        {0.1f, "0.1"},          {1.5f, "1.5"},          {100.0f, "100"},        {1e10f, "10000000000"},
        {1e15f, "1000000000000000"},       {1e16f, "1e+16"},       {0.0001f, "0.0001"},    {0.00001f, "1e-05"},
        // The first text of 8 digits found by the correction that names the value.
        {1.0000005f, "1.0000008"}, {16777216.0f, "16777220"}, {0.3f, "0.3"}, {2.0f / 3, "0.6666666"},
        {-0.0f, "-0"},          {0, "0"},
    };
    for (const Case &c : cases) {
        // Going through word() first reduces the value to what a float object can hold, which is
        // the value the text has to name. Stored floats just above 2^24 are 8 apart, two low bits
        // being dropped, so "16777220" can stand for 16777216.
        EXPECT_EQ(format(ox_obj_float_get(word(c.f)), 'g', OX_FLOAT_PREC_ROUND_TRIP), c.expected) << c.f;
    }
}

TEST(FloatFormat, EveryTextReadsBackWithinTheStoredPrecision) {
    // Across the range, denormals included, the round-trip text names the same 30-bit value.
    char buf[33];
    // The start and the step are multiples of 4, so each pattern has its two low bits clear and
    // fits the stored form unchanged. The first sample is a denormal, and the loop ends before
    // 0x7F800000, the pattern of infinity; about 170 values are tried.
    for (uint32_t bits = 0x00000004; bits < 0x7F800000; bits += 0x00C0FFEC) {
        ox_float_t f = ox_obj_float_get(word(ox_float_from_bits(bits)));
        ox_format_float(f, buf, sizeof buf, 'g', OX_FLOAT_PREC_ROUND_TRIP, 0);
        ox_float_t back;
        ox_parse_float_internal(buf, std::strlen(buf), &back);
        // The parser may return low bits that storage drops, so the words have to agree, not the
        // raw floats.
        EXPECT_EQ(word(back), word(f)) << buf;
    }
}

TEST(FloatFormat, LongRequestsStayInsideTheBuffer) {
    // Deliberately smaller than many of the requests: -3.4e38 in fixed notation alone needs 39
    // integer digits, and precision 30 overruns 19 bytes in any style that honours it.
    char buf[19];
    for (char fmt : {'e', 'f', 'g'}) {
        for (int prec : {0, 5, 12, 30}) {
            for (ox_float_t f : {-3.4e38f, -1e-45f, 123456.789f, -0.000123f}) {
                size_t n = ox_format_float(f, buf, sizeof buf, fmt, prec, '+');
                // Strictly less, because the terminator needs a byte too. The digits themselves
                // are not checked here, just that the text is bounded and ends where the length
                // says.
                EXPECT_LT(n, sizeof buf);
                EXPECT_EQ(std::strlen(buf), n);
            }
        }
    }
}

// The exponent e must satisfy 10^e <= f < 10^(e+1): 9.999 gives 0, 10 gives 1 and 0.09999 gives
// -2.
TEST(FloatDecimalExponent, BracketsTheValue) {
    for (ox_float_t f : {1e-45f, 1e-38f, 0.09999f, 0.1f, 0.5f, 1.0f, 9.999f, 10.0f, 1e38f, 3.4e38f}) {
        int e = ox_float_decimal_exponent(f);
        EXPECT_LE(ox_decimal_exp(1, e), f) << f;
        // For 1e38 and 3.4e38 the upper bound 10^39 overflows to infinity, and the comparison
        // still holds.
        EXPECT_GT(ox_decimal_exp(1, e + 1), f) << f;
    }
    // Zero lies between no two powers of ten, so its result is a convention that callers can rely
    // on.
    EXPECT_EQ(ox_float_decimal_exponent(0), 0);
}

TEST_F(FloatTest, ConstructionFromTextNumbersAndObjects) {
    ox_obj_t none = ox_const_none;
    EXPECT_EQ(call_make_new(&ox_type_float, 0, 0, nullptr), word(0));
    ox_obj_t text = ox_obj_new_str_static("1_000.5", 7);
    EXPECT_EQ(call_make_new(&ox_type_float, 1, 0, &text), word(1000.5f));
    ox_obj_t bytes = ox_obj_new_str_copy(&ox_type_bytes, reinterpret_cast<const uint8_t *>("2.5"), 3);
    EXPECT_EQ(call_make_new(&ox_type_float, 1, 0, &bytes), word(2.5f));
    ox_obj_t small = OX_OBJ_NEW_SMALL_INT(-3);
    EXPECT_EQ(call_make_new(&ox_type_float, 1, 0, &small), word(-3.0f));
    ox_obj_t t = ox_const_true;
    EXPECT_EQ(call_make_new(&ox_type_float, 1, 0, &t), word(1.0f));
    ox_obj_t f = word(2.75f);
    // A float argument comes back as the same word, with no conversion or loss.
    EXPECT_EQ(call_make_new(&ox_type_float, 1, 0, &f), f);

    ox_obj_t exc = catch_raise([&] { call_make_new(&ox_type_float, 1, 0, &none); });
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
    EXPECT_EQ(exception_text(exc), "can't convert NoneType to float");
    ox_obj_t bad = ox_obj_new_str_static("1e", 2);
    EXPECT_TRUE(raises(&ox_type_ValueError, [&] { call_make_new(&ox_type_float, 1, 0, &bad); }));
    // Laid out as one positional value followed by one key and value pair. The two-argument call
    // below reuses the first two entries as positional arguments.
    ox_obj_t kw[3] = {small, OX_OBJ_NEW_QSTR(OX_QSTR_float), small};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { call_make_new(&ox_type_float, 1, 1, kw); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { call_make_new(&ox_type_float, 2, 0, kw); }));
}

TEST_F(FloatTest, PrintShowsAFloat) {
    struct Case {
        ox_float_t f;
        const char *expected;
    } cases[] = {
        {0.1f, "0.1"},          {1.5f, "1.5"},    {100.0f, "100.0"},  {1e10f, "10000000000.0"},
        {1e16f, "1e+16"},       {-0.0f, "-0.0"},  {NAN, "nan"},       {-INFINITY, "-inf"},
        {INFINITY, "inf"},      {1e-5f, "1e-05"}, {-2.0f, "-2.0"},    {1e15f, "1000000000000000.0"},
    };
    for (const Case &c : cases) {
        // Text that would read as an integer gets ".0" added, so 100 prints as "100.0", while text
        // with an exponent, inf and nan are left alone. Both print kinds must give the same text.
        EXPECT_EQ(print_to_string(word(c.f), PRINT_REPR), c.expected);
        EXPECT_EQ(print_to_string(word(c.f), PRINT_STR), c.expected);
    }
}

TEST_F(FloatTest, UnaryOperators) {
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NEGATIVE, word(1.5f)), word(-1.5f));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_POSITIVE, word(-1.5f)), word(-1.5f));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, word(-1.5f)), word(1.5f));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, word(-0.0f)), word(0.0f));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, word(NAN)), word(NAN));
    EXPECT_TRUE(ox_obj_is_true(word(NAN)));
    // 1e-44f is a denormal with bit pattern 7, so it stays nonzero even though storage drops the
    // two low bits.
    EXPECT_TRUE(ox_obj_is_true(word(-1e-44f)));
    EXPECT_FALSE(ox_obj_is_true(word(0.0f)));
    EXPECT_FALSE(ox_obj_is_true(word(-0.0f)));
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { ox_unary_op(OX_UNARY_OP_INVERT, word(1.0f)); }));
}

TEST_F(FloatTest, EqualValuesHashAlike) {
    EXPECT_EQ(ox_obj_hash(word(2.0f)), ox_obj_hash(OX_OBJ_NEW_SMALL_INT(2)));
    EXPECT_EQ(ox_obj_hash(word(-3.0f)), ox_obj_hash(OX_OBJ_NEW_SMALL_INT(-3)));
    // The fraction is cut off towards zero, not floored: -3.75 hashes as -3, the same as the
    // integer -3. Such collisions are allowed; what must hold is that equal numbers hash alike, or
    // a dict lookup by 2.0 would miss the key 2.
    EXPECT_EQ(ox_obj_hash(word(-3.75f)), OX_OBJ_NEW_SMALL_INT(-3));
    EXPECT_EQ(ox_obj_hash(word(-0.0f)), OX_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(ox_obj_hash(word(536870912.0f)), OX_OBJ_NEW_SMALL_INT(536870912));
    // Beyond 32 bits an integer hashes by its low 32 bits.
    EXPECT_EQ(ox_float_hash(std::ldexp(1.0f, 40)), 0);
    // 3 * 2^31 is 0x180000000, whose low 32 bits are 0x80000000. The cast gives the expected
    // constant the signed type of the hash.
    EXPECT_EQ(ox_float_hash(std::ldexp(3.0f, 31)), static_cast<ox_int_t>(0x80000000u));
    // A negative value wraps in two's complement: minus 0xC0000000 is 0x40000000 in 32 bits.
    EXPECT_EQ(ox_float_hash(-std::ldexp(3.0f, 30)), static_cast<ox_int_t>(0u - 0xC0000000u));
    EXPECT_NE(ox_float_hash(INFINITY), ox_float_hash(-INFINITY));
}

// Calls the float handler directly and not through ox_binary_op, so a refused operand shows up as
// OX_OBJ_NULL before it is turned into a TypeError.
ox_obj_t op(ox_binary_op_t o, ox_float_t a, ox_obj_t b) {
    return ox_obj_float_binary_op(o, a, b);
}

// Quotients round towards minus infinity and remainders take the divisor's sign: -7 // 2 is -4,
// since -3.5 is floored, and -7 % 2 is -7 + 8 = 1. The sign rule covers zero remainders as well,
// so 6 % -3 is -0.0. For -1 % inf the remainder -1 has the wrong sign, and adding the divisor
// gives infinity.
TEST_F(FloatTest, ArithmeticFollowsFloorSemantics) {
    struct Case {
        ox_binary_op_t op;
        ox_float_t a;
        ox_obj_t b;
        ox_float_t expected;
    } cases[] = {
        {OX_BINARY_OP_FLOOR_DIVIDE, -7.0f, OX_OBJ_NEW_SMALL_INT(2), -4.0f},
        {OX_BINARY_OP_MODULO, -7.0f, OX_OBJ_NEW_SMALL_INT(2), 1.0f},
        {OX_BINARY_OP_MODULO, 7.0f, OX_OBJ_NEW_SMALL_INT(-2), -1.0f},
        {OX_BINARY_OP_FLOOR_DIVIDE, 7.0f, OX_OBJ_NEW_SMALL_INT(-2), -4.0f},
        {OX_BINARY_OP_FLOOR_DIVIDE, 7.5f, word(2.0f), 3.0f},
        {OX_BINARY_OP_MODULO, 7.5f, word(2.0f), 1.5f},
        {OX_BINARY_OP_MODULO, -0.0f, word(5.0f), 0.0f},
        {OX_BINARY_OP_MODULO, 0.0f, word(-5.0f), -0.0f},
        {OX_BINARY_OP_MODULO, 6.0f, word(-3.0f), -0.0f},
        {OX_BINARY_OP_FLOOR_DIVIDE, 1.0f, word(-3.0f), -1.0f},
        {OX_BINARY_OP_FLOOR_DIVIDE, 0.0f, word(-3.0f), -0.0f},
        {OX_BINARY_OP_MODULO, -1.0f, word(INFINITY), INFINITY},
        {OX_BINARY_OP_MODULO, 1.0f, word(INFINITY), 1.0f},
        {OX_BINARY_OP_INPLACE_FLOOR_DIVIDE, -7.0f, OX_OBJ_NEW_SMALL_INT(2), -4.0f},
        {OX_BINARY_OP_ADD, 1.5f, OX_OBJ_NEW_SMALL_INT(2), 3.5f},
        {OX_BINARY_OP_INPLACE_ADD, 1.5f, word(0.25f), 1.75f},
        {OX_BINARY_OP_SUBTRACT, 1.5f, ox_const_true, 0.5f},
        {OX_BINARY_OP_INPLACE_MULTIPLY, 1.5f, word(-2.0f), -3.0f},
        {OX_BINARY_OP_TRUE_DIVIDE, 1.0f, OX_OBJ_NEW_SMALL_INT(4), 0.25f},
        {OX_BINARY_OP_POWER, 2.0f, word(0.5f), std::sqrt(2.0f)},
        {OX_BINARY_OP_POWER, 2.0f, OX_OBJ_NEW_SMALL_INT(-1), 0.5f},
        {OX_BINARY_OP_POWER, -2.0f, OX_OBJ_NEW_SMALL_INT(3), -8.0f},
        {OX_BINARY_OP_POWER, 0.0f, OX_OBJ_NEW_SMALL_INT(0), 1.0f},
        {OX_BINARY_OP_POWER, 0.0f, word(-INFINITY), INFINITY},
    };
    for (const Case &c : cases) {
        ox_obj_t r = op(c.op, c.a, c.b);
        // A refused operation gives null and a power may give a complex, so the kind is settled
        // before ox_obj_float_get reads the result.
        ASSERT_TRUE(ox_obj_is_float(r)) << c.op << " " << c.a;
        // Word comparison is what separates the expected -0.0 rows from 0.0.
        EXPECT_EQ(r, word(c.expected)) << c.op << " " << c.a << " -> " << ox_obj_float_get(r);
    }
}

TEST_F(FloatTest, DivmodGivesQuotientAndRemainder) {
    // -7.5 / 2 is -3.75, floored to -4, which leaves -7.5 + 8 = 0.5.
    ox_obj_t r = op(OX_BINARY_OP_DIVMOD, -7.5f, word(2.0f));
    size_t len;
    ox_obj_t *items;
    ox_obj_tuple_get(r, &len, &items);
    ASSERT_EQ(len, 2u);
    EXPECT_EQ(items[0], word(-4.0f));
    EXPECT_EQ(items[1], word(0.5f));
    ox_float_t x = 5.0f, y = -2.0f;
    // Works in place: the dividend is replaced by the quotient and the divisor by the remainder.
    // Here 5 / -2 is floored to -3, leaving 5 - 6 = -1.
    ox_obj_float_divmod(&x, &y);
    EXPECT_EQ(x, -3.0f);
    EXPECT_EQ(y, -1.0f);
}

TEST_F(FloatTest, ZeroDivisorsRaise) {
    for (ox_binary_op_t o : {OX_BINARY_OP_TRUE_DIVIDE, OX_BINARY_OP_FLOOR_DIVIDE, OX_BINARY_OP_MODULO,
                             OX_BINARY_OP_DIVMOD, OX_BINARY_OP_INPLACE_TRUE_DIVIDE}) {
        // Zero is recognised in each form a divisor can take here: either float sign, a small
        // integer and False.
        for (ox_obj_t zero : {word(0.0f), word(-0.0f), OX_OBJ_NEW_SMALL_INT(0), ox_const_false}) {
            ox_obj_t exc = catch_raise([&] { op(o, 1.0f, zero); });
            ASSERT_NE(exc, OX_OBJ_NULL) << o;
            EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ZeroDivisionError));
            EXPECT_EQ(exception_text(exc), "division by zero");
        }
    }
    // Zero to a finite negative power counts as a division by zero. An exponent of minus infinity
    // does not: the arithmetic table expects infinity for it.
    ox_obj_t exc = catch_raise([] { op(OX_BINARY_OP_POWER, 0.0f, OX_OBJ_NEW_SMALL_INT(-1)); });
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ZeroDivisionError));
    EXPECT_EQ(exception_text(exc), "division by zero");
    EXPECT_TRUE(raises(&ox_type_ZeroDivisionError, [] { op(OX_BINARY_OP_POWER, -0.0f, word(-0.5f)); }));
}

TEST_F(FloatTest, NegativeBaseToAFractionalPowerIsComplex) {
    // The result is the principal cube root, 1 + 1.732j, and not the real root -2.
    ox_obj_t r = op(OX_BINARY_OP_POWER, -8.0f, word(1.0f / 3));
    ASSERT_TRUE(ox_obj_is_type(r, &ox_type_complex));
    ox_float_t re, im;
    ox_obj_complex_get(r, &re, &im);
    // CPython: (1.0000000000000002+1.7320508075688772j)
    EXPECT_NEAR(re, 1.0f, 1e-5f);
    // The tolerance leaves room for single-precision rounding, both in 1/3 and in the power
    // itself.
    EXPECT_NEAR(im, 1.7320508f, 1e-5f);
}

TEST_F(FloatTest, ComparisonsAreIeee) {
    struct Case {
        ox_binary_op_t op;
        ox_float_t a;
        ox_obj_t b;
        bool expected;
    } cases[] = {
        {OX_BINARY_OP_LESS, 1.5f, OX_OBJ_NEW_SMALL_INT(2), true},
        {OX_BINARY_OP_MORE, 1.5f, OX_OBJ_NEW_SMALL_INT(2), false},
        {OX_BINARY_OP_EQUAL, 2.0f, OX_OBJ_NEW_SMALL_INT(2), true},
        {OX_BINARY_OP_LESS_EQUAL, 2.0f, word(2.0f), true},
        {OX_BINARY_OP_MORE_EQUAL, -0.0f, word(0.0f), true},
        {OX_BINARY_OP_EQUAL, 1.0f, ox_const_true, true},
        {OX_BINARY_OP_LESS, NAN, word(1.0f), false},
        {OX_BINARY_OP_MORE_EQUAL, NAN, word(NAN), false},
        {OX_BINARY_OP_EQUAL, NAN, word(NAN), false},
        {OX_BINARY_OP_LESS, -INFINITY, word(-3.4e38f), true},
    };
    for (const Case &c : cases) {
        // The handler must return a bool object even when NaN is involved. A null here would mean
        // the operand was refused, not that the comparison is false.
        EXPECT_EQ(op(c.op, c.a, c.b), ox_obj_new_bool(c.expected)) << c.op << " " << c.a;
    }
    // NaN is unequal to itself even as the same word.
    EXPECT_FALSE(ox_obj_equal(word(NAN), word(NAN)));
    EXPECT_TRUE(ox_obj_equal(word(3.0f), OX_OBJ_NEW_SMALL_INT(3)));
    // The integer is on the left this time, so equality must hold whichever operand is the float.
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(3), word(3.0f)));
    EXPECT_FALSE(ox_obj_equal(word(3.0f), OX_OBJ_NEW_QSTR(OX_QSTR_float)));
}

TEST_F(FloatTest, ComparisonsWithIntegersAreExact) {
    ox_obj_t big = ox_obj_new_int_from_ll(1LL << 40);
    // Floats at 2^40 are 131072 apart, so this integer would round to 2^40 if it were converted,
    // and the strict comparisons below would come out wrong.
    ox_obj_t big_plus_1 = ox_obj_new_int_from_ll((1LL << 40) + 1);
    ox_obj_t huge = ox_obj_new_int_from_ull(~0ULL);
    struct Case {
        ox_binary_op_t op;
        ox_float_t a;
        ox_obj_t b;
        bool expected;
    } cases[] = {
        // 16777217 rounds to 16777216.0 as a float, yet the values differ.
        {OX_BINARY_OP_EQUAL, 16777216.0f, OX_OBJ_NEW_SMALL_INT(16777217), false},
        {OX_BINARY_OP_LESS, 16777216.0f, OX_OBJ_NEW_SMALL_INT(16777217), true},
        {OX_BINARY_OP_MORE_EQUAL, 16777216.0f, OX_OBJ_NEW_SMALL_INT(16777217), false},
        {OX_BINARY_OP_EQUAL, std::ldexp(1.0f, 40), big, true},
        {OX_BINARY_OP_LESS, std::ldexp(1.0f, 40), big_plus_1, true},
        {OX_BINARY_OP_LESS_EQUAL, std::ldexp(1.0f, 40), big_plus_1, true},
        {OX_BINARY_OP_MORE, std::ldexp(1.0f, 40), big_plus_1, false},
        {OX_BINARY_OP_MORE, INFINITY, huge, true},
        {OX_BINARY_OP_LESS, -INFINITY, OX_OBJ_NEW_SMALL_INT(0), true},
        {OX_BINARY_OP_EQUAL, NAN, OX_OBJ_NEW_SMALL_INT(0), false},
        {OX_BINARY_OP_LESS_EQUAL, NAN, big, false},
        {OX_BINARY_OP_MORE, 2.5f, OX_OBJ_NEW_SMALL_INT(2), true},
        {OX_BINARY_OP_LESS, -2.5f, OX_OBJ_NEW_SMALL_INT(-2), true},
    };
    for (const Case &c : cases) {
        // Some rows hinge on the fraction: 2.5 and -2.5 both share their integer part with the
        // other operand, so the fraction decides, upwards for 2.5 > 2 and downwards for -2.5 < -2.
        // Infinity must also exceed the largest unsigned 64-bit integer, and NaN must compare
        // false against integers of either size.
        EXPECT_EQ(op(c.op, c.a, c.b), ox_obj_new_bool(c.expected)) << c.op << " " << c.a;
    }
    EXPECT_FALSE(ox_obj_equal(word(16777216.0f), OX_OBJ_NEW_SMALL_INT(16777217)));
    // Arithmetic still converts the integer.
    EXPECT_EQ(op(OX_BINARY_OP_SUBTRACT, std::ldexp(1.0f, 40), big_plus_1), word(0.0f));
}

TEST_F(FloatTest, OtherOperandsAreNotSupported) {
    ox_obj_t text = OX_OBJ_NEW_QSTR(OX_QSTR_float);
    // Null means "not supported" and is not an error in itself; the handler raises nothing.
    EXPECT_EQ(op(OX_BINARY_OP_ADD, 1.0f, text), OX_OBJ_NULL);
    EXPECT_EQ(op(OX_BINARY_OP_ADD, 1.0f, ox_const_none), OX_OBJ_NULL);
    // Bitwise, shift and matrix operators are refused because of the operator, even when the right
    // operand is a number.
    EXPECT_EQ(op(OX_BINARY_OP_AND, 1.0f, word(1.0f)), OX_OBJ_NULL);
    EXPECT_EQ(op(OX_BINARY_OP_LSHIFT, 1.0f, OX_OBJ_NEW_SMALL_INT(1)), OX_OBJ_NULL);
    EXPECT_EQ(op(OX_BINARY_OP_MAT_MULTIPLY, 1.0f, word(1.0f)), OX_OBJ_NULL);
    // The general entry point is where the refusal becomes a TypeError.
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_op(OX_BINARY_OP_ADD, word(1.0f), text); }));
}

}  // namespace
