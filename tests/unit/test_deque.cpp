// collections.deque: ring behaviour against python3, the raise-when-full flag, indexing,
// iteration, sizes that cannot be allocated, and calls with a foreign self.
#include <string>

#include "heap_fixture.h"
#include "tests/support/python_oracle.h"
#include "py/objdeque.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"

namespace {

ox_obj_t small(int v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

// The list starts empty and grows by append, so an empty initializer list gives a valid empty
// list.
ox_obj_t int_list(std::initializer_list<int> values) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    for (int v : values) {
        ox_obj_list_append(l, small(v));
    }
    return l;
}

// Calls the type's make_new slot directly, so wrong argument counts and keywords reach the
// constructor's own checks. args holds the n_args positional values first, then a key and a value
// for each of the n_kw keywords.
ox_obj_t construct(size_t n_args, const ox_obj_t *args, size_t n_kw = 0) {
    return OX_OBJ_TYPE_GET_SLOT(&ox_type_deque, make_new)(&ox_type_deque, n_args, n_kw, args);
}

// A negative flags means "not passed": the third word is filled either way, but only two arguments
// are counted, so the constructor's own default applies.
ox_obj_t make_deque(std::initializer_list<int> items, int maxlen, int flags = -1) {
    ox_obj_t args[3] = {int_list(items), small(maxlen), small(flags)};
    return construct(flags < 0 ? 2 : 3, args);
}

ox_obj_deque_t *as_deque(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_deque_t>(o);
}

// The items as a list's repr, by iterating the deque.
std::string contents(ox_obj_t d) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(d, &buf);
    for (ox_obj_t item; (item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_list_append(l, item);
    }
    return repr(l);
}

// Reads the raw function from the class's own table instead of going through an instance. That
// lets a test pass whatever self it likes. A name that is not in the table gives OX_OBJ_NULL.
ox_obj_t type_method(qstr name) {
    ox_map_t *map = &OX_OBJ_TYPE_GET_SLOT(&ox_type_deque, locals_dict)->map;
    ox_map_elem_t *e = ox_map_lookup(map, OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP);
    return e == nullptr ? OX_OBJ_NULL : e->value;
}

// Puts self in front of the arguments, as an unbound function expects. The array has room for self
// and three arguments, and nothing checks that bound.
ox_obj_t call_method(ox_obj_t self, qstr name, std::initializer_list<ox_obj_t> args = {}) {
    ox_obj_t a[4];
    size_t n = 0;
    a[n++] = self;
    for (ox_obj_t v : args) {
        a[n++] = v;
    }
    return ox_call_function_n_kw(type_method(name), n, 0, a);
}

// Every slot outside the held range must be null, so removed items are not kept alive.
::testing::AssertionResult free_slots_null(ox_obj_t o) {
    ox_obj_deque_t *d = as_deque(o);
    // Walks from the next slot to write up to the oldest item, wrapping at alloc. With five slots,
    // i_put at 2 and i_get at 3, only slot 2 is free and looked at; with equal indices there is
    // nothing to walk.
    for (size_t i = d->i_put; i != d->i_get; i = i + 1 == d->alloc ? 0 : i + 1) {
        if (d->items[i] != OX_OBJ_NULL) {
            return ::testing::AssertionFailure() << "free slot " << i << " of " << d->alloc << " not null";
        }
    }
    return ::testing::AssertionSuccess();
}

class DequeTest : public HeapTest {};

// Builds a Python program and the text this deque produces side by side, then runs the program
// once and compares the two outputs. Both sides must therefore print the same things in the same
// format after each step.
TEST_F(DequeTest, OperationSequencesMatchPython) {
    // Each script: a maxlen, the initial items and a string of operations: 'a' append(next),
    // 'l' appendleft(next), 'p' pop(), 'q' popleft(), 'e' extend([next, next + 1]).
    struct Script {
        int maxlen;
        std::initializer_list<int> init;
        const char *ops;
    } scripts[] = {
        {2, {1, 2, 3}, "l"},
        {3, {}, "aaaaalllpqpqpq"},
        {1, {9}, "alaplq"},
        {0, {1, 2}, "alpq"},
        {5, {1, 2, 3, 4, 5, 6, 7}, "qqaaqqqaaaaaaapppppppp"},
        {4, {}, "eeeqelllll"},
        {2, {}, "pq"},
    };
    std::string program = "from collections import deque\n";
    std::string ours;
    // The counter runs on across all scripts, so an appended value is not repeated and an item in
    // the wrong place shows up in the comparison.
    int next = 100;
    // Two of the scripts traced: deque([1, 2, 3], 2) keeps [2, 3], and appendleft(100) pushes the
    // 3 off the right, leaving [100, 2]. The second script appends 101 to 105 with maxlen 3,
    // leaving [103, 104, 105]; three appendlefts turn that into [108, 107, 106]; the pops then
    // give 106, 108, 107 and three times "empty".
    for (const Script &s : scripts) {
        std::string init = "[";
        for (int v : s.init) {
            init += std::to_string(v) + ",";
        }
        init += "]";
        program += "d = deque(" + init + ", " + std::to_string(s.maxlen) + ")\nprint(list(d), len(d), bool(d))\n";
        ox_obj_t d = make_deque(s.init, s.maxlen);
        ours += contents(d) + " " + repr(ox_unary_op(OX_UNARY_OP_LEN, d)) + " " +
                repr(ox_unary_op(OX_UNARY_OP_BOOL, d)) + "\n";
        for (const char *op = s.ops; *op; op++) {
            // Taken before the calls below advance the counter, so the program text and the native
            // call use the same number.
            std::string n = std::to_string(next);
            switch (*op) {
                case 'a':
                    program += "d.append(" + n + ")\n";
                    call_method(d, OX_QSTR_append, {small(next++)});
                    break;
                case 'l':
                    program += "d.appendleft(" + n + ")\n";
                    call_method(d, OX_QSTR_appendleft, {small(next++)});
                    break;
                case 'e':
                    program += "d.extend([" + n + ", " + std::to_string(next + 1) + "])\n";
                    call_method(d, OX_QSTR_extend, {int_list({next, next + 1})});
                    // extend used up two numbers, next and next + 1.
                    next += 2;
                    break;
                default: {
                    const char *name = *op == 'p' ? "pop" : "popleft";
                    // The try block keeps the Python program running after a pop from an empty
                    // deque, so one script can go on past it, and both sides write the same word
                    // for it.
                    program += std::string("try:\n    print(d.") + name +
                               "())\nexcept IndexError:\n    print('empty')\n";
                    ox_obj_t got = OX_OBJ_NULL;
                    bool empty = raises(&ox_type_IndexError,
                                        [&] { got = call_method(d, *op == 'p' ? OX_QSTR_pop : OX_QSTR_popleft); });
                    // When the pop raised, got is still null, so it is printed only in the other
                    // case.
                    ours += empty ? "empty\n" : repr(got) + "\n";
                }
            }
            program += "print(list(d), len(d))\n";
            ours += contents(d) + " " + repr(ox_unary_op(OX_UNARY_OP_LEN, d)) + "\n";
            // Checked after each operation and not just at the end, because a later append could
            // overwrite a slot that a pop had failed to clear.
            EXPECT_TRUE(free_slots_null(d)) << s.ops << " at " << (op - s.ops);
        }
    }
    std::string expected = run_python(program);
    // Empty output means the interpreter could not be run. The skip comes after the loop, so the
    // free slot checks have been made even then.
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(DequeTest, RaiseWhenFullFlag) {
    ox_obj_t d = make_deque({}, 2, 1);
    call_method(d, OX_QSTR_append, {small(1)});
    call_method(d, OX_QSTR_append, {small(2)});
    // The exception object itself is kept here so that its message can be compared too; raises
    // only tells whether the type matched.
    ox_obj_t exc = catch_raise([&] { call_method(d, OX_QSTR_append, {small(3)}); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_IndexError));
    EXPECT_EQ(exception_text(exc), "full");
    EXPECT_TRUE(raises(&ox_type_IndexError, [&] { call_method(d, OX_QSTR_appendleft, {small(0)}); }));
    EXPECT_EQ(contents(d), "[1, 2]") << "a refused append changes nothing";
    // Removing the 1 makes room for one item, so the appendleft that was refused above is now
    // accepted.
    call_method(d, OX_QSTR_popleft);
    call_method(d, OX_QSTR_appendleft, {small(0)});
    EXPECT_EQ(contents(d), "[0, 2]");
    // Construction from a longer iterable raises too, instead of dropping items.
    EXPECT_TRUE(raises(&ox_type_IndexError, [] { make_deque({1, 2, 3}, 2, 1); }));
    // With maxlen 0 every append is refused; without the flag every append vanishes.
    EXPECT_TRUE(raises(&ox_type_IndexError, [] { call_method(make_deque({}, 0, 1), OX_QSTR_append, {small(1)}); }));
    // No flags argument here, so a full deque drops items instead of raising, and with maxlen 0 it
    // is full from the start.
    ox_obj_t z = make_deque({}, 0);
    for (int i = 0; i < 3; i++) {
        call_method(z, OX_QSTR_append, {small(i)});
        call_method(z, OX_QSTR_appendleft, {small(i)});
    }
    EXPECT_EQ(contents(z), "[]");
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, z), ox_const_false);
}

TEST_F(DequeTest, SizesThatCannotBeAllocatedRaise) {
    // maxlen + 1 words would need 2^32 bytes or more: the byte count wraps in 32 bits, and the
    // ring must be refused rather than allocated short.
    for (ox_int_t maxlen : {static_cast<ox_int_t>(0x3FFFFFFF), static_cast<ox_int_t>(0x40000000),
                            static_cast<ox_int_t>(0x7FFFFFFF)}) {
        // The C function takes maxlen as a plain integer, so these values need not fit in a small
        // int object. With four-byte words, 0x3FFFFFFF + 1 words come to 2^32 bytes, which wraps
        // to 0, and 0x40000000 + 1 words wrap to 4.
        ox_obj_t exc = catch_raise([&] { ox_obj_new_deque(ox_const_empty_tuple, maxlen, 0); });
        ASSERT_NE(exc, OX_OBJ_NULL) << maxlen;
        // Either exception will do: the size may be refused by an overflow check or by the
        // allocator. What matters is that no deque comes back.
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_OverflowError) ||
                    ox_obj_exception_match(exc, &ox_type_MemoryError))
            << maxlen;
    }
    // Larger than the heap, but representable: MemoryError.
    EXPECT_TRUE(raises(&ox_type_MemoryError, [] { make_deque({}, 1 << 20); }));
    // A negative maxlen: ValueError without a message.
    ox_obj_t exc = catch_raise([] { make_deque({}, -1); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_ValueError));
    EXPECT_EQ(exception_text(exc), "");
    // Python's own deque takes None as "no limit"; here maxlen has to be an integer.
    EXPECT_TRUE(raises(&ox_type_TypeError, [] {
        ox_obj_t args[2] = {ox_const_empty_tuple, ox_const_none};
        construct(2, args);
    }));
}

TEST_F(DequeTest, ConstructionArguments) {
    // One array serves several calls: the count passed to construct decides how many of the four
    // words are seen. One is too few and four are too many.
    ox_obj_t args[4] = {ox_const_empty_tuple, small(2), small(0), small(0)};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { construct(1, args); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { construct(4, args); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] {
        // The two positional arguments are valid by themselves, so the TypeError can only come
        // from the keyword pair after them.
        ox_obj_t kw[4] = {ox_const_empty_tuple, small(2), OX_OBJ_NEW_QSTR(OX_QSTR_start), small(1)};
        construct(2, kw, 1);
    }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] {
        ox_obj_t not_iterable[2] = {small(1), small(2)};
        construct(2, not_iterable);
    }));
    EXPECT_EQ(contents(construct(2, args)), "[]");
    // Printing does not show the items, which is why these tests compare contents() instead.
    EXPECT_EQ(print_to_string(construct(2, args)), "<deque>");
}

TEST_F(DequeTest, IndexingAcrossTheWrap) {
    ox_obj_t d = make_deque({}, 4);
    for (int i = 0; i < 7; i++) {
        call_method(d, OX_QSTR_append, {small(i)});  // leaves 3 4 5 6, wrapped in the ring
    }
    // Guards the test itself: if the ring were not wrapped, the indexing below would never cross
    // its end. Counting from slot 0 in five slots, seven appends leave i_put at 2 and i_get at 3,
    // with 3 and 4 in the last two slots and 5 and 6 in the first two.
    ASSERT_LT(as_deque(d)->i_put, as_deque(d)->i_get);
    std::string got;
    // Indices -4 to -1 and 0 to 3 name the same four items, so the sequence appears twice.
    for (int i = -4; i < 4; i++) {
        got += repr(ox_obj_subscr(d, small(i), OX_OBJ_SENTINEL)) + " ";
    }
    EXPECT_EQ(got, "3 4 5 6 3 4 5 6 ");
    // The third argument picks the operation: a value stores and returns None, OX_OBJ_SENTINEL
    // loads, and OX_OBJ_NULL asks for deletion, which a deque refuses below.
    EXPECT_EQ(ox_obj_subscr(d, small(-1), small(60)), ox_const_none);
    EXPECT_EQ(ox_obj_subscr(d, small(0), OX_OBJ_SENTINEL), small(3));
    EXPECT_EQ(contents(d), "[3, 4, 5, 60]");
    // 4 and -5 are the first indices outside on each side. The large ones check that an offset far
    // beyond the ring is not folded back into it.
    for (int bad : {4, 5, -5, 1 << 29, -(1 << 29)}) {
        EXPECT_TRUE(raises(&ox_type_IndexError, [&] { ox_obj_subscr(d, small(bad), OX_OBJ_SENTINEL); })) << bad;
        EXPECT_TRUE(raises(&ox_type_IndexError, [&] { ox_obj_subscr(d, small(bad), small(0)); })) << bad;
    }
    EXPECT_TRUE(raises(&ox_type_IndexError, [] { ox_obj_subscr(make_deque({}, 3), small(0), OX_OBJ_SENTINEL); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_obj_subscr(d, small(0), OX_OBJ_NULL); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_obj_subscr(d, ox_const_none, OX_OBJ_SENTINEL); }));
}

TEST_F(DequeTest, IterationUsesTheCallersBufferAndStopsAtTheLiveEnd) {
    ox_obj_t d = make_deque({1, 2, 3}, 5);
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(d, &buf);
    // The iterator has to live in the buffer the caller supplied, not in a new object.
    EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf));
    EXPECT_EQ(ox_iternext(it), small(1));
    call_method(d, OX_QSTR_pop);  // the end moves back under the iterator
    EXPECT_EQ(ox_iternext(it), small(2));
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
    // Extending a deque with itself copies what it held at the start, instead of chasing its
    // own end for ever.
    ox_obj_t e = make_deque({1, 2}, 5);
    call_method(e, OX_QSTR_extend, {e});
    EXPECT_EQ(contents(e), "[1, 2, 1, 2]");
    call_method(e, OX_QSTR_extend, {e});
    // The second extend adds the four items held at its start, giving eight, of which maxlen 5
    // keeps the last five.
    EXPECT_EQ(contents(e), "[2, 1, 2, 1, 2]");
    ox_obj_t f = make_deque({1, 2}, 3, 1);
    // There is room for one more item, so the second one copied is refused.
    EXPECT_TRUE(raises(&ox_type_IndexError, [&] { call_method(f, OX_QSTR_extend, {f}); }));
}

TEST_F(DequeTest, MethodsTakenFromTheClassRefuseAForeignSelf) {
    for (qstr q : {OX_QSTR_append, OX_QSTR_appendleft, OX_QSTR_extend, OX_QSTR_pop, OX_QSTR_popleft}) {
        // Three kinds of wrong self: a value that is not a pointer, a heap object of another type,
        // and a constant. Without a type check the method would read each of them as a deque.
        for (ox_obj_t self : {small(1), int_list({1, 2}), ox_const_none}) {
            ox_obj_t args[2] = {self, int_list({})};
            // The pops take only self and the others one argument more. Passing the right count
            // matters, since a wrong one would raise TypeError as well and hide a missing check of
            // self.
            size_t n = q == OX_QSTR_pop || q == OX_QSTR_popleft ? 1 : 2;
            EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_call_function_n_kw(type_method(q), n, 0, args); }))
                << qstr_str(q);
        }
    }
}

}  // namespace
