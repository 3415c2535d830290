// Tuples, ranges and slices: slice normalisation, the sequence helpers, tuple operators and
// hashing, range arithmetic and iteration. Where Python 3 behaves the same, python3 computes
// the expectations.
#include <unistd.h>

#include <climits>
#include <set>
#include <cstdio>
#include <string>

#include "heap_fixture.h"
#include "tests/support/python_oracle.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/sequence.h"

namespace {


// Small integers are held in the object word itself, so tests can compare such results with
// EXPECT_EQ directly, without going through object equality.
ox_obj_t small(int v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

// This makes INT32_MIN unusable as a real bound in those tables; tests that need the value pass it
// straight to ox_obj_new_range.
constexpr int NONE = INT32_MIN;  // stands for None in bound tables
ox_obj_t bound(int v) {
    return v == NONE ? ox_const_none : small(v);
}
// Counterpart of bound for the Python source text. The two must treat NONE alike, or the two sides
// would be given different slices.
std::string py_bound(int v) {
    return v == NONE ? "None" : std::to_string(v);
}

// Allocates the tuple without initial items and fills the slots in place. An empty list gives the
// shared empty tuple, and the loop then writes nothing to it.
ox_obj_t tuple_of(std::initializer_list<int> values) {
    ox_obj_t t = ox_obj_new_tuple(values.size(), nullptr);
    size_t i = 0;
    for (int v : values) {
        OX_OBJ_TO_PTR<ox_obj_tuple_t>(t)->items[i++] = small(v);
    }
    return t;
}

// Calls the type's constructor slot directly with positional arguments only. The array takes at
// most four and the loop does not check, so a longer list needs a larger array.
ox_obj_t make_new(const ox_obj_type_t *type, std::initializer_list<ox_obj_t> args) {
    ox_obj_t a[4];
    size_t n = 0;
    for (ox_obj_t v : args) {
        a[n++] = v;
    }
    return OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, n, 0, a);
}

// Goes straight to the type's attr slot. Both result slots start as OX_OBJ_NULL, so a lookup that
// stores nothing returns OX_OBJ_NULL.
ox_obj_t load_attr(ox_obj_t o, qstr name) {
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    OX_OBJ_TYPE_GET_SLOT(ox_obj_get_type(o), attr)(o, name, dest);
    return dest[0];
}

// Looks the method up on self, then passes self explicitly as the first argument, ahead of args.
// The array has room for self and seven more.
ox_obj_t call_method(ox_obj_t self, qstr name, std::initializer_list<ox_obj_t> args = {}) {
    ox_obj_t dest[2];
    ox_load_method_maybe(self, name, dest);
    EXPECT_NE(dest[0], OX_OBJ_NULL) << qstr_str(name);
    ox_obj_t a[8];
    size_t n = 0;
    a[n++] = self;
    for (ox_obj_t v : args) {
        a[n++] = v;
    }
    return ox_call_function_n_kw(dest[0], n, 0, a);
}

// Drives an iterator to its end, printing its items as a list would.
std::string drain(ox_obj_t iterable) {
    // An iterator may be built inside this buffer instead of on the heap, so the buffer has to
    // outlive the last call of next.
    ox_obj_iter_buf_t buf;
    const ox_obj_type_t *type = ox_obj_get_type(iterable);
    ox_obj_t it = OX_OBJ_TYPE_GET_ITER_SLOT(type, getiter)(iterable, &buf);
    ox_fun_1_t next = OX_OBJ_TYPE_GET_ITER_SLOT(ox_obj_get_type(it), iternext);
    std::string out = "[";
    ox_obj_t item;
    // The item is fetched in the loop condition, so the stop marker is not printed; first
    // suppresses the separator before the first item only.
    for (bool first = true; (item = next(it)) != OX_OBJ_STOP_ITERATION; first = false) {
        out += (first ? "" : ", ") + repr(item);
    }
    return out + "]";
}

// Three empty fixtures that only give the suites separate names; the set-up comes from HeapTest.
class SliceTest : public HeapTest {};
class TupleTest : public HeapTest {};
class RangeTest : public HeapTest {};

TEST_F(SliceTest, IndicesMatchPython) {
    // Bounds lie inside, on and beyond both ends of the lengths used: for length 4, -5 and 5 are
    // just outside while -4 and 4 are the edges.
    const int bounds[] = {NONE, -8, -5, -4, -1, 0, 1, 3, 4, 5, 8};
    const int steps[] = {NONE, -5, -2, -1, 1, 2, 3, 7};
    const int lengths[] = {0, 1, 4, 5};
    std::string program;
    std::string ours;
    for (int len : lengths) {
        for (int start : bounds) {
            for (int stop : bounds) {
                for (int step : steps) {
                    // The star prints the tuple's members separated by spaces, such as "0 4 1",
                    // which is the format built for our side below. Both strings grow in the same
                    // order, so their lines pair up.
                    program += "print(*slice(" + py_bound(start) + ", " + py_bound(stop) + ", " + py_bound(step) +
                               ").indices(" + std::to_string(len) + "))\n";
                    ox_bound_slice_t b;
                    ox_obj_slice_indices(ox_obj_new_slice(bound(start), bound(stop), bound(step)), len, &b);
                    ours += std::to_string(b.start) + " " + std::to_string(b.stop) + " " + std::to_string(b.step) + "\n";
                }
            }
        }
    }
    // The 3872 combinations go to the interpreter as one program, not one process each. Empty
    // output is taken to mean that there is no interpreter, and nothing is compared then.
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(SliceTest, FastIndexesAndExtraction) {
    // For a negative step the bound's stop is the last index included, not one past it: reversing
    // five items gives {4, 0, -1}, and 3 to 0 by -2 gives stop 1 with items 3 and 1. An empty
    // forward slice has its stop raised to its start, so {3, 1} becomes {3, 3}. The return value
    // is true only for the rows with no step given.
    struct Case {
        int start, stop, step;
        bool fast;
        ox_bound_slice_t bound;
        const char *items;  // of [0, 1, 2, 3, 4]
    } cases[] = {
        {1, 3, NONE, true, {1, 3, 1}, "[1, 2]"},
        {3, 1, NONE, true, {3, 3, 1}, "[]"},
        {-10, 10, NONE, true, {0, 5, 1}, "[0, 1, 2, 3, 4]"},
        {NONE, NONE, -1, false, {4, 0, -1}, "[4, 3, 2, 1, 0]"},
        {3, 0, -2, false, {3, 1, -2}, "[3, 1]"},
        {0, 3, -1, false, {0, 1, -1}, "[]"},
        {NONE, NONE, 2, false, {0, 5, 2}, "[0, 2, 4]"},
        {1, NONE, INT32_MAX >> 1, false, {1, 5, INT32_MAX >> 1}, "[1]"},
    };
    ox_obj_t seq[5] = {small(0), small(1), small(2), small(3), small(4)};
    for (const Case &c : cases) {
        ox_bound_slice_t b;
        // The step goes through ox_obj_new_int because one row uses INT32_MAX >> 1, a step that
        // leaves the five items after a single element.
        ox_obj_t s = ox_obj_new_slice(bound(c.start), bound(c.stop), c.step == NONE ? ox_const_none : ox_obj_new_int(c.step));
        EXPECT_EQ(ox_seq_get_fast_slice_indexes(5, s, &b), c.fast) << c.items;
        EXPECT_EQ(b.start, c.bound.start) << c.items;
        EXPECT_EQ(b.stop, c.bound.stop) << c.items;
        EXPECT_EQ(b.step, c.bound.step) << c.items;
        // Extraction uses the bounds just computed, so the two functions must agree on what an
        // inclusive stop means.
        EXPECT_EQ(repr(ox_seq_extract_slice(seq, &b)), c.items);
    }
}

TEST_F(SliceTest, ObjectConstructionAttributesAndErrors) {
    // A single argument is the stop, as in Python; start and step become None.
    ox_obj_t s = make_new(&ox_type_slice, {small(5)});
    EXPECT_EQ(repr(s), "slice(None, 5, None)");
    s = make_new(&ox_type_slice, {small(1), small(10), small(2)});
    EXPECT_EQ(repr(s), "slice(1, 10, 2)");
    EXPECT_EQ(load_attr(s, OX_QSTR_start), small(1));
    EXPECT_EQ(load_attr(s, OX_QSTR_stop), small(10));
    EXPECT_EQ(load_attr(s, OX_QSTR_step), small(2));
    EXPECT_EQ(repr(call_method(s, OX_QSTR_indices, {small(5)})), "(1, 5, 2)");
    ox_obj_t back = ox_obj_new_slice(ox_const_none, ox_const_none, small(-1));
    // Here the stop is exclusive, as Python reports it: -1 stands for the place before index 0,
    // whereas ox_seq_get_fast_slice_indexes would give an inclusive 0.
    EXPECT_EQ(repr(call_method(back, OX_QSTR_indices, {small(4)})), "(3, -1, -1)");
    // Values are stored unconverted; the conversion happens when a length is applied.
    ox_obj_t odd = make_new(&ox_type_slice, {ox_const_true, OX_OBJ_NEW_QSTR(OX_QSTR_key)});
    // Compares object words, so True has to come back as True itself and not as the integer 1.
    EXPECT_EQ(load_attr(odd, OX_QSTR_start), ox_const_true);

    // Each row holds a call that must raise, the exception type and the full message. The subclass
    // row calls the slot directly because the make_new helper always passes the same type as both
    // slot owner and requested type.
    struct Case {
        std::function<void()> f;
        const ox_obj_type_t *type;
        const char *message;
    } cases[] = {
        {[&] { call_method(make_new(&ox_type_slice, {small(0), small(1), small(0)}), OX_QSTR_indices, {small(3)}); },
         &ox_type_ValueError, "slice step cannot be zero"},
        {[&] { call_method(odd, OX_QSTR_indices, {small(3)}); }, &ox_type_TypeError, "can't convert str to int"},
        {[&] { call_method(s, OX_QSTR_indices, {small(-1)}); }, &ox_type_ValueError, "length should not be negative"},
        {[&] { OX_OBJ_TYPE_GET_SLOT(&ox_type_slice, make_new)(&ox_type_range, 1, 0, &s); }, &ox_type_NotImplementedError,
         "Cannot subclass slice"},
        {[&] { make_new(&ox_type_slice, {}); }, &ox_type_TypeError, "function missing 1 required positional arguments"},
        {[&] { ox_obj_hash(s); }, &ox_type_TypeError, "unhashable type: 'slice'"},
    };
    for (const Case &c : cases) {
        // catch_raise gives OX_OBJ_NULL when nothing was raised, so that is tested before the
        // object is used as an exception.
        ox_obj_t e = catch_raise(c.f);
        ASSERT_TRUE(e != OX_OBJ_NULL && ox_obj_exception_match(e, c.type)) << c.message;
        EXPECT_EQ(exception_text(e), c.message);
    }
    // Equality is identity; a slice is true.
    EXPECT_FALSE(ox_obj_equal(ox_obj_new_slice(small(1), small(2), small(3)), ox_obj_new_slice(small(1), small(2), small(3))));
    EXPECT_TRUE(ox_obj_is_true(s));
}

TEST_F(SliceTest, SequenceComparisonHelpers) {
    // The rows cover a prefix against a longer string, a difference at the last byte, a shorter
    // but greater string, equal and empty strings, and bytes above 0x7F.
    struct Case {
        const char *a, *b;
    } cases[] = {{"", ""}, {"ab", "abc"}, {"abd", "abc"}, {"b", "abc"}, {"abc", "abc"}, {"", "a"}, {"\xff", "\x01"}};
    // Must stay in the same order as the want array in the loop, since both are read with the same
    // index.
    const ox_binary_op_t ops[] = {OX_BINARY_OP_LESS, OX_BINARY_OP_MORE, OX_BINARY_OP_EQUAL, OX_BINARY_OP_LESS_EQUAL,
                                  OX_BINARY_OP_MORE_EQUAL};
    for (const Case &c : cases) {
        std::string a = c.a, b = c.b;
        // Byte order is unsigned, so std::string's comparison (char_traits<char> compares as
        // unsigned char) is an independent oracle.
        const bool want[] = {a < b, a > b, a == b, a <= b, a >= b};
        for (size_t k = 0; k < OX_ARRAY_SIZE(ops); k++) {
            EXPECT_EQ(ox_seq_cmp_bytes(ops[k], reinterpret_cast<const uint8_t *>(a.data()), a.size(),
                                       reinterpret_cast<const uint8_t *>(b.data()), b.size()),
                      want[k])
                << '"' << a << "\" op " << ops[k] << " \"" << b << '"';
        }
    }
}

TEST_F(SliceTest, RepetitionAndCountHelpers) {
    EXPECT_EQ(ox_seq_multiply_len(4, 1000), 4000u);
    // Zero items repeated any number of times are still zero items, so even SIZE_MAX must not
    // count as overflow.
    EXPECT_EQ(ox_seq_multiply_len(0, SIZE_MAX), 0u);
    EXPECT_EQ(ox_seq_multiply_len(1, INTPTR_MAX), static_cast<size_t>(INTPTR_MAX));
    // The smallest overflow for two items: with a 32-bit pointer, 2 * (1073741823 + 1) is
    // 2147483648, one above INTPTR_MAX.
    ox_obj_t e = catch_raise([] { ox_seq_multiply_len(2, static_cast<size_t>(INTPTR_MAX) / 2 + 1); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_OverflowError));
    EXPECT_EQ(exception_text(e), "small int overflow");
    const char src[] = "ab";
    // Six bytes for three copies of "ab" and one more that stays zero, so the result can be
    // compared as a C string.
    char dest[7] = {};
    ox_seq_multiply(src, 1, 2, 3, dest);
    EXPECT_STREQ(dest, "ababab");
    ox_obj_t items[4] = {small(1), small(2), small(1), ox_const_none};
    // The count comes back as an integer object, hence small(2) and not a plain 2.
    EXPECT_EQ(ox_seq_count_obj(items, 4, small(1)), small(2));
    EXPECT_EQ(ox_seq_count_obj(items, 4, ox_const_none), small(1));
}

TEST_F(TupleTest, ConstructionSharesTheEmptyTupleAndItself) {
    // These are identity checks: an empty result has to be the one shared object, whichever way it
    // was made.
    EXPECT_EQ(make_new(&ox_type_tuple, {}), ox_const_empty_tuple);
    EXPECT_EQ(ox_obj_new_tuple(0, nullptr), ox_const_empty_tuple);
    ox_obj_t t = tuple_of({1, 2});
    // A tuple cannot be changed, so converting one to a tuple may hand back the same object
    // instead of a copy.
    EXPECT_EQ(make_new(&ox_type_tuple, {t}), t);
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    for (int i = 0; i < 9; i++) {  // past the temporary array's first doubling
        ox_obj_list_append(l, small(i));
    }
    ox_obj_t from_list = make_new(&ox_type_tuple, {l});
    EXPECT_EQ(repr(from_list), "(0, 1, 2, 3, 4, 5, 6, 7, 8)");
    EXPECT_EQ(repr(make_new(&ox_type_tuple, {ox_obj_new_range(3, 0, -1)})), "(3, 2, 1)");
    EXPECT_EQ(make_new(&ox_type_tuple, {ox_obj_new_list(0, nullptr)}), ox_const_empty_tuple);
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { make_new(&ox_type_tuple, {small(1)}); }));

    // A temporary tuple can be given back at once.
    ox_obj_t tmp = ox_obj_new_tuple(20, nullptr);
    // Taken while the tuple is still allocated, so deleting it must lower the figure by exactly
    // its block size. That size also has to be read before the delete, and may exceed the
    // requested bytes because the heap rounds up.
    size_t used = heap_used();
    size_t size = gc_nbytes(OX_OBJ_TO_PTR(tmp));
    EXPECT_GE(size, sizeof(ox_obj_tuple_t) + 20 * sizeof(ox_obj_t));
    ox_obj_tuple_del(tmp);
    EXPECT_EQ(heap_used(), used - size);
    // The shared empty tuple does not belong to the caller, so deleting it must leave it alone.
    ox_obj_tuple_del(ox_const_empty_tuple);
}

TEST_F(TupleTest, OperatorsAndComparisonsMatchPython) {
    std::vector<std::vector<int>> values = {{}, {1}, {1, 2}, {1, 2, 0}, {1, 3}, {2}};
    // Entry k here and entry k of codes must name the same operator, as one index picks from both.
    const char *ops[] = {"<", ">", "==", "<=", ">=", "!="};
    const ox_binary_op_t codes[] = {OX_BINARY_OP_LESS,       OX_BINARY_OP_MORE,       OX_BINARY_OP_EQUAL,
                                    OX_BINARY_OP_LESS_EQUAL, OX_BINARY_OP_MORE_EQUAL, OX_BINARY_OP_NOT_EQUAL};
    auto py = [](const std::vector<int> &v) {
        std::string s = "(";
        for (int x : v) {
            // The comma after each item matters for one element: "(1,)" is a tuple, while "(1)"
            // would be a plain integer.
            s += std::to_string(x) + ",";
        }
        return s + ")";
    };
    auto make = [](const std::vector<int> &v) {
        ox_obj_t t = ox_obj_new_tuple(v.size(), nullptr);
        for (size_t i = 0; i < v.size(); i++) {
            OX_OBJ_TO_PTR<ox_obj_tuple_t>(t)->items[i] = small(v[i]);
        }
        return t;
    };
    std::string program;
    std::string ours;
    for (const auto &a : values) {
        for (const auto &b : values) {
            for (size_t k = 0; k < OX_ARRAY_SIZE(ops); k++) {
                program += "print(" + py(a) + " " + ops[k] + " " + py(b) + ")\n";
                // Both operands are built anew for each operator, so even when a and b are the
                // same row, equality has to come from the contents and not from identity.
                ours += repr(ox_binary_op(codes[k], make(a), make(b))) + "\n";
            }
            program += "print(" + py(a) + " + " + py(b) + ")\n";
            ours += repr(ox_binary_op(OX_BINARY_OP_ADD, make(a), make(b))) + "\n";
        }
        // A count of -1 or 0 must give an empty tuple. Both operand orders are tried, because the
        // integer on the left reaches the tuple code by another route.
        for (int n : {-1, 0, 1, 3}) {
            program += "print(" + py(a) + " * " + std::to_string(n) + ", " + std::to_string(n) + " * " + py(a) + ")\n";
            ours += repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, make(a), small(n))) + " " +
                    repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, small(n), make(a))) + "\n";
        }
    }
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(TupleTest, RepetitionOverflowAndOtherTypes) {
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MULTIPLY, tuple_of({1}), small(0)), ox_const_empty_tuple);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_MULTIPLY, tuple_of({1, 2}), small(-5)), ox_const_empty_tuple);
    // Three items times the largest small integer is more than a length can hold, so the call must
    // raise instead of allocating a block of a wrapped size.
    ox_obj_t e = catch_raise([] { ox_binary_op(OX_BINARY_OP_MULTIPLY, tuple_of({1, 2, 3}), small(OX_SMALL_INT_MAX)); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_OverflowError));
    EXPECT_EQ(exception_text(e), "small int overflow");

    // Equality with other types falls back to identity: a list is never equal to a tuple.
    ox_obj_t one[1] = {small(1)};
    EXPECT_FALSE(ox_obj_equal(tuple_of({1}), ox_obj_new_list(1, one)));
    // Equality can answer false for a foreign type, but ordering and addition have no such
    // fallback and must raise.
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_op(OX_BINARY_OP_LESS, tuple_of({1}), ox_obj_new_list(1, one)); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_op(OX_BINARY_OP_ADD, tuple_of({1}), ox_obj_new_list(1, one)); }));
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_INPLACE_ADD, tuple_of({1}), tuple_of({2}))), "(1, 2)");
}

TEST_F(TupleTest, HashMixesItemHashesInOrder) {
    // Per item: add it times 0x85EBCA77, rotate left by 13, times 0x9E3779B1; then add the
    // length xor the seed 0x165667B1. The small integer keeps the low 31 bits.
    auto expect = [](std::initializer_list<uint32_t> items) {
        // For an empty tuple the loop is skipped and the seed is added to itself: 0x165667B1 + (0
        // ^ 0x165667B1) = 0x2CACCF62, which fits in a small integer unchanged.
        uint32_t h = 0x165667B1u;
        for (uint32_t x : items) {
            h += x * 0x85EBCA77u;
            h = (h << 13) | (h >> 19);
            h *= 0x9E3779B1u;
        }
        h += static_cast<uint32_t>(items.size()) ^ 0x165667B1u;
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(h));
    };
    EXPECT_EQ(ox_obj_hash(ox_const_empty_tuple), expect({}));
    EXPECT_EQ(ox_obj_hash(tuple_of({1, 2})), expect({1, 2}));
    EXPECT_NE(ox_obj_hash(tuple_of({2, 1})), ox_obj_hash(tuple_of({1, 2})));
    // A negative item enters the mix as its unsigned 32-bit pattern, so -1 counts as 0xFFFFFFFF.
    EXPECT_EQ(ox_obj_hash(tuple_of({-1, 1})), expect({0xFFFFFFFFu, 1}));
    ox_obj_t inner = tuple_of({5});
    // The inner tuple contributes its hash after reduction to a small integer. The expected value
    // is therefore unpacked from the object and widened to 32 bits again, not taken from the raw
    // mix.
    ox_obj_t nested[2] = {inner, small(1)};
    EXPECT_EQ(ox_obj_hash(ox_obj_new_tuple(2, nested)),
              expect({static_cast<uint32_t>(OX_OBJ_SMALL_INT_VALUE(expect({5}))), 1}));
    // The cells of a 16 x 16 grid all hash apart.
    std::set<ox_obj_t> grid;
    for (int x = 0; x < 16; x++) {
        for (int y = 0; y < 16; y++) {
            grid.insert(ox_obj_hash(tuple_of({x, y})));
        }
    }
    EXPECT_EQ(grid.size(), 256u);
    // A tuple is hashable only if its items are, so the list inside makes the whole call raise.
    ox_obj_t with_list[1] = {ox_obj_new_list(0, nullptr)};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_obj_hash(ox_obj_new_tuple(1, with_list)); }));
}

TEST_F(TupleTest, SubscriptionMethodsAndPrinting) {
    ox_obj_t t = tuple_of({1, 2, 3, 2});
    // The third argument selects the operation: OX_OBJ_SENTINEL reads, OX_OBJ_NULL deletes and any
    // other object is stored. The error rows below use all three.
    EXPECT_EQ(ox_obj_subscr(t, small(-1), OX_OBJ_SENTINEL), small(2));
    EXPECT_EQ(repr(ox_obj_subscr(t, ox_obj_new_slice(small(1), small(-1), ox_const_none), OX_OBJ_SENTINEL)), "(2, 3)");
    EXPECT_EQ(ox_obj_subscr(t, ox_obj_new_slice(small(3), small(1), ox_const_none), OX_OBJ_SENTINEL), ox_const_empty_tuple);
    EXPECT_EQ(call_method(t, OX_QSTR_count, {small(2)}), small(2));
    // The second argument is where the search starts, so the 2 at index 1 is passed over and the
    // one at index 3 is found.
    EXPECT_EQ(call_method(t, OX_QSTR_index, {small(2), small(2)}), small(3));
    struct Case {
        std::function<void()> f;
        const ox_obj_type_t *type;
        const char *message;
    } cases[] = {
        {[&] { ox_obj_subscr(t, ox_obj_new_slice(ox_const_none, ox_const_none, small(2)), OX_OBJ_SENTINEL); },
         &ox_type_NotImplementedError, "only slices with step=1 (aka None) are supported"},
        {[&] { ox_obj_subscr(t, small(4), OX_OBJ_SENTINEL); }, &ox_type_IndexError, "index out of range"},
        {[&] { ox_obj_subscr(t, small(0), small(1)); }, &ox_type_TypeError, "'tuple' object doesn't support item assignment"},
        {[&] { ox_obj_subscr(t, small(0), OX_OBJ_NULL); }, &ox_type_TypeError, "'tuple' object doesn't support item deletion"},
        {[&] { call_method(t, OX_QSTR_index, {small(7)}); }, &ox_type_ValueError, "object not in sequence"},
    };
    for (const Case &c : cases) {
        ox_obj_t e = catch_raise(c.f);
        ASSERT_TRUE(e != OX_OBJ_NULL && ox_obj_exception_match(e, c.type)) << c.message;
        EXPECT_EQ(exception_text(e), c.message);
    }
    EXPECT_EQ(repr(tuple_of({1})), "(1,)");
    EXPECT_EQ(repr(ox_const_empty_tuple), "()");
    EXPECT_EQ(print_to_string(tuple_of({1}), PRINT_STR), "(1,)");
    EXPECT_EQ(json(tuple_of({1})), "[1]");
    ox_obj_t inner[2] = {tuple_of({1, 2}), ox_obj_new_list(0, nullptr)};
    // JSON has no tuples, so they are written as arrays, nested ones included and without the
    // comma that repr puts after a single item. The "," passed here replaces the separator, so no
    // spaces appear.
    EXPECT_EQ(json(ox_obj_new_tuple(2, inner), ","), "[[1,2],[]]");
    EXPECT_EQ(drain(t), "[1, 2, 3, 2]");
    EXPECT_FALSE(ox_obj_is_true(ox_const_empty_tuple));
    EXPECT_EQ(ox_obj_len(t), small(4));
}

TEST_F(RangeTest, LengthItemsIndexingAndSlicingMatchPython) {
    // The table mixes empty ranges, both directions, stops that are hit exactly and stops that are
    // overshot: {0, 9, 3} yields 0, 3, 6 and leaves out 9, while {7, 8, 100} yields just 7.
    struct R {
        int start, stop, step;
    } ranges[] = {{0, 10, 1}, {0, 0, 1}, {10, 0, -3}, {1, 5, 2}, {5, 1, 1}, {-5, 5, 3}, {3, -4, -2}, {0, 9, 3}, {7, 8, 100}};
    const int bounds[] = {NONE, -12, -3, -1, 0, 2, 8, 12};
    const int steps[] = {NONE, -2, -1, 2, 3};
    std::string program;
    std::string ours;
    for (const R &r : ranges) {
        std::string py = "range(" + std::to_string(r.start) + ", " + std::to_string(r.stop) + ", " + std::to_string(r.step) + ")";
        ox_obj_t o = make_new(&ox_type_range, {small(r.start), small(r.stop), small(r.step)});
        // r stays bound in the Python program, so the index and slice lines added below refer to
        // this range until the next one replaces it.
        program += "r = " + py + "\nprint(repr(r), len(r), bool(r), list(r), r.start, r.stop, r.step)\n";
        ours += repr(o) + " " + repr(ox_obj_len(o)) + " " + (ox_obj_is_true(o) ? "True" : "False") + " " + drain(o) + " " +
                repr(load_attr(o, OX_QSTR_start)) + " " + repr(load_attr(o, OX_QSTR_stop)) + " " +
                repr(load_attr(o, OX_QSTR_step)) + "\n";
        // Goes past both ends of the shorter ranges, so negative indexes, valid ones and errors
        // all occur.
        for (int i = -6; i < 6; i++) {
            program += "try: print(r[" + std::to_string(i) + "])\nexcept IndexError: print('IndexError')\n";
            ox_obj_t item = OX_OBJ_NULL;
            ox_obj_t e = catch_raise([&] { item = ox_obj_subscr(o, small(i), OX_OBJ_SENTINEL); });
            ours += e == OX_OBJ_NULL ? repr(item) + "\n" : "IndexError\n";
        }
        for (int start : bounds) {
            for (int stop : bounds) {
                for (int step : steps) {
                    program += "print(r[" + py_bound(start) + ":" + py_bound(stop) + ":" + py_bound(step) + "])\n";
                    ox_obj_t s = ox_obj_new_slice(bound(start), bound(stop), bound(step));
                    // Slicing a range gives another range, and its printed form shows start, stop
                    // and step. They must match Python exactly, even where other bounds would
                    // yield the same items: range(0, 10)[::-2] has to be range(9, -1, -2).
                    ours += repr(ox_obj_subscr(o, s, OX_OBJ_SENTINEL)) + "\n";
                }
            }
        }
    }
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(RangeTest, ConstructionPrintingAndErrors) {
    EXPECT_EQ(repr(make_new(&ox_type_range, {small(3)})), "range(0, 3)");
    EXPECT_EQ(repr(make_new(&ox_type_range, {small(0), small(9), small(3)})), "range(0, 9, 3)");
    EXPECT_EQ(print_to_string(make_new(&ox_type_range, {small(2), small(1)}), PRINT_STR), "range(2, 1)");
    EXPECT_FALSE(ox_obj_is_true(make_new(&ox_type_range, {small(0)})));
    EXPECT_EQ(repr(ox_obj_subscr(make_new(&ox_type_range, {small(10)}), ox_obj_new_slice(small(2), small(8), small(2)),
                                 OX_OBJ_SENTINEL)),
              "range(2, 8, 2)");
    ox_obj_t r = make_new(&ox_type_range, {small(3)});
    EXPECT_FALSE(ox_obj_equal(r, make_new(&ox_type_range, {small(3)})));  // identity only
    EXPECT_TRUE(ox_obj_equal(r, r));
    EXPECT_EQ(ox_obj_hash(r), ox_obj_hash(r));
    // Same scheme as the slice and tuple error tables: a call, the type it must raise and the
    // whole message.
    struct Case {
        std::function<void()> f;
        const ox_obj_type_t *type;
        const char *message;
    } cases[] = {
        {[] { make_new(&ox_type_range, {small(1), small(5), small(0)}); }, &ox_type_ValueError, "range step cannot be zero"},
        {[] { make_new(&ox_type_range, {ox_const_none}); }, &ox_type_TypeError, "can't convert NoneType to int"},
        {[] { make_new(&ox_type_range, {}); }, &ox_type_TypeError, "function missing 1 required positional arguments"},
        {[&] { ox_obj_subscr(r, small(3), OX_OBJ_SENTINEL); }, &ox_type_IndexError, "index out of range"},
        {[&] { ox_obj_subscr(r, ox_const_none, OX_OBJ_SENTINEL); }, &ox_type_TypeError, "range indices must be integers, not NoneType"},
        {[&] { ox_obj_subscr(r, small(0), small(1)); }, &ox_type_TypeError, "'range' object doesn't support item assignment"},
        {[&] { ox_obj_subscr(r, ox_obj_new_slice(ox_const_none, ox_const_none, small(0)), OX_OBJ_SENTINEL); },
         &ox_type_ValueError, "slice step cannot be zero"},
    };
    for (const Case &c : cases) {
        ox_obj_t e = catch_raise(c.f);
        ASSERT_TRUE(e != OX_OBJ_NULL && ox_obj_exception_match(e, c.type)) << c.message;
        EXPECT_EQ(exception_text(e), c.message);
    }
}

TEST_F(RangeTest, IteratorLivesInTheBufferAndNeverOverflows) {
    ox_obj_t r = ox_obj_new_range(1, 4, 1);
    ox_obj_iter_buf_t buf;
    ox_obj_t it = OX_OBJ_TYPE_GET_ITER_SLOT(&ox_type_range, getiter)(r, &buf);
    // The iterator's handle is the address of the caller's buffer, which shows that it was built
    // there and not allocated.
    EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf));
    EXPECT_EQ(ox_obj_get_type(it), &ox_type_range_it);
    // Read after the range itself was allocated, so a full walk with drain, which supplies its own
    // buffer, has to leave the figure unchanged.
    size_t before = heap_used();
    EXPECT_EQ(drain(r), "[1, 2, 3]");
    EXPECT_EQ(heap_used(), before);

    // Near the ends of the machine-integer range the next value would overflow: the iterator
    // ends instead (the values themselves need big integers, so they may raise).
    struct Case {
        ox_int_t start, stop, step;
        int items;
    } edges[] = {
        {INT32_MAX - 7, INT32_MAX, 5, 2},
        {INT32_MIN + 7, INT32_MIN, -5, 2},
        {0, INT32_MAX, INT32_MAX, 1},
        {INT32_MAX, INT32_MIN, INT32_MIN, 2},
    };
    for (const Case &c : edges) {
        ox_obj_t it2 = OX_OBJ_TYPE_GET_ITER_SLOT(&ox_type_range, getiter)(ox_obj_new_range(c.start, c.stop, c.step), &buf);
        ox_fun_1_t next = OX_OBJ_TYPE_GET_ITER_SLOT(&ox_type_range_it, iternext);
        int n = 0;
        // The cap ends the loop even if the iterator wrapped round and went on. A call that raises
        // still counts as an item, since only the stop marker breaks out.
        for (; n < 5; n++) {
            ox_obj_t item = OX_OBJ_NULL;
            ox_obj_t e = catch_raise([&] { item = next(it2); });
            if (e == OX_OBJ_NULL && item == OX_OBJ_STOP_ITERATION) {
                break;
            }
        }
        EXPECT_EQ(n, c.items) << c.start << " " << c.stop << " " << c.step;
    }
}

TEST_F(RangeTest, ExtremeBoundsStayInTheMachineIntegerRange) {
    // The span exceeds a signed machine int: the length cannot be reported.
    ox_obj_t whole = ox_obj_new_range(INT32_MIN, INT32_MAX, 1);
    EXPECT_TRUE(ox_obj_is_true(whole));
    EXPECT_TRUE(raises(&ox_type_OverflowError, [&] { ox_obj_len(whole); }));
    // A slice bound past the last item saturates without changing the items.
    ox_obj_t r = ox_obj_new_range(2147483000, INT32_MAX, 100);
    ox_obj_t s = ox_obj_subscr(r, ox_obj_new_slice(small(0), small(100), ox_const_none), OX_OBJ_SENTINEL);
    EXPECT_EQ(repr(s), "range(2147483000, 2147483647, 100)");
    EXPECT_EQ(ox_obj_len(s), small(7));
    // Reversal starts at the last item, 2147483600, and not at the stop; the new stop is one step
    // below the first item, 2147483000 - 100 = 2147482900.
    ox_obj_t back = ox_obj_subscr(r, ox_obj_new_slice(ox_const_none, ox_const_none, small(-1)), OX_OBJ_SENTINEL);
    EXPECT_EQ(repr(back), "range(2147483600, 2147482900, -100)");
    EXPECT_EQ(ox_obj_len(back), small(7));
}

}  // namespace
