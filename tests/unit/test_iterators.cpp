// The lazy iterators (map, filter, zip, enumerate, reversed) against python3, their argument
// errors, lengths from lying objects, prompt release of discarded temporaries, and the
// polymorphic iterator with a finaliser.
#include <string>

#include "heap_fixture.h"
#include "tests/support/python_oracle.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"

namespace {

ox_obj_t small(int v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

// Appends to a new list on each call, so no two cases share storage and an empty initialiser gives
// an empty list.
ox_obj_t int_list(std::initializer_list<int> values) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    for (int v : values) {
        ox_obj_list_append(l, small(v));
    }
    return l;
}

ox_obj_t str(const char *s) {
    return ox_obj_new_str(s, strlen(s));
}

// Calls the type's make_new slot directly, with positional values first and keyword name and value
// pairs after them. n_kw counts pairs, so the positional count is n - 2 * n_kw: {str("ab"),
// start_kw, small(5)} with n_kw = 1 gives n = 3 and one positional argument. The local array holds
// at most 8 objects.
ox_obj_t construct(const ox_obj_type_t *type, std::initializer_list<ox_obj_t> args, size_t n_kw = 0) {
    ox_obj_t a[8] = {};
    size_t n = 0;
    for (ox_obj_t v : args) {
        a[n++] = v;
    }
    return OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, n - 2 * n_kw, n_kw, a);
}

// Gathers the items in a list and returns its repr, the same text python3 prints for
// print(list(...)) before the line end. The iterable has to be finite. The iterator may live
// inside buf, so buf must last as long as it does.
std::string drain(ox_obj_t iterable) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(iterable, &buf);
    for (ox_obj_t item; (item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        ox_obj_list_append(l, item);
    }
    return repr(l);
}

// Native callables for the cases: pow of two integers, a sum of any number of arguments, and
// oddness.
ox_obj_t pow2(ox_obj_t a, ox_obj_t b) {
    return ox_binary_op(OX_BINARY_OP_POWER, a, b);
}
// Takes exactly two arguments; ArgumentErrors relies on the TypeError that a call with one
// argument raises.
OX_DEFINE_CONST_FUN_OBJ_2(pow2_obj, pow2);
ox_obj_t sum_var(size_t n_args, const ox_obj_t *args) {
    // Starting from 0 makes a call without arguments return 0, as sum(()) does in Python.
    ox_obj_t total = small(0);
    for (size_t i = 0; i < n_args; i++) {
        total = ox_binary_op(OX_BINARY_OP_ADD, total, args[i]);
    }
    return total;
}
OX_DEFINE_CONST_FUN_OBJ_VAR(sum_var_obj, 0, sum_var);
ox_obj_t is_odd(ox_obj_t a) {
    // Reads the argument as a small integer without testing its type, so callers must pass small
    // integers. The result is a bool where the Python lambda gives 0 or 1, which is the same to
    // filter because it looks at truth alone.
    return ox_obj_new_bool(OX_OBJ_SMALL_INT_VALUE(a) & 1);
}
OX_DEFINE_CONST_FUN_OBJ_1(is_odd_obj, is_odd);

class IteratorTest : public HeapTest {};

// Builds each iterator beside the Python expression it mirrors, drains ours into one text and
// compares that with the output of a single python3 run, one line per case in table order.
TEST_F(IteratorTest, LazyIteratorsMatchPython) {
    ox_obj_t pow_f = OX_OBJ_FROM_PTR(&pow2_obj);
    ox_obj_t sum_f = OX_OBJ_FROM_PTR(&sum_var_obj);
    ox_obj_t odd_f = OX_OBJ_FROM_PTR(&is_odd_obj);
    ox_obj_t start_kw = OX_OBJ_NEW_QSTR(OX_QSTR_start);
    ox_obj_t iterable_kw = OX_OBJ_NEW_QSTR(OX_QSTR_iterable);
    // Same order as the Python list in the filter(None, ...) case: 0, '' and [] are false, so 1,
    // 'x' and [0] must remain.
    ox_obj_t mixed[6] = {small(0), small(1), str(""), str("x"), int_list({}), int_list({0})};
    // The two fields of a case describe the same iterator and must be edited together. The
    // enumerate case written as 2**30 - 1 relies on OX_SMALL_INT_MAX having that value; its second
    // index, 2**30, is past the small integers. start=True counts as 1 and gives (1, 7).
    struct Case {
        const char *py;
        ox_obj_t ours;
    } cases[] = {
        {"zip()", construct(&ox_type_zip, {})},
        {"zip([1, 2], 'abc')", construct(&ox_type_zip, {int_list({1, 2}), str("abc")})},
        {"zip('ab')", construct(&ox_type_zip, {str("ab")})},
        {"zip([], [1])", construct(&ox_type_zip, {int_list({}), int_list({1})})},
        {"zip([1, 2, 3], (4, 5, 6), [7, 8, 9])",
         construct(&ox_type_zip, {int_list({1, 2, 3}), construct(&ox_type_tuple, {int_list({4, 5, 6})}),
                                  int_list({7, 8, 9})})},
        {"map(pow, [2, 3], [1, 2, 3])", construct(&ox_type_map, {pow_f, int_list({2, 3}), int_list({1, 2, 3})})},
        {"map(lambda *a: sum(a), [1, 2], [10, 20], [100])",
         construct(&ox_type_map, {sum_f, int_list({1, 2}), int_list({10, 20}), int_list({100})})},
        {"map(lambda *a: sum(a), [])", construct(&ox_type_map, {sum_f, int_list({})})},
        {"filter(None, [0, 1, '', 'x', [], [0]])",
         construct(&ox_type_filter, {ox_const_none, ox_obj_new_list(6, mixed)})},
        {"filter(lambda v: v % 2, [1, 2, 3, 4, 5])", construct(&ox_type_filter, {odd_f, int_list({1, 2, 3, 4, 5})})},
        {"filter(lambda v: v % 2, [2, 4])", construct(&ox_type_filter, {odd_f, int_list({2, 4})})},
        {"enumerate('ab', start=5)", construct(&ox_type_enumerate, {str("ab"), start_kw, small(5)}, 1)},
        {"enumerate('ab', -2)", construct(&ox_type_enumerate, {str("ab"), small(-2)})},
        {"enumerate(iterable=[7], start=True)",
         construct(&ox_type_enumerate, {iterable_kw, int_list({7}), start_kw, ox_const_true}, 2)},
        {"enumerate([])", construct(&ox_type_enumerate, {int_list({})})},
        {"enumerate([5, 6], 2**30 - 1)", construct(&ox_type_enumerate, {int_list({5, 6}), small(OX_SMALL_INT_MAX)})},
        {"reversed([1, 2, 3])", construct(&ox_type_reversed, {int_list({1, 2, 3})})},
        {"reversed('xyz')", construct(&ox_type_reversed, {str("xyz")})},
        {"reversed(())", construct(&ox_type_reversed, {ox_const_empty_tuple})},
    };
    std::string program;
    std::string ours;
    for (const Case &c : cases) {
        program += std::string("print(list(") + c.py + "))\n";
        ours += drain(c.ours) + "\n";
    }
    std::string expected = run_python(program);
    // Each case prints at least [], so empty output means python3 produced nothing, and the test
    // is skipped instead of failed.
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(IteratorTest, EachIsItsOwnIteratorAndStaysExhausted) {
    // Each of these yields exactly one item, so the second request must already report the end.
    ox_obj_t its[] = {
        construct(&ox_type_zip, {int_list({1})}),
        construct(&ox_type_map, {OX_OBJ_FROM_PTR(&is_odd_obj), int_list({1})}),
        construct(&ox_type_filter, {ox_const_none, int_list({1})}),
        construct(&ox_type_enumerate, {int_list({1})}),
        construct(&ox_type_reversed, {int_list({1})}),
    };
    for (ox_obj_t it : its) {
        ox_obj_iter_buf_t buf;
        EXPECT_EQ(ox_getiter(it, &buf), it) << ox_obj_get_type_str(it);
        EXPECT_NE(ox_iternext(it), OX_OBJ_STOP_ITERATION);
        EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
        // Asked once more after the end, because an iterator that restarts after stopping would
        // still pass the check before.
        EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
        EXPECT_EQ(print_to_string(it), "<" + std::string(ox_obj_get_type_str(it)) + ">");
    }
}

TEST_F(IteratorTest, ArgumentErrors) {
    ox_obj_t l = int_list({1});
    ox_obj_t start_kw = OX_OBJ_NEW_QSTR(OX_QSTR_start);
    // Each f does nothing but construct, so the TypeError has to come from construction and not
    // from the first request for an item. Bad argument counts, values that cannot be iterated and
    // unexpected keywords all end in the same exception type.
    struct Case {
        const char *what;
        std::function<void()> f;
    } cases[] = {
        {"map(f)", [&] { construct(&ox_type_map, {ox_const_none}); }},
        {"map(f, 1)", [&] { construct(&ox_type_map, {ox_const_none, small(1)}); }},
        {"filter(None)", [&] { construct(&ox_type_filter, {ox_const_none}); }},
        {"filter(None, l, l)", [&] { construct(&ox_type_filter, {ox_const_none, l, l}); }},
        {"zip(l, 5)", [&] { construct(&ox_type_zip, {l, small(5)}); }},
        {"zip(x=l)", [&] { construct(&ox_type_zip, {start_kw, l}, 1); }},
        {"enumerate()", [&] { construct(&ox_type_enumerate, {}); }},
        {"enumerate(l, 1, 2)", [&] { construct(&ox_type_enumerate, {l, small(1), small(2)}); }},
        {"enumerate(l, 'a')", [&] { construct(&ox_type_enumerate, {l, str("a")}); }},
        {"enumerate(start=1)", [&] { construct(&ox_type_enumerate, {start_kw, small(1)}, 1); }},
        {"enumerate(5)", [&] { construct(&ox_type_enumerate, {small(5)}); }},
        {"reversed()", [&] { construct(&ox_type_reversed, {}); }},
        {"reversed(l, l)", [&] { construct(&ox_type_reversed, {l, l}); }},
        {"reversed(5)", [&] { construct(&ox_type_reversed, {small(5)}); }},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(raises(&ox_type_TypeError, c.f)) << c.what;
    }
    // A function that raises stops map and filter with its exception.
    ox_obj_t m = construct(&ox_type_map, {OX_OBJ_FROM_PTR(&pow2_obj), int_list({1})});
    // Building m succeeds because map does not call its function up front. The error appears when
    // the first item is requested and pow2 receives one argument from the single list.
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_iternext(m); })) << "pow takes two arguments";
}

TEST_F(IteratorTest, EnumerateCountsPastTheMachineWord) {
    // The start is the largest signed 32-bit value, so the second index, 2147483648, is the first
    // that would wrap in such a word.
    ox_obj_t e = construct(&ox_type_enumerate, {int_list({1, 2, 3}), ox_obj_new_int(INT32_MAX)});
    EXPECT_EQ(repr(ox_iternext(e)), "(2147483647, 1)");
    EXPECT_EQ(repr(ox_iternext(e)), "(2147483648, 2)");
    // A start of -(1 << 40) is a big integer from the beginning, and counting up moves it towards
    // zero: -1099511627776, then -1099511627775.
    ox_obj_t f = construct(&ox_type_enumerate, {int_list({1, 2}), ox_obj_new_int_from_ll(-(1LL << 40))});
    EXPECT_EQ(repr(ox_iternext(f)), "(-1099511627776, 1)");
    EXPECT_EQ(repr(ox_iternext(f)), "(-1099511627775, 2)");
    // The list is empty, so no index is ever produced: the float start must be refused at
    // construction.
    EXPECT_TRUE(raises(&ox_type_TypeError,
                       [] { construct(&ox_type_enumerate, {int_list({}), ox_obj_new_float(1.5f)}); }));
}

// A sequence whose length and items are set by the test: the length may lie, be negative or
// not be an integer at all.
struct fake_seq_t {
    ox_obj_base_t base;
    // Returned unchanged as the answer to a length request, so a test can put any object here.
    ox_obj_t len;
    // The number of items that subscription really serves, independent of len.
    ox_int_t real_len;
};
ox_obj_t fake_seq_unary_op(ox_unary_op_t op, ox_obj_t o) {
    return op == OX_UNARY_OP_LEN ? OX_OBJ_TO_PTR<fake_seq_t>(o)->len : OX_OBJ_NULL;
}
ox_obj_t fake_seq_subscr(ox_obj_t o, ox_obj_t index, ox_obj_t value) {
    auto *self = OX_OBJ_TO_PTR<fake_seq_t>(o);
    ox_int_t i = ox_obj_get_int(index);
    // A load passes OX_OBJ_SENTINEL as value, so stores and deletes are refused too. The bound is
    // real_len and not len, which is how a false length becomes visible as an IndexError.
    if (value != OX_OBJ_SENTINEL || i < 0 || i >= self->real_len) {
        ox_raise_IndexError(OX_ERROR_TEXT("index out of range"));
    }
    // Item i is 10 * i, so the output shows which index was read.
    return small(static_cast<int>(i * 10));
}
OX_DEFINE_CONST_OBJ_TYPE(fake_seq_type, OX_QSTR_iterator, OX_TYPE_FLAG_NONE, (unary_op, fake_seq_unary_op),
                         (subscr, fake_seq_subscr));

ox_obj_t fake_seq(ox_obj_t len, ox_int_t real_len) {
    auto *s = ox_obj_malloc<fake_seq_t>(&fake_seq_type);
    s->len = len;
    s->real_len = real_len;
    return OX_OBJ_FROM_PTR(s);
}

// A type whose __reversed__ hands back a fixed object.
ox_obj_t own_reversed(ox_obj_t) {
    // A constant interned string, so the test can recognise the result by identity.
    return OX_OBJ_NEW_QSTR(OX_QSTR_start);
}
OX_DEFINE_CONST_FUN_OBJ_1(own_reversed_obj, own_reversed);
const ox_map_elem_t own_reversed_table[] = {
    {OX_ROM_QSTR(OX_QSTR___reversed__), OX_ROM_PTR(&own_reversed_obj)},
};
OX_DEFINE_CONST_DICT(own_reversed_dict, own_reversed_table);
OX_DEFINE_CONST_OBJ_TYPE(own_reversed_type, OX_QSTR_iterator, OX_TYPE_FLAG_NONE,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&own_reversed_dict)));

TEST_F(IteratorTest, ReversedTrustsNoLength) {
    // A true length of 3 reads indices 2, 1 and 0, giving 20, 10 and 0.
    EXPECT_EQ(drain(construct(&ox_type_reversed, {fake_seq(small(3), 3)})), "[20, 10, 0]");
    // A length longer than the items: the subscription's IndexError comes out, nothing is read
    // out of bounds.
    ox_obj_t liar = construct(&ox_type_reversed, {fake_seq(small(5), 2)});
    EXPECT_TRUE(raises(&ox_type_IndexError, [&] { ox_iternext(liar); }));
    // The largest small integer as length: construction must succeed without touching the items,
    // and the first read, far above the 2 real items, must raise.
    ox_obj_t huge = construct(&ox_type_reversed, {fake_seq(small(OX_SMALL_INT_MAX), 2)});
    EXPECT_TRUE(raises(&ox_type_IndexError, [&] { ox_iternext(huge); }));
    ox_obj_t exc = catch_raise([] { construct(&ox_type_reversed, {fake_seq(small(-1), 2)}); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_ValueError));
    EXPECT_EQ(exception_text(exc), "__len__() should return >= 0");
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { construct(&ox_type_reversed, {fake_seq(ox_const_none, 2)}); }));
    // The length is a genuine integer but too large to accept, so the error is OverflowError and
    // not the TypeError that None gives.
    EXPECT_TRUE(raises(&ox_type_OverflowError, [] {
        construct(&ox_type_reversed, {fake_seq(ox_obj_new_int_from_ll(1LL << 40), 2)});
    }));
    // __reversed__ wins: its result is returned as it is.
    auto *o = ox_obj_malloc<ox_obj_base_t>(&own_reversed_type);
    // The object has neither a length nor subscription, so the value can only come from
    // __reversed__. It is not an iterator, and it must still be passed through unchecked.
    EXPECT_EQ(construct(&ox_type_reversed, {OX_OBJ_FROM_PTR(o)}), OX_OBJ_NEW_QSTR(OX_QSTR_start));
}

// With automatic collection off, heap_used() can only fall through explicit frees. On the second
// request the first list still gives 2 while the second list is at its end, so storage set up for
// that result has to be released before the stop is reported.
TEST_F(IteratorTest, DiscardedTemporariesAreFreedAtOnce) {
    NoAutoCollect no_collect;
    ox_obj_t z = construct(&ox_type_zip, {int_list({1, 2}), int_list({3})});
    ox_obj_t m = construct(&ox_type_map, {OX_OBJ_FROM_PTR(&pow2_obj), int_list({1, 2}), int_list({3})});
    EXPECT_EQ(repr(ox_iternext(z)), "(1, 3)");
    EXPECT_EQ(repr(ox_iternext(m)), "1");
    // Measured after the first results, whose tuple and repr strings allocate memory of their own.
    size_t before = heap_used();
    EXPECT_EQ(ox_iternext(z), OX_OBJ_STOP_ITERATION);
    EXPECT_EQ(ox_iternext(m), OX_OBJ_STOP_ITERATION);
    EXPECT_EQ(heap_used(), before);
}

int finalised;
ox_obj_t count_finalise(ox_obj_t) {
    finalised++;
    return ox_const_none;
}
ox_obj_t one_then_stop(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(self);
    // The iternext and finaliser pointers occupy the slots before buf[2], which leaves it free as
    // a call counter. The old value is tested: 0 on the first call gives 42, and later calls stop.
    return it->buf[2]++ == 0 ? small(42) : OX_OBJ_STOP_ITERATION;
}

TEST_F(IteratorTest, PolymorphIteratorWithFinaliser) {
    auto *rec = static_cast<ox_obj_iter_buf_t *>(m_malloc_with_finaliser(sizeof(ox_obj_iter_buf_t)));
    // The same block seen through two types: it sets the type and both function pointers, while
    // rec reaches the spare slot used as counter.
    auto *it = reinterpret_cast<ox_obj_polymorph_iter_with_finaliser_t *>(rec);
    it->base.type = &ox_type_polymorph_iter_with_finaliser;
    it->iternext = &one_then_stop;
    it->finaliser = &count_finalise;
    rec->buf[2] = 0;
    ox_obj_t o = OX_OBJ_FROM_PTR(rec);
    EXPECT_EQ(print_to_string(o), "<iterator>");
    EXPECT_EQ(drain(o), "[42]");
    // Cleared after the drain, so the count covers just the explicit finaliser run that follows.
    finalised = 0;
    ox_gc_run_finaliser(o);
    EXPECT_EQ(finalised, 1);
    // The plain polymorphic iterator has no __del__: nothing to run.
    ox_obj_iter_buf_t plain;
    // The list iterator is built inside plain, so the buffer's address is the object handed to the
    // finaliser run.
    ox_getiter(int_list({1}), &plain);
    ox_gc_run_finaliser(OX_OBJ_FROM_PTR(&plain));
    EXPECT_EQ(finalised, 1);
}

}  // namespace
