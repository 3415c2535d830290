// Complex numbers: text, construction, arithmetic, attributes and printing.
#include <cmath>
#include <string>

#include "heap_fixture.h"
#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/parsenum.h"

namespace {

// Checks complex numbers from text to printed form, largely as tables of cases run through a loop.
// Values come either straight from two floats or through the type's make_new slot, and many
// results end in expect_parts, which splits them and compares part by part. Input that must fail
// runs under catch_raise or raises, so that the exception comes back to the test. Operators are
// tried at two levels: the complex arithmetic itself, which answers OX_OBJ_NULL for what it does
// not support, and the runtime's dispatcher, where the same comparison becomes a TypeError.
class ComplexTest : public HeapTest {};

ox_obj_t cplx(ox_float_t re, ox_float_t im) {
    return ox_obj_new_complex(re, im);
}

// The parts as the boxed floats they are read as, so that comparisons see value words.
void expect_parts(ox_obj_t o, ox_float_t re, ox_float_t im, const std::string &what) {
    // A fatal assertion leaves only this helper: a value of another type is not taken apart, and
    // the calling test goes on with its next case.
    ASSERT_TRUE(ox_obj_is_type(o, &ox_type_complex)) << what;
    ox_float_t r, i;
    ox_obj_complex_get(o, &r, &i);
    EXPECT_EQ(ox_obj_new_float(r), ox_obj_new_float(re)) << what << " real " << r;
    EXPECT_EQ(ox_obj_new_float(i), ox_obj_new_float(im)) << what << " imag " << i;
}

// The array holds the positional words first and then two words for each keyword, so make(1,
// three, 1) describes exactly three words.
ox_obj_t make(size_t n_args, const ox_obj_t *args, size_t n_kw = 0) {
    return OX_OBJ_TYPE_GET_SLOT(&ox_type_complex, make_new)(&ox_type_complex, n_args, n_kw, args);
}

ox_obj_t text(const char *s) {
    return ox_obj_new_str_static(s, std::strlen(s));
}

// Both routes from text must agree: the number parser with its two flags set, and the constructor
// given a string. A bare j counts as 1, a missing part is 0, and the sign inside an exponent does
// not split the parts, so "-1e3+1e-3j" gives -1000 and 0.001.
TEST_F(ComplexTest, ParsesComplexText) {
    struct Case {
        const char *text;
        ox_float_t re, im;
    } cases[] = {
        {"1+2j", 1, 2},     {"2j", 0, 2},         {"j", 0, 1},        {"-J", 0, -1},
        {"3", 3, 0},        {" 1.5-2.5J ", 1.5f, -2.5f}, {"-1e3+1e-3j", -1000, 0.001f},
        {"inf-infj", INFINITY, -INFINITY}, {"1_0+j", 10, 1},
    };
    for (const Case &c : cases) {
        expect_parts(ox_parse_num_decimal(c.text, std::strlen(c.text), true, true, nullptr), c.re, c.im, c.text);
        ox_obj_t arg = text(c.text);
        expect_parts(make(1, &arg), c.re, c.im, c.text);
    }
    // A sum needs its real part first and exactly one imaginary part last, and spaces are accepted
    // around the number but not inside it.
    for (const char *bad : {"1+2", "1j+2", "1+2j+3", "1 + 2j", "", "+", "1+", "j1", "2jj"}) {
        ox_obj_t exc = catch_raise([&] { ox_parse_num_decimal(bad, std::strlen(bad), true, true, nullptr); });
        // Stops here when nothing was raised, because the checks below need a real exception
        // object.
        ASSERT_NE(exc, OX_OBJ_NULL) << bad;
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ValueError)) << bad;
        EXPECT_EQ(exception_text(exc), "invalid syntax for number");
    }
}

TEST_F(ComplexTest, LiteralFormIsFloatOrImaginary) {
    // As the lexer converts number tokens: imaginary allowed, nothing forced.
    ox_obj_t f = ox_parse_num_decimal("1.5", 3, true, false, nullptr);
    // The result is a plain float, where the forced form of the parser above makes "3" a complex
    // number with a zero imaginary part.
    EXPECT_EQ(f, ox_obj_new_float(1.5f));
    expect_parts(ox_parse_num_decimal("1.5j", 4, true, false, nullptr), 0, 1.5f, "1.5j");
    // With the last flag clear a whole sum is refused: a literal holds one number, real or
    // imaginary.
    EXPECT_TRUE(raises(&ox_type_ValueError, [] { ox_parse_num_decimal("1+2j", 4, true, false, nullptr); }));
}

TEST_F(ComplexTest, Construction) {
    expect_parts(make(0, nullptr), 0, 0, "complex()");
    // Two arguments mean real + imag * 1j even when either is complex. Here 1 + 2j * 1j = 1 - 2,
    // which leaves -1 and no imaginary part.
    ox_obj_t args[2] = {OX_OBJ_NEW_SMALL_INT(1), cplx(0, 2)};
    expect_parts(make(2, args), -1, 0, "complex(1, 2j)");
    args[1] = ox_obj_new_float(2.5f);
    expect_parts(make(2, args), 1, 2.5f, "complex(1, 2.5)");
    args[0] = cplx(1, 2);
    args[1] = cplx(3, 4);
    // (1+2j) + (3+4j) * 1j = 1 + 2j + 3j - 4, hence -3+5j.
    expect_parts(make(2, args), -3, 5, "complex(1+2j, 3+4j)");
    ox_obj_t c = cplx(1, 2);
    // A single complex argument comes back as the same object, not as an equal copy.
    EXPECT_EQ(make(1, &c), c);
    ox_obj_t f = ox_obj_new_float(2.5f);
    expect_parts(make(1, &f), 2.5f, 0, "complex(2.5)");

    ox_obj_t none = ox_const_none;
    ox_obj_t exc = catch_raise([&] { make(1, &none); });
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
    EXPECT_EQ(exception_text(exc), "can't convert NoneType to complex");
    ox_obj_t three[3] = {f, f, f};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { make(3, three); }));
    // One positional argument and one keyword: the keyword is what is refused, since a single
    // float was accepted above.
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { make(1, three, 1); }));
    // Strings are accepted only as the sole argument, so a text that would parse on its own fails
    // as an imaginary part.
    ox_obj_t pair[2] = {f, text("1")};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { make(2, pair); }));
}

// Expected texts are CPython's repr of the same values, except that a zero real part is never
// shown, negative or not (CPython prints (-0+1j)), and parts print in the round-trip form.
TEST_F(ComplexTest, Printing) {
    // Parentheses appear only together with a real part. The sign of a negative zero survives in
    // the imaginary part, as in (1.5-0j), and an imaginary NaN gets a plus sign.
    struct Case {
        ox_float_t re, im;
        const char *expected;
    } cases[] = {
        {1, 2, "(1+2j)"},        {0, 2, "2j"},          {1, -2, "(1-2j)"},      {0, -1.5f, "-1.5j"},
        {-0.0f, 1, "1j"},        {0.5f, 1e10f, "(0.5+10000000000j)"},           {INFINITY, NAN, "(inf+nanj)"},
        {0, 0, "0j"},            {-1, 0, "(-1+0j)"},    {1.5f, -0.0f, "(1.5-0j)"},  {0.1f, 1e-5f, "(0.1+1e-05j)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(print_to_string(cplx(c.re, c.im), PRINT_REPR), c.expected);
    }
}

TEST_F(ComplexTest, Arithmetic) {
    // The left operand is given as its two raw parts a and b, the way the arithmetic function
    // takes it; only rhs is an object. For the product, (1+2j) * (3-1j) = 3 - 1j + 6j + 2 = 5+5j.
    // For the first quotient, (1+2j) * (1-1j) / 2 = 1.5+0.5j.
    struct Case {
        ox_binary_op_t op;
        ox_float_t a, b;
        ox_obj_t rhs;
        ox_float_t re, im;
    } cases[] = {
        {OX_BINARY_OP_ADD, 1, 2, cplx(3, -1), 4, 1},
        {OX_BINARY_OP_INPLACE_SUBTRACT, 1, 2, cplx(3, -1), -2, 3},
        {OX_BINARY_OP_MULTIPLY, 1, 2, cplx(3, -1), 5, 5},
        {OX_BINARY_OP_ADD, 1, 2, OX_OBJ_NEW_SMALL_INT(2), 3, 2},
        {OX_BINARY_OP_MULTIPLY, 1, 2, ox_obj_new_float(0.5f), 0.5f, 1},
        {OX_BINARY_OP_TRUE_DIVIDE, 1, 2, cplx(1, 1), 1.5f, 0.5f},
        {OX_BINARY_OP_TRUE_DIVIDE, 1, 2, cplx(2, 0), 0.5f, 1},
        {OX_BINARY_OP_TRUE_DIVIDE, 1, 2, cplx(0, 2), 1, -0.5f},
        {OX_BINARY_OP_POWER, 0, 0, OX_OBJ_NEW_SMALL_INT(0), 1, 0},
        {OX_BINARY_OP_POWER, 0, 0, OX_OBJ_NEW_SMALL_INT(2), 0, 0},
        {OX_BINARY_OP_POWER, 3, 4, OX_OBJ_NEW_SMALL_INT(0), 1, 0},
    };
    for (const Case &c : cases) {
        expect_parts(ox_obj_complex_binary_op(c.op, c.a, c.b, c.rhs), c.re, c.im, std::to_string(c.op));
    }
    // Powers go through logarithms, so they are close rather than exact.
    ox_float_t re, im;
    // The logarithm of 1j is j*pi/2; doubled it is j*pi, whose sine is only nearly zero in
    // floating point.
    ox_obj_complex_get(ox_obj_complex_binary_op(OX_BINARY_OP_POWER, 0, 1, OX_OBJ_NEW_SMALL_INT(2)), &re, &im);
    EXPECT_NEAR(re, -1, 1e-6f);
    EXPECT_NEAR(im, 0, 1e-6f);
    // The logarithm of 1+1j is about 0.3466+0.7854j. Times 0.5+0.5j that is about -0.2194+0.5660j,
    // so the result has magnitude 0.803 and angle 0.566.
    ox_obj_complex_get(ox_obj_complex_binary_op(OX_BINARY_OP_POWER, 1, 1, cplx(0.5f, 0.5f)), &re, &im);
    // CPython: (1+1j) ** (0.5+0.5j) == (0.6777725052404346+0.4306022701168375j)
    EXPECT_NEAR(re, 0.6777725f, 1e-5f);
    EXPECT_NEAR(im, 0.4306023f, 1e-5f);
    // Float and integer left operands reach the same arithmetic.
    expect_parts(ox_obj_float_binary_op(OX_BINARY_OP_SUBTRACT, 1.5f, cplx(1, 1)), 0.5f, -1, "1.5 - (1+1j)");
}

TEST_F(ComplexTest, ErrorsAndUnsupportedOperators) {
    ox_obj_t exc = catch_raise([] { ox_obj_complex_binary_op(OX_BINARY_OP_TRUE_DIVIDE, 1, 1, cplx(0, 0)); });
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ZeroDivisionError));
    EXPECT_TRUE(raises(&ox_type_ZeroDivisionError,
                       [] { ox_obj_complex_binary_op(OX_BINARY_OP_TRUE_DIVIDE, 1, 1, OX_OBJ_NEW_SMALL_INT(0)); }));
    // The divisor is not zero, so it is the operator itself that raises.
    exc = catch_raise([] { ox_obj_complex_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, 1, 1, cplx(1, 0)); });
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
    EXPECT_EQ(exception_text(exc), "can't truncate-divide a complex number");
    // Zero can be raised to 0 or to a positive real power, as the arithmetic table shows. A
    // negative real power fails, and so does a nonzero imaginary part, even beside a positive real
    // one as in 1+1j.
    for (ox_obj_t power : {OX_OBJ_NEW_SMALL_INT(-1), cplx(0, 1), cplx(1, 1)}) {
        exc = catch_raise([&] { ox_obj_complex_binary_op(OX_BINARY_OP_POWER, 0, 0, power); });
        ASSERT_NE(exc, OX_OBJ_NULL);
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ZeroDivisionError));
        EXPECT_EQ(exception_text(exc), "0.0 to a complex power");
    }
    // These operators do not raise at this level; the null result tells the caller that the
    // operation is unsupported.
    for (ox_binary_op_t o : {OX_BINARY_OP_LESS, OX_BINARY_OP_MORE_EQUAL, OX_BINARY_OP_MODULO, OX_BINARY_OP_DIVMOD}) {
        EXPECT_EQ(ox_obj_complex_binary_op(o, 1, 1, cplx(1, 0)), OX_OBJ_NULL) << o;
    }
    EXPECT_EQ(ox_obj_complex_binary_op(OX_BINARY_OP_ADD, 1, 1, ox_const_none), OX_OBJ_NULL);
    // The same comparison through the dispatcher ends in an exception.
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { ox_binary_op(OX_BINARY_OP_LESS, cplx(1, 0), cplx(2, 0)); }));
}

TEST_F(ComplexTest, EqualityUnaryAndHash) {
    EXPECT_TRUE(ox_obj_equal(cplx(2, 0), ox_obj_new_float(2.0f)));
    EXPECT_TRUE(ox_obj_equal(ox_obj_new_float(2.0f), cplx(2, 0)));
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(2), cplx(2, 0)));
    EXPECT_FALSE(ox_obj_equal(cplx(2, 1), OX_OBJ_NEW_SMALL_INT(2)));
    EXPECT_TRUE(ox_obj_equal(cplx(1, 2), cplx(1, 2)));
    ox_obj_t nan = cplx(NAN, 0);
    // The same object stands on both sides, so equality must not take a shortcut through identity.
    EXPECT_FALSE(ox_obj_equal(nan, nan));

    EXPECT_FALSE(ox_obj_is_true(cplx(0, 0)));
    EXPECT_TRUE(ox_obj_is_true(cplx(0, -1)));
    expect_parts(ox_unary_op(OX_UNARY_OP_NEGATIVE, cplx(1, -2)), -1, 2, "-(1-2j)");
    ox_obj_t c = cplx(1, 2);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_POSITIVE, c), c);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_ABS, cplx(3, -4)), ox_obj_new_float(5.0f));
    // Equal values need equal hashes, or a dict would keep 2 and 2+0j as separate keys.
    EXPECT_EQ(ox_obj_hash(cplx(2, 0)), ox_obj_hash(OX_OBJ_NEW_SMALL_INT(2)));
    // The hashes of the parts are combined by exclusive or. The real part 2.5 counts as 2, and 2 ^
    // 3 is 1.
    EXPECT_EQ(ox_obj_hash(cplx(2.5f, 3)), OX_OBJ_NEW_SMALL_INT(2 ^ 3));
}

TEST_F(ComplexTest, RealAndImagAreReadOnlyFloats) {
    ox_obj_t c = cplx(1.5f, -2);
    auto attr = OX_OBJ_TYPE_GET_SLOT(&ox_type_complex, attr);
    // The first word selects the request: OX_OBJ_NULL asks for a load and is replaced by the value
    // found, so it must be reset before the next load.
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    attr(c, OX_QSTR_real, dest);
    EXPECT_EQ(dest[0], ox_obj_new_float(1.5f));
    dest[0] = OX_OBJ_NULL;
    attr(c, OX_QSTR_imag, dest);
    EXPECT_EQ(dest[0], ox_obj_new_float(-2.0f));
    dest[0] = OX_OBJ_NULL;
    attr(c, OX_QSTR_float, dest);
    // An unknown name leaves the null in place and raises nothing here.
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
    // A store is left unanswered (dest[0] stays the sentinel), which the runtime reports.
    ox_obj_t store[2] = {OX_OBJ_SENTINEL, ox_obj_new_float(0)};
    attr(c, OX_QSTR_real, store);
    EXPECT_EQ(store[0], OX_OBJ_SENTINEL);
    expect_parts(c, 1.5f, -2, "unchanged");
}

TEST_F(ComplexTest, ConvertsNumbersToComplex) {
    ox_float_t re, im;
    EXPECT_TRUE(ox_obj_get_complex_maybe(OX_OBJ_NEW_SMALL_INT(-4), &re, &im));
    EXPECT_EQ(re, -4.0f);
    EXPECT_EQ(im, 0.0f);
    EXPECT_TRUE(ox_obj_get_complex_maybe(cplx(1, 2), &re, &im));
    EXPECT_EQ(im, 2.0f);
    // The maybe form reports failure by its return value, while ox_obj_get_complex raises. Neither
    // is the constructor: text is refused here even when it spells a number.
    EXPECT_FALSE(ox_obj_get_complex_maybe(ox_const_none, &re, &im));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_obj_get_complex(text("1"), &re, &im); }));
}

}  // namespace
