// Lists: capacity rules, slices (read, store, delete, store from itself), operators, methods,
// sorting and printing. Where Python 3 behaves the same, python3 computes the expectations.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "heap_fixture.h"
#include "tests/support/python_oracle.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/sequence.h"

namespace {


// Drives the runtime's list type both through its native functions and through the method and
// operator tables that scripts would use. Rules particular to this runtime, such as capacities,
// null tails and error texts, are checked against literals. Behaviour shared with Python is
// checked by building two strings side by side, a script and our own output, then running the
// script once at the end and comparing. Empty output from that run means no interpreter, and the
// test skips. Each comparison case must therefore add matching lines to both strings, in the same
// order.
ox_obj_t small(int v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

// Allocates at the final length and fills the null slots directly, so capacity is the larger of 4
// and the item count, with no growth by append. Capacity checks below rely on this.
ox_obj_t int_list(std::initializer_list<int> values) {
    ox_obj_t l = ox_obj_new_list(values.size(), nullptr);
    size_t i = 0;
    for (int v : values) {
        OX_OBJ_TO_PTR<ox_obj_list_t>(l)->items[i++] = small(v);
    }
    return l;
}

// Built by appending, so capacity follows the doubling rule: five items sit in 8 slots and leave a
// null tail. A zero or negative n gives an empty list.
ox_obj_t range_list(int n) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    for (int i = 0; i < n; i++) {
        ox_obj_list_append(l, small(i));
    }
    return l;
}

ox_obj_list_t *as_list(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_list_t>(o);
}

// A Python slice bound written in both languages: INT32_MIN stands for None.
constexpr int NONE = INT32_MIN;
// Must treat NONE exactly as py_bound does, or the two languages would be given different slices.
ox_obj_t bound(int v) {
    return v == NONE ? ox_const_none : small(v);
}
std::string py_bound(int v) {
    return v == NONE ? "None" : std::to_string(v);
}

// self.name(args..., **kw), through the type's method table; args live on the C stack so the
// collector sees them.
ox_obj_t call_method(ox_obj_t self, qstr name, std::initializer_list<ox_obj_t> args = {},
                     std::initializer_list<std::pair<qstr, ox_obj_t>> kw = {}) {
    // Only dest[0], the function, is used. The receiver is passed explicitly as the first argument
    // instead of being taken from dest[1].
    ox_obj_t dest[2];
    ox_load_method_maybe(self, name, dest);
    EXPECT_NE(dest[0], OX_OBJ_NULL) << qstr_str(name);
    // Holds self, the positional arguments and two words per keyword, so 1 + args + 2 × keywords
    // must not exceed 12.
    ox_obj_t a[12];
    size_t n = 0;
    a[n++] = self;
    for (ox_obj_t v : args) {
        a[n++] = v;
    }
    for (const auto &p : kw) {
        a[n++] = OX_OBJ_NEW_QSTR(p.first);
        a[n++] = p.second;
    }
    // The positional count includes self, and the keyword count is in pairs, not words: sort with
    // key and reverse passes 1 and 2 with five words in the array.
    return ox_call_function_n_kw(dest[0], 1 + args.size(), kw.size(), a);
}

// Slots from len to alloc - 1 must all hold the null word.
::testing::AssertionResult tail_is_null(ox_obj_t l) {
    // A full list, where len equals alloc, has no tail and passes. Otherwise the first non-null
    // slot is reported.
    ox_obj_list_t *list = as_list(l);
    for (size_t i = list->len; i < list->alloc; i++) {
        if (list->items[i] != OX_OBJ_NULL) {
            return ::testing::AssertionFailure() << "slot " << i << " of " << list->alloc << " not null";
        }
    }
    return ::testing::AssertionSuccess();
}

// A callable that returns its argument's first item (or the argument itself when it is not a
// tuple) and records every argument it is called with.
struct key_fn_t {
    // Must stay the first member, so that a pointer to the struct can be used as an object and its
    // type found.
    ox_obj_base_t base;
    // The tests never set this and expect it to be zero straight after ox_obj_malloc. It keeps
    // counting once seen is full.
    size_t calls;
    ox_obj_t seen[16];
};
ox_obj_t key_fn_call(ox_obj_t fun, size_t n_args, size_t, const ox_obj_t *args) {
    auto *k = OX_OBJ_TO_PTR<key_fn_t>(fun);
    EXPECT_EQ(n_args, 1u);
    // Calls past the sixteenth are counted but not recorded, which keeps the write inside the
    // array.
    if (k->calls < OX_ARRAY_SIZE(k->seen)) {
        k->seen[k->calls] = args[0];
    }
    k->calls++;
    // Lets tuples such as (1, 10) and (1, 20) share the key 1 while still being told apart by
    // their second item.
    if (ox_obj_is_type(args[0], &ox_type_tuple)) {
        return OX_OBJ_TO_PTR<ox_obj_tuple_t>(args[0])->items[0];
    }
    return args[0];
}
OX_DEFINE_CONST_OBJ_TYPE(key_fn_type, OX_QSTR_function, OX_TYPE_FLAG_NONE, (call, key_fn_call));

class ListTest : public HeapTest {};

TEST_F(ListTest, NewListCapacityIsAtLeastFourWithNullSlots) {
    // The sizes straddle the minimum of four: 3 still gets 4 slots, 4 gets exactly 4, and 5 gets 5
    // with nothing spare.
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 9u}) {
        ox_obj_t l = ox_obj_new_list(n, nullptr);
        EXPECT_EQ(as_list(l)->len, n);
        EXPECT_EQ(as_list(l)->alloc, n < 4 ? 4 : n);
        // Runs to alloc, not len: without source items even the slots that count as items are
        // null, and the caller has to fill them before using the list.
        for (size_t i = 0; i < as_list(l)->alloc; i++) {
            EXPECT_EQ(as_list(l)->items[i], OX_OBJ_NULL);
        }
    }
}

TEST_F(ListTest, AppendDoublesAndPopHalvesStepByStep) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    std::vector<size_t> growth;
    for (int i = 0; i < 100; i++) {
        size_t before = as_list(l)->alloc;
        ox_obj_list_append(l, small(i));
        // Only changes of capacity are recorded. Doubling from the initial 4 gives 8, 16, 32, 64
        // and 128, and 100 items fit in 128, so there is no sixth entry.
        if (as_list(l)->alloc != before) {
            growth.push_back(as_list(l)->alloc);
        }
    }
    EXPECT_EQ(growth, (std::vector<size_t>{8, 16, 32, 64, 128}));

    // From 100 items in 100 slots (made exact by a fresh copy) down to 10.
    ox_obj_t exact = ox_obj_new_list(100, as_list(l)->items);
    std::vector<size_t> shrink;
    // Halving rounds down, so 100 goes to 50, 25 and then 12. The loop stops at ten items, which
    // still need the 12 slots.
    while (as_list(exact)->len > 10) {
        size_t before = as_list(exact)->alloc;
        ox_obj_list_pop(exact, -1);
        if (as_list(exact)->alloc != before) {
            shrink.push_back(as_list(exact)->alloc);
            // A shrink must leave no old item in the slots past the new length.
            EXPECT_TRUE(tail_is_null(exact));
        }
    }
    EXPECT_EQ(shrink, (std::vector<size_t>{50, 25, 12}));
    EXPECT_EQ(repr(exact), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]");

    // Clearing goes back to the minimum block of 4 rather than to no block, and the append
    // afterwards shows that the list is still usable.
    ox_obj_list_clear(exact);
    EXPECT_EQ(as_list(exact)->len, 0u);
    EXPECT_EQ(as_list(exact)->alloc, 4u);
    EXPECT_TRUE(tail_is_null(exact));
    ox_obj_list_append(exact, small(7));
    EXPECT_EQ(repr(exact), "[7]");
}

TEST_F(ListTest, ExtendCopiesListsInOneStepAndIteratesOthers) {
    ox_obj_t l = int_list({1, 2, 3, 4});
    // The source length has to be fixed before the list grows. List iteration sees items appended
    // meanwhile, so walking l while appending to it would not end.
    ox_obj_list_extend(l, l);  // from itself
    EXPECT_EQ(repr(l), "[1, 2, 3, 4, 1, 2, 3, 4]");
    // Here 4 + 4 + 4 = 12. The exact figure depends on int_list having started with 4 slots for
    // its 4 items.
    EXPECT_EQ(as_list(l)->alloc, 12u);  // len + other.len + 4
    ox_obj_t t[2] = {small(5), small(6)};
    // A tuple takes the iterating path. Its two items bring the length to 10, within the 12 slots
    // already there.
    ox_obj_list_extend(l, ox_obj_new_tuple(2, t));
    EXPECT_EQ(repr(l), "[1, 2, 3, 4, 1, 2, 3, 4, 5, 6]");
    // += is extend: the same list comes back.
    ox_obj_t same = ox_binary_op(OX_BINARY_OP_INPLACE_ADD, l, int_list({7}));
    EXPECT_EQ(same, l);
    EXPECT_EQ(as_list(l)->len, 11u);
    EXPECT_TRUE(tail_is_null(l));
    // An int cannot be iterated, so extending from it is a TypeError.
    ox_obj_t e = catch_raise([&] { ox_obj_list_extend(l, small(3)); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_TypeError));
}

TEST_F(ListTest, SliceReadsMatchPython) {
    // For six items, -9 and 9 lie beyond both ends, -6 is the first index and 6 is one past the
    // last. With the steps this makes 10 × 10 × 7 = 700 slices. Step 0 is left out because Python
    // rejects it.
    const int bounds[] = {NONE, -9, -6, -2, -1, 0, 1, 3, 6, 9};
    const int steps[] = {NONE, -4, -2, -1, 1, 2, 5};
    std::string program = "a = list(range(6))\n";
    std::string ours;
    for (int start : bounds) {
        for (int stop : bounds) {
            for (int step : steps) {
                // Spelling out slice(...) lets None be written for any bound. For example,
                // slice(-2, None, -1) starts at index 4 and gives [4, 3, 2, 1, 0].
                program += "print(a[slice(" + py_bound(start) + ", " + py_bound(stop) + ", " + py_bound(step) + ")])\n";
                ox_obj_t s = ox_obj_new_slice(bound(start), bound(stop), bound(step));
                // The third argument of ox_obj_subscr selects the operation: OX_OBJ_SENTINEL
                // reads, OX_OBJ_NULL deletes, and any other value is stored.
                ours += repr(ox_obj_subscr(range_list(6), s, OX_OBJ_SENTINEL)) + "\n";
            }
        }
    }
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(ListTest, SliceStoresAndDeletesMatchPython) {
    // Every case starts from [0, 1, 2, 3, 4]. {1, 2, 3} puts three items in place of one and gives
    // [0, 10, 11, 12, 2, 3, 4]. {3, 1, 2} has its start after its stop, so nothing is replaced and
    // the two items go in at index 3.
    struct Case {
        int start, stop;
        int value_len;  // -1: the list itself; -2: delete
    } cases[] = {
        {1, 2, 3}, {0, 0, 2}, {5, 5, 1}, {1, 4, 0}, {1, 4, 1}, {0, 5, 5}, {-2, NONE, 4}, {NONE, NONE, 0},
        {3, 1, 2}, {-10, 10, 2}, {0, 2, -2}, {2, -1, -2}, {NONE, NONE, -2},
        {NONE, NONE, -1}, {1, 1, -1}, {2, NONE, -1}, {NONE, 3, -1}, {1, 4, -1}, {4, 5, -1},
    };
    std::string program;
    std::string ours;
    for (const Case &c : cases) {
        // A NONE bound is written as nothing at all, so {-2, NONE} becomes a[-2:] and {NONE, NONE}
        // becomes a[:].
        std::string target = "a[" + (c.start == NONE ? std::string() : std::to_string(c.start)) + ":" +
                             (c.stop == NONE ? std::string() : std::to_string(c.stop)) + "]";
        ox_obj_t a = range_list(5);
        // The step stays None because stores and deletes with other steps are refused, as
        // SliceStoreRules checks.
        ox_obj_t s = ox_obj_new_slice(bound(c.start), bound(c.stop), ox_const_none);
        program += "a = list(range(5))\n";
        if (c.value_len == -2) {
            program += "del " + target + "\n";
            ox_obj_subscr(a, s, OX_OBJ_NULL);
        } else if (c.value_len == -1) {
            program += target + " = a\n";
            // Source and target are the same object, so the items must be read as they were before
            // the move: a[1:4] = a has to give [0, 0, 1, 2, 3, 4, 4].
            ox_obj_subscr(a, s, a);
        } else {
            program += target + " = [10 + i for i in range(" + std::to_string(c.value_len) + ")]\n";
            ox_obj_t v = ox_obj_new_list(0, nullptr);
            for (int i = 0; i < c.value_len; i++) {
                // Values from 10 up cannot be mistaken for the 0 to 4 already in the list.
                ox_obj_list_append(v, small(10 + i));
            }
            ox_obj_subscr(a, s, v);
        }
        program += "print(a)\n";
        ours += repr(a) + "\n";
        // Python cannot show the spare slots, so this is checked here for growing and shrinking
        // stores alike.
        EXPECT_TRUE(tail_is_null(a)) << target;
    }
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(ListTest, SliceStoreRules) {
    ox_obj_t a = int_list({1, 2, 3});
    // A tuple is as good as a list; growth is to exactly the new length.
    ox_obj_t items[3] = {small(7), small(8), small(9)};
    ox_obj_subscr(a, ox_obj_new_slice(small(1), small(2), ox_const_none), ox_obj_new_tuple(3, items));
    EXPECT_EQ(repr(a), "[1, 7, 8, 9, 3]");
    // The list began with 3 items in 4 slots. Replacing one item with three needs 5, and the block
    // becomes 5 rather than doubling to 8.
    EXPECT_EQ(as_list(a)->alloc, 5u);

    // The slice 0:3:2 selects two items and two are supplied, which Python would accept, so the
    // refusal comes from the step alone. The exception carries no text.
    ox_obj_t e = catch_raise([&] { ox_obj_subscr(a, ox_obj_new_slice(small(0), small(3), small(2)), int_list({0, 0})); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_NotImplementedError));
    EXPECT_EQ(exception_text(e), "");
    // Deletion follows the same rule as storing, here with step -1.
    e = catch_raise([&] { ox_obj_subscr(a, ox_obj_new_slice(ox_const_none, ox_const_none, small(-1)), OX_OBJ_NULL); });
    EXPECT_TRUE(ox_obj_exception_match(e, &ox_type_NotImplementedError));
    e = catch_raise([&] { ox_obj_subscr(a, ox_obj_new_slice(small(0), small(1), ox_const_none), small(4)); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_TypeError));
    EXPECT_EQ(exception_text(e), "object 'int' isn't a tuple or list");
    // None of the three failed calls may have changed the list.
    EXPECT_EQ(repr(a), "[1, 7, 8, 9, 3]");
}

TEST_F(ListTest, ItemAccessAndDeletion) {
    ox_obj_t a = int_list({1, 2, 3});
    EXPECT_EQ(ox_obj_subscr(a, small(-1), OX_OBJ_SENTINEL), small(3));
    ox_obj_subscr(a, small(0), small(9));
    ox_obj_subscr(a, small(1), OX_OBJ_NULL);  // del a[1]
    EXPECT_EQ(repr(a), "[9, 3]");
    EXPECT_TRUE(tail_is_null(a));
    // After the deletion the list has two items, so valid indices run from -2 to 1. The rows try a
    // read, a store and a delete just outside that range. Unlike slice bounds, single indices are
    // not clamped.
    struct Case {
        ox_obj_t index;
        ox_obj_t value;
        const ox_obj_type_t *type;
        const char *message;
    } cases[] = {
        {small(2), OX_OBJ_SENTINEL, &ox_type_IndexError, "index out of range"},
        {small(-3), small(0), &ox_type_IndexError, "index out of range"},
        {small(5), OX_OBJ_NULL, &ox_type_IndexError, "index out of range"},
        {OX_OBJ_NEW_QSTR(OX_QSTR_key), OX_OBJ_SENTINEL, &ox_type_TypeError, "list indices must be integers, not str"},
    };
    for (const Case &c : cases) {
        ox_obj_t e = catch_raise([&] { ox_obj_subscr(a, c.index, c.value); });
        ASSERT_TRUE(ox_obj_exception_match(e, c.type)) << c.message;
        EXPECT_EQ(exception_text(e), c.message);
    }
}

TEST_F(ListTest, ComparisonsMatchPython) {
    // Shared prefixes make both rules matter: the first differing item decides, and only then the
    // length. So [1, 2] < [1, 2, 0] < [1, 2, 9] < [1, 3].
    std::vector<std::vector<int>> values = {{}, {1}, {1, 2}, {1, 2, 0}, {1, 3}, {1, 2, 9}, {2}, {0, 5, 5}};
    const char *ops[] = {"<", ">", "==", "<=", ">=", "!="};
    // Must stay in the same order as ops, since one index k picks the symbol for Python and the
    // code for us.
    const ox_binary_op_t codes[] = {OX_BINARY_OP_LESS,       OX_BINARY_OP_MORE,       OX_BINARY_OP_EQUAL,
                                    OX_BINARY_OP_LESS_EQUAL, OX_BINARY_OP_MORE_EQUAL, OX_BINARY_OP_NOT_EQUAL};
    auto py_list = [](const std::vector<int> &v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); i++) {
            s += (i ? ", " : "") + std::to_string(v[i]);
        }
        return s + "]";
    };
    auto make = [](const std::vector<int> &v) {
        ox_obj_t l = ox_obj_new_list(0, nullptr);
        for (int x : v) {
            ox_obj_list_append(l, small(x));
        }
        return l;
    };
    std::string program;
    std::string ours;
    for (const auto &a : values) {
        for (const auto &b : values) {
            for (size_t k = 0; k < OX_ARRAY_SIZE(ops); k++) {
                program += "print(" + py_list(a) + " " + ops[k] + " " + py_list(b) + ")\n";
                // Both operands are built afresh, so equal lists are still different objects and
                // equality has to come from comparing items.
                ours += repr(ox_binary_op(codes[k], make(a), make(b))) + "\n";
            }
        }
    }
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(ListTest, ComparisonWithOtherTypes) {
    ox_obj_t one[1] = {small(1)};
    // Equal items are not enough: a list and a tuple are never equal, and ordering them raises
    // TypeError instead of giving an answer.
    EXPECT_FALSE(ox_obj_equal(int_list({1}), ox_obj_new_tuple(1, one)));
    EXPECT_FALSE(ox_obj_equal(int_list({}), small(0)));
    ox_obj_t e = catch_raise([&] { ox_binary_op(OX_BINARY_OP_LESS, int_list({1}), ox_obj_new_tuple(1, one)); });
    EXPECT_TRUE(ox_obj_exception_match(e, &ox_type_TypeError));
    ox_obj_t a = int_list({1});
    EXPECT_TRUE(ox_obj_equal(a, a));
    // For containment the list is the left operand and the item the right one, the reverse of how
    // "3 in [1, 2, 3]" reads.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_CONTAINS, int_list({1, 2, 3}), small(3)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_CONTAINS, int_list({1, 2, 3}), small(4)), ox_const_false);
}

TEST_F(ListTest, ConcatenationAndRepetition) {
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, int_list({1}), int_list({2, 3}))), "[1, 2, 3]");
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({1, 2}), small(3))), "[1, 2, 1, 2, 1, 2]");
    // The count may also stand on the left. A negative count gives an empty list, and True counts
    // as 1.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, small(2), int_list({4}))), "[4, 4]");
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({0}), small(-1))), "[]");
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({0}), ox_const_true)), "[0]");
    ox_obj_t a = int_list({5});
    // Repeating once must still produce a new list, or changing the result would change the
    // original.
    EXPECT_NE(ox_binary_op(OX_BINARY_OP_MULTIPLY, a, small(1)), a);

    // 3 × (2^30 - 1) items do not fit a signed machine int.
    ox_obj_t e = catch_raise([&] { ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({1, 2, 3}), small(OX_SMALL_INT_MAX)); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_OverflowError));
    EXPECT_EQ(exception_text(e), "small int overflow");
    // Fits the count, but not the heap.
    e = catch_raise([&] { ox_binary_op(OX_BINARY_OP_MULTIPLY, int_list({1}), small(1 << 20)); });
    EXPECT_TRUE(ox_obj_exception_match(e, &ox_type_MemoryError));

    struct Case {
        ox_obj_t rhs;
        ox_binary_op_t op;
    } unsupported[] = {
        {small(1), OX_BINARY_OP_ADD},
        {ox_obj_new_float(2.0f), OX_BINARY_OP_MULTIPLY},
        {int_list({1}), OX_BINARY_OP_MULTIPLY},
        {int_list({1}), OX_BINARY_OP_SUBTRACT},
    };
    for (const Case &c : unsupported) {
        // The repeat count must be an integer: even the whole number 2.0 is refused.
        EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_op(c.op, int_list({1}), c.rhs); }));
    }
}

TEST_F(ListTest, InsertPopRemoveMatchPython) {
    // Insert clamps instead of raising: -100 goes to the front and 100 to the end. Position -1
    // means before the last item, giving [0, 1, 2, 9, 3].
    const int positions[] = {-100, -4, -1, 0, 1, 3, 4, 100};
    std::string program;
    std::string ours;
    for (int pos : positions) {
        program += "a = [0, 1, 2, 3]; a.insert(" + std::to_string(pos) + ", 9); print(a)\n";
        ox_obj_t a = int_list({0, 1, 2, 3});
        call_method(a, OX_QSTR_insert, {small(pos), small(9)});
        ours += repr(a) + "\n";
    }
    // These stay within -4 to 3, because pop raises outside the list. MethodErrors covers that
    // side.
    for (int pos : {-4, -1, 0, 2, 3}) {
        program += "a = [0, 1, 2, 3]; print(a.pop(" + std::to_string(pos) + "), a)\n";
        ox_obj_t a = int_list({0, 1, 2, 3});
        // Pop runs in its own statement because C++ does not fix the order in which the operands
        // of + are evaluated, and the list must be printed after the pop.
        ox_obj_t item = call_method(a, OX_QSTR_pop, {small(pos)});
        ours += repr(item) + " " + repr(a) + "\n";
    }
    program += "a = [3, 1, 3, 2]; a.remove(3); print(a); print(a.pop(), a)\n";
    ox_obj_t a = int_list({3, 1, 3, 2});
    // Only the first match goes, so [3, 1, 3, 2] becomes [1, 3, 2]. The pop without an argument
    // then takes the last item and leaves [1, 3].
    call_method(a, OX_QSTR_remove, {small(3)});
    ours += repr(a) + "\n";
    ours += repr(call_method(a, OX_QSTR_pop));
    ours += " " + repr(a) + "\n";
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(ListTest, MethodErrors) {
    ox_obj_t a = int_list({1, 2});
    struct Case {
        // Wrapping each call in a function delays it until catch_raise runs it. Called while the
        // table is being built, it would raise outside the catch.
        std::function<void()> call;
        const ox_obj_type_t *type;
        const char *message;
    } cases[] = {
        {[&] { call_method(int_list({}), OX_QSTR_pop); }, &ox_type_IndexError, "pop from empty list"},
        {[&] { ox_obj_list_pop(int_list({}), 0); }, &ox_type_IndexError, "pop from empty list"},
        {[&] { call_method(a, OX_QSTR_pop, {small(2)}); }, &ox_type_IndexError, "index out of range"},
        {[&] { ox_obj_list_pop(a, INT32_MIN); }, &ox_type_IndexError, "index out of range"},
        {[&] { call_method(a, OX_QSTR_remove, {small(5)}); }, &ox_type_ValueError, "object not in sequence"},
        {[&] { call_method(a, OX_QSTR_index, {small(1), small(1)}); }, &ox_type_ValueError, "object not in sequence"},
        {[&] { call_method(a, OX_QSTR_insert, {ox_const_none, small(1)}); }, &ox_type_TypeError, "can't convert NoneType to int"},
    };
    for (const Case &c : cases) {
        ox_obj_t e = catch_raise(c.call);
        // A null result means that nothing was raised, so it is ruled out before the exception is
        // matched.
        ASSERT_TRUE(e != OX_OBJ_NULL && ox_obj_exception_match(e, c.type)) << c.message;
        EXPECT_EQ(exception_text(e), c.message);
    }
    // The shared list must come through all the failed calls unchanged.
    EXPECT_EQ(repr(a), "[1, 2]");
}

TEST_F(ListTest, IndexCountCopyReverseMatchPython) {
    // In [1, 2, 3, 2, 3] the value 2 sits at 1 and 3, so the start decides which is found: start 2
    // and start -3 both mean index 2 and give 3. Bounds of -100 and 100 are clamped to the ends.
    struct Case {
        int value;
        int start, stop;  // NONE: not given
    } cases[] = {{2, NONE, NONE}, {2, 2, NONE}, {2, -3, NONE}, {1, -100, 100}, {2, 1, -1}, {2, 0, 2}, {3, -1, NONE}};
    std::string program = "a = [1, 2, 3, 2, 3]\n";
    std::string ours;
    ox_obj_t a = int_list({1, 2, 3, 2, 3});
    for (const Case &c : cases) {
        std::string args = std::to_string(c.value);
        ox_obj_t r;
        if (c.start == NONE) {
            // The text is added only once the call has returned. If it raises, ours is left alone
            // and the ValueError line below is added instead, so each case yields one line.
            r = catch_raise([&] { ours += repr(call_method(a, OX_QSTR_index, {small(c.value)})) + "\n"; });
        } else if (c.stop == NONE) {
            args += ", " + std::to_string(c.start);
            r = catch_raise([&] { ours += repr(call_method(a, OX_QSTR_index, {small(c.value), small(c.start)})) + "\n"; });
        } else {
            args += ", " + std::to_string(c.start) + ", " + std::to_string(c.stop);
            r = catch_raise([&] {
                ours += repr(call_method(a, OX_QSTR_index, {small(c.value), small(c.start), small(c.stop)})) + "\n";
            });
        }
        if (r != OX_OBJ_NULL) {
            ours += "ValueError\n";
        }
        program += "try: print(a.index(" + args + "))\nexcept ValueError: print('ValueError')\n";
    }
    program += "print(a.count(3), a.count(7))\nb = a.copy(); b.reverse(); print(b, a, b is a)\n";
    ours += repr(call_method(a, OX_QSTR_count, {small(3)})) + " " + repr(call_method(a, OX_QSTR_count, {small(7)})) + "\n";
    ox_obj_t b = call_method(a, OX_QSTR_copy);
    call_method(b, OX_QSTR_reverse);
    // Comparing the two object words tests identity, matching "b is a" in the script. Printing a
    // as well shows that reversing the copy left the original alone.
    ours += repr(b) + " " + repr(a) + " " + (b == a ? "True" : "False") + "\n";
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(ListTest, SortOrdersLikePython) {
    // Distinct-enough values: equal items are indistinguishable, so stability does not show.
    std::vector<std::vector<int>> inputs = {
        {}, {1}, {2, 1}, {3, 1, 2}, {5, 5, 5, 5}, {1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1},
        {4, -2, 9, 0, 4, 4, -7, 13, 2, 2, 8, -1, 0, 6, 5, 3, 3, 11, -5, 1},
    };
    std::string program;
    std::string ours;
    for (const auto &in : inputs) {
        std::string py = "[";
        ox_obj_t a = ox_obj_new_list(0, nullptr);
        // Our sort works in place while the script uses sorted(), so the reversed order needs a
        // second list of its own.
        ox_obj_t b = ox_obj_new_list(0, nullptr);
        for (int v : in) {
            // The comma after the last item is valid in a Python list, so no special case is
            // needed, and an empty input gives [].
            py += std::to_string(v) + ",";
            ox_obj_list_append(a, small(v));
            ox_obj_list_append(b, small(v));
        }
        py += "]";
        program += "print(sorted(" + py + "), sorted(" + py + ", reverse=True))\n";
        call_method(a, OX_QSTR_sort);
        call_method(b, OX_QSTR_sort, {}, {{OX_QSTR_reverse, ox_const_true}});
        ours += repr(a) + " " + repr(b) + "\n";
    }
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(ListTest, SortKeyIsCalledAtEveryComparisonAndTiesAreNotKept) {
    key_fn_t *key = ox_obj_malloc<key_fn_t>(&key_fn_type);
    ox_obj_t key_obj = OX_OBJ_FROM_PTR(key);

    // [3, 1, 2]: the pivot 2's key once, then 3's and 1's at their comparisons.
    ox_obj_t a = int_list({3, 1, 2});
    call_method(a, OX_QSTR_sort, {}, {{OX_QSTR_key, key_obj}});
    EXPECT_EQ(repr(a), "[1, 2, 3]");
    // Asserted, not just expected, because the entries of seen read below mean something only if
    // three calls were made. After the split around 2, each side holds one item and needs no
    // further key call.
    ASSERT_EQ(key->calls, 3u);
    EXPECT_EQ(key->seen[0], small(2));
    EXPECT_EQ(key->seen[1], small(3));
    EXPECT_EQ(key->seen[2], small(1));

    // Two items with equal keys: the pivot (the last) is swapped to the front, so the sort is
    // not stable; in reverse order the pair stays as it was.
    ox_obj_t p[2] = {small(1), small(10)};
    ox_obj_t q[2] = {small(1), small(20)};
    // Both tuples have the key 1, and only the second item shows which one ended up first.
    ox_obj_t pair[2] = {ox_obj_new_tuple(2, p), ox_obj_new_tuple(2, q)};
    ox_obj_t b = ox_obj_new_list(2, pair);
    call_method(b, OX_QSTR_sort, {}, {{OX_QSTR_key, key_obj}});
    // Python's stable sort would keep (1, 10) first, so this is checked against a literal and not
    // against the interpreter.
    EXPECT_EQ(repr(b), "[(1, 20), (1, 10)]");
    ox_obj_t c = ox_obj_new_list(2, pair);
    call_method(c, OX_QSTR_sort, {}, {{OX_QSTR_key, key_obj}, {OX_QSTR_reverse, ox_const_true}});
    EXPECT_EQ(repr(c), "[(1, 10), (1, 20)]");

    // key=None is no key.
    ox_obj_t d = int_list({2, 1});
    call_method(d, OX_QSTR_sort, {}, {{OX_QSTR_key, ox_const_none}});
    EXPECT_EQ(repr(d), "[1, 2]");
}

TEST_F(ListTest, SortArgumentsAreKeywordOnlyAndErrorsLeaveTheList) {
    key_fn_t *key = ox_obj_malloc<key_fn_t>(&key_fn_type);
    ox_obj_t a = int_list({2, 1});
    ox_obj_t e = catch_raise([&] { call_method(a, OX_QSTR_sort, {OX_OBJ_FROM_PTR(key)}); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_TypeError));
    EXPECT_EQ(exception_text(e), "extra positional arguments given");
    // The extra argument must be refused before sorting starts, so the key function is never
    // reached.
    EXPECT_EQ(key->calls, 0u);

    // An item that cannot be compared stops the sort part-way.
    ox_obj_t mixed = int_list({3, 1, 2});
    // None cannot be ordered against an int, so the sort raises as soon as it compares the two.
    ox_obj_list_store(mixed, small(0), ox_const_none);
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { call_method(mixed, OX_QSTR_sort); }));
    // Only the length is checked, since the order of the items after an interrupted sort is not
    // promised.
    EXPECT_EQ(as_list(mixed)->len, 3u);
}

TEST_F(ListTest, ConstructionIterationAndPrinting) {
    ox_obj_t empty = ox_obj_subscr(ox_obj_new_list(0, nullptr), ox_obj_new_slice(ox_const_none, ox_const_none, ox_const_none), OX_OBJ_SENTINEL);
    // Calling the constructor slot directly passes the type, the positional count, the keyword
    // count and the argument array.
    const ox_make_new_fun_t make_new = OX_OBJ_TYPE_GET_SLOT(&ox_type_list, make_new);
    EXPECT_EQ(repr(make_new(&ox_type_list, 0, 0, nullptr)), "[]");
    ox_obj_t items[3] = {small(1), ox_const_none, ox_const_true};
    ox_obj_t t = ox_obj_new_tuple(3, items);
    ox_obj_t l = make_new(&ox_type_list, 1, 0, &t);
    EXPECT_EQ(repr(l), "[1, None, True]");
    EXPECT_EQ(print_to_string(l, PRINT_STR), "[1, None, True]");
    EXPECT_EQ(json(l), "[1, null, true]");
    EXPECT_EQ(json(l, ","), "[1,null,true]");
    ox_obj_t nested[2] = {l, empty};
    EXPECT_EQ(repr(ox_obj_new_list(2, nested)), "[[1, None, True], []]");
    // One keyword argument takes two words, its name and its value, and is passed with a keyword
    // count of 1. The list constructor accepts none.
    ox_obj_t kw[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_key), small(1)};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { make_new(&ox_type_list, 0, 1, kw); }));
    EXPECT_FALSE(ox_obj_is_true(empty));
    EXPECT_TRUE(ox_obj_is_true(l));
    EXPECT_EQ(ox_obj_len(l), small(3));
    // Lists can change, so they have no hash and cannot serve as dictionary keys.
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_obj_hash(l); }));

    // The iterator reads the length at every step: items appended meanwhile are seen.
    ox_obj_t grow = int_list({1});
    ox_obj_iter_buf_t buf;
    // The iterator is built inside buf, as the next check confirms, so buf must outlive every use
    // of it.
    ox_obj_t it = OX_OBJ_TYPE_GET_ITER_SLOT(&ox_type_list, getiter)(grow, &buf);
    EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf));
    // The step function comes from the shared iterator type, not from the list type, which
    // supplies only getiter.
    ox_fun_1_t next = OX_OBJ_TYPE_GET_ITER_SLOT(&ox_type_polymorph_iter, iternext);
    EXPECT_EQ(next(it), small(1));
    ox_obj_list_append(grow, small(2));
    EXPECT_EQ(next(it), small(2));
    EXPECT_EQ(next(it), OX_OBJ_STOP_ITERATION);
}

TEST_F(ListTest, NativeInterface) {
    ox_obj_t a = int_list({1, 2, 3, 4, 5});
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(a, &len, &items);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(items[4], small(5));
    // Shortening the length must also clear the slots that were cut off, which the tail check
    // confirms.
    ox_obj_list_set_len(a, 2);
    EXPECT_EQ(repr(a), "[1, 2]");
    EXPECT_TRUE(tail_is_null(a));
    // Position -1 is counted before the insertion, so 9 lands in front of the last item, as with
    // the script-level method.
    ox_obj_list_insert(a, -1, small(9));
    EXPECT_EQ(repr(a), "[1, 9, 2]");
    // Removal here is by value, while the pop below takes an index and returns the item.
    ox_obj_list_remove(a, small(1));
    EXPECT_EQ(repr(a), "[9, 2]");
    EXPECT_EQ(ox_obj_list_pop(a, 0), small(9));
    EXPECT_EQ(repr(a), "[2]");
}

}  // namespace
