// The runtime operations: small-integer arithmetic (against CPython), operator fallbacks,
// calls with star arguments, attribute lookup and member conversion, iteration, unpacking,
// names and pending exceptions.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "tests/support/python_oracle.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

class RuntimeTest : public HeapTest {
protected:
    // The base class goes first so that ox_init runs with the fixture's heap in place. The state
    // that ox_init leaves behind is what StartAndNames checks.
    void SetUp() override {
        HeapTest::SetUp();
        ox_init();
    }
};

// Callers must stay within -1073741824 to 1073741823, the small-integer range that the tests below
// probe at both ends.
ox_obj_t I(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

ox_obj_t Q(qstr q) {
    return OX_OBJ_NEW_QSTR(q);
}

// The exception's type name and message, "TypeError: ..." (or "OK" when nothing was raised).
std::string outcome(const std::function<void()> &f) {
    ox_obj_t exc = catch_raise(f);
    if (exc == OX_OBJ_NULL) {
        return "OK";
    }
    return std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc);
}

// ---------------------------------------------------------------------------------------------
// Small integers against CPython.


TEST_F(RuntimeTest, SmallIntArithmeticMatchesCPython) {
    // The values sit around limits. 46340 squared is 2147395600 and just fits a signed 32-bit
    // word, while 46341 squared is 2147488281 and does not. 1073741823 and -1073741824 are the
    // ends of the small-integer range.
    const ox_int_t operands[] = {0, 1, -1, 2, -2, 7, -7, 30, 31, 32, 100, 46340, 46341, -46341, 65536,
                                 1073741823, -1073741824, 1073741822, -1073741823};
    struct Op {
        ox_binary_op_t op;
        const char *python;  // with a and b
        bool shift;          // right operand limited to 0..70
    } ops[] = {
        {OX_BINARY_OP_ADD, "a + b", false},          {OX_BINARY_OP_SUBTRACT, "a - b", false},
        {OX_BINARY_OP_MULTIPLY, "a * b", false},     {OX_BINARY_OP_INPLACE_MULTIPLY, "a * b", false},
        {OX_BINARY_OP_FLOOR_DIVIDE, "a // b", false}, {OX_BINARY_OP_MODULO, "a % b", false},
        {OX_BINARY_OP_DIVMOD, "divmod(a, b)", false}, {OX_BINARY_OP_AND, "a & b", false},
        {OX_BINARY_OP_OR, "a | b", false},           {OX_BINARY_OP_XOR, "a ^ b", false},
        {OX_BINARY_OP_LESS, "a < b", false},         {OX_BINARY_OP_MORE_EQUAL, "a >= b", false},
        {OX_BINARY_OP_LSHIFT, "a << b", true},       {OX_BINARY_OP_RSHIFT, "a >> b", true},
        {OX_BINARY_OP_INPLACE_LSHIFT, "a << b", true}, {OX_BINARY_OP_POWER, "a ** b", true},
    };
    // The counts surround the width of a small integer and of a 32-bit word, and 62 and 70 lie far
    // beyond both.
    const ox_int_t shifts[] = {0, 1, 2, 29, 30, 31, 32, 33, 62, 70};

    // One Python program is built for the whole table while our own results are collected in the
    // same order, so line i of its output belongs to ours[i] and a single process is enough.
    std::ostringstream program;
    std::vector<std::string> ours;
    program << "import sys\n";
    for (const Op &op : ops) {
        std::vector<ox_int_t> rights(std::begin(operands), std::end(operands));
        if (op.shift) {
            rights.assign(std::begin(shifts), std::end(shifts));
        }
        for (ox_int_t a : operands) {
            for (ox_int_t b : rights) {
                // Skips both sides together, before the program text and our result are added, so
                // the two lists stay aligned. For example, 65536 ** 2 is tested and 65536 ** 29 is
                // not, while 100 ** 70 still is.
                if (op.op == OX_BINARY_OP_POWER && (a > 100 || a < -100) && b > 2) {
                    continue;  // only a few powers of large bases, the rest is big-integer work
                }
                // The operands go through variables so that a negative a is a value and not a sign
                // in the expression: with a = -2, a ** 2 is 4, but a literal -2 ** 2 would be -4.
                // An exception prints its type name, the same form that ours holds.
                program << "a, b = " << a << ", " << b << "\n"
                        << "try:\n    print(repr(" << op.python << "))\n"
                        << "except Exception as e:\n    print(type(e).__name__)\n";
                ox_obj_t result = OX_OBJ_NULL;
                ox_obj_t exc = catch_raise([&] { result = ox_binary_op(op.op, I(a), I(b)); });
                ours.push_back(exc != OX_OBJ_NULL ? qstr_str(ox_obj_get_type(exc)->name) : repr(result));
            }
        }
    }
    std::string theirs = run_python(program.str());
    // Without output there is nothing to compare with, so the test is skipped rather than passed.
    if (theirs.empty()) {
        GTEST_SKIP() << "python3 is not available";
    }
    std::istringstream lines(theirs);
    std::string line;
    size_t i = 0;
    for (; std::getline(lines, line) && i < ours.size(); i++) {
        EXPECT_EQ(ours[i], line) << "case " << i;
    }
    // Catches a Python run that stopped early, which would otherwise leave the remaining cases
    // unchecked.
    EXPECT_EQ(i, ours.size());
}

TEST_F(RuntimeTest, SmallIntEdgeCases) {
    struct Case {
        const char *what;
        std::function<ox_obj_t()> op;
        const char *want;
    } cases[] = {
        {"-(-2**30)", [] { return ox_unary_op(OX_UNARY_OP_NEGATIVE, I(-1073741824)); }, "1073741824"},
        {"abs(-2**30)", [] { return ox_unary_op(OX_UNARY_OP_ABS, I(-1073741824)); }, "1073741824"},
        {"abs(-5)", [] { return ox_unary_op(OX_UNARY_OP_ABS, I(-5)); }, "5"},
        {"~0", [] { return ox_unary_op(OX_UNARY_OP_INVERT, I(0)); }, "-1"},
        {"bool(0)", [] { return ox_unary_op(OX_UNARY_OP_BOOL, I(0)); }, "False"},
        {"2**30-1 + 1", [] { return ox_binary_op(OX_BINARY_OP_ADD, I(1073741823), I(1)); }, "1073741824"},
        {"1 << 30", [] { return ox_binary_op(OX_BINARY_OP_LSHIFT, I(1), I(30)); }, "1073741824"},
        {"-1 << 31", [] { return ox_binary_op(OX_BINARY_OP_LSHIFT, I(-1), I(31)); }, "-2147483648"},
        {"5 >> 100", [] { return ox_binary_op(OX_BINARY_OP_RSHIFT, I(5), I(100)); }, "0"},
        {"-5 >> 100", [] { return ox_binary_op(OX_BINARY_OP_RSHIFT, I(-5), I(100)); }, "-1"},
        {"7 // -2", [] { return ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, I(7), I(-2)); }, "-4"},
        {"7 % -2", [] { return ox_binary_op(OX_BINARY_OP_MODULO, I(7), I(-2)); }, "-1"},
        {"-2**30 // -1", [] { return ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, I(-1073741824), I(-1)); }, "1073741824"},
        {"2 ** -1", [] { return ox_binary_op(OX_BINARY_OP_POWER, I(2), I(-1)); }, "0.5"},
        {"1 / 4", [] { return ox_binary_op(OX_BINARY_OP_TRUE_DIVIDE, I(1), I(4)); }, "0.25"},
        {"3 ** 40", [] { return ox_binary_op(OX_BINARY_OP_POWER, I(3), I(40)); }, "12157665459056928801"},
        {"x += 1", [] { return ox_binary_op(OX_BINARY_OP_INPLACE_ADD, I(41), I(1)); }, "42"},
    };
    // The rows meet the places where the small path must hand over or take care: -(-2**30) is one
    // above the largest small integer, a shift by 100 exceeds the word, and division rounds down,
    // so 7 // -2 is -4 and 7 % -2 is -1, since -4 * -2 - 1 = 7.
    for (const Case &c : cases) {
        ox_obj_t r = OX_OBJ_NULL;
        ox_obj_t exc = catch_raise([&] { r = c.op(); });
        // The streamed text is evaluated only when the assertion fails, so exception_text is not
        // called with a null object.
        ASSERT_EQ(exc, OX_OBJ_NULL) << c.what << ": " << exception_text(exc);
        EXPECT_EQ(repr(r), c.want) << c.what;
    }
    // Results that need 31 bits or more are int objects, not small integers.
    EXPECT_FALSE(ox_obj_is_small_int(ox_unary_op(OX_UNARY_OP_NEGATIVE, I(-1073741824))));
    EXPECT_TRUE(ox_obj_is_type(ox_binary_op(OX_BINARY_OP_LSHIFT, I(1), I(30)), &ox_type_int));

    struct Error {
        ox_binary_op_t op;
        ox_int_t a, b;
        const char *want;
    } errors[] = {
        {OX_BINARY_OP_LSHIFT, 1, -1, "ValueError: negative shift count"},
        {OX_BINARY_OP_RSHIFT, 1, -1, "ValueError: negative shift count"},
        {OX_BINARY_OP_DIVMOD, 7, 0, "ZeroDivisionError: division by zero"},
        {OX_BINARY_OP_MODULO, 7, 0, "ZeroDivisionError: division by zero"},
        {OX_BINARY_OP_TRUE_DIVIDE, 7, 0, "ZeroDivisionError: division by zero"},
        {OX_BINARY_OP_INPLACE_FLOOR_DIVIDE, 7, 0, "ZeroDivisionError: division by zero"},
        {OX_BINARY_OP_MAT_MULTIPLY, 1, 2, "TypeError: unsupported types for __matmul__: 'int', 'int'"},
    };
    // In-place forms report the same error as the plain ones, as the floor-divide row shows, and
    // an operator that int lacks names both operand types.
    for (const Error &e : errors) {
        EXPECT_EQ(outcome([&] { ox_binary_op(e.op, I(e.a), I(e.b)); }), e.want) << e.a << " op " << e.op;
    }
}

TEST_F(RuntimeTest, SmallIntOperationsDoNotAllocate) {
    size_t before = heap_used();
    ox_obj_t acc = I(1);
    // First pass: 1 + 1 = 2, times 3 is 6, modulo leaves 6, shifted it is 24, divided by -3 it is
    // -8, negated 8. The modulo keeps the value below 1000003, so later passes peak near 4
    // million, far inside the small-integer range.
    for (ox_int_t i = 1; i < 200; i++) {
        acc = ox_binary_op(OX_BINARY_OP_ADD, acc, I(i));
        acc = ox_binary_op(OX_BINARY_OP_MULTIPLY, acc, I(3));
        acc = ox_binary_op(OX_BINARY_OP_MODULO, acc, I(1000003));
        acc = ox_binary_op(OX_BINARY_OP_INPLACE_LSHIFT, acc, I(2));
        acc = ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, acc, I(-3));
        // Comparisons return the shared True and False objects, so they can be checked by identity
        // and cost no heap.
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, acc, I(0)), ox_obj_new_bool(OX_OBJ_SMALL_INT_VALUE(acc) < 0));
        EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, acc, acc), ox_const_true);
        acc = ox_unary_op(OX_UNARY_OP_NEGATIVE, acc);
    }
    EXPECT_EQ(heap_used(), before);
}

// ---------------------------------------------------------------------------------------------
// Unary operators on other values.

struct plain_obj_t {
    ox_obj_base_t base;
};

// A null result means "not handled by this type". It lets the tests tell a type that refuses an
// operator from one that has no slot at all.
ox_obj_t refusing_unary_op(ox_unary_op_t, ox_obj_t) {
    return OX_OBJ_NULL;
}

// The type names are borrowed from existing interned strings, so the error messages below speak of
// 'set' for the bare type and 'map' for the refusing one.
OX_DEFINE_CONST_OBJ_TYPE(bare_type, OX_QSTR_set, OX_TYPE_FLAG_NONE);
OX_DEFINE_CONST_OBJ_TYPE(refusing_type, OX_QSTR_map, OX_TYPE_FLAG_NONE, (unary_op, refusing_unary_op));

TEST_F(RuntimeTest, UnaryOperatorFallbacks) {
    static const plain_obj_t bare = {{&bare_type}};
    static const plain_obj_t refusing = {{&refusing_type}};
    ox_obj_t b = OX_OBJ_FROM_PTR(&bare);
    ox_obj_t r = OX_OBJ_FROM_PTR(&refusing);

    // With no slot, the hash is the object's own word, so it follows identity.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, b), OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(b)));
    // Truth has a default in both situations: an object counts as true when its type has no slot
    // and also when the slot declines.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, b), ox_const_true);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, r), ox_const_true);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_NOT, I(0)), ox_const_true);
    // The MAYBE conversions report "no" with a null result instead of raising, so a caller can go
    // on to try something else.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_INT_MAYBE, b), OX_OBJ_NULL);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_FLOAT_MAYBE, r), OX_OBJ_NULL);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_COMPLEX_MAYBE, b), OX_OBJ_NULL);
    // Strings hash to their stored hash, computed when not stored.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, Q(OX_QSTR_keys)), I(qstr_hash(OX_QSTR_keys)));
    ox_obj_t s = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("keys"), 4);
    // 0 marks a hash that is not stored. A computed hash is never 0, so the mark can't be mistaken
    // for a real one.
    OX_OBJ_TO_PTR<ox_obj_str_t>(s)->hash = 0;
    // The string object and the interned string have the same text and must hash alike, or a dict
    // would not find one by the other.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, s), I(qstr_hash(OX_QSTR_keys)));

    // Unlike the bare type, a type whose slot refuses the hash gets no default by identity: it
    // counts as unhashable.
    EXPECT_EQ(outcome([&] { ox_unary_op(OX_UNARY_OP_HASH, r); }), "TypeError: unsupported type for __hash__: 'map'");
    EXPECT_EQ(outcome([&] { ox_unary_op(OX_UNARY_OP_NEGATIVE, b); }), "TypeError: unsupported type for __neg__: 'set'");
    EXPECT_EQ(outcome([] { ox_unary_op(OX_UNARY_OP_LEN, I(5)); }), "TypeError: unsupported type for __len__: 'int'");
}

// ---------------------------------------------------------------------------------------------
// Binary-operator fallbacks, observed through types that record every request.

struct rec_obj_t {
    ox_obj_base_t base;
    uint64_t answers;  // bit op: the slot answers op (with the op's number)
};

struct Request {
    ox_binary_op_t op;
    ox_obj_t lhs, rhs;
    // Operands are compared as object words, so a request matches only for the very same objects
    // in the same order.
    bool operator==(const Request &o) const {
        return op == o.op && lhs == o.lhs && rhs == o.rhs;
    }
};
// Shared by the recording types and cleared before each case. It holds the requests in the order
// the runtime made them, which is the order of the fallbacks.
std::vector<Request> requests;

// The slot's own object arrives as lhs, also for reversed operators and CONTAINS, where the
// runtime swaps the operands first. That is why the cast of lhs is valid.
ox_obj_t rec_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    requests.push_back({op, lhs, rhs});
    const auto *self = OX_OBJ_TO_PTR<rec_obj_t>(lhs);
    if ((self->answers >> op) & 1) {
        // Returning the operator's number shows which request was answered: the tests expect 27
        // for ADD, 42 for REVERSE_ADD and 43 for REVERSE_SUBTRACT.
        return op == OX_BINARY_OP_CONTAINS ? ox_const_true : I(op);
    }
    return OX_OBJ_NULL;
}

// Iterates the tuple 1, 2, 3 (for the iteration fallback of `in`).
ox_obj_t rec_getiter(ox_obj_t, ox_obj_iter_buf_t *iter_buf) {
    // Static, because the iterator goes on reading the tuple after this function has returned. The
    // struct repeats the tuple's layout with a fixed number of items.
    static const struct {
        ox_obj_base_t base;
        size_t len;
        ox_obj_t items[3];
    } items = {{&ox_type_tuple}, 3, {I(1), I(2), I(3)}};
    return ox_getiter(OX_OBJ_FROM_PTR(&items), iter_buf);
}

OX_DEFINE_CONST_OBJ_TYPE(left_type, OX_QSTR_start, OX_TYPE_FLAG_NONE, (binary_op, rec_binary_op), (getiter, rec_getiter));
// Has no getiter, unlike left_type, so `in` on it runs out of fallbacks and must raise.
OX_DEFINE_CONST_OBJ_TYPE(right_type, OX_QSTR_stop, OX_TYPE_FLAG_NONE, (binary_op, rec_binary_op));

uint64_t bit(ox_binary_op_t op) {
    // The one must be 64 bits wide: REVERSE_ADD is operator 42, and shifting a 32-bit value that
    // far is undefined.
    return uint64_t(1) << op;
}

// Each case states the full list of requests as well as the result, so an extra or missing attempt
// fails even when the answer is right.
TEST_F(RuntimeTest, BinaryOperatorFallbacks) {
    // Answers plain ADD but not the in-place form, so += has to ask twice and gets 27 from the
    // second request.
    rec_obj_t l_add = {{&left_type}, bit(OX_BINARY_OP_ADD)};
    rec_obj_t l_none = {{&left_type}, 0};
    // Answers just the reversed forms, so a result from it proves that the left operand was tried
    // first and declined.
    rec_obj_t r_radd = {{&right_type}, bit(OX_BINARY_OP_REVERSE_ADD) | bit(OX_BINARY_OP_REVERSE_SUBTRACT)};
    rec_obj_t r_none = {{&right_type}, 0};
    rec_obj_t r_contains = {{&right_type}, bit(OX_BINARY_OP_CONTAINS)};
    ox_obj_t la = OX_OBJ_FROM_PTR(&l_add), ln = OX_OBJ_FROM_PTR(&l_none);
    ox_obj_t rr = OX_OBJ_FROM_PTR(&r_radd), rn = OX_OBJ_FROM_PTR(&r_none), rc = OX_OBJ_FROM_PTR(&r_contains);

    struct Case {
        const char *what;
        ox_binary_op_t op;
        ox_obj_t lhs, rhs;
        std::vector<Request> want_requests;
        const char *want;  // the result, or the exception
    } cases[] = {
        {"+= falls back to +", OX_BINARY_OP_INPLACE_ADD, la, rn,
         {{OX_BINARY_OP_INPLACE_ADD, la, rn}, {OX_BINARY_OP_ADD, la, rn}}, "27"},
        {"+ falls back to the right operand's __radd__", OX_BINARY_OP_ADD, ln, rr,
         {{OX_BINARY_OP_ADD, ln, rr}, {OX_BINARY_OP_REVERSE_ADD, rr, ln}}, "42"},
        {"-= tries in-place, plain, then reversed", OX_BINARY_OP_INPLACE_SUBTRACT, ln, rr,
         {{OX_BINARY_OP_INPLACE_SUBTRACT, ln, rr}, {OX_BINARY_OP_SUBTRACT, ln, rr},
          {OX_BINARY_OP_REVERSE_SUBTRACT, rr, ln}},
         "43"},
        {"1 + obj reaches __radd__", OX_BINARY_OP_ADD, I(1), rr, {{OX_BINARY_OP_REVERSE_ADD, rr, I(1)}}, "42"},
        {"unsupported mix names both types in order", OX_BINARY_OP_INPLACE_MULTIPLY, ln, rn,
         {{OX_BINARY_OP_INPLACE_MULTIPLY, ln, rn}, {OX_BINARY_OP_MULTIPLY, ln, rn},
          {OX_BINARY_OP_REVERSE_MULTIPLY, rn, ln}},
         "TypeError: unsupported types for __mul__: 'start', 'stop'"},
        {"comparisons have no reversed form", OX_BINARY_OP_LESS, ln, rr, {{OX_BINARY_OP_LESS, ln, rr}},
         "TypeError: unsupported types for __lt__: 'start', 'stop'"},
        {"in asks the container's CONTAINS", OX_BINARY_OP_IN, ln, rc, {{OX_BINARY_OP_CONTAINS, rc, ln}}, "True"},
        {"in falls back to iteration", OX_BINARY_OP_IN, I(3), ln, {{OX_BINARY_OP_CONTAINS, ln, I(3)}}, "True"},
        {"iteration finds nothing", OX_BINARY_OP_IN, I(4), ln, {{OX_BINARY_OP_CONTAINS, ln, I(4)}}, "False"},
        {"no iteration either", OX_BINARY_OP_IN, I(4), rn, {{OX_BINARY_OP_CONTAINS, rn, I(4)}},
         "TypeError: 'stop' object isn't iterable"},
    };
    for (const Case &c : cases) {
        // Requests from the case before would otherwise appear at the front of this one's list.
        requests.clear();
        ox_obj_t r = OX_OBJ_NULL;
        ox_obj_t exc = catch_raise([&] { r = ox_binary_op(c.op, c.lhs, c.rhs); });
        std::string got = exc != OX_OBJ_NULL ? std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc)
                                             : repr(r);
        // The failed *= is reported as __mul__, because the in-place form has been reduced to the
        // plain one by the time the runtime gives up. The types are named in source order,
        // although the last request had the operands swapped.
        EXPECT_EQ(got, c.want) << c.what;
        // Requests to the int type (1 + obj) are not recorded; only ours are.
        EXPECT_EQ(requests, c.want_requests) << c.what;
    }
}

TEST_F(RuntimeTest, ExceptionMatch) {
    ox_obj_t exc = ox_obj_new_exception(&ox_type_IndexError);
    ox_obj_t lookup = OX_OBJ_FROM_PTR(&ox_type_LookupError);
    ox_obj_t type_error = OX_OBJ_FROM_PTR(&ox_type_TypeError);
    ox_obj_t pair[2] = {type_error, lookup};
    ox_obj_t bad_pair[2] = {type_error, I(5)};
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, lookup), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, type_error), ox_const_false);
    // IndexError derives from LookupError, the second element, so the match has to look past the
    // first. The tuple of length 1 holds TypeError alone and gives False.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, ox_obj_new_tuple(2, pair)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, ox_obj_new_tuple(1, pair)), ox_const_false);
    // Every element must be an exception type, even after a match.
    EXPECT_EQ(outcome([&] { ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, ox_obj_new_tuple(2, bad_pair)); }),
              "TypeError: unsupported types for : 'IndexError', 'tuple'");
    // This operator has no method name, which leaves the gap before the colon in the expected
    // text.
    EXPECT_EQ(outcome([&] { ox_binary_op(OX_BINARY_OP_EXCEPTION_MATCH, exc, I(5)); }),
              "TypeError: unsupported types for : 'IndexError', 'int'");
}

// ---------------------------------------------------------------------------------------------
// Calls.

std::vector<ox_obj_t> seen_args;
std::vector<std::pair<ox_obj_t, ox_obj_t>> seen_kw;

// Records what the callee sees. The arguments are copied out because the array belongs to the
// caller and is freed after a star call.
ox_obj_t recording_fun(size_t n_args, const ox_obj_t *args, ox_map_t *kw) {
    seen_args.assign(args, args + n_args);
    seen_kw.clear();
    // The map's table may have unused slots, so the walk covers its whole capacity and skips those
    // that are not filled.
    for (size_t i = 0; i < kw->alloc; i++) {
        if (ox_map_slot_is_filled(kw, i)) {
            seen_kw.emplace_back(kw->table[i].key, kw->table[i].value);
        }
    }
    // Returns the number of positional arguments, so a caller can check the count without looking
    // at the record.
    return I(static_cast<ox_int_t>(n_args));
}
OX_DEFINE_CONST_FUN_OBJ_KW(recording_fun_obj, 0, recording_fun);

// Subtraction depends on the order, so swapped arguments would change the result.
ox_obj_t two_args(ox_obj_t a, ox_obj_t b) {
    return ox_binary_op(OX_BINARY_OP_SUBTRACT, a, b);
}
OX_DEFINE_CONST_FUN_OBJ_2(two_args_obj, two_args);

// An iterator of unknown length over 0 .. limit-1.
struct count_obj_t {
    ox_obj_base_t base;
    ox_int_t next, limit;
};
// The end is a sentinel return value, not an exception, and it stays that way: next no longer
// advances once it has reached limit.
ox_obj_t count_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<count_obj_t>(self_in);
    return self->next < self->limit ? I(self->next++) : OX_OBJ_STOP_ITERATION;
}
// The flag says that the iternext slot is used directly. The type has no getiter and no locals, so
// the object serves as its own iterator, and messages call it 'range'.
OX_DEFINE_CONST_OBJ_TYPE(count_type, OX_QSTR_range, OX_TYPE_FLAG_ITER_NEXT, (iternext, count_iternext));

TEST_F(RuntimeTest, NativeFunctionCalls) {
    ox_obj_t f2 = OX_OBJ_FROM_PTR(&two_args_obj);
    EXPECT_EQ(ox_call_function_2(f2, I(5), I(3)), I(2));
    EXPECT_EQ(outcome([&] { ox_call_function_1(f2, I(5)); }),
              "TypeError: function takes 2 positional arguments but 1 were given");
    // Positional values come first, followed by key and value pairs: with 2 positionals and 1
    // keyword the array has 4 words.
    ox_obj_t kwargs[4] = {I(5), I(3), Q(OX_QSTR_start), I(1)};
    EXPECT_EQ(outcome([&] { ox_call_function_n_kw(f2, 2, 1, kwargs); }),
              "TypeError: function doesn't take keyword arguments");
    EXPECT_EQ(outcome([] { ox_call_function_0(I(5)); }), "TypeError: 'int' object isn't callable");

    // Method calls: with self, self comes first; without, the slot after the function is skipped.
    ox_obj_t with_self[4] = {f2, I(10), I(4), I(99)};
    EXPECT_EQ(ox_call_method_n_kw(1, 0, with_self), I(6));
    // The null in the self slot means a plain function. It is skipped and not passed on, so the
    // call computes 4 - 1.
    ox_obj_t without_self[4] = {f2, OX_OBJ_NULL, I(4), I(1)};
    EXPECT_EQ(ox_call_method_n_kw(2, 0, without_self), I(3));

    // The keyword form sees its keywords through a map, empty when none were given.
    ox_obj_t fk = OX_OBJ_FROM_PTR(&recording_fun_obj);
    // The same array that the two-argument function refused is accepted here. The result 2 shows
    // that the keyword pair is not counted as positional.
    EXPECT_EQ(ox_call_function_n_kw(fk, 2, 1, kwargs), I(2));
    EXPECT_EQ(seen_kw, (std::vector<std::pair<ox_obj_t, ox_obj_t>>{{Q(OX_QSTR_start), I(1)}}));
    ox_call_function_0(fk);
    EXPECT_TRUE(seen_kw.empty());
}

// A mapping that is not a dict: keys() gives `start` and `stop`, [key] gives 1 and 2.
ox_obj_t mapping_keys(ox_obj_t) {
    ox_obj_t keys[2] = {Q(OX_QSTR_start), Q(OX_QSTR_stop)};
    return ox_obj_new_tuple(2, keys);
}
OX_DEFINE_CONST_FUN_OBJ_1(mapping_keys_obj, mapping_keys);
// Comparing the words is enough, because equal interned strings have the same number and so the
// same object word.
ox_obj_t mapping_getitem(ox_obj_t, ox_obj_t key) {
    return I(key == Q(OX_QSTR_start) ? 1 : 2);
}
OX_DEFINE_CONST_FUN_OBJ_2(mapping_getitem_obj, mapping_getitem);
// Just these two methods are offered, so a ** argument of this type can't be handled as a dict.
const ox_map_elem_t mapping_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_keys), OX_ROM_PTR(&mapping_keys_obj)},
    {OX_ROM_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&mapping_getitem_obj)},
};
OX_DEFINE_CONST_DICT(mapping_locals, mapping_locals_table);
// The slot takes a non-const pointer, but the dict is constant data and must not be written
// through it.
OX_DEFINE_CONST_OBJ_TYPE(mapping_type, OX_QSTR_items, OX_TYPE_FLAG_NONE,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&mapping_locals)));

// f(args...) through the star-call path; the last word of args is the star bitmap.
ox_obj_t star_call(bool have_self, size_t n_args, size_t n_kw, std::initializer_list<ox_obj_t> args) {
    return ox_call_method_n_kw_var(have_self, n_args | (n_kw << 8), args.begin());
}

TEST_F(RuntimeTest, StarCallsBuildTheArgumentArray) {
    ox_obj_t f = OX_OBJ_FROM_PTR(&recording_fun_obj);
    ox_obj_t t23[2] = {I(2), I(3)};
    ox_obj_t tuple = ox_obj_new_tuple(2, t23);
    // Taken before the first call, so the last check covers the calls that succeed and those that
    // raise.
    size_t pystack_before = ox_pystack_usage();

    // f(1, *(2, 3), 4)
    star_call(false, 3, 0, {f, I(1), tuple, I(4), I(0b010)});
    EXPECT_EQ(seen_args, (std::vector<ox_obj_t>{I(1), I(2), I(3), I(4)}));

    // self.f(*iterator of 40 values, 9, k=8): growth by doubling keeps the earlier contents.
    count_obj_t counter = {{&count_type}, 0, 40};
    // The bitmap counts from the first argument after self, so bit 0 is the counter. One self, 40
    // values and the 9 make 42 positionals.
    star_call(true, 2, 1, {f, I(-1), OX_OBJ_FROM_PTR(&counter), I(9), Q(OX_QSTR_start), I(8), I(0b01)});
    ASSERT_EQ(seen_args.size(), 42u);
    EXPECT_EQ(seen_args[0], I(-1));
    for (ox_int_t i = 0; i < 40; i++) {
        EXPECT_EQ(seen_args[1 + i], I(i));
    }
    EXPECT_EQ(seen_args[41], I(9));
    EXPECT_EQ(seen_kw, (std::vector<std::pair<ox_obj_t, ox_obj_t>>{{Q(OX_QSTR_start), I(8)}}));

    // f(*range-like(3), **{'a': 1}) with a non-interned key, which is interned on the way.
    counter = {{&count_type}, 0, 3};
    ox_obj_t d = ox_obj_new_dict(0);
    // Built as a separate string object so that the key is not yet an interned string when the
    // call receives it.
    ox_obj_t key = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("a"), 1);
    ox_obj_dict_store(d, key, I(1));
    // A null key marks the value after it as a ** mapping, and the pair counts as one keyword in
    // n_kw.
    star_call(false, 1, 1, {f, OX_OBJ_FROM_PTR(&counter), OX_OBJ_NULL, d, I(0b1)});
    EXPECT_EQ(seen_args, (std::vector<ox_obj_t>{I(0), I(1), I(2)}));
    ASSERT_EQ(seen_kw.size(), 1u);
    // Callees compare keyword names by their number, so a key left as a string object would not
    // match.
    EXPECT_TRUE(ox_obj_is_qstr(seen_kw[0].first));
    EXPECT_STREQ(qstr_str(OX_OBJ_QSTR_VALUE(seen_kw[0].first)), "a");
    EXPECT_EQ(seen_kw[0].second, I(1));

    // f(0, **mapping, k=3): a mapping that is not a dict is walked through keys() and [key].
    static const plain_obj_t mapping = {{&mapping_type}};
    // n_kw is 2 for the mapping and the explicit keyword, but three pairs arrive because the
    // mapping brings two. They keep the order in which they were written.
    star_call(false, 1, 2, {f, I(0), OX_OBJ_NULL, OX_OBJ_FROM_PTR(&mapping), Q(OX_QSTR_step), I(3), I(0)});
    EXPECT_EQ(seen_args, (std::vector<ox_obj_t>{I(0)}));
    EXPECT_EQ(seen_kw, (std::vector<std::pair<ox_obj_t, ox_obj_t>>{
                           {Q(OX_QSTR_start), I(1)}, {Q(OX_QSTR_stop), I(2)}, {Q(OX_QSTR_step), I(3)}}));

    // A ** dict with a non-string key.
    ox_obj_t bad = ox_obj_new_dict(0);
    ox_obj_dict_store(bad, I(1), I(2));
    // The callee accepts any keywords, so this error comes from building the argument array and
    // not from the function.
    EXPECT_EQ(outcome([&] { star_call(false, 0, 1, {f, OX_OBJ_NULL, bad, I(0)}); }),
              "TypeError: keywords must be strings");
    // A starred value that cannot be iterated.
    EXPECT_EQ(outcome([&] { star_call(false, 1, 0, {f, I(5), I(1)}); }), "TypeError: 'int' object isn't iterable");

    // The argument array was freed after each call, also after the errors.
    EXPECT_EQ(ox_pystack_usage(), pystack_before);
}

// ---------------------------------------------------------------------------------------------
// Attributes: a native type with methods, a staticmethod, a classmethod and properties.

struct thing_t {
    ox_obj_base_t base;
    ox_obj_t stored;
};

ox_obj_t thing_get(ox_obj_t self) {
    return OX_OBJ_TO_PTR<thing_t>(self)->stored;
}
OX_DEFINE_CONST_FUN_OBJ_1(thing_get_obj, thing_get);

// o[i] = i * 10 for i < 3, then IndexError.
ox_obj_t thing_getitem(ox_obj_t, ox_obj_t index) {
    ox_int_t i = ox_obj_get_int(index);
    if (i >= 3) {
        ox_raise_msg(&ox_type_IndexError, nullptr);
    }
    return I(i * 10);
}
OX_DEFINE_CONST_FUN_OBJ_2(thing_getitem_obj, thing_getitem);

ox_obj_t thing_set(ox_obj_t self, ox_obj_t value) {
    OX_OBJ_TO_PTR<thing_t>(self)->stored = value;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(thing_set_obj, thing_set);

// Stores -1 instead of removing anything, which gives the tests a visible sign that the deleter
// ran.
ox_obj_t thing_delete(ox_obj_t self) {
    OX_OBJ_TO_PTR<thing_t>(self)->stored = I(-1);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(thing_delete_obj, thing_delete);

// Both wrappers hold the same function, so a lookup through either one differs only in what ends
// up in the self slot.
const ox_obj_static_class_method_t thing_static = {{&ox_type_staticmethod}, OX_ROM_PTR(&two_args_obj)};
const ox_obj_static_class_method_t thing_class = {{&ox_type_classmethod}, OX_ROM_PTR(&two_args_obj)};
// The order is getter, setter, deleter. In the property below None stands for an accessor that is
// absent, so it can be neither read nor set.
const ox_obj_property_t thing_prop = {
    {&ox_type_property}, {OX_ROM_PTR(&thing_get_obj), OX_ROM_PTR(&thing_set_obj), OX_ROM_PTR(&thing_delete_obj)}};
const ox_obj_property_t thing_unreadable = {{&ox_type_property}, {ox_const_none, ox_const_none, ox_const_none}};

// The names are borrowed from existing interned strings. The table has one entry for each kind of
// member the lookup treats differently, down to the plain value 7 under `step`.
const ox_map_elem_t thing_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_get), OX_ROM_PTR(&thing_get_obj)},
    {OX_ROM_QSTR(OX_QSTR___getitem__), OX_ROM_PTR(&thing_getitem_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&thing_static)},
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&thing_class)},
    {OX_ROM_QSTR(OX_QSTR_value), OX_ROM_PTR(&thing_prop)},
    {OX_ROM_QSTR(OX_QSTR_end), OX_ROM_PTR(&thing_unreadable)},
    {OX_ROM_QSTR(OX_QSTR_step), OX_ROM_INT(7)},
};
OX_DEFINE_CONST_DICT(thing_locals, thing_locals_table);

// The attr slot answers `key` itself and passes everything else on to the locals.
void thing_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    if (attr == OX_QSTR_key) {
        if (dest[0] == OX_OBJ_NULL) {
            dest[0] = OX_OBJ_TO_PTR<thing_t>(self)->stored;
        } else if (dest[1] != OX_OBJ_NULL) {
            OX_OBJ_TO_PTR<thing_t>(self)->stored = dest[1];
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
    if (attr == OX_QSTR_sep) {
        // Raises something other than AttributeError, so the protected lookups can be tested with
        // and without catch_all.
        ox_raise_msg(&ox_type_ValueError, nullptr);
    }
    if (dest[0] == OX_OBJ_NULL) {
        // The sentinel tells the runtime to continue with the locals. It is set for loads only, so
        // a store to another name stays refused.
        dest[1] = OX_OBJ_SENTINEL;
    }
}

OX_DEFINE_CONST_OBJ_TYPE(thing_type, OX_QSTR_map, OX_TYPE_FLAG_ACCESSORS, (locals_dict, const_cast<ox_obj_dict_t *>(&thing_locals)));
// Shares its locals with thing_type, so a difference in behaviour comes from the missing flag or
// from the type itself.
OX_DEFINE_CONST_OBJ_TYPE(thing_no_accessors_type, OX_QSTR_zip, OX_TYPE_FLAG_NONE, (locals_dict, const_cast<ox_obj_dict_t *>(&thing_locals)));
OX_DEFINE_CONST_OBJ_TYPE(thing_attr_type, OX_QSTR_set, OX_TYPE_FLAG_NONE, (attr, thing_attr),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&thing_locals)));

TEST_F(RuntimeTest, MethodLookupAndMemberConversion) {
    thing_t thing = {{&thing_type}, I(5)};
    ox_obj_t o = OX_OBJ_FROM_PTR(&thing);
    ox_obj_t type = OX_OBJ_FROM_PTR(&thing_type);
    ox_obj_t dest[2];

    // The pair in dest is ready to be called: function first, then self or null. This spares the
    // creation of a bound method object.
    ox_load_method_maybe(o, OX_QSTR_get, dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_get_obj));
    EXPECT_EQ(dest[1], o);
    // The wrapper is taken off here, and the null in dest[1] means that the call gets no self.
    ox_load_method_maybe(o, OX_QSTR_copy, dest);  // staticmethod
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&two_args_obj));
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    ox_load_method_maybe(o, OX_QSTR_count, dest);  // classmethod on an instance: its type
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&two_args_obj));
    EXPECT_EQ(dest[1], type);
    // The getter already ran during the lookup, so dest[0] is its result and not something to call
    // with o.
    ox_load_method_maybe(o, OX_QSTR_value, dest);  // property: the getter's value
    EXPECT_EQ(dest[0], I(5));
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    ox_load_method_maybe(o, OX_QSTR_step, dest);
    EXPECT_EQ(dest[0], I(7));
    ox_load_method_maybe(o, OX_QSTR___class__, dest);
    EXPECT_EQ(dest[0], type);
    // A missing name is reported by a null dest[0] without an exception, and the value of the
    // lookup before it does not remain.
    ox_load_method_maybe(o, OX_QSTR_keys, dest);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
    // The name exists but has no getter, so the message differs from the one for an unknown
    // attribute.
    EXPECT_EQ(outcome([&] { ox_load_attr(o, OX_QSTR_end); }), "AttributeError: unreadable attribute");

    // Lookups on the class itself (no instance).
    ox_convert_member_lookup(OX_OBJ_NULL, &thing_type, OX_OBJ_FROM_PTR(&thing_class), dest);
    EXPECT_EQ(dest[1], type);
    ox_convert_member_lookup(type, &thing_type, OX_OBJ_FROM_PTR(&thing_class), dest);
    EXPECT_EQ(dest[1], type);  // self a type object: itself
    // Without an instance there is nothing to run the getter on, so the property object itself
    // comes back.
    ox_convert_member_lookup(OX_OBJ_NULL, &thing_type, OX_OBJ_FROM_PTR(&thing_prop), dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_prop));
    // Methods of `object` are handed out unchecked. The same function looked up on thing_type is
    // wrapped in a checking object below.
    ox_convert_member_lookup(OX_OBJ_NULL, &ox_type_object, OX_OBJ_FROM_PTR(&thing_get_obj), dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_get_obj));
    EXPECT_EQ(dest[1], OX_OBJ_NULL);

    // A native method taken from its native class checks its first argument's type.
    dest[0] = dest[1] = OX_OBJ_NULL;
    // The native code casts self without looking at its type. A function taken from the class can
    // be called with any first argument, so it comes wrapped in an object that checks first.
    ox_convert_member_lookup(OX_OBJ_NULL, &thing_type, OX_OBJ_FROM_PTR(&thing_get_obj), dest);
    ox_obj_t checked = dest[0];
    EXPECT_EQ(dest[1], OX_OBJ_NULL);
    ASSERT_TRUE(ox_obj_is_type(checked, &ox_type_checked_fun));
    EXPECT_EQ(ox_call_function_1(checked, o), I(5));
    EXPECT_EQ(outcome([&] { ox_call_function_1(checked, I(1)); }), "TypeError: self must be of type map, not int");
    thing_t other = {{&thing_no_accessors_type}, I(5)};
    // This object has the same locals and layout but another type: the check goes by the type, not
    // by what the object could do.
    EXPECT_EQ(outcome([&] { ox_call_function_1(checked, OX_OBJ_FROM_PTR(&other)); }),
              "TypeError: self must be of type map, not zip");
    EXPECT_EQ(outcome([&] { ox_call_function_0(checked); }),
              "TypeError: function takes 1 positional arguments but 0 were given");

    // A property is invisible on a native type without the accessors flag.
    ox_load_method_maybe(OX_OBJ_FROM_PTR(&other), OX_QSTR_value, dest);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
    // The hidden property reads as a missing attribute, not as an unreadable one.
    EXPECT_EQ(outcome([&] { ox_load_attr(OX_OBJ_FROM_PTR(&other), OX_QSTR_value); }),
              "AttributeError: 'zip' object has no attribute 'value'");
    // For a lookup on a type the message names that type and says "type object", which sets it
    // apart from an instance of it.
    EXPECT_EQ(outcome([&] { ox_load_attr(type, OX_QSTR_keys); }),
              "AttributeError: type object 'map' has no attribute 'keys'");
}

TEST_F(RuntimeTest, AttrSlotBoundMethodsAndStores) {
    thing_t thing = {{&thing_attr_type}, I(5)};
    ox_obj_t o = OX_OBJ_FROM_PTR(&thing);
    ox_obj_t dest[2];

    // The attr slot answers, or continues to the locals with the sentinel.
    EXPECT_EQ(ox_load_attr(o, OX_QSTR_key), I(5));
    // The slot answers with the sentinel, so the search continues in the locals and gives the
    // usual pair of function and self.
    ox_load_method_maybe(o, OX_QSTR_get, dest);
    EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&thing_get_obj));
    EXPECT_EQ(dest[1], o);
    // Protected lookups swallow AttributeError, or anything with catch_all.
    ox_load_method_protected(o, OX_QSTR_sep, dest, true);
    EXPECT_EQ(dest[0], OX_OBJ_NULL);
    // Without catch_all the ValueError passes through, since just AttributeError counts as "no
    // such method".
    EXPECT_EQ(outcome([&] { ox_load_method_protected(o, OX_QSTR_sep, dest, false); }),
              "ValueError: ");

    // A bound method calls with self first; it hashes and compares by its two words.
    ox_obj_t bound = ox_load_attr(o, OX_QSTR_get);
    ASSERT_TRUE(ox_obj_is_type(bound, &ox_type_bound_meth));
    EXPECT_EQ(ox_call_function_0(bound), I(5));
    ox_obj_t again = ox_load_attr(o, OX_QSTR_get);
    // Each load makes a new bound object, so identity can't be used to compare them. Equality goes
    // by function and self.
    EXPECT_NE(bound, again);
    EXPECT_TRUE(ox_obj_equal(bound, again));
    // The hash combines the two words by exclusive or, so objects that compare equal also hash
    // equally.
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, bound), I(static_cast<ox_int_t>(OX_OBJ_FROM_PTR(&thing_get_obj) ^ o)));
    // rfind with position 0 can only match at the start, so this tests the prefix and ignores the
    // part that varies.
    EXPECT_EQ(print_to_string(bound).rfind("<bound_method ", 0), 0u);
    // Self counts as one of the given arguments, hence 2 for a call written with one.
    EXPECT_EQ(outcome([&] { ox_call_function_1(bound, I(1)); }),
              "TypeError: function takes 1 positional arguments but 2 were given");

    // Stores: the attr slot; then properties (on a type without an attr slot); else refused.
    ox_store_attr(o, OX_QSTR_key, I(8));
    EXPECT_EQ(thing.stored, I(8));
    // The name exists in the locals, but the slot left dest[0] set, so the store is refused and
    // the method stays as it is.
    EXPECT_EQ(outcome([&] { ox_store_attr(o, OX_QSTR_get, I(1)); }), "AttributeError: can't set attribute 'get'");
    thing_t plain = {{&thing_type}, I(5)};
    ox_obj_t p = OX_OBJ_FROM_PTR(&plain);
    ox_store_attr(p, OX_QSTR_value, I(9));
    EXPECT_EQ(plain.stored, I(9));
    // A null value means delete and runs the property's third function, which leaves -1.
    ox_store_attr(p, OX_QSTR_value, OX_OBJ_NULL);
    EXPECT_EQ(plain.stored, I(-1));
    // The property has None as its setter and gives the same message as an object that allows no
    // stores at all, like the integer below.
    EXPECT_EQ(outcome([&] { ox_store_attr(p, OX_QSTR_end, I(1)); }), "AttributeError: can't set attribute 'end'");
    EXPECT_EQ(outcome([&] { ox_store_attr(I(1), OX_QSTR_end, I(1)); }), "AttributeError: can't set attribute 'end'");
}

// ---------------------------------------------------------------------------------------------
// Iteration.

std::vector<ox_obj_t> drain(ox_obj_t it) {
    std::vector<ox_obj_t> out;
    ox_obj_t v;
    while ((v = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        out.push_back(v);
    }
    return out;
}

// __next__ as a method: yields 1, then raises StopIteration(7).
ox_obj_t stepper_next(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<thing_t>(self_in);
    if (self->stored == I(0)) {
        self->stored = I(1);
        return I(1);
    }
    ox_raise_StopIteration(I(7));
}
OX_DEFINE_CONST_FUN_OBJ_1(stepper_next_obj, stepper_next);
// Adding 100 makes the result of send distinct from a value that __next__ would yield.
ox_obj_t stepper_send(ox_obj_t, ox_obj_t value) {
    return ox_binary_op(OX_BINARY_OP_ADD, value, I(100));
}
OX_DEFINE_CONST_FUN_OBJ_2(stepper_send_obj, stepper_send);
ox_obj_t stepper_close(ox_obj_t) {
    return Q(OX_QSTR_close);
}
OX_DEFINE_CONST_FUN_OBJ_1(stepper_close_obj, stepper_close);
const ox_map_elem_t stepper_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___next__), OX_ROM_PTR(&stepper_next_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&stepper_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&stepper_close_obj)},
};
OX_DEFINE_CONST_DICT(stepper_locals, stepper_locals_table);
OX_DEFINE_CONST_OBJ_TYPE(stepper_type, OX_QSTR_iter, OX_TYPE_FLAG_NONE, (locals_dict, const_cast<ox_obj_dict_t *>(&stepper_locals)));

TEST_F(RuntimeTest, IterationThroughGetitemAndNext) {
    thing_t thing = {{&thing_type}, I(5)};
    ox_obj_t o = OX_OBJ_FROM_PTR(&thing);

    // __getitem__ with 0, 1, 2 until IndexError, in the caller's buffer.
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(o, &buf);
    // The iterator is built inside the caller's buffer, so it needs no heap but is valid only as
    // long as buf is.
    EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf));
    EXPECT_EQ(drain(it), (std::vector<ox_obj_t>{I(0), I(10), I(20)}));
    // Without a buffer the iterator comes from the heap.
    it = ox_getiter(o, nullptr);
    // An iterator that must outlive the caller's frame needs this form.
    EXPECT_TRUE(gc_ptr_on_heap(OX_OBJ_TO_PTR(it)));
    EXPECT_EQ(drain(it).size(), 3u);
    // The membership fallback iterates the same way.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(20), o), ox_const_true);

    EXPECT_EQ(outcome([] { ox_getiter(I(3), nullptr); }), "TypeError: 'int' object isn't iterable");
    EXPECT_EQ(outcome([] { ox_iternext(I(3)); }), "TypeError: 'int' object isn't an iterator");

    // A __next__ method: StopIteration ends the iteration and leaves its value behind.
    thing_t stepper = {{&stepper_type}, I(0)};
    ox_obj_t s = OX_OBJ_FROM_PTR(&stepper);
    EXPECT_EQ(ox_iternext(s), I(1));
    // ox_iternext turns the exception into the sentinel, so a loop over a __next__ method ends
    // like one over a native iterator. The value 7 would be lost and is therefore kept in the
    // thread state.
    EXPECT_EQ(ox_iternext(s), OX_OBJ_STOP_ITERATION);
    EXPECT_EQ(OX_STATE_THREAD(stop_iteration_arg), I(7));
    // The variant that may raise lets the exception out with its value. The stepper still has its
    // state 1, so it raises again.
    EXPECT_EQ(outcome([&] { ox_iternext_allow_raise(s); }), "StopIteration: 7");

    // `__next__` of a native iterator is the built-in next, bound to it.
    count_obj_t counter = {{&count_type}, 0, 2};
    ox_obj_t c = OX_OBJ_FROM_PTR(&counter);
    // A native iterator is its own iterator, so no new object is made, and the calls below advance
    // the same counter.
    EXPECT_EQ(ox_getiter(c, nullptr), c);
    ox_obj_t next = ox_load_attr(c, OX_QSTR___next__);
    EXPECT_EQ(ox_call_function_0(next), I(0));
    EXPECT_EQ(ox_call_function_0(next), I(1));
    // Called as a method, the end must be a real exception again. The native iterator has no
    // return value, so the message is empty.
    EXPECT_EQ(outcome([&] { ox_call_function_0(next); }), "StopIteration: ");
}

TEST_F(RuntimeTest, ResumeOfObjectsThatAreNotGenerators) {
    ox_obj_t ret = OX_OBJ_NULL;
    // An object with an iternext function: its values, then NORMAL with None.
    count_obj_t counter = {{&count_type}, 0, 1};
    ox_obj_t c = OX_OBJ_FROM_PTR(&counter);
    // The answer comes in two parts: the return code says how the step ended, and ret holds the
    // yielded value, the final result or the exception.
    EXPECT_EQ(ox_resume(c, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(0));
    EXPECT_EQ(ox_resume(c, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, ox_const_none);
    // Sending a value needs send(); throwing needs throw() or close().
    EXPECT_EQ(outcome([&] { ox_resume(c, I(1), OX_OBJ_NULL, &ret); }),
              "AttributeError: 'range' object has no attribute 'send'");
    // A type is accepted in place of an instance, and ret receives an instance made from it.
    EXPECT_EQ(ox_resume(c, OX_OBJ_NULL, OX_OBJ_FROM_PTR(&ox_type_ValueError), &ret), OX_VM_RETURN_EXCEPTION);
    EXPECT_TRUE(ox_obj_is_type(ret, &ox_type_ValueError));
    // A StopIteration thrown in would look like a normal end to the caller, so it comes back as a
    // RuntimeError.
    EXPECT_EQ(ox_resume(c, OX_OBJ_NULL, ox_obj_new_exception(&ox_type_StopIteration), &ret), OX_VM_RETURN_EXCEPTION);
    EXPECT_EQ(std::string(qstr_str(ox_obj_get_type(ret)->name)) + ": " + exception_text(ret),
              "RuntimeError: generator raised StopIteration");
    // An integer can't be thrown, so ret holds the complaint about it instead.
    EXPECT_EQ(ox_resume(c, OX_OBJ_NULL, I(3), &ret), OX_VM_RETURN_EXCEPTION);
    EXPECT_EQ(exception_text(ret), "exceptions must derive from BaseException");

    // Methods: __next__ for None, send(v) for other values, close() for GeneratorExit.
    thing_t stepper = {{&stepper_type}, I(0)};
    ox_obj_t s = OX_OBJ_FROM_PTR(&stepper);
    EXPECT_EQ(ox_resume(s, ox_const_none, OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(1));
    // 5 went through send, which adds 100. The stepper's own state did not change.
    EXPECT_EQ(ox_resume(s, I(5), OX_OBJ_NULL, &ret), OX_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(105));
    // GeneratorExit calls close() rather than throwing, and what close returns becomes the result
    // of a normal end.
    EXPECT_EQ(ox_resume(s, OX_OBJ_NULL, OX_OBJ_FROM_PTR(&ox_type_GeneratorExit), &ret), OX_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, Q(OX_QSTR_close));
}

// ---------------------------------------------------------------------------------------------
// Unpacking.

TEST_F(RuntimeTest, Unpacking) {
    ox_obj_t one = I(1);
    ox_obj_t four[4] = {I(1), I(2), I(3), I(4)};
    // Six slots are more than the largest case needs, which is four: two on the left, the list and
    // one on the right.
    ox_obj_t items[6];
    auto list = [](size_t n, const ox_obj_t *v) { return ox_obj_new_list(n, v); };

    ox_unpack_sequence(ox_obj_new_tuple(3, four), 3, items);
    // The targets are filled last first, so that code popping them from the stack top stores the
    // leftmost name first.
    EXPECT_EQ((std::vector<ox_obj_t>(items, items + 3)), (std::vector<ox_obj_t>{I(3), I(2), I(1)}));
    count_obj_t counter = {{&count_type}, 0, 2};
    ox_unpack_sequence(OX_OBJ_FROM_PTR(&counter), 2, items);
    EXPECT_EQ((std::vector<ox_obj_t>(items, items + 2)), (std::vector<ox_obj_t>{I(1), I(0)}));

    // a, *b, c = 1, 2, 3, 4 — right part last first, the list, then the left part.
    ox_unpack_ex(ox_obj_new_tuple(4, four), 1 | (1 << 8), items);
    EXPECT_EQ(items[0], I(4));
    EXPECT_EQ(repr(items[1]), "[2, 3]");
    EXPECT_EQ(items[2], I(1));
    // The same from an iterator: a, b, *c, d = iter(0..5)
    counter = {{&count_type}, 0, 6};
    // The iterator's length is unknown until it ends, yet the layout is the same as for the tuple:
    // 5 for d, the list, then 1 for b and 0 for a.
    ox_unpack_ex(OX_OBJ_FROM_PTR(&counter), 2 | (1 << 8), items);
    EXPECT_EQ(items[0], I(5));
    EXPECT_EQ(repr(items[1]), "[2, 3, 4]");
    EXPECT_EQ(items[2], I(1));
    EXPECT_EQ(items[3], I(0));
    // a, *b = [1]
    ox_unpack_ex(list(1, &one), 1, items);
    EXPECT_EQ(repr(items[0]), "[]");
    EXPECT_EQ(items[1], I(1));

    struct Case {
        const char *what;
        std::function<void()> f;
        const char *want;
    } cases[] = {
        {"a, b = [1]", [&] { ox_unpack_sequence(list(1, &one), 2, items); },
         "ValueError: need more than 1 values to unpack"},
        {"a, b = 1, 2, 3", [&] { ox_unpack_sequence(ox_obj_new_tuple(3, four), 2, items); },
         "ValueError: too many values to unpack (expected 2)"},
        {"a, b, c = iter(2)",
         [&] {
             // Rearmed inside the case, because the iterator is used up by running it and is
             // shared with the other cases.
             counter = {{&count_type}, 0, 2};
             ox_unpack_sequence(OX_OBJ_FROM_PTR(&counter), 3, items);
         },
         "ValueError: need more than 2 values to unpack"},
        {"a, b = iter(3)",
         [&] {
             counter = {{&count_type}, 0, 3};
             ox_unpack_sequence(OX_OBJ_FROM_PTR(&counter), 2, items);
         },
         "ValueError: too many values to unpack (expected 2)"},
        {"a, *b, c, d = 1, 2", [&] { ox_unpack_ex(ox_obj_new_tuple(2, four), 1 | (2 << 8), items); },
         "ValueError: need more than 2 values to unpack"},
        {"a, b, *c = iter(1)",
         [&] {
             counter = {{&count_type}, 0, 1};
             ox_unpack_ex(OX_OBJ_FROM_PTR(&counter), 2, items);
         },
         "ValueError: need more than 1 values to unpack"},
        {"a, *b, c, d = iter(2)",
         [&] {
             // One name before the star and two after it need three values. The two that exist are
             // not enough, although the star itself could have been empty.
             counter = {{&count_type}, 0, 2};
             ox_unpack_ex(OX_OBJ_FROM_PTR(&counter), 1 | (2 << 8), items);
         },
         "ValueError: need more than 2 values to unpack"},
        {"a, b = 5", [&] { ox_unpack_sequence(I(5), 2, items); }, "TypeError: 'int' object isn't iterable"},
    };
    // The two messages count different things: "need more than" gives the number of values that
    // were there, and "expected" gives the number of targets.
    for (const Case &c : cases) {
        EXPECT_EQ(outcome(c.f), c.want) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Names, interpreter start and pending exceptions.

TEST_F(RuntimeTest, StartAndNames) {
    EXPECT_EQ(ox_load_name(OX_QSTR___name__), Q(OX_QSTR___main__));
    EXPECT_EQ(OX_STATE_THREAD(dict_globals), &OX_STATE_VM(dict_main));
    EXPECT_EQ(repr(OX_STATE_VM(sys_mutable)[0]), "['']");
    EXPECT_EQ(repr(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_sys_argv_obj))), "[]");
    EXPECT_EQ(ox_obj_dict_len(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict))), 0u);

    qstr x = qstr_from_str("x");
    EXPECT_EQ(outcome([&] { ox_load_global(x); }), "NameError: name 'x' isn't defined");
    // Deleting an unknown name gives the dict's KeyError here, while loading it gives a NameError.
    EXPECT_TRUE(raises(&ox_type_KeyError, [&] { ox_delete_name(x); }));
    ox_store_global(x, I(1));
    // Locals and globals are the same dict at this point, so a global store is visible to a plain
    // name load.
    EXPECT_EQ(ox_load_name(x), I(1));

    // Separate locals are searched first; stores and deletes go to them.
    ox_obj_t locals = ox_obj_new_dict(0);
    OX_STATE_THREAD(dict_locals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(locals);
    ox_store_name(x, I(2));
    EXPECT_EQ(ox_load_name(x), I(2));
    // The local 2 hides the global 1 from ox_load_name, but a global load does not look at the
    // locals.
    EXPECT_EQ(ox_load_global(x), I(1));
    ox_delete_name(x);
    // The delete removed just the local entry, so the global value shows again.
    EXPECT_EQ(ox_load_name(x), I(1));
    ox_delete_global(x);
    EXPECT_EQ(outcome([&] { ox_load_name(x); }), "NameError: name 'x' isn't defined");

    // A built-ins override dict comes after the globals.
    ox_obj_t override = ox_obj_new_dict(0);
    ox_obj_dict_store(override, Q(x), I(3));
    ox_obj_dict_store(override, Q(OX_QSTR___build_class__), I(4));
    OX_STATE_VM(ox_module_builtins_override_dict) = OX_OBJ_TO_PTR<ox_obj_dict_t>(override);
    // x was deleted from both dicts above, so 3 can come from nowhere but the override.
    EXPECT_EQ(ox_load_name(x), I(3));
    // Class creation uses the same override, so a program can replace that built-in too.
    EXPECT_EQ(ox_load_build_class(), I(4));
    ox_store_global(x, I(1));
    // The new global now hides the override's 3, which fixes the order of the search.
    EXPECT_EQ(ox_load_global(x), I(1));
}

TEST_F(RuntimeTest, PendingKeyboardInterrupt) {
    // The interrupt uses one exception object that lives in the interpreter state, so scheduling
    // it needs no heap. It also allows comparing by identity below.
    ox_obj_t kbd = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
    ox_sched_keyboard_interrupt();
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception), kbd);
    // This mode must leave the exception waiting, for callers that are not in a position to raise.
    ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_ONLY);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception), kbd);
    EXPECT_EQ(catch_raise([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }), kbd);
    // It is cleared when it is raised, so one interrupt is not delivered twice.
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception), OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_is_type(kbd, &ox_type_KeyboardInterrupt));

    ox_sched_keyboard_interrupt();
    // This mode drops the exception instead of raising it, so neither this call nor a later one
    // sees it.
    EXPECT_EQ(catch_raise([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS); }),
              OX_OBJ_NULL);
    EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception), OX_OBJ_NULL);
    // Nothing pending: nothing raised.
    EXPECT_EQ(catch_raise([] { ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }), OX_OBJ_NULL);
}

TEST_F(RuntimeTest, RaisingHelpers) {
    struct Case {
        std::function<void()> f;
        const char *want;
    } cases[] = {
        {[] { ox_raise_msg_str(&ox_type_ValueError, "50%"); }, "ValueError: 50%"},
        {[] { ox_raise_type_arg(&ox_type_KeyError, I(3)); }, "KeyError: 3"},
        {[] { ox_raise_OSError(5); }, "OSError: [Errno 5] Input/output error"},
        {[] { ox_raise_BrokenPipeError(); }, "BrokenPipeError: 32"},
        {[] { ox_raise_StopIteration(OX_OBJ_NULL); }, "StopIteration: "},
        {[] { ox_raise_ZeroDivisionError(); }, "ZeroDivisionError: division by zero"},
        {[] { ox_raise_TypeError_int_conversion(ox_const_none); }, "TypeError: can't convert NoneType to int"},
        {[] { ox_raise_recursion_depth(); }, "RuntimeError: maximum recursion depth exceeded"},
        {[] { ox_raise_OverflowError_varg(OX_ERROR_TEXT("%q must be >= %d"), static_cast<qstr>(OX_QSTR_step), 1); },
         "OverflowError: step must be >= 1"},
    };
    // "50%" checks that a plain message is not read as a format. The errno cases carry the number
    // as their argument: 5 has a known text, while 32 is printed as it is. The %q in the last row
    // takes an interned string's number, hence the cast to qstr.
    for (const Case &c : cases) {
        EXPECT_EQ(outcome(c.f), c.want);
    }
}

}  // namespace
