// array and bytearray through their slots and methods: construction, printing, growth,
// subscription, slice stores, operators and the text methods bytearray shares with bytes.
#include <string>

#include "heap_fixture.h"
#include "py/binary.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "tests/support/python_oracle.h"

namespace {

// Drives array and bytearray from C++ the way the interpreter would: objects are built through
// their type's make_new slot, methods are looked up by name and called, and operators go through
// the runtime's dispatch. Results are mostly checked by their printed form, while rec() opens the
// array record where length, spare room or storage matter. Refusals run inside a closure under
// catch_raise, so a raise comes back as an object to examine. Each test starts on a cleared heap,
// and one test replays its operations in python3 to compare the output.
ox_obj_t i(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

// The helpers are static so that lambdas without a capture can call them. The size tests count on
// this 64 KB heap being far too small for their requests.
class ArrayTest : public SizedHeapTest<64 * 1024> {
protected:
    static ox_obj_t make(const ox_obj_type_t *type, std::initializer_list<ox_obj_t> args) {
        // Room for four arguments, which is the most a caller may pass. The four-argument
        // bytearray case in ConstructionErrors uses it up.
        ox_obj_t a[4] = {};
        size_t n = 0;
        for (ox_obj_t arg : args) {
            a[n++] = arg;
        }
        return OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, n, 0, a);
    }
    static ox_obj_t S(const char *s) {
        return ox_obj_new_str(s, std::strlen(s));
    }
    // Give n for data with zero bytes in it: strlen would see one byte in "\x01\x00", not two. BA
    // follows the same rule.
    static ox_obj_t B(const char *s, size_t n = SIZE_MAX) {
        return ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(s), n == SIZE_MAX ? std::strlen(s) : n);
    }
    static ox_obj_t BA(const char *s, size_t n = SIZE_MAX) {
        return ox_obj_new_bytearray(n == SIZE_MAX ? std::strlen(s) : n, s);
    }
    // Values become small integers, so they must fit that range; wider ones are made with
    // ox_obj_new_int_from_ll or ox_obj_new_int_from_uint instead.
    static ox_obj_t ints(std::initializer_list<ox_int_t> values) {
        ox_obj_t l = ox_obj_new_list(0, nullptr);
        for (ox_int_t v : values) {
            ox_obj_list_append(l, i(v));
        }
        return l;
    }
    // The values arrive as a list, so each one is converted and range-checked on its own. That is
    // why arr("b", {128}) raises instead of storing a wrapped byte.
    static ox_obj_t arr(const char *code, std::initializer_list<ox_int_t> values) {
        return make(&ox_type_array, {S(code), ints(values)});
    }
    static ox_obj_t slice(ox_obj_t a, ox_obj_t b) {
        return ox_obj_new_slice(a, b, ox_const_none);
    }
    static ox_obj_t call(ox_obj_t self, const char *name, std::initializer_list<ox_obj_t> args = {}) {
        ox_obj_t dest[2];
        ox_load_method_maybe(self, qstr_from_str(name), dest);
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_NE(dest[0], OX_OBJ_NULL) << name;
        // One place for self and five for arguments.
        ox_obj_t a[6];
        size_t n = 0;
        // The lookup leaves self in dest[1] for a bound method and null for a plain function, so
        // self is passed on only when there is one.
        if (dest[1] != OX_OBJ_NULL) {
            a[n++] = dest[1];
        }
        for (ox_obj_t arg : args) {
            a[n++] = arg;
        }
        return ox_call_function_n_kw(dest[0], n, 0, a);
    }
    // Both len and free in this record count elements, not bytes.
    static ox_obj_array_t *rec(ox_obj_t o) {
        return OX_OBJ_TO_PTR<ox_obj_array_t>(o);
    }
    // The exception f raises, checked for type and text.
    static void expect_raise(const ox_obj_type_t *type, const char *text, const std::function<void()> &f,
                             const char *what = "") {
        ox_obj_t exc = catch_raise(f);
        // ASSERT leaves just this helper; the calling test goes on with its next check.
        ASSERT_NE(exc, OX_OBJ_NULL) << what;
        EXPECT_TRUE(ox_obj_exception_match(exc, type)) << what << ": " << repr(exc);
        // A null text checks the type alone, for errors whose wording the test does not fix.
        if (text != nullptr) {
            EXPECT_EQ(exception_text(exc), text) << what;
        }
    }
};

TEST_F(ArrayTest, ConstructionAndPrinting) {
    // 1 << 40 needs 41 bits, so the 'q' case below fails if elements are kept in 32 bits.
    ox_obj_t big = ox_obj_new_int_from_ll(1ll << 40);
    ox_obj_t l_big = ox_obj_new_list(1, &big);
    // 0.5 is exact in half and double precision alike, so the 'e' and 'd' cases print the same
    // digits.
    ox_obj_t two = ox_obj_new_float(0.5f);
    ox_obj_t l_half = ox_obj_new_list(1, &two);
    // The source decides the path. Bytes and bytearray fill an array with raw storage, so 01 00
    // becomes one 'h' element of value 1, and other sources are iterated. A bytearray also takes
    // an array's raw storage: 0x4241 gives the bytes 41 42, which print as AB. A lone integer is a
    // length, and True counts as 1.
    struct Case {
        ox_obj_t made;
        const char *repr;
    } cases[] = {
        {make(&ox_type_bytearray, {}), "bytearray(b'')"},
        {make(&ox_type_bytearray, {i(3)}), "bytearray(b'\\x00\\x00\\x00')"},
        {make(&ox_type_bytearray, {ox_const_true}), "bytearray(b'\\x00')"},
        {make(&ox_type_bytearray, {B("ab")}), "bytearray(b'ab')"},
        {make(&ox_type_bytearray, {S("ab"), S("utf-8")}), "bytearray(b'ab')"},
        {make(&ox_type_bytearray, {S("ab"), S("utf-8"), S("strict")}), "bytearray(b'ab')"},
        {make(&ox_type_bytearray, {ints({104, 105})}), "bytearray(b'hi')"},
        {make(&ox_type_bytearray, {ox_obj_new_range(65, 68, 1)}), "bytearray(b'ABC')"},
        {make(&ox_type_bytearray, {arr("h", {0x4241})}), "bytearray(b'AB')"},
        {make(&ox_type_array, {S("h"), B("\x01\x00", 2)}), "array('h', [1])"},
        {make(&ox_type_array, {S("i")}), "array('i')"},
        {make(&ox_type_array, {S("b"), ints({})}), "array('b')"},
        {arr("b", {1, -1}), "array('b', [1, -1])"},
        {arr("H", {65535}), "array('H', [65535])"},
        {arr("I", {1 << 29}), "array('I', [536870912])"},
        {make(&ox_type_array, {S("q"), l_big}), "array('q', [1099511627776])"},
        {make(&ox_type_array, {S("d"), l_half}), "array('d', [0.5])"},
        {make(&ox_type_array, {S("e"), l_half}), "array('e', [0.5])"},
        {make(&ox_type_array, {S("B"), BA("\x07")}), "array('B', [7])"},
        // Anything but bytes and bytearray is iterated, converting each element.
        {make(&ox_type_array, {S("h"), arr("b", {-3})}), "array('h', [-3])"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(c.made), c.repr);
        EXPECT_EQ(print_to_string(c.made), c.repr);
    }
    // A typecode can also select the bytearray type, as array_new does with
    // OX_BYTEARRAY_ELEMENT_CODE in the last test.
    EXPECT_EQ(ox_obj_get_type(make(&ox_type_array, {S("\x01")})), &ox_type_bytearray);
}

TEST_F(ArrayTest, ConstructionErrors) {
    expect_raise(&ox_type_TypeError, "string argument without an encoding",
                 [] { make(&ox_type_bytearray, {S("ab")}); });
    expect_raise(&ox_type_TypeError, "wrong number of arguments", [] { make(&ox_type_bytearray, {i(3), i(1)}); });
    // A negative length ends in the same MemoryError as one too large to allocate.
    expect_raise(&ox_type_MemoryError, nullptr, [] { make(&ox_type_bytearray, {i(-1)}); });
    expect_raise(&ox_type_MemoryError, nullptr, [] { make(&ox_type_bytearray, {i(OX_SMALL_INT_MAX)}); });
    expect_raise(&ox_type_TypeError, nullptr, [] { make(&ox_type_bytearray, {i(1), i(2), i(3), i(4)}); });
    // Three bytes cannot be split into two-byte elements. The constructor refuses the remainder,
    // whereas extend and concatenation ignore it.
    expect_raise(&ox_type_ValueError, "bytes length not a multiple of item size",
                 [] { make(&ox_type_array, {S("h"), B("\x01\x00\x02", 3)}); });
    // Each code is tried with and without an initial value, since both forms have to reject it.
    // The code itself labels a failure.
    const char *bad_codes[] = {"x", "z", "", "s"};
    for (const char *code : bad_codes) {
        expect_raise(&ox_type_ValueError, "bad typecode", [&] { make(&ox_type_array, {S(code)}); }, code);
        expect_raise(&ox_type_ValueError, "bad typecode", [&] { make(&ox_type_array, {S(code), ints({1})}); }, code);
    }
    expect_raise(&ox_type_TypeError, nullptr, [] { make(&ox_type_array, {i(1)}); });
    expect_raise(&ox_type_TypeError, nullptr, [] { make(&ox_type_array, {}); });
    // The first value past the unsigned byte range; 128 below is the first past the signed one,
    // and -1 is below what 'I' can hold.
    expect_raise(&ox_type_OverflowError, "value must fit in 1 byte(s)",
                 [] { make(&ox_type_bytearray, {ints({256})}); });
    expect_raise(&ox_type_OverflowError, "value must fit in 1 byte(s)", [] { arr("b", {128}); });
    expect_raise(&ox_type_OverflowError, "value must fit in 4 byte(s)", [] { arr("I", {-1}); });
    // For an array an integer is not a length but an initial value, and it cannot be iterated.
    expect_raise(&ox_type_TypeError, nullptr, [] { make(&ox_type_array, {S("i"), i(5)}); });
}

// An iterable whose reported length disagrees with what it yields.
struct liar_t {
    // Must stay the first member: the runtime finds an object's type through it.
    ox_obj_base_t base;
    ox_int_t reported;
    ox_int_t yields;
};

ox_obj_t liar_unary_op(ox_unary_op_t op, ox_obj_t self) {
    // OX_OBJ_NULL tells the runtime that the operation is not supported, so length is the one
    // answer this type gives.
    return op == OX_UNARY_OP_LEN ? i(OX_OBJ_TO_PTR<liar_t>(self)->reported) : OX_OBJ_NULL;
}

ox_obj_t liar_getiter(ox_obj_t self, ox_obj_iter_buf_t *) {
    // Borrows the iterator of a range that starts at 1: with yields at 3 it gives 1, 2, 3, and
    // with 0 it gives nothing. Element k of the built array must therefore be k + 1.
    return ox_getiter(ox_obj_new_range(1, OX_OBJ_TO_PTR<liar_t>(self)->yields + 1, 1), nullptr);
}

OX_DEFINE_CONST_OBJ_TYPE(liar_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (unary_op, liar_unary_op),
                         (getiter, liar_getiter));

TEST_F(ArrayTest, LyingLengthNeverWritesPastTheBlock) {
    struct Case {
        ox_int_t reported, yields;
    } cases[] = {{2, 40}, {100, 3}, {0, 5}, {-5, 4}, {1, 0}};
    for (const Case &c : cases) {
        auto *liar = ox_obj_malloc<liar_t>(&liar_type);
        liar->reported = c.reported;
        liar->yields = c.yields;
        ox_obj_t a = make(&ox_type_array, {S("i"), OX_OBJ_FROM_PTR(liar)});
        ox_obj_array_t *r = rec(a);
        // The length must follow what was yielded, never what was reported. It is asserted because
        // the loop below indexes up to it.
        ASSERT_EQ(r->len, static_cast<size_t>(c.yields)) << c.reported;
        for (ox_int_t k = 0; k < c.yields; k++) {
            EXPECT_EQ(ox_obj_subscr(a, i(k), OX_OBJ_SENTINEL), i(k + 1));
        }
        // len + free never claims more than the block holds.
        if (r->items != nullptr) {
            // An 'i' element takes 4 bytes, which turns the element counts into bytes to compare
            // with gc_nbytes.
            EXPECT_LE((r->len + r->free) * 4, gc_nbytes(r->items));
        }
    }
    auto *liar = ox_obj_malloc<liar_t>(&liar_type);
    // A single element is yielded, yet MemoryError is expected: the reported length is used to
    // reserve storage up front, and at 8 bytes an element that cannot be met.
    liar->reported = OX_SMALL_INT_MAX;
    liar->yields = 1;
    expect_raise(&ox_type_MemoryError, nullptr, [&] { make(&ox_type_array, {S("q"), OX_OBJ_FROM_PTR(liar)}); });
}

TEST_F(ArrayTest, AppendAndExtend) {
    ox_obj_t a = arr("h", {});
    call(a, "append", {i(1)});
    // One of the 8 new places is taken by the appended value, which leaves 7.
    EXPECT_EQ(rec(a)->free, 7u);  // append grows by 8
    // A refused value leaves the array as it was.
    expect_raise(&ox_type_OverflowError, "value must fit in 2 byte(s)", [&] { call(a, "append", {i(1 << 20)}); });
    expect_raise(&ox_type_TypeError, nullptr, [&] { call(a, "append", {S("x")}); });
    EXPECT_EQ(repr(a), "array('h', [1])");

    // A buffer is taken as raw elements (a remainder is ignored); growth is exact.
    call(a, "extend", {B("\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00\x07\x00\x08\x00\x09\x00\x0a", 17)});
    EXPECT_EQ(repr(a), "array('h', [1, 2, 3, 4, 5, 6, 7, 8, 9])");
    EXPECT_EQ(rec(a)->free, 0u);
    // The source is the array being grown, so its storage may move during the call. The slice from
    // 8 to 10 looks across the seam: the last old element, 9, then the first copied one, 1.
    call(a, "extend", {a});
    EXPECT_EQ(rec(a)->len, 18u);
    EXPECT_EQ(repr(ox_obj_subscr(a, slice(i(8), i(10)), OX_OBJ_SENTINEL)), "array('h', [9, 1])");

    // An iterated extend that fails keeps what it appended.
    ox_obj_t b = BA("");
    // 300 does not fit a byte: 1 and 2 are already stored when it raises, and 4 is never reached.
    ox_obj_t items = ints({1, 2, 300, 4});
    expect_raise(&ox_type_OverflowError, nullptr, [&] { call(b, "extend", {items}); });
    EXPECT_EQ(repr(b), "bytearray(b'\\x01\\x02')");
    ox_obj_t r = ox_binary_op(OX_BINARY_OP_INPLACE_ADD, b, B("z"));
    // In-place addition must hand back the same object, not a new one with equal contents.
    EXPECT_EQ(r, b);
    EXPECT_EQ(repr(b), "bytearray(b'\\x01\\x02z')");

    // Taken from the class, the methods check their self.
    ox_obj_t dest[2];
    // Looked up on the type there is no bound self, so the caller supplies it as the first
    // argument. An integer is refused, and so is an array('b'), although it is an array object as
    // well.
    ox_load_method_maybe(OX_OBJ_FROM_PTR(&ox_type_bytearray), OX_QSTR_append, dest);
    ox_obj_t args[2] = {i(5), i(1)};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_call_function_n_kw(dest[0], 2, 0, args); }));
    ox_obj_t args2[2] = {arr("b", {}), i(1)};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_call_function_n_kw(dest[0], 2, 0, args2); }));
}

TEST_F(ArrayTest, IndexingAndSliceLoads) {
    ox_obj_t a = arr("i", {10, -20, 30});
    // The third argument of ox_obj_subscr picks the operation: OX_OBJ_SENTINEL loads, OX_OBJ_NULL
    // deletes, and anything else is stored. Negative indices count from the end, so with three
    // elements -3 is the first and -4 is out of range.
    EXPECT_EQ(ox_obj_subscr(a, i(-1), OX_OBJ_SENTINEL), i(30));
    ox_obj_subscr(a, i(-3), i(7));
    EXPECT_EQ(repr(a), "array('i', [7, -20, 30])");
    expect_raise(&ox_type_IndexError, "index out of range", [&] { ox_obj_subscr(a, i(3), OX_OBJ_SENTINEL); });
    expect_raise(&ox_type_IndexError, nullptr, [&] { ox_obj_subscr(a, i(-4), i(1)); });
    expect_raise(&ox_type_TypeError, nullptr, [&] { ox_obj_subscr(a, S("0"), OX_OBJ_SENTINEL); });
    expect_raise(&ox_type_TypeError, nullptr, [&] { ox_obj_subscr(a, i(0), OX_OBJ_NULL); });  // no deletion
    expect_raise(&ox_type_NotImplementedError, "only slices with step=1 (aka None) are supported",
                 [&] { ox_obj_subscr(a, ox_obj_new_slice(ox_const_none, ox_const_none, i(2)), OX_OBJ_SENTINEL); });
    ox_obj_t s = ox_obj_subscr(a, slice(i(1), ox_const_none), OX_OBJ_SENTINEL);
    EXPECT_EQ(repr(s), "array('i', [-20, 30])");
    ox_obj_subscr(s, i(0), i(0));  // a copy
    EXPECT_EQ(repr(a), "array('i', [7, -20, 30])");
    // A start past the stop gives an empty array of the same typecode, not an error.
    EXPECT_EQ(repr(ox_obj_subscr(a, slice(i(2), i(1)), OX_OBJ_SENTINEL)), "array('i')");
    ox_obj_t u = arr("I", {});
    // The top bit is set, so a signed read would give -1. The printed form is compared because a
    // value this large may not be a small integer, where comparing handles would be enough.
    call(u, "append", {ox_obj_new_int_from_uint(0xFFFFFFFFu)});
    EXPECT_EQ(repr(ox_obj_subscr(u, i(0), OX_OBJ_SENTINEL)), "4294967295");
    ox_obj_t ba = BA("ab");
    expect_raise(&ox_type_OverflowError, "value must fit in 1 byte(s)", [&] { ox_obj_subscr(ba, i(0), i(256)); });
    expect_raise(&ox_type_OverflowError, "value must fit in 1 byte(s)", [&] { ox_obj_subscr(ba, i(0), i(-1)); });
    EXPECT_EQ(ox_obj_get_type(ox_obj_subscr(ba, slice(i(0), i(1)), OX_OBJ_SENTINEL)), &ox_type_bytearray);
}

// Slice stores of bytearray with bytes and bytearray sources, itself included, as CPython
// does them.
TEST_F(ArrayTest, SliceStoresMatchPython) {
    // Stands for an omitted bound; no case may use 99 as a real index.
    const int NONE = 99;
    struct Case {
        int start, stop;
        int value_len;  // -1: the target itself
    } cases[] = {
        {1, 2, 3}, {0, 0, 2}, {5, 5, 1}, {1, 4, 0}, {1, 4, 1}, {0, 5, 5}, {-2, NONE, 4}, {NONE, NONE, 0},
        {3, 1, 2}, {-10, 10, 2}, {0, 20, 9}, {NONE, NONE, -1}, {1, 1, -1}, {2, NONE, -1}, {NONE, 3, -1},
        {1, 4, -1}, {4, 5, -1}, {0, 0, 30},
    };
    // bound and text render the same number for the two sides, as a slice object here and as
    // source text for python3, so the programs cannot drift apart.
    auto bound = [&](int v) { return v == NONE ? ox_const_none : i(v); };
    auto text = [&](int v) { return v == NONE ? std::string() : std::to_string(v); };
    std::string program, ours;
    for (const Case &c : cases) {
        for (int grow_first = 0; grow_first < 2; grow_first++) {
            // With and without spare capacity at the end.
            ox_obj_t a = BA("abcde");
            program += "a = bytearray(b'abcde')\n";
            if (grow_first) {
                call(a, "append", {i('f')});
                program += "a.append(ord('f'))\n";
            }
            std::string target = "a[" + text(c.start) + ":" + text(c.stop) + "]";
            ox_obj_t s = slice(bound(c.start), bound(c.stop));
            if (c.value_len < 0) {
                program += target + " = a\n";
                // The target as its own source: a[1:4] = a on abcde must give aabcdee, which needs
                // the old contents read before the tail is moved or the storage replaced.
                ox_obj_subscr(a, s, a);
            } else {
                // A length of 0 makes the store a deletion: a[1:4] = b'' on abcde leaves ae.
                std::string v(static_cast<size_t>(c.value_len), 'V');
                program += target + " = b'" + v + "'\n";
                ox_obj_subscr(a, s, B(v.c_str()));
            }
            program += "print(a)\n";
            // Matches one print(a) line, so the two outputs can be compared as whole strings.
            ours += repr(a) + "\n";
        }
    }
    // One python3 process runs the whole script, 18 cases in two variants. Empty output means that
    // it could not be run, so the test is skipped, not failed.
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(ArrayTest, SliceStoreRules) {
    ox_obj_t a = arr("h", {1, 2, 3});
    // One element is replaced by two, so the length goes from 3 to 4.
    ox_obj_subscr(a, slice(i(1), i(2)), arr("H", {7, 8}));  // same element size is enough
    EXPECT_EQ(repr(a), "array('h', [1, 7, 8, 3])");
    EXPECT_EQ(rec(a)->free, 0u);  // grown exactly
    // An empty source removes three of the four elements. Their places become spare room, which
    // the free count of 3 shows.
    ox_obj_subscr(a, slice(i(0), i(3)), arr("h", {}));
    EXPECT_EQ(repr(a), "array('h', [3])");
    EXPECT_EQ(rec(a)->free, 3u);  // never shrunk
    // Element sizes are compared, not byte totals: B("ab") below has the two bytes of one 'h'
    // element and is still refused.
    expect_raise(&ox_type_ValueError, "lhs and rhs should be compatible",
                 [&] { ox_obj_subscr(a, slice(i(0), i(1)), arr("b", {1})); });
    expect_raise(&ox_type_ValueError, "lhs and rhs should be compatible",
                 [&] { ox_obj_subscr(a, slice(i(0), i(1)), B("ab")); });
    // A list could be iterated, but a slice store wants a buffer and does not convert elements.
    expect_raise(&ox_type_NotImplementedError, "array/bytes required on right side",
                 [&] { ox_obj_subscr(a, slice(i(0), i(1)), ints({1})); });
    ox_obj_t ba = BA("abc");
    expect_raise(&ox_type_NotImplementedError, "array/bytes required on right side",
                 [&] { ox_obj_subscr(ba, slice(i(0), i(1)), S("x")); });
    // A view of the target's own storage as the source is read before anything moves.
    ox_obj_t b = BA("abcdef");
    ox_obj_t view = make(&ox_type_memoryview, {b});
    // The view covers "de". If the tail were shifted by one place first, the view would read "cd"
    // and the result would start with that.
    ox_obj_subscr(b, slice(i(0), i(1)), ox_obj_subscr(view, slice(i(3), i(5)), OX_OBJ_SENTINEL));
    EXPECT_EQ(repr(b), "bytearray(b'debcdef')");
}

TEST_F(ArrayTest, Comparisons) {
    // Several pairs would come out differently if raw bytes were compared. On a little-endian
    // machine -1 as 'h' and 65535 as 'H' are both FF FF, yet they are unequal, and 256 as 'H' is
    // 00 01, which sorts below 01 00 byte by byte although its value is larger.
    struct Case {
        ox_binary_op_t op;
        ox_obj_t lhs, rhs;
        bool result;
    } cases[] = {
        {OX_BINARY_OP_EQUAL, BA("abc"), B("abc"), true},
        {OX_BINARY_OP_EQUAL, BA("abc"), S("abc"), true},  // a str offers its bytes
        {OX_BINARY_OP_EQUAL, BA("abc"), BA("ab"), false},
        {OX_BINARY_OP_EQUAL, BA("abc"), ints({97, 98, 99}), false},  // no buffer
        {OX_BINARY_OP_EQUAL, arr("h", {1, 2}), arr("h", {1, 2}), true},
        {OX_BINARY_OP_EQUAL, arr("h", {-1}), arr("H", {65535}), false},  // values, not bytes
        {OX_BINARY_OP_EQUAL, arr("b", {5}), BA("\x05"), true},
        {OX_BINARY_OP_LESS, BA("ab"), BA("abc"), true},
        {OX_BINARY_OP_LESS, BA("abd"), B("abc"), false},
        {OX_BINARY_OP_MORE_EQUAL, BA("abc"), B("abc"), true},
        {OX_BINARY_OP_MORE, arr("H", {256}), arr("H", {1}), true},  // by value, not byte order
        {OX_BINARY_OP_LESS, arr("I", {0x01000000}), arr("I", {0xFF}), false},
        {OX_BINARY_OP_LESS, arr("b", {-1}), arr("B", {0}), true},  // one unsigned side allows ordering
        {OX_BINARY_OP_LESS_EQUAL, arr("Q", {}), arr("Q", {}), true},
    };
    for (const Case &c : cases) {
        // True and False are single objects, so comparing handles is enough.
        EXPECT_EQ(ox_binary_op(c.op, c.lhs, c.rhs), ox_obj_new_bool(c.result)) << repr(c.lhs) << " " << c.op << " "
                                                                                 << repr(c.rhs);
    }
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, BA("a"), B("b")), ox_const_true);
    // With bytes or str on the left, the comparison must still reach the bytearray's contents.
    EXPECT_TRUE(ox_obj_equal(B("abc"), BA("abc")));
    EXPECT_TRUE(ox_obj_equal(S("abc"), BA("abc")));
    // Floats, differing codes and orderings of two signed sides are refused.
    ox_obj_t f1 = make(&ox_type_array, {S("f"), ints({1})});
    ox_obj_t f2 = make(&ox_type_array, {S("f"), ints({1})});
    // Two 'h' arrays pass for equality in the table above and are refused here once they are
    // ordered. Float arrays are refused even for equality.
    struct Refused {
        ox_binary_op_t op;
        ox_obj_t lhs, rhs;
    } refused[] = {
        {OX_BINARY_OP_EQUAL, f1, f2},
        {OX_BINARY_OP_EQUAL, arr("h", {1}), arr("i", {1})},
        {OX_BINARY_OP_LESS, arr("h", {1}), arr("h", {2})},
        {OX_BINARY_OP_EQUAL, arr("b", {1}), arr("h", {1})},
    };
    for (const Refused &r : refused) {
        ox_obj_t exc = catch_raise([&] { ox_binary_op(r.op, r.lhs, r.rhs); });
        ASSERT_NE(exc, OX_OBJ_NULL) << repr(r.lhs) << " " << repr(r.rhs);
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_NotImplementedError));
        EXPECT_EQ(exception_text(exc), "");
    }
}

TEST_F(ArrayTest, ConcatenationAndContainment) {
    // Three bytes hold one whole 'h' element; the odd byte is dropped.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, arr("h", {1}), B("\x02\x00\x03", 3))), "array('h', [1, 2])");
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, BA("ab"), B("c"))), "bytearray(b'abc')");
    // The left operand decides the type of the result.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, B("ab"), BA("c"))), "b'abc'");
    expect_raise(&ox_type_TypeError, "object with buffer protocol required",
                 [&] { ox_binary_op(OX_BINARY_OP_ADD, BA("ab"), ints({1})); });
    // The value searched for comes first and the container second, as in Python's "x in y".
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, B("bc"), BA("abc")), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, B("cb"), BA("abc")), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, B(""), BA("")), ox_const_true);
    // A list is answered with false here, while the numbers below raise.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, ints({1}), BA("abc")), ox_const_false);
    // 97 is the code of 'a', yet the answer is false: searching for a run of bytes works in a
    // bytearray, not in an array('B').
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, B("a"), arr("B", {97})), ox_const_false);
    // 98 does occur in "abc", so the refusal concerns the kind of operand and not a missing value.
    ox_obj_t numbers[] = {i(98), ox_obj_new_float(1.0f), ox_const_true};
    for (ox_obj_t n : numbers) {
        EXPECT_TRUE(raises(&ox_type_NotImplementedError, [&] { ox_binary_op(OX_BINARY_OP_IN, n, BA("abc")); }));
        EXPECT_TRUE(raises(&ox_type_NotImplementedError, [&] { ox_binary_op(OX_BINARY_OP_IN, n, arr("b", {1})); }));
    }
}

TEST_F(ArrayTest, Repetition) {
    struct Case {
        ox_obj_t self;
        ox_int_t count;
        const char *repr;
    } cases[] = {
        {BA("ab"), 3, "bytearray(b'ababab')"},
        {BA("ab"), 0, "bytearray(b'')"},
        {BA("ab"), -1, "bytearray(b'')"},
        {arr("h", {1, -2}), 2, "array('h', [1, -2, 1, -2])"},
        {arr("q", {5}), -7, "array('q')"},
        {BA(""), 1000, "bytearray(b'')"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, c.self, i(c.count))), c.repr);
        // Both operand orders have to run before the in-place multiply below, which changes c.self
        // itself.
        EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, i(c.count), c.self)), c.repr);
        ox_obj_t before = c.self;
        ox_obj_t r = ox_binary_op(OX_BINARY_OP_INPLACE_MULTIPLY, c.self, i(c.count));
        EXPECT_EQ(r, before);  // in place
        EXPECT_EQ(repr(r), c.repr);
    }
    // bytes share the rule.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, B("ab"), i(-1))), "b''");
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, B("ab"), i(0))), "b''");
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, i(-1), B("ab"))), "b''");
    // A negative count too wide for a 32-bit integer must still count as negative and give an
    // empty result, not an overflow.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, B("ab"), ox_obj_new_int_from_ll(-(1ll << 40)))), "b''");
    // Sizes beyond the address space are refused, leaving the operand intact.
    ox_obj_t big = arr("q", {1, 2});
    ox_obj_t huge = ox_obj_new_int_from_ll(1ll << 40);
    // The operand is 16 bytes. Times 1 << 29 that is 2^33, which wraps to 0 in 32 bits and would
    // look like a tiny request; times 1 << 27 it is 2^31, which fits in 32 bits but not in the
    // heap.
    ox_int_t counts[] = {OX_SMALL_INT_MAX, 1 << 29, 1 << 27};
    for (ox_int_t n : counts) {
        expect_raise(&ox_type_MemoryError, nullptr, [&] { ox_binary_op(OX_BINARY_OP_MULTIPLY, big, i(n)); });
        expect_raise(&ox_type_MemoryError, nullptr, [&] { ox_binary_op(OX_BINARY_OP_INPLACE_MULTIPLY, big, i(n)); });
    }
    expect_raise(&ox_type_MemoryError, nullptr, [&] { ox_binary_op(OX_BINARY_OP_MULTIPLY, big, huge); });
    // The refused in-place multiplies must not have touched the length or the elements.
    EXPECT_EQ(repr(big), "array('q', [1, 2])");
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, big, ox_obj_new_int_from_ll(-(1ll << 40)))), "array('q')");
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_op(OX_BINARY_OP_MULTIPLY, big, ox_obj_new_float(2.0f)); }));
}

TEST_F(ArrayTest, IterationLengthAndTruth) {
    ox_obj_t a = arr("b", {3, -4});
    // The iterator may keep its state in this buffer, so the buffer has to stay in scope as long
    // as the iterator is used.
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(a, &buf);
    EXPECT_EQ(ox_iternext(it), i(3));
    // Appending can also move the storage, so the iterator must go through the array and not hold
    // on to an element pointer.
    call(a, "append", {i(5)});  // the iterator follows the current length
    EXPECT_EQ(ox_iternext(it), i(-4));
    EXPECT_EQ(ox_iternext(it), i(5));
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    EXPECT_EQ(ox_obj_len(a), i(3));
    EXPECT_FALSE(ox_obj_is_true(BA("")));
    // Truth depends on the length, not the contents: a single zero byte is true.
    EXPECT_TRUE(ox_obj_is_true(BA("\x00", 1)));
    // A bytearray can change, so it has no hash and cannot be a dictionary key.
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_obj_hash(BA("a")); }));
}

TEST_F(ArrayTest, BytearraySharesTheTextMethods) {
    ox_obj_t b = BA("  hi there  ");
    ox_obj_t stripped = call(b, "strip");
    EXPECT_EQ(repr(stripped), "bytearray(b'hi there')");
    // Two spaces, "hi" and one more space come before it, which makes 5.
    EXPECT_EQ(call(b, "find", {B("there")}), i(5));
    EXPECT_EQ(repr(call(b, "decode")), "'  hi there  '");
    EXPECT_EQ(repr(call(BA("\x01\xab", 2), "hex")), "'01ab'");
    ox_obj_t dest[2];
    ox_load_method_maybe(OX_OBJ_FROM_PTR(&ox_type_bytearray), OX_QSTR_fromhex, dest);
    ox_obj_t args[2] = {dest[1], S("01 ff")};
    // Works whether or not the lookup bound the class: with a bound class both arguments are
    // passed, otherwise the call starts at the string alone.
    ox_obj_t h = ox_call_function_n_kw(dest[0], dest[1] != OX_OBJ_NULL ? 2 : 1, 0,
                                       dest[1] != OX_OBJ_NULL ? args : args + 1);
    EXPECT_EQ(repr(h), "bytearray(b'\\x01\\xff')");
    EXPECT_EQ(repr(call(BA("a,b"), "split", {B(",")})), "[bytearray(b'a'), bytearray(b'b')]");
    // One bytearray and one bytes part: the separator decides the type of the joined result, here
    // bytes.
    ox_obj_t parts[2] = {BA("a"), B("b")};
    EXPECT_EQ(repr(call(B("-"), "join", {ox_obj_new_list(2, parts)})), "b'a-b'");
    // A result equal to self is still a new bytearray.
    ox_obj_t t = BA("x");
    ox_obj_t one[1] = {t};
    // Each call has nothing to change: no blanks to strip, no match to replace, a width already
    // reached, a single part to join. Returning self would be harmless for bytes, but here a later
    // store through the result would alter the original.
    ox_obj_t unchanged[] = {call(t, "strip"), call(t, "replace", {B("q"), B("r")}), call(t, "center", {i(1)}),
                            call(BA("-"), "join", {ox_obj_new_list(1, one)})};
    for (ox_obj_t u : unchanged) {
        EXPECT_NE(u, t);
        EXPECT_EQ(repr(u), "bytearray(b'x')");
    }
    // bytes from a bytearray take a copy.
    ox_obj_t copy = OX_OBJ_TYPE_GET_SLOT(&ox_type_bytes, make_new)(&ox_type_bytes, 1, 0, &b);
    // Changes the "h" of "hi" in the source after the copy was made; the copy must still show it
    // in lower case.
    ox_obj_subscr(b, i(2), i('H'));
    EXPECT_EQ(repr(copy), "b'  hi there  '");
}

TEST_F(ArrayTest, ConstructorsForOtherParts) {
    vstr_t v;
    vstr_init(&v, 16);
    vstr_add_str(&v, "adopt");
    // Noted before the conversion, so that the next check can show that the buffer was taken over
    // and not copied.
    char *buf = v.buf;
    ox_obj_t a = ox_obj_new_str_type_from_vstr(&ox_type_bytearray, &v);
    EXPECT_EQ(rec(a)->items, buf);
    EXPECT_EQ(repr(a), "bytearray(b'adopt')");
    // 5 characters and 35 more make 40, well past the 16 the buffer was created with.
    call(a, "extend", {B("ed and grown beyond the first block")});
    EXPECT_EQ(ox_obj_len(a), i(40));

    auto *block = static_cast<uint8_t *>(m_malloc(3));
    std::memcpy(block, "xyz", 3);
    ox_obj_t r = ox_obj_new_bytearray_by_ref(3, block);
    // Storage passed by reference counts as exactly full, so the append that follows has to grow
    // it.
    EXPECT_EQ(rec(r)->free, 0u);
    call(r, "append", {i('!')});
    EXPECT_EQ(repr(r), "bytearray(b'xyz!')");
    // Adopted storage that is not the start of a heap block moves out when it grows.
    static char fixed[4] = {'s', 't', 'a', 't'};
    // This storage is a static array, not a heap block, so it cannot be resized where it is.
    ox_obj_t st = ox_obj_new_bytearray_by_ref(4, fixed);
    call(st, "append", {i('!')});
    EXPECT_EQ(repr(st), "bytearray(b'stat!')");
    EXPECT_NE(rec(st)->items, static_cast<void *>(fixed));
    auto *outer = static_cast<uint8_t *>(m_malloc(64));
    std::memcpy(outer, "0123456789", 10);
    // Points into the middle of a block that belongs to someone else and covers "4567". Growing in
    // place would write "ab" over the "89" behind it, so the check below wants the outer bytes
    // unchanged; the 4 old and 26 new bytes make 30.
    ox_obj_t inner = ox_obj_new_bytearray_by_ref(4, outer + 4);
    call(inner, "extend", {B("abcdefghijklmnopqrstuvwxyz")});
    EXPECT_EQ(std::string(reinterpret_cast<char *>(outer), 10), "0123456789");
    EXPECT_EQ(ox_obj_len(inner), i(30));
    EXPECT_EQ(repr(ox_obj_new_bytearray_of_zeros(2)), "bytearray(b'\\x00\\x00')");
    EXPECT_EQ(ox_obj_get_type(OX_OBJ_FROM_PTR(array_new(OX_BYTEARRAY_ELEMENT_CODE, 2))), &ox_type_bytearray);
    // The internal constructor checks typecodes itself, without the Python-level one in front of
    // it.
    expect_raise(&ox_type_ValueError, "bad typecode", [] { array_new('x', 1); });
}

}  // namespace
