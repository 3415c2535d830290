// Integers: digit-level arithmetic, parsing, bytes, hashing, demotion and the int operators.
#include <cmath>
#include <cstring>
#include <string>

#include "heap_fixture.h"
#include "py/mpz.h"
#include "py/objint.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "supervisor/shared/background_callback.h"

namespace {

// Common base of the suites here. The tests write integers as text, turn them into objects with I,
// combine them with op and compare the printed form from S, so an expected value can be any size
// without needing a C++ type to hold it.
class MpzTest : public HeapTest {
protected:
    // Decimal (or prefixed) text to an integer, through the parser the int type uses.
    static ox_obj_t I(const char *text) {
        // Base 0 lets the prefix pick the base, so one helper reads both "-18446744073709551616"
        // and "0xffff".
        return ox_parse_num_integer(text, std::strlen(text), 0, nullptr);
    }
    // Comparing printed text hides whether the value is an immediate small integer or an object.
    // Tests that care about that difference compare the ox_obj_t directly.
    static std::string S(ox_obj_t o) {
        return print_to_string(o, PRINT_REPR);
    }
    // Calls the int type's operator function directly rather than a general dispatcher, so even
    // small operands reach the integer code under test.
    static ox_obj_t op(ox_binary_op_t o, ox_obj_t a, ox_obj_t b) {
        return ox_obj_int_binary_op(o, a, b);
    }
    // Gives a placeholder when nothing was raised, so a failed expectation prints a readable
    // message and exception_text is not called on a null object.
    static std::string err(ox_obj_t exc) {
        return exc == OX_OBJ_NULL ? "(no exception)" : exception_text(exc);
    }
};

using MpzArith = MpzTest;
using MpzBits = MpzTest;
using MpzPower = MpzTest;
using IntParse = MpzTest;
using IntBytes = MpzTest;
using IntObject = MpzTest;
using IntFloat = MpzTest;

// Calls the int method `name` the way a keyword call delivers it: positional values (self or
// the class first) and a fixed keyword map over (qstr, value) pairs.
class IntMethods : public MpzTest {
protected:
    // Scans the int type's method table from the front. Names are qstr objects, so comparing the
    // object words is enough to match a key.
    static ox_obj_t method(qstr name) {
        const ox_obj_dict_t *d = OX_OBJ_TYPE_GET_SLOT(&ox_type_int, locals_dict);
        for (size_t i = 0; i < d->map.used; i++) {
            if (d->map.table[i].key == OX_OBJ_NEW_QSTR(name)) {
                return d->map.table[i].value;
            }
        }
        // An absent name yields null. call() uses the result without testing it, so it must be
        // given a name the table holds.
        return OX_OBJ_NULL;
    }
    // Finds the function behind the name and invokes it as a variable-argument function with
    // keywords. It suits to_bytes and from_bytes; bit_length has a fixed arity and is called
    // through its own pointer in the BitLength test.
    static ox_obj_t call(qstr name, std::initializer_list<ox_obj_t> pos, std::initializer_list<ox_map_elem_t> kw = {}) {
        ox_obj_t m = method(name);
        // A class method is stored wrapped. Unwrapping skips the step that would bind the class,
        // which is why the from_bytes calls pass cls as their first positional value.
        if (ox_obj_is_type(m, &ox_type_classmethod)) {
            m = OX_OBJ_TO_PTR<ox_obj_static_class_method_t>(m)->fun;
        }
        const auto *f = OX_OBJ_TO_PTR<ox_obj_fun_builtin_var_t>(m);
        // The map borrows the initializer list's array, with used and allocated sizes equal. That
        // array lasts only for the calling expression and is const underneath, so the callee must
        // neither keep nor modify it.
        ox_map_t kw_map = {1, 1, 1, kw.size(), kw.size(), const_cast<ox_map_elem_t *>(kw.begin())};
        return f->fun.kw(pos.size(), pos.begin(), &kw_map);
    }
    static ox_obj_t str(const char *s) {
        return ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>(s), std::strlen(s));
    }
    // Builds the string from the stored length, not up to the first zero, because byte results
    // such as 01 00 ... 00 01 contain zeros in the middle.
    static std::string data(ox_obj_t bytes) {
        size_t len;
        const char *d = ox_obj_str_get_data_no_check(bytes, &len);
        return std::string(d, len);
    }
};

// One operator check: a and b are source text in whatever base their prefix names, and want is the
// decimal text the result must print as.
struct BinCase {
    ox_binary_op_t op;
    const char *a, *b, *want;
};

// Runs the rows through parse, operate and print. Mismatches are reported with EXPECT, so one bad
// row does not hide the later ones. Nothing is caught here, so rows that should raise belong in
// separate checks.
void check_table(const BinCase *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const BinCase &c = cases[i];
        ox_obj_t a = ox_parse_num_integer(c.a, std::strlen(c.a), 0, nullptr);
        ox_obj_t b = ox_parse_num_integer(c.b, std::strlen(c.b), 0, nullptr);
        ox_obj_t r = ox_obj_int_binary_op(c.op, a, b);
        EXPECT_EQ(print_to_string(r, PRINT_REPR), c.want) << c.a << " op" << c.op << " " << c.b;
    }
}

TEST_F(MpzArith, CarriesAndBorrowsAcrossDigits) {
    // The values sit where a carry or borrow runs through the whole number: 65535 + 1 leaves the
    // low 16 bits, and 2**64 - 1 borrows from the top down to the bottom. Adding opposite signs
    // turns into a subtraction, whose equal-magnitude case must print as plain "0".
    const BinCase cases[] = {
        {OX_BINARY_OP_ADD, "65535", "1", "65536"},
        {OX_BINARY_OP_ADD, "0xffffffffffffffff", "1", "18446744073709551616"},
        {OX_BINARY_OP_SUBTRACT, "18446744073709551616", "1", "18446744073709551615"},
        {OX_BINARY_OP_ADD, "-18446744073709551616", "1", "-18446744073709551615"},
        {OX_BINARY_OP_SUBTRACT, "1", "18446744073709551616", "-18446744073709551615"},
        {OX_BINARY_OP_ADD, "18446744073709551616", "-18446744073709551616", "0"},
        {OX_BINARY_OP_SUBTRACT, "-5", "-18446744073709551616", "18446744073709551611"},
        {OX_BINARY_OP_MULTIPLY, "0xffffffffffffffff", "0xffffffffffffffff", "340282366920938463426481119284349108225"},
        {OX_BINARY_OP_MULTIPLY, "-65536", "65536", "-4294967296"},
        {OX_BINARY_OP_MULTIPLY, "-18446744073709551616", "-1", "18446744073709551616"},
        {OX_BINARY_OP_MULTIPLY, "18446744073709551616", "0", "0"},
    };
    check_table(cases, OX_ARRAY_SIZE(cases));
}

TEST_F(MpzArith, LongMultiplicationLetsBackgroundWorkRun) {
    // A callback that queues itself again each time it runs: it runs once per call of the
    // background queue, so its count shows how often the multiplication yielded.
    static background_callback_t cb;
    // The callback is a lambda without captures, so that it can be passed as a function pointer.
    // The state it touches therefore has to be static.
    static int runs;
    static bool stop;
    // Statics keep their values if the test is repeated in one process, so both are reset before
    // the callback is queued.
    runs = 0;
    stop = false;
    auto requeue = [](void *) {
        ++runs;
        if (!stop) {
            // A lambda can't name itself, so it reads its own pointer back from the queued record.
            background_callback_add(&cb, cb.fun, nullptr);
        }
    };
    background_callback_add(&cb, requeue, nullptr);
    // 7**200 needs 562 bits, which makes the squaring below long enough to yield several times.
    ox_obj_t a = op(OX_BINARY_OP_POWER, OX_OBJ_NEW_SMALL_INT(7), OX_OBJ_NEW_SMALL_INT(200));
    // Sampled after the power, since computing the power may already have run the callback. The
    // difference then belongs to the one multiplication alone.
    int before = runs;
    op(OX_BINARY_OP_MULTIPLY, a, a);
    int during = runs - before;
    // Set before the final run, so that the pending callback executes without queueing itself
    // again. In the other order it would stay queued and run on into later tests.
    stop = true;
    background_callback_run_all();
    EXPECT_GT(during, 1);
}

TEST_F(MpzArith, DivisionNormalisationAndFloorSigns) {
    // In the first pair the dividend is 65535 * 2**47 and the divisor is 2**47 + 1. The top digits
    // suggest 0x7fff8000 / 0x8000 = 65535, but 65535 times the divisor overshoots by 65535. The
    // quotient is therefore 65534 and the remainder 2**47 - 65534 = 140737488289794.
    const BinCase cases[] = {
        // The quotient estimate from the top two digits is too large and must be corrected.
        {OX_BINARY_OP_FLOOR_DIVIDE, "0x7fff800000000000", "0x800000000001", "65534"},
        {OX_BINARY_OP_MODULO, "0x7fff800000000000", "0x800000000001", "140737488289794"},
        {OX_BINARY_OP_FLOOR_DIVIDE, "0xffffffffffffffffffffffff", "0x1000000000001", "281474976710655"},
        {OX_BINARY_OP_MODULO, "0xffffffffffffffffffffffff", "0x1000000000001", "0"},
        // Divisor whose top digit already has its high bit set (no normalising shift).
        {OX_BINARY_OP_FLOOR_DIVIDE, "0xffffffffffffffffffffffffffffffff", "0x8000000000000001", "36893488147419103228"},
        {OX_BINARY_OP_MODULO, "0xffffffffffffffffffffffffffffffff", "0x8000000000000001", "3"},
        // Single-digit divisor, negative dividend.
        {OX_BINARY_OP_FLOOR_DIVIDE, "-1180591620717411303424", "3", "-393530540239137101142"},
        {OX_BINARY_OP_MODULO, "-1180591620717411303424", "3", "2"},
        // Equal magnitudes, and a dividend smaller than the divisor with mixed signs.
        {OX_BINARY_OP_FLOOR_DIVIDE, "1208925819614629174706176", "-1208925819614629174706176", "-1"},
        {OX_BINARY_OP_MODULO, "1208925819614629174706176", "-1208925819614629174706176", "0"},
        {OX_BINARY_OP_FLOOR_DIVIDE, "-3", "1180591620717411303424", "-1"},
        {OX_BINARY_OP_MODULO, "-3", "1180591620717411303424", "1180591620717411303421"},
        {OX_BINARY_OP_MODULO, "3", "-1180591620717411303424", "-1180591620717411303421"},
        // The small-integer edge cases, forced through the big-integer path.
        {OX_BINARY_OP_FLOOR_DIVIDE, "-7", "2", "-4"},
        {OX_BINARY_OP_MODULO, "-7", "2", "1"},
        {OX_BINARY_OP_FLOOR_DIVIDE, "-7", "-2", "3"},
        {OX_BINARY_OP_MODULO, "-7", "-2", "-1"},
        {OX_BINARY_OP_FLOOR_DIVIDE, "7", "-2", "-4"},
        {OX_BINARY_OP_MODULO, "7", "-2", "-1"},
    };
    check_table(cases, OX_ARRAY_SIZE(cases));

    // DIVMOD must agree with the separate rows above. Truncating division would give (-3, -1);
    // flooring moves the quotient down to -4 and leaves a remainder of 1 with the divisor's sign.
    ox_obj_t t = op(OX_BINARY_OP_DIVMOD, I("-7"), I("2"));
    ASSERT_TRUE(ox_obj_is_type(t, &ox_type_tuple));
    EXPECT_EQ(S(t), "(-4, 1)");
    // The four division operators share one rule for a zero divisor, checked here with a big
    // dividend and a small zero, so the test for zero must also work on mixed operand kinds.
    for (ox_binary_op_t o : {OX_BINARY_OP_FLOOR_DIVIDE, OX_BINARY_OP_MODULO, OX_BINARY_OP_DIVMOD, OX_BINARY_OP_TRUE_DIVIDE}) {
        ox_obj_t exc = catch_raise([&] { op(o, I("18446744073709551616"), OX_OBJ_NEW_SMALL_INT(0)); });
        EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_ZeroDivisionError));
        EXPECT_EQ(err(exc), "division by zero");
    }
}

TEST_F(MpzArith, LongDivisionAgreesWithMultiplication) {
    // q * b + r == a with 0 <= r < b over operands of many lengths and digit patterns.
    const char *as[] = {"0x123456789abcdef0123456789abcdef0fedcba9876543210", "0xffffffffffffffffffffffffffffffffffffffff",
                        "0x80000000000000000000000000000000000000000001", "-0x7fff00000000ffff00000000ffff0000"};
    // Divisors range from two digits upward and include a negative one. Crossed with the four
    // dividends they give twenty pairs, covering the sign combinations as well as the lengths.
    const char *bs[] = {"0x10001", "0xffff0001", "0x8000000000000000ffff", "-0x1ffffffffffff", "0x100000000000000000000"};
    for (const char *ta : as) {
        for (const char *tb : bs) {
            ox_obj_t a = I(ta), b = I(tb);
            // Quotient and remainder come from two separate operations, so the identity below also
            // proves that both round the same way.
            ox_obj_t q = op(OX_BINARY_OP_FLOOR_DIVIDE, a, b);
            ox_obj_t r = op(OX_BINARY_OP_MODULO, a, b);
            ox_obj_t back = op(OX_BINARY_OP_ADD, op(OX_BINARY_OP_MULTIPLY, q, b), r);
            // Compares by value, because the rebuilt number is a different object from the parsed
            // one.
            EXPECT_TRUE(ox_obj_equal(back, a)) << ta << " / " << tb;
            // The remainder lies between 0 and the divisor, on the divisor's side.
            EXPECT_EQ(ox_obj_int_sign(r) * ox_obj_int_sign(b) >= 0, true) << ta << " / " << tb;
            // Multiplying both sides by the divisor's sign turns the bound into a comparison of
            // magnitudes. With a divisor of -2 and a remainder of -1 it tests 1 < 2; without the
            // factor it would test -1 < -2 and fail.
            EXPECT_TRUE(op(OX_BINARY_OP_LESS, op(OX_BINARY_OP_MULTIPLY, r, OX_OBJ_NEW_SMALL_INT(ox_obj_int_sign(b))),
                           op(OX_BINARY_OP_MULTIPLY, b, OX_OBJ_NEW_SMALL_INT(ox_obj_int_sign(b)))) == ox_const_true);
        }
    }
}

TEST_F(MpzBits, TwosComplementOnNegatives) {
    // Negatives act as if their sign bit repeated forever. -5 is ...11111011, so AND with 011
    // gives 3 and XOR gives ...11111000, which is -8. For -0x8000 and -0x8001 the common bits are
    // ...FFFF0000, so the result -65536 needs one digit more than either magnitude.
    const BinCase cases[] = {
        {OX_BINARY_OP_AND, "-5", "3", "3"},
        {OX_BINARY_OP_OR, "-5", "3", "-5"},
        {OX_BINARY_OP_XOR, "-5", "3", "-8"},
        // Negative AND negative whose magnitude grows by a digit.
        {OX_BINARY_OP_AND, "-0x8000", "-0x8001", "-65536"},
        {OX_BINARY_OP_XOR, "-1", "0xffffffffffffffff", "-18446744073709551616"},
        {OX_BINARY_OP_OR, "-18446744073709551616", "1", "-18446744073709551615"},
        {OX_BINARY_OP_AND, "0x3fffffffffffffffff", "-0x400000000000000000", "0"},
        {OX_BINARY_OP_XOR, "-0x10000000003", "0x10000000003", "-2"},
        {OX_BINARY_OP_AND, "-18446744073709551616", "-1", "-18446744073709551616"},
        {OX_BINARY_OP_OR, "-18446744073709551617", "-18446744073709551616", "-1"},
        {OX_BINARY_OP_AND, "0xffff0000ffff0000ffff", "-0x10000", "1208907373152026146897920"},
    };
    check_table(cases, OX_ARRAY_SIZE(cases));

    // Inversion equals -x - 1, so on magnitudes it is an addition for x >= 0 and a subtraction for
    // x < 0. 0xffff carries into a new digit, and -2**64 borrows through the whole number.
    struct {
        const char *x, *want;
    } nots[] = {{"0", "-1"}, {"-1", "0"}, {"18446744073709551616", "-18446744073709551617"},
                {"-18446744073709551616", "18446744073709551615"}, {"0xffff", "-65536"}};
    for (auto &c : nots) {
        EXPECT_EQ(S(ox_obj_int_unary_op(OX_UNARY_OP_INVERT, I(c.x))), c.want) << c.x;
    }
}

TEST_F(MpzBits, ShiftsByMultiplesOfTheDigitSize) {
    // Right shifts floor instead of dropping bits from the magnitude. -(2**64) >> 64 is exactly
    // -1, while -(2**64 + 1) >> 64 loses a set bit and must go down to -2. Shifting a negative
    // past its last bit ends at -1, and a positive at 0.
    const BinCase cases[] = {
        {OX_BINARY_OP_LSHIFT, "1", "16", "65536"},
        {OX_BINARY_OP_LSHIFT, "1", "64", "18446744073709551616"},
        {OX_BINARY_OP_LSHIFT, "-3", "48", "-844424930131968"},
        {OX_BINARY_OP_LSHIFT, "0", "1000", "0"},
        {OX_BINARY_OP_RSHIFT, "18446744073709551621", "16", "281474976710656"},
        {OX_BINARY_OP_RSHIFT, "18446744073709551621", "64", "1"},
        {OX_BINARY_OP_RSHIFT, "18446744073709551621", "80", "0"},
        {OX_BINARY_OP_RSHIFT, "-18446744073709551616", "64", "-1"},
        {OX_BINARY_OP_RSHIFT, "-18446744073709551617", "64", "-2"},
        {OX_BINARY_OP_RSHIFT, "-18446744073709551616", "65", "-1"},
        {OX_BINARY_OP_RSHIFT, "-1", "1000", "-1"},
        {OX_BINARY_OP_RSHIFT, "-65536", "16", "-1"},
        {OX_BINARY_OP_RSHIFT, "-65537", "16", "-2"},
    };
    check_table(cases, OX_ARRAY_SIZE(cases));
    // A negative count is an error, not a shift in the other direction.
    ox_obj_t exc = catch_raise([&] { op(OX_BINARY_OP_LSHIFT, I("18446744073709551616"), OX_OBJ_NEW_SMALL_INT(-1)); });
    EXPECT_EQ(err(exc), "negative shift count");
    // The count has to fit a machine word. A larger one raises even when the shifted value is 1,
    // for which the mathematical answer would simply be 0.
    exc = catch_raise([&] { op(OX_BINARY_OP_RSHIFT, OX_OBJ_NEW_SMALL_INT(1), I("18446744073709551616")); });
    EXPECT_EQ(err(exc), "overflow converting long int to machine word");
}

TEST_F(MpzPower, PowerAndModularPower) {
    // An exponent of zero gives 1 even for base 0, and an odd exponent keeps the base's minus
    // sign.
    const BinCase cases[] = {
        {OX_BINARY_OP_POWER, "1099511627776", "0", "1"},
        {OX_BINARY_OP_POWER, "0", "0", "1"},
        {OX_BINARY_OP_POWER, "0", "5", "0"},
        {OX_BINARY_OP_POWER, "-2", "63", "-9223372036854775808"},
        {OX_BINARY_OP_POWER, "3", "100", "515377520732011331036461129765621272702107522001"},
        {OX_BINARY_OP_POWER, "2", "30", "1073741824"},
    };
    check_table(cases, OX_ARRAY_SIZE(cases));

    // The result takes the sign of the modulus: 3**5 = 243 leaves 5 modulo 7, so modulo -7 it is 5
    // - 7 = -2. With exponent 0 the starting value 1 still has to be reduced, which gives 0 for
    // modulus 1 and -2 for modulus -3.
    struct {
        const char *b, *e, *m, *want;
    } pow3[] = {
        {"3", "100", "18446744073709551629", "11007977466148672379"},
        {"3", "5", "-7", "-2"},
        {"-3", "3", "7", "1"},
        {"5", "0", "1", "0"},
        {"5", "0", "-3", "-2"},
        {"0", "0", "7", "1"},
        {"-18446744073709551616", "3", "1000", "104"},
        {"123456789", "987654321", "-1000000007", "-347458809"},
    };
    // The last row forces reduction during the exponentiation: the unreduced power would have more
    // than 26 billion bits.
    for (auto &c : pow3) {
        EXPECT_EQ(S(ox_obj_int_pow3(I(c.b), I(c.e), I(c.m))), c.want) << c.b << " " << c.e << " " << c.m;
    }
    // A zero modulus and a negative exponent are both rejected with ValueError; no modular inverse
    // is computed.
    EXPECT_TRUE(raises(&ox_type_ValueError, [&] { ox_obj_int_pow3(I("2"), I("3"), I("0")); }));
    EXPECT_TRUE(raises(&ox_type_ValueError, [&] { ox_obj_int_pow3(I("2"), I("-3"), I("5")); }));
}

TEST_F(IntParse, BasesPrefixesAndUnderscores) {
    // An explicit base accepts its own prefix, so "0X1f" is fine in base 16 while "0x1F" fails in
    // base 10. With base 0 the error usually names the base the text settled on: 16 for a bare
    // "0x", 10 for "12a". A leading zero before other digits is refused with base 0, but "00" is a
    // valid zero.
    struct {
        const char *text;
        unsigned base;
        const char *want;  // null: ValueError with the text in `error`
        const char *error;
    } cases[] = {
        {"0x1F", 0, "31", nullptr},
        {"0X1f", 16, "31", nullptr},
        {"0b11", 2, "3", nullptr},
        {"0o17", 0, "15", nullptr},
        {"1_000", 10, "1000", nullptr},
        {" 12 ", 10, "12", nullptr},
        {"\t-12\n", 0, "-12", nullptr},
        {"+0", 0, "0", nullptr},
        {"00", 0, "0", nullptr},
        {"0", 0, "0", nullptr},
        {"zz", 36, "1295", nullptr},
        {"-1073741824", 10, "-1073741824", nullptr},
        {"1073741824", 10, "1073741824", nullptr},
        {"0xffffffffffffffffffffffffffffffff", 0, "340282366920938463463374607431768211455", nullptr},
        {"-99999999999999999999999999999999999999999999999999", 10,
         "-99999999999999999999999999999999999999999999999999", nullptr},
        {"1_0000_0000_0000_0000_0000", 0, "100000000000000000000", nullptr},
        {"010", 0, nullptr, "invalid syntax for integer with base 0"},
        {"12a", 10, nullptr, "invalid syntax for integer with base 10"},
        {"12a", 0, nullptr, "invalid syntax for integer with base 10"},
        {"0x", 0, nullptr, "invalid syntax for integer with base 16"},
        {"", 10, nullptr, "invalid syntax for integer with base 10"},
        {" - 1", 10, nullptr, "invalid syntax for integer with base 10"},
        {"0b12", 0, nullptr, "invalid syntax for integer with base 2"},
        {"0x1F", 10, nullptr, "invalid syntax for integer with base 10"},
        {"123456789012345678901234567890x", 10, nullptr, "invalid syntax for integer with base 10"},
        {"1", 1, nullptr, "base must be 2-36"},
        {"1", 37, nullptr, "base must be 2-36"},
    };
    for (auto &c : cases) {
        // catch_raise hands back only the exception, so the parsed value leaves the lambda through
        // this variable. It stays null if parsing raises.
        ox_obj_t result = OX_OBJ_NULL;
        ox_obj_t exc = catch_raise([&] { result = ox_parse_num_integer(c.text, std::strlen(c.text), c.base, nullptr); });
        if (c.want != nullptr) {
            // ASSERT ends the test here, because result would still be null and must not be
            // printed on the next line.
            ASSERT_EQ(exc, OX_OBJ_NULL) << c.text << ": " << err(exc);
            EXPECT_EQ(S(result), c.want) << c.text;
        } else {
            // Stops before the exception is inspected; there would be no object to match or read.
            ASSERT_NE(exc, OX_OBJ_NULL) << c.text;
            EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ValueError)) << c.text;
            EXPECT_EQ(err(exc), c.error) << c.text;
        }
    }
}

TEST_F(IntParse, ConstructorForms) {
    // Reaches the constructor through the type's slot table. The stored index is one higher than
    // the array position, hence the subtraction. The arguments are a positional count, a keyword
    // count of zero and the values.
    auto make = [](std::initializer_list<ox_obj_t> args) {
        return ox_type_int.slots[ox_type_int.slot_index_make_new - 1].make_new(&ox_type_int, args.size(), 0,
                                                                              args.begin());
    };
    // Comparing object words instead of text also proves that the result is an immediate small
    // integer and not an object holding the same value.
    EXPECT_EQ(make({}), OX_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(make({ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>(" -7 "), 4)}),
              OX_OBJ_NEW_SMALL_INT(-7));
    EXPECT_EQ(make({ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("ff"), 2),
                    OX_OBJ_NEW_SMALL_INT(16)}),
              OX_OBJ_NEW_SMALL_INT(255));
    // A bool is accepted and becomes the plain integer 1.
    EXPECT_EQ(make({ox_const_true}), OX_OBJ_NEW_SMALL_INT(1));
    // Conversion cuts toward zero, so -2.75 gives -2, unlike the flooring used by integer
    // division.
    EXPECT_EQ(make({ox_obj_new_float(-2.75f)}), OX_OBJ_NEW_SMALL_INT(-2));
    // A boxed float keeps 30 significant bits, so 1e10 arrives as 10000001024.
    ox_obj_t from_float = make({ox_obj_new_float(1e10f)});
    EXPECT_TRUE(ox_obj_is_type(from_float, &ox_type_int));
    EXPECT_EQ(S(from_float), "10000001024");
    ox_obj_t big = I("18446744073709551616");
    // An argument that is already a big integer comes back as the same object, with no copy made.
    EXPECT_EQ(make({big}), big);
    ox_obj_t exc = catch_raise([&] { make({ox_const_none}); });
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_TypeError));
    EXPECT_EQ(err(exc), "can't convert NoneType to int");
}

TEST_F(IntBytes, ToAndFromBytes) {
    // Signed rows probe both ends of the range: one byte holds -128 to 127, so -129 and 128 must
    // fail. An unsigned field refuses any negative number, and a field of zero bytes can hold only
    // 0. hex lists the bytes in the order they are stored.
    struct {
        const char *value;
        size_t len;
        bool big_endian, is_signed;
        const char *hex;  // null: OverflowError
    } cases[] = {
        {"255", 1, true, false, "ff"},
        {"256", 1, true, false, nullptr},
        {"-1", 2, false, true, "ffff"},
        {"-1", 2, false, false, nullptr},
        {"-128", 1, true, true, "80"},
        {"-129", 1, true, true, nullptr},
        {"127", 1, true, true, "7f"},
        {"128", 1, true, true, nullptr},
        {"0", 0, true, false, ""},
        {"5", 0, true, true, nullptr},
        {"-18446744073709551616", 0, true, true, nullptr},
        {"1073741823", 4, true, true, "3fffffff"},
        {"1", 6, true, false, "000000000001"},
        {"-2", 6, false, true, "feffffffffff"},
        {"18446744073709551617", 9, false, false, "010000000000000001"},
        {"-18446744073709551616", 9, true, true, "ff0000000000000000"},
        {"-9223372036854775808", 8, true, true, "8000000000000000"},
        {"-9223372036854775809", 8, true, true, nullptr},
        {"9223372036854775808", 8, true, true, nullptr},
        {"18446744073709551615", 8, true, false, "ffffffffffffffff"},
        {"18446744073709551616", 8, true, false, nullptr},
        {"-18446744073709551616", 8, true, false, nullptr},
    };
    for (auto &c : cases) {
        ox_obj_t v = I(c.value);
        // Sized for the longest row that gets written, which has nine bytes.
        uint8_t buf[16];
        ox_obj_t exc = catch_raise([&] {
            // The fit check must come first: when it raises, the conversion is skipped and buf is
            // left untouched. Callers of the conversion need the same order.
            ox_obj_int_buffer_overflow_check(v, c.len, c.is_signed);
            ox_obj_int_to_bytes_impl(v, c.big_endian, c.len, buf);
        });
        if (c.hex == nullptr) {
            ASSERT_NE(exc, OX_OBJ_NULL) << c.value << " in " << c.len;
            EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_OverflowError));
            EXPECT_EQ(err(exc), "value must fit in " + std::to_string(c.len) + " byte(s)");
            // Nothing was written for an overflow row, so the byte comparison below must not look
            // at buf.
            continue;
        }
        ASSERT_EQ(exc, OX_OBJ_NULL) << c.value << ": " << err(exc);
        std::string hex;
        for (size_t i = 0; i < c.len; i++) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", buf[i]);
            hex += two;
        }
        EXPECT_EQ(hex, c.hex) << c.value;
        // The reader takes bytes as unsigned, so only unsigned rows can make the round trip. The
        // bytes ffff written for -1 would come back as 65535.
        if (!c.is_signed) {
            EXPECT_TRUE(ox_obj_equal(ox_obj_int_from_bytes_impl(c.big_endian, c.len, buf), v)) << c.value;
        }
    }
    // The same two bytes read both ways: 01 00 is 1 when the low byte comes first and 256 when the
    // high byte does.
    const uint8_t le[] = {0x01, 0x00};
    EXPECT_EQ(ox_obj_int_from_bytes_impl(false, 2, le), OX_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(ox_obj_int_from_bytes_impl(true, 2, le), OX_OBJ_NEW_SMALL_INT(256));
    // A set top bit is not a sign here. The value is 0x80 * 2**64 + 1 = 2**71 + 1, and nine bytes
    // also exceed a 64-bit word.
    const uint8_t odd[] = {0x80, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(S(ox_obj_int_from_bytes_impl(true, 9, odd)), "2361183241434822606849");
}

TEST_F(IntObject, DemotionHashingAndEquality) {
    // 2**30 is the first positive value beyond the immediate range, which ends at 1073741823, so
    // it has to be an object.
    ox_obj_t two30 = op(OX_BINARY_OP_POWER, OX_OBJ_NEW_SMALL_INT(2), OX_OBJ_NEW_SMALL_INT(30));
    EXPECT_TRUE(ox_obj_is_type(two30, &ox_type_int));
    // A result that fits again is turned back into an immediate. Later code may compare such
    // results by object word, as this line does.
    ox_obj_t half = op(OX_BINARY_OP_FLOOR_DIVIDE, two30, OX_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(half, OX_OBJ_NEW_SMALL_INT(536870912));
    EXPECT_EQ(op(OX_BINARY_OP_SUBTRACT, I("18446744073709551621"), I("18446744073709551616")), OX_OBJ_NEW_SMALL_INT(5));

    // A negated big integer is an object holding a small-range value; it behaves as the small one.
    ox_obj_t neg = ox_obj_int_unary_op(OX_UNARY_OP_NEGATIVE, two30);
    EXPECT_TRUE(ox_obj_is_type(neg, &ox_type_int));
    ox_obj_t small_min = OX_OBJ_NEW_SMALL_INT(-1073741824);
    EXPECT_TRUE(ox_obj_equal(neg, small_min));
    EXPECT_TRUE(ox_obj_equal(small_min, neg));
    // Equal integers must hash equally whichever form holds them, or a dict would miss a key
    // stored in the other form.
    EXPECT_EQ(ox_obj_hash(neg), ox_obj_hash(small_min));
    EXPECT_EQ(ox_obj_int_get_checked(neg), -1073741824);

    // Equal values from different paths hash equal; hash keeps the low 32 bits of the value.
    struct {
        const char *a, *b;
    } same[] = {{"0x10000000000000007", "0x10000000000000007"}, {"-0x1234567890abcdef", "-0x1234567890abcdef"}};
    for (auto &c : same) {
        ox_obj_t a = I(c.a);
        // Subtracting and then adding 1 builds the same value in a new object. The next check
        // first confirms that the two objects differ, so equality can't pass on identity alone.
        ox_obj_t b = op(OX_BINARY_OP_ADD, op(OX_BINARY_OP_SUBTRACT, I(c.b), OX_OBJ_NEW_SMALL_INT(1)), OX_OBJ_NEW_SMALL_INT(1));
        EXPECT_TRUE(a != b && ox_obj_equal(a, b));
        EXPECT_EQ(ox_obj_hash(a), ox_obj_hash(b));
    }
    // The value is 2**64 + 7, whose low 32 bits are 7.
    EXPECT_EQ(ox_obj_hash(I("0x10000000000000007")), OX_OBJ_NEW_SMALL_INT(7));
    // Truncation keeps the low 32 bits and then applies the sign, so the bit at 2**32 vanishes and
    // 5 or -5 remains.
    EXPECT_EQ(ox_obj_int_get_truncated(I("0x100000005")), 5);
    EXPECT_EQ(ox_obj_int_get_truncated(I("-0x100000005")), -5);

    // Unary operators: POSITIVE and ABS of a non-negative value return the object itself.
    ox_obj_t big = I("18446744073709551616");
    EXPECT_EQ(ox_obj_int_unary_op(OX_UNARY_OP_POSITIVE, big), big);
    EXPECT_EQ(ox_obj_int_unary_op(OX_UNARY_OP_ABS, big), big);
    EXPECT_EQ(S(ox_obj_int_unary_op(OX_UNARY_OP_ABS, I("-18446744073709551616"))), "18446744073709551616");
    EXPECT_EQ(ox_obj_int_unary_op(OX_UNARY_OP_BOOL, op(OX_BINARY_OP_SUBTRACT, big, big)), ox_const_false);
    // Operators the type doesn't support, and operands that aren't numbers, give null instead of
    // raising. That leaves the caller to try something else or report the error.
    EXPECT_EQ(ox_obj_int_unary_op(OX_UNARY_OP_LEN, big), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_int_binary_op(OX_BINARY_OP_MAT_MULTIPLY, big, big), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_int_binary_op(OX_BINARY_OP_ADD, big, ox_const_none), OX_OBJ_NULL);
    // True counts as 1 when it is an operand.
    EXPECT_EQ(S(ox_obj_int_binary_op(OX_BINARY_OP_ADD, big, ox_const_true)), "18446744073709551617");
}

TEST_F(IntObject, SmallOperandsDoNotAllocate) {
    // Both operands are created before allocation is made to fail, since parsing the big one needs
    // the heap.
    ox_obj_t big = I("18446744073709551616");
    ox_obj_t small = OX_OBJ_NEW_SMALL_INT(-1073741824);
    // Any allocation from here on fails, so each step below must work on stack digits alone.
    gc_debug_fail_alloc_after(1);
    ox_obj_t exc = catch_raise([&] {
        EXPECT_EQ(op(OX_BINARY_OP_LESS, small, big), ox_const_true);
        EXPECT_EQ(op(OX_BINARY_OP_EQUAL, big, small), ox_const_false);
        // 2**64 is about 1.84e19, so it is below both floats. The boxed floats are created while
        // allocation fails, so they may not use the heap either.
        EXPECT_EQ(op(OX_BINARY_OP_MORE, big, ox_obj_new_float(2.5e19f)), ox_const_false);
        EXPECT_EQ(op(OX_BINARY_OP_LESS, big, ox_obj_new_float(3.4e38f)), ox_const_true);
        // "-1073741824" has eleven characters. Printing the lowest immediate value must also
        // manage without the heap.
        EXPECT_EQ(print_to_string(small).size(), 11u);
    });
    // Allocation is restored before anything is asserted, and catch_raise makes sure this line is
    // reached even if a step above raised.
    gc_debug_fail_alloc_after(0);
    EXPECT_EQ(exc, OX_OBJ_NULL) << err(exc);
    EXPECT_EQ(print_to_string(small), "-1073741824");
}

// Covers the borders between machine words, immediates and big integers, then the small-integer
// helpers that work on plain words.
TEST_F(IntObject, MachineWordConversions) {
    struct {
        // The checked conversion limits the magnitude to 2147483647, so -2147483648 raises just as
        // 2147483648 does.
        const char *text;
        bool fits;
    } checked[] = {{"2147483647", true}, {"-2147483647", true}, {"2147483648", false}, {"-2147483648", false}};
    for (auto &c : checked) {
        ox_obj_t exc = catch_raise([&] { ox_obj_int_get_checked(I(c.text)); });
        EXPECT_EQ(exc == OX_OBJ_NULL, c.fits) << c.text;
        if (exc != OX_OBJ_NULL) {
            EXPECT_EQ(err(exc), "overflow converting long int to machine word");
        }
    }
    // The magnitude of INT64_MIN, 2**63, doesn't fit a signed 64-bit word, so the sign has to be
    // split off without a plain negation.
    EXPECT_EQ(S(ox_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(S(ox_obj_new_int_from_ull(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(S(ox_obj_new_int_from_uint(0xFFFFFFFFu)), "4294967295");
    EXPECT_EQ(S(ox_obj_new_int(INT32_MIN)), "-2147483648");
    // The last value that stays immediate. One more, on the next line, must produce an object.
    EXPECT_EQ(ox_obj_new_int_from_uint(1073741823u), OX_OBJ_NEW_SMALL_INT(1073741823));
    EXPECT_TRUE(ox_obj_is_type(ox_obj_new_int_from_uint(1073741824u), &ox_type_int));
    EXPECT_EQ(ox_obj_new_int_from_ll(-1073741824LL), OX_OBJ_NEW_SMALL_INT(-1073741824));

    // C++ division truncates, so -7 / 2 starts as -3 with remainder -1 and has to become -4 with
    // remainder 1. No adjustment may happen when the division is exact, as with -8 and 2 or 0 and
    // -3.
    struct {
        ox_int_t a, b, quo, mod;
    } small[] = {{-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {7, 2, 3, 1}, {-8, 2, -4, 0}, {0, -3, 0, 0}};
    for (auto &c : small) {
        EXPECT_EQ(ox_small_int_floor_divide(c.a, c.b), c.quo) << c.a << " // " << c.b;
        EXPECT_EQ(ox_small_int_modulo(c.a, c.b), c.mod) << c.a << " % " << c.b;
    }
    // 46340 squared is 2147395600 and still fits; 46341 squared is 2147488281 and doesn't. The
    // range isn't symmetric: -65536 * 32768 is exactly INT32_MIN and fits, while INT32_MIN * -1
    // would be 2**31.
    struct {
        ox_int_t a, b;
        bool overflow;
    } mul[] = {{46341, 46341, true}, {46340, 46340, false}, {-65536, 32768, false}, {-65536, 32769, true},
               {INT32_MIN, -1, true}, {-1, INT32_MIN, true}, {INT32_MIN, 1, false}, {0, INT32_MIN, false}};
    for (auto &c : mul) {
        ox_int_t r = 12345;
        EXPECT_EQ(ox_mul_ox_int_t_overflow(c.a, c.b, &r), c.overflow) << c.a << " * " << c.b;
        // The output is compared only for products that fit, against the same product computed in
        // 64 bits. After an overflow the test makes no claim about r.
        if (!c.overflow) {
            EXPECT_EQ(static_cast<int64_t>(r), static_cast<int64_t>(c.a) * c.b);
        }
    }
}

TEST_F(IntObject, Formatting) {
    // The sign goes before the prefix, and separators count from the right: groups of three in
    // base 10, groups of four in base 16. base_char 'A' changes the digits to capitals but leaves
    // the prefix as given.
    struct {
        const char *value;
        unsigned base;
        const char *prefix;
        char base_char, comma;
        const char *want;
    } cases[] = {
        {"18446744073709551616", 16, "0x", 'a', '_', "0x1_0000_0000_0000_0000"},
        {"1234567", 10, nullptr, 'a', ',', "1,234,567"},
        {"-255", 16, "0x", 'A', 0, "-0xFF"},
        {"0", 16, "0x", 'a', 0, "0x0"},
        {"-5", 2, "0b", 'a', 0, "-0b101"},
        {"-99999999999999999999", 10, nullptr, 'a', ',', "-99,999,999,999,999,999,999"},
        {"1295", 36, nullptr, 'a', 0, "zz"},
    };
    for (auto &c : cases) {
        // Deliberately tiny. Most rows need more than four bytes with the terminator, so the
        // formatter has to replace the buffer through buf and size.
        char stack[4];
        char *buf = stack;
        size_t size = sizeof stack, len = 0;
        // The text starts at the returned pointer, so that is what gets read, not buf.
        char *text = ox_obj_int_formatted(&buf, &size, &len, I(c.value), c.base, c.prefix, c.base_char, c.comma);
        EXPECT_EQ(std::string(text, len), c.want);
        // The two lengths agree only if a zero byte follows the last character and none occurs
        // earlier.
        EXPECT_EQ(std::strlen(text), len);
    }
    EXPECT_EQ(S(I("-340282366920938463463374607431768211455")), "-340282366920938463463374607431768211455");
    // The largest 128-bit number has 39 decimal digits, and the terminator makes 40.
    EXPECT_GE(ox_int_format_size(128, 10, nullptr, 0), 40u);
}

TEST_F(IntFloat, TrueDivisionAndComparisonAreExact) {
    // Single-precision operands would give 10**50 and 10**49 as infinities (or inexact values).
    ox_obj_t r = op(OX_BINARY_OP_TRUE_DIVIDE, I("100000000000000000000000000000000000000000000000000"),
                    I("10000000000000000000000000000000000000000000000000"));
    ASSERT_TRUE(ox_obj_is_float(r));
    EXPECT_EQ(ox_obj_float_get(r), 10.0f);
    r = op(OX_BINARY_OP_TRUE_DIVIDE, OX_OBJ_NEW_SMALL_INT(1), I("-0x80000000000000000000000000000000"));
    EXPECT_EQ(ox_obj_float_get(r), -std::ldexp(1.0f, -127));  // subnormal, exact
    // A quotient beyond the float range becomes infinity instead of raising.
    r = op(OX_BINARY_OP_TRUE_DIVIDE, I("0x1000000000000000000000000000000000"), OX_OBJ_NEW_SMALL_INT(3));
    EXPECT_TRUE(std::isinf(ox_obj_float_get(r)));

    // 10**40 exceeds the largest single-precision float, about 3.4e38. Converting it before
    // comparing would yield infinity and make it equal to inf, so the comparison has to work on
    // the exact integer.
    ox_obj_t e40 = I("10000000000000000000000000000000000000000");
    ox_obj_t inf = ox_obj_new_float(INFINITY);
    EXPECT_EQ(op(OX_BINARY_OP_EQUAL, e40, inf), ox_const_false);
    EXPECT_EQ(op(OX_BINARY_OP_LESS, e40, inf), ox_const_true);
    EXPECT_EQ(op(OX_BINARY_OP_MORE, op(OX_BINARY_OP_SUBTRACT, OX_OBJ_NEW_SMALL_INT(0), e40), ox_obj_new_float(-INFINITY)),
              ox_const_true);
    // NaN is unordered, so both tests are false. MORE_EQUAL therefore can't be computed as the
    // opposite of LESS.
    EXPECT_EQ(op(OX_BINARY_OP_LESS, e40, ox_obj_new_float(NAN)), ox_const_false);
    EXPECT_EQ(op(OX_BINARY_OP_MORE_EQUAL, e40, ox_obj_new_float(NAN)), ox_const_false);
    // 2**24 + 1 is not a float: it lies strictly above 16777216.0 and below 16777218.0.
    ox_obj_t n = I("16777217");
    EXPECT_EQ(op(OX_BINARY_OP_MORE, n, ox_obj_new_float(16777216.0f)), ox_const_true);
    EXPECT_EQ(op(OX_BINARY_OP_EQUAL, n, ox_obj_new_float(16777216.0f)), ox_const_false);
    // The comparison returns a sign: negative when the integer is smaller and 0 when equal.
    // 16777217 is one below the float, a gap that is lost if the integer is rounded first.
    EXPECT_EQ(ox_obj_int_cmp_float(n, 16777218.0f), -1);
    EXPECT_EQ(ox_obj_int_cmp_float(I("16777218"), 16777218.0f), 0);
    EXPECT_EQ(op(OX_BINARY_OP_EQUAL, I("0x1000000000000000000000000"), ox_obj_new_float(std::ldexp(1.0f, 96))), ox_const_true);
    EXPECT_EQ(op(OX_BINARY_OP_LESS_EQUAL, OX_OBJ_NEW_SMALL_INT(-3), ox_obj_new_float(-2.5f)), ox_const_true);
    // The fraction matters for negatives: cutting -2.5 to -2 would make this comparison false.
    EXPECT_EQ(op(OX_BINARY_OP_MORE, OX_OBJ_NEW_SMALL_INT(-2), ox_obj_new_float(-2.5f)), ox_const_true);
    // Negative zero equals integer 0.
    EXPECT_EQ(ox_obj_int_cmp_float(OX_OBJ_NEW_SMALL_INT(0), -0.0f), 0);
}

TEST_F(IntFloat, ConversionsBothWays) {
    EXPECT_EQ(ox_obj_int_as_float(I("0x1000001")), 16777216.0f);  // tie, to even
    EXPECT_EQ(ox_obj_int_as_float(I("0x1000003")), 16777220.0f);  // tie, to even (up)
    // The value is 2**80 + 2**56 + 1. Floats at 2**80 are 2**57 apart, so 2**80 + 2**56 alone
    // would be a tie and round down to even. The final 1 lifts it above the tie and forces
    // rounding up, so bits far below the mantissa still have to be noticed.
    EXPECT_EQ(ox_obj_int_as_float(I("0x100000100000000000001")), std::ldexp(1.0f, 80) * (1.0f + std::ldexp(1.0f, -23)));
    EXPECT_TRUE(std::isinf(ox_obj_int_as_float(I("0x100000000000000000000000000000000"))));
    EXPECT_EQ(ox_obj_int_as_float(I("-0xffffff0000000000000000000000000")), -std::ldexp(16777215.0f, 100));

    // Floats near 2.5e10 are 2048 apart, so the literal itself already is -24999999488. The
    // conversion must reproduce that exactly.
    EXPECT_EQ(S(ox_obj_new_int_from_float(-2.5e10f)), "-24999999488");
    EXPECT_EQ(S(ox_obj_new_int_from_float(std::ldexp(1.0f, 100))), "1267650600228229401496703205376");
    // The lowest immediate value must come back as an immediate, not as an object.
    EXPECT_EQ(ox_obj_new_int_from_float(-1073741824.0f), OX_OBJ_NEW_SMALL_INT(-1073741824));
    ox_obj_t exc = catch_raise([&] { ox_obj_new_int_from_float(NAN); });
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_ValueError));
    EXPECT_EQ(err(exc), "can't convert NaN to int");
    // NaN and infinity raise different exception types, and the message for a negative infinity
    // carries no sign.
    exc = catch_raise([&] { ox_obj_new_int_from_float(-INFINITY); });
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_OverflowError));
    EXPECT_EQ(err(exc), "can't convert inf to int");
}

TEST_F(IntMethods, BitLength) {
    // Counts the bits of the magnitude without a sign bit, so -2**64 needs 65 and -1 needs 1. Zero
    // needs none.
    struct {
        const char *value;
        ox_int_t bits;
    } cases[] = {{"0", 0}, {"-1", 1}, {"1099511627776", 41}, {"-18446744073709551616", 65}, {"65535", 16}};
    ox_obj_t m = method(OX_QSTR_bit_length);
    // The type is asserted first, because the call below reads the one-argument member of the
    // function pointer union.
    ASSERT_TRUE(ox_obj_is_type(m, &ox_type_fun_builtin_1));
    for (auto &c : cases) {
        EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_fun_builtin_fixed_t>(m)->fun._1(I(c.value)), OX_OBJ_NEW_SMALL_INT(c.bits)) << c.value;
    }
}

TEST_F(IntMethods, ToBytesAndFromBytes) {
    // One byte order is an interned name and the other a string built at run time, so the argument
    // must be matched by its text and not by identity.
    ox_obj_t big = OX_OBJ_NEW_QSTR(OX_QSTR_big);
    ox_obj_t little = str("little");
    ox_obj_t r = call(OX_QSTR_to_bytes, {OX_OBJ_NEW_SMALL_INT(255), OX_OBJ_NEW_SMALL_INT(1), big});
    EXPECT_TRUE(ox_obj_is_type(r, &ox_type_bytes));
    EXPECT_EQ(data(r), "\xff");
    EXPECT_EQ(data(call(OX_QSTR_to_bytes, {OX_OBJ_NEW_SMALL_INT(-1), OX_OBJ_NEW_SMALL_INT(2), little},
                        {{OX_OBJ_NEW_QSTR(OX_QSTR_signed), ox_const_true}})),
              "\xff\xff");
    EXPECT_EQ(data(call(OX_QSTR_to_bytes, {I("18446744073709551617"), OX_OBJ_NEW_SMALL_INT(9), str("little")})),
              std::string("\x01\0\0\0\0\0\0\0\x01", 9));
    // The length may be left out and then defaults to 1, as does the byte order.
    EXPECT_EQ(data(call(OX_QSTR_to_bytes, {OX_OBJ_NEW_SMALL_INT(1)})), std::string("\x01", 1));

    ox_obj_t exc = catch_raise([&] { call(OX_QSTR_to_bytes, {OX_OBJ_NEW_SMALL_INT(256), OX_OBJ_NEW_SMALL_INT(1), big}); });
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_OverflowError));
    EXPECT_EQ(err(exc), "value must fit in 1 byte(s)");
    // A negative length is rejected as a ValueError with an empty message, before it could be
    // taken for a huge unsigned size.
    exc = catch_raise([&] { call(OX_QSTR_to_bytes, {OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(-1), big}); });
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_ValueError));
    EXPECT_EQ(err(exc), "");
    exc = catch_raise([&] { call(OX_QSTR_to_bytes, {OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(1), str("middle")}); });
    EXPECT_EQ(err(exc), "Invalid byteorder");

    ox_obj_t cls = OX_OBJ_FROM_PTR(&ox_type_int);
    ox_obj_t two = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("\x01\x00"), 2);
    EXPECT_EQ(call(OX_QSTR_from_bytes, {cls, two, little}), OX_OBJ_NEW_SMALL_INT(1));
    // Without a byte order the bytes are read high byte first, so 01 00 is 256 here and 1 in the
    // line above.
    EXPECT_EQ(call(OX_QSTR_from_bytes, {cls, two}), OX_OBJ_NEW_SMALL_INT(256));
    // Past 0x3FFFFF the machine word is left for an mpz: the boundary on both sides.
    ox_obj_t word = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("\x3f\xff\xff\xff"), 4);
    EXPECT_EQ(call(OX_QSTR_from_bytes, {cls, word}), OX_OBJ_NEW_SMALL_INT(0x3FFFFFFF));
    // Five bytes go past a 32-bit word: 0x40 * 2**32 = 2**38 = 274877906944.
    ox_obj_t wide = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("\x40\0\0\0\0"), 5);
    EXPECT_EQ(S(call(OX_QSTR_from_bytes, {cls, wide})), "274877906944");
    // from_bytes reads unsigned values only, so asking for a signed one raises instead of
    // returning a wrong number.
    exc = catch_raise([&] { call(OX_QSTR_from_bytes, {cls, two, big}, {{OX_OBJ_NEW_QSTR(OX_QSTR_signed), ox_const_true}}); });
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_NotImplementedError));
    EXPECT_EQ(err(exc), "signed=True");
}

}  // namespace
