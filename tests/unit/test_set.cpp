// Sets and frozensets: operators and methods against python3, in-place forms, hashing,
// printing, iteration over a changing table, errors and calls with a foreign self.
#include <algorithm>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "tests/support/python_oracle.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objtuple.h"

namespace {

ox_obj_t small(int v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

// Keeps order and duplicates, so the same helper supplies both constructor input and the repeated
// items that the method tests depend on.
ox_obj_t int_list(std::initializer_list<int> values) {
    ox_obj_t l = ox_obj_new_list(0, nullptr);
    for (int v : values) {
        ox_obj_list_append(l, small(v));
    }
    return l;
}

// Goes straight to the type's make_new slot. Positional arguments come first in args and each
// keyword adds a name and a value after them, so n_args 0 with n_kw 1 reads two entries. The test
// of refused keywords relies on this layout.
ox_obj_t construct(const ox_obj_type_t *type, size_t n_args, const ox_obj_t *args, size_t n_kw = 0) {
    return OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}

// Builds through the type's own constructor from a list, so every operand made here also exercises
// construction from an iterable. The list is the single positional argument, passed as an array of
// one.
ox_obj_t int_set(std::initializer_list<int> values, const ox_obj_type_t *type = &ox_type_set) {
    ox_obj_t l = int_list(values);
    return construct(type, 1, &l);
}

// A bare pointer conversion with no type check: o must already be a set or frozenset. The tests
// use it to look at used, alloc and table, which the Python-level operations do not show.
ox_obj_set_t *as_set(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_set_t>(o);
}

// A method from the type's own table, as the class hands it out (no self bound, no check).
ox_obj_t type_method(const ox_obj_type_t *type, qstr name) {
    // A plain lookup adds nothing to the table, and a missing name comes back as OX_OBJ_NULL. The
    // tests use that null to prove that a type lacks a method.
    ox_map_t *map = &OX_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    ox_map_elem_t *e = ox_map_lookup(map, OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP);
    return e == nullptr ? OX_OBJ_NULL : e->value;
}

// Looks the method up through the object, then passes self explicitly as the first argument. The
// array has eight places, one of them taken by self, so a caller may give at most seven further
// arguments.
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

// The members of a set or frozenset as sorted reprs after its type name; anything else as its
// repr. canon() in the Python prelude prints the same.
std::string canon(ox_obj_t o) {
    // Booleans, None and other plain results take this path, which lets one function format
    // comparisons, method results and sets alike. For a set holding 3 and 1 the answer is "set 1
    // 3"; an empty frozenset gives just "frozenset".
    if (!ox_obj_is_set_or_frozenset(o)) {
        return repr(o);
    }
    std::vector<std::string> members;
    // The iterator may live in this buffer, so the buffer has to stay in scope until the loop
    // below has finished.
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(o, &buf);
    for (ox_obj_t item; (item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        members.push_back(repr(item));
    }
    // Table order need not agree with python3's, so order is removed before comparing. The sort is
    // on text, not on numbers, which puts "10" before "9"; the Python prelude sorts reprs too, so
    // both sides agree.
    std::sort(members.begin(), members.end());
    std::string out = qstr_str(ox_obj_get_type_qstr(o));
    for (const std::string &m : members) {
        out += " " + m;
    }
    return out;
}

const char *const kPrelude =
    "def canon(x):\n"
    "    if type(x) in (set, frozenset):\n"
    "        return ' '.join([type(x).__name__] + sorted(repr(i) for i in x))\n"
    "    return repr(x)\n";

// Operands written once for both languages.
struct Operand {
    // py and items with frozen describe the same value twice, once for python3 and once for the
    // C++ side. Nothing checks that they agree, so an edit to one needs the same edit to the
    // other, or the comparison reports a difference that is not in the set code.
    const char *py;
    std::initializer_list<int> items;
    bool frozen;
};
// Paired with each other, these give empty, equal, subset, superset, partly overlapping and
// disjoint operands, in both types and mixed. {1, 2, 3} with {3, 4} overlaps in part, {1} with {3,
// 4} is disjoint, and {1, 2, 3} equals its frozenset.
const Operand kOperands[] = {
    {"set()", {}, false},
    {"{1}", {1}, false},
    {"{1, 2, 3}", {1, 2, 3}, false},
    {"{3, 4}", {3, 4}, false},
    {"frozenset()", {}, true},
    {"frozenset({1, 2})", {1, 2}, true},
    {"frozenset({1, 2, 3})", {1, 2, 3}, true},
};

// Each call makes a new object. The in-place operators change their left operand, so a shared one
// would carry the result of one case into the next.
ox_obj_t make_operand(const Operand &op) {
    return int_set(op.items, op.frozen ? &ox_type_frozenset : &ox_type_set);
}

// Runs the program with canon() already defined. Callers take empty output to mean that python3
// could not be run, so a program passed here must print something.
std::string oracle(const std::string &program) {
    return run_python(std::string(kPrelude) + program);
}

class SetTest : public HeapTest {};

// Fourteen operators over 7 × 7 operand pairs give 686 cases. Their Python text is gathered into
// one program and run once, while our answers are gathered in the same order, one line per case.
// Both sides must therefore add exactly one line per case, or every later line is compared with
// the wrong one.
TEST_F(SetTest, OperatorsMatchPython) {
    struct Op {
        ox_binary_op_t op;
        const char *py;
        bool in_place;
    } ops[] = {
        {OX_BINARY_OP_OR, "|", false},         {OX_BINARY_OP_AND, "&", false},
        {OX_BINARY_OP_XOR, "^", false},        {OX_BINARY_OP_SUBTRACT, "-", false},
        {OX_BINARY_OP_LESS, "<", false},       {OX_BINARY_OP_LESS_EQUAL, "<=", false},
        {OX_BINARY_OP_EQUAL, "==", false},     {OX_BINARY_OP_NOT_EQUAL, "!=", false},
        {OX_BINARY_OP_MORE, ">", false},       {OX_BINARY_OP_MORE_EQUAL, ">=", false},
        {OX_BINARY_OP_INPLACE_OR, "|=", true}, {OX_BINARY_OP_INPLACE_AND, "&=", true},
        {OX_BINARY_OP_INPLACE_XOR, "^=", true}, {OX_BINARY_OP_INPLACE_SUBTRACT, "-=", true},
    };
    std::string program;
    std::string ours;
    for (const Op &op : ops) {
        for (const Operand &l : kOperands) {
            for (const Operand &r : kOperands) {
                ox_obj_t a = make_operand(l);
                ox_obj_t b = make_operand(r);
                ox_obj_t result = ox_binary_op(op.op, a, b);
                // In-place forms have two results to check: the value and whether the object
                // stayed the same. Python keeps the old object in b before the statement. {1} |=
                // {3, 4} must print "set 1 3 4 True", while frozenset({1, 2}) |= {1} must print
                // "frozenset 1 2 False", because the name is bound to a new object.
                if (op.in_place) {
                    program += std::string("a = ") + l.py + "\nb = a\na " + op.py + " " + r.py +
                               "\nprint(canon(a), a is b)\n";
                    ours += canon(result) + (result == a ? " True" : " False") + "\n";
                } else {
                    program += std::string("print(canon(") + l.py + " " + op.py + " " + r.py + "))\n";
                    ours += canon(result) + "\n";
                }
            }
        }
    }
    std::string expected = oracle(program);
    // Every case prints a line, so an empty answer cannot be a real result. Our operators have
    // already run by this point; only the comparison is skipped.
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(SetTest, OperatorsOnItselfMatchPython) {
    // The operand is the very object being changed: the update forms must not iterate a table
    // they are rewriting.
    struct Case {
        ox_binary_op_t op;
        const char *py;  // a statement over r, which starts as a
    } cases[] = {
        {OX_BINARY_OP_INPLACE_OR, "r |= a"},       {OX_BINARY_OP_INPLACE_AND, "r &= a"},
        {OX_BINARY_OP_INPLACE_XOR, "r ^= a"},      {OX_BINARY_OP_INPLACE_SUBTRACT, "r -= a"},
        {OX_BINARY_OP_AND, "r = a & a"},           {OX_BINARY_OP_XOR, "r = a ^ a"},
        {OX_BINARY_OP_SUBTRACT, "r = a - a"},      {OX_BINARY_OP_LESS, "r = a < a"},
        {OX_BINARY_OP_LESS_EQUAL, "r = a <= a"},
    };
    std::string program;
    std::string ours;
    for (const Case &c : cases) {
        for (bool frozen : {false, true}) {
            const char *init = frozen ? "frozenset({1, 2, 3})" : "{1, 2, 3}";
            ox_obj_t a = int_set({1, 2, 3}, frozen ? &ox_type_frozenset : &ox_type_set);
            ox_obj_t r = ox_binary_op(c.op, a, a);
            program += std::string("a = ") + init + "\nr = a\n" + c.py + "\nprint(canon(r), canon(a), r is a)\n";
            // Prints the result, the operand afterwards and their identity, so damage to the
            // operand shows even when the result is right. For r ^= a a plain set gives "set set
            // True", since a itself was emptied; a frozenset gives "frozenset frozenset 1 2 3
            // False".
            ours += canon(r) + " " + canon(a) + (r == a ? " True" : " False") + "\n";
        }
    }
    std::string expected = oracle(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(SetTest, MethodsMatchPython) {
    struct Case {
        const char *name;
        qstr q;
        std::initializer_list<int> self;
        bool frozen;
        // A count of -1 marks the methods that take an item instead of an iterable, here add,
        // discard and __contains__; they are called with the item 2.
        int n_args;  // 0, 1 or 2 iterable arguments, taken from args in order
        // Repeated items matter most to the symmetric forms. {1, 2} with [3, 3, 2, 2] must give
        // {1, 3}: toggling each item as it arrives would add and drop 3, then drop and restore 2,
        // and end with {1, 2} again.
        std::initializer_list<int> arg0, arg1;
    } cases[] = {
        {"union", OX_QSTR_union, {1, 2}, false, 1, {3}, {}},
        {"union", OX_QSTR_union, {1, 2}, true, 1, {2, 3, 3}, {}},
        {"intersection", OX_QSTR_intersection, {1, 2, 3}, false, 1, {2, 3, 4, 2}, {}},
        {"intersection", OX_QSTR_intersection, {1, 2, 3}, true, 1, {5}, {}},
        {"difference", OX_QSTR_difference, {1, 2, 3}, false, 0, {}, {}},
        {"difference", OX_QSTR_difference, {1, 2, 3}, true, 2, {1}, {3, 9}},
        {"symmetric_difference", OX_QSTR_symmetric_difference, {1, 2, 3}, false, 1, {3, 4, 4}, {}},
        {"symmetric_difference", OX_QSTR_symmetric_difference, {1, 2}, true, 1, {}, {}},
        {"symmetric_difference", OX_QSTR_symmetric_difference, {1}, true, 1, {2, 2, 1, 1, 1}, {}},
        {"isdisjoint", OX_QSTR_isdisjoint, {1, 2}, false, 1, {3, 4}, {}},
        {"isdisjoint", OX_QSTR_isdisjoint, {1, 2}, true, 1, {4, 2}, {}},
        {"issubset", OX_QSTR_issubset, {1, 2}, false, 1, {2, 1, 0}, {}},
        {"issubset", OX_QSTR_issubset, {1, 2}, true, 1, {1}, {}},
        {"issubset", OX_QSTR_issubset, {}, false, 1, {}, {}},
        {"issuperset", OX_QSTR_issuperset, {1, 2}, false, 1, {2, 2}, {}},
        {"issuperset", OX_QSTR_issuperset, {1, 2}, true, 1, {1, 5}, {}},
        {"copy", OX_QSTR_copy, {4, 5}, true, 0, {}, {}},
        {"copy", OX_QSTR_copy, {}, false, 0, {}, {}},
        {"__contains__", OX_QSTR___contains__, {1, 2}, true, -1, {}, {}},
        // Update forms print the set afterwards.
        {"update", OX_QSTR_update, {1}, false, 2, {2}, {3, 1}},
        {"update", OX_QSTR_update, {1}, false, 0, {}, {}},
        {"difference_update", OX_QSTR_difference_update, {1, 2, 3}, false, 2, {1}, {2}},
        {"intersection_update", OX_QSTR_intersection_update, {1, 2, 3}, false, 1, {3, 2, 7}, {}},
        {"symmetric_difference_update", OX_QSTR_symmetric_difference_update, {1, 2}, false, 1, {2, 3}, {}},
        {"symmetric_difference_update", OX_QSTR_symmetric_difference_update, {1, 2}, false, 1, {3, 3, 2, 2}, {}},
        {"add", OX_QSTR_add, {1}, false, -1, {}, {}},
        {"discard", OX_QSTR_discard, {1, 2}, false, -1, {}, {}},
        {"clear", OX_QSTR_clear, {1, 2}, false, 0, {}, {}},
    };
    std::string program;
    std::string ours;
    for (const Case &c : cases) {
        ox_obj_t self = int_set(c.self, c.frozen ? &ox_type_frozenset : &ox_type_set);
        std::string items;
        for (int v : c.self) {
            // The comma after the last number is valid in a Python list, and an empty list gets no
            // comma at all, so no case needs special treatment.
            items += std::to_string(v) + ",";
        }
        program += std::string("s = ") + (c.frozen ? "frozenset" : "set") + "([" + items + "])\n";
        std::string call;
        ox_obj_t result;
        if (c.n_args == -1) {
            // A single item rather than an iterable.
            call = std::string("s.") + c.name + "(2)";
            result = call_method(self, c.q, {small(2)});
        } else {
            std::string py_args[2];
            ox_obj_t args[2];
            int i = 0;
            // i advances for skipped lists too, which keeps each list at its own index. Entries of
            // args from n_args on stay unset, so the calls below must not pass them.
            for (auto list : {c.arg0, c.arg1}) {
                if (i < c.n_args) {
                    py_args[i] = "[";
                    for (int v : list) {
                        py_args[i] += std::to_string(v) + ",";
                    }
                    py_args[i] += "]";
                    args[i] = int_list(list);
                }
                i++;
            }
            call = std::string("s.") + c.name + "(" + (c.n_args > 0 ? py_args[0] : "") +
                   (c.n_args > 1 ? ", " + py_args[1] : "") + ")";
            // A braced argument list has its length fixed when compiled, hence one call for each
            // count.
            if (c.n_args == 0) {
                result = call_method(self, c.q);
            } else if (c.n_args == 1) {
                result = call_method(self, c.q, {args[0]});
            } else {
                result = call_method(self, c.q, {args[0], args[1]});
            }
        }
        // Printing s as well as r covers both kinds of method. update on {1} with [2] and [3, 1]
        // returns None and must print "None set 1 2 3"; for union the second part shows that s was
        // left alone.
        program += "r = " + call + "\nprint(canon(r), canon(s))\n";
        ours += canon(result) + " " + canon(self) + "\n";
    }
    std::string expected = oracle(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

// Other names or containers may hold the same frozenset, so |= must leave f as it was and return
// another object. A plain set is changed where it stands and the operator returns that very
// object.
TEST_F(SetTest, FrozensetInPlaceOperatorBindsANewObject) {
    ox_obj_t f = int_set({1, 2}, &ox_type_frozenset);
    ox_obj_t r = ox_binary_op(OX_BINARY_OP_INPLACE_OR, f, int_set({3}));
    EXPECT_NE(r, f);
    EXPECT_EQ(canon(f), "frozenset 1 2");
    EXPECT_EQ(canon(r), "frozenset 1 2 3");

    ox_obj_t s = int_set({1, 2});
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_OR, s, int_set({3})), s);
    EXPECT_EQ(canon(s), "set 1 2 3");

    // Every product of two frozensets stays immutable and hashable.
    for (ox_binary_op_t op : {OX_BINARY_OP_OR, OX_BINARY_OP_AND, OX_BINARY_OP_XOR, OX_BINARY_OP_SUBTRACT}) {
        ox_obj_t p = ox_binary_op(op, int_set({1, 2}, &ox_type_frozenset), int_set({2, 3}, &ox_type_frozenset));
        EXPECT_TRUE(ox_obj_is_type(p, &ox_type_frozenset)) << op;
        EXPECT_TRUE(ox_obj_is_small_int(ox_unary_op(OX_UNARY_OP_HASH, p)));
    }
}

TEST_F(SetTest, HashingAndMembershipOfFrozensets) {
    ox_obj_t a = int_set({1, 2, 300, -7}, &ox_type_frozenset);
    ox_obj_t b = int_set({-7, 300, 2, 1}, &ox_type_frozenset);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_HASH, a), ox_unary_op(OX_UNARY_OP_HASH, b));
    // Unequal sets are allowed to share a hash, so this holds for these chosen values and is not a
    // general rule. It catches a hash that ignores the members.
    EXPECT_NE(ox_unary_op(OX_UNARY_OP_HASH, a), ox_unary_op(OX_UNARY_OP_HASH, int_set({1, 2}, &ox_type_frozenset)));
    // Hashes of large members overflow the sum; it must wrap, not leave the small-int range.
    ox_obj_t big = int_set({OX_SMALL_INT_MAX, OX_SMALL_INT_MAX - 1, OX_SMALL_INT_MIN}, &ox_type_frozenset);
    EXPECT_TRUE(ox_obj_is_small_int(ox_unary_op(OX_UNARY_OP_HASH, big)));

    // Being empty makes no difference: a plain set can still change later, so it has no hash.
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { ox_unary_op(OX_UNARY_OP_HASH, int_set({})); }));
    // A set of frozensets finds an equal one built in another order, and a set key stands for
    // an equal frozenset.
    ox_obj_t outer = ox_obj_new_set(1, &a);
    // b is a different object from the stored a, so finding it needs both an equal hash and a
    // comparison by members instead of by identity.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, b, outer), ox_const_true);
    // The plain set {1, 2} is refused as a key. The lookup raises TypeError and does not answer
    // false, although outer holds no equal member.
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_op(OX_BINARY_OP_IN, int_set({1, 2}), outer); }))
        << "a plain set is unhashable, even as a key to look up";
}

TEST_F(SetTest, UnhashableMembersAndBadOperandsRaise) {
    EXPECT_TRUE(raises(&ox_type_TypeError, [] {
        // The good member comes first, so the error arises while the constructor is already part
        // way through filling the set.
        ox_obj_t items[2] = {small(1), ox_obj_new_list(0, nullptr)};
        ox_obj_t l = ox_obj_new_list(2, items);
        construct(&ox_type_set, 1, &l);
    }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { ox_obj_set_store(int_set({}), int_set({})); }));
    // The operators want a set or frozenset; the methods take any iterable.
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { ox_binary_op(OX_BINARY_OP_OR, int_set({1, 2}), int_list({3})); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { ox_binary_op(OX_BINARY_OP_LESS, int_set({1}), int_list({1, 2})); }));
    // Unlike ordering, equality with a foreign type is an answer and not an error: {1} and [1]
    // hold the same item but are unequal.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, int_set({1}), int_list({1})), ox_const_false);
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { call_method(int_set({1}), OX_QSTR_union, {small(5)}); }));
    // Construction: at most one positional argument, no keywords.
    EXPECT_TRUE(raises(&ox_type_TypeError, [] {
        ox_obj_t args[2] = {int_list({1}), int_list({2})};
        construct(&ox_type_set, 2, args);
    }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [] {
        // With no positional arguments, these two entries are one keyword, its name and then its
        // value.
        ox_obj_t args[2] = {OX_OBJ_NEW_QSTR(OX_QSTR_start), small(1)};
        construct(&ox_type_frozenset, 0, args, 1);
    }));
}

TEST_F(SetTest, RemovePopAndTheirErrors) {
    ox_obj_t s = int_set({5});
    ox_obj_t exc = catch_raise([&] { call_method(s, OX_QSTR_remove, {small(6)}); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyError));
    // The KeyError carries the missing item itself, so its text is the item's repr and not a
    // sentence.
    EXPECT_EQ(exception_text(exc), "6");
    call_method(s, OX_QSTR_remove, {small(5)});
    EXPECT_EQ(as_set(s)->set.used, 0u);

    exc = catch_raise([&] { call_method(s, OX_QSTR_pop); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyError));
    EXPECT_NE(exception_text(exc).find("pop from empty set"), std::string::npos) << exception_text(exc);

    // pop takes the member in the lowest filled slot, each member once.
    ox_obj_t t = int_set({7, 8, 9});
    std::string taken;
    for (int i = 0; i < 3; i++) {
        taken += repr(call_method(t, OX_QSTR_pop));
    }
    // Table order decides which member comes first. Each repr is one digit, so sorting the
    // characters of, say, "879" gives "789"; a member taken twice or missed would show. Members of
    // two digits would break this check.
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, "789");
    EXPECT_TRUE(raises(&ox_type_KeyError, [&] { call_method(t, OX_QSTR_pop); }));
    // A cleared set releases its table and works again.
    ox_obj_t c = int_set({1, 2});
    call_method(c, OX_QSTR_clear);
    // With alloc 0 and no table, the add that follows has to allocate from nothing, which is the
    // state this part is after.
    EXPECT_EQ(as_set(c)->set.alloc, 0u);
    EXPECT_EQ(as_set(c)->set.table, nullptr);
    call_method(c, OX_QSTR_add, {small(3)});
    EXPECT_EQ(canon(c), "set 3");
}

TEST_F(SetTest, FrozensetHasNoMutatingMethods) {
    for (qstr q : {OX_QSTR_add, OX_QSTR_clear, OX_QSTR_discard, OX_QSTR_difference_update,
                   OX_QSTR_intersection_update, OX_QSTR_pop, OX_QSTR_remove, OX_QSTR_symmetric_difference_update,
                   OX_QSTR_update}) {
        EXPECT_EQ(type_method(&ox_type_frozenset, q), OX_OBJ_NULL) << qstr_str(q);
        // Asking set for the same names guards the check above: a name that no type defines would
        // be absent from frozenset too and prove nothing.
        EXPECT_NE(type_method(&ox_type_set, q), OX_OBJ_NULL) << qstr_str(q);
    }
    for (qstr q : {OX_QSTR_copy, OX_QSTR_difference, OX_QSTR_intersection, OX_QSTR_isdisjoint, OX_QSTR_issubset,
                   OX_QSTR_issuperset, OX_QSTR_symmetric_difference, OX_QSTR_union, OX_QSTR___contains__}) {
        EXPECT_NE(type_method(&ox_type_frozenset, q), OX_OBJ_NULL) << qstr_str(q);
    }
}

TEST_F(SetTest, MethodsTakenFromTheClassRefuseAForeignSelf) {
    // set.add(5, 1), set.union("ab", x): the first argument is not read as a set record.
    struct Case {
        const ox_obj_type_t *type;
        qstr name;
        int n_args;
    } cases[] = {
        {&ox_type_set, OX_QSTR_add, 2},          {&ox_type_set, OX_QSTR_update, 2},
        {&ox_type_set, OX_QSTR_pop, 1},          {&ox_type_set, OX_QSTR_clear, 1},
        {&ox_type_frozenset, OX_QSTR_union, 2},  {&ox_type_frozenset, OX_QSTR_issubset, 2},
        {&ox_type_frozenset, OX_QSTR_copy, 1},   {&ox_type_frozenset, OX_QSTR_difference, 2},
        {&ox_type_set, OX_QSTR___contains__, 2},
    };
    for (const Case &c : cases) {
        // An integer, a string, a list and None: none has the layout of a set, so the type check
        // must come before any field of self is read.
        for (ox_obj_t self : {small(5), OX_OBJ_NEW_QSTR(OX_QSTR_start), int_list({1, 2}), ox_const_none}) {
            ox_obj_t fun = type_method(c.type, c.name);
            // Two arguments are always prepared, but n_args decides how many are passed; pop,
            // clear and copy receive only self.
            ox_obj_t args[2] = {self, int_list({1})};
            EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_call_function_n_kw(fun, c.n_args, 0, args); }))
                << qstr_str(c.name);
        }
    }
    // The mutating methods refuse a frozenset: its hash must not change under a set that holds it.
    for (qstr q : {OX_QSTR_add, OX_QSTR_update, OX_QSTR_discard, OX_QSTR_symmetric_difference_update}) {
        ox_obj_t f = int_set({1, 2}, &ox_type_frozenset);
        ox_obj_t args[2] = {f, small(3)};
        // These two take an iterable, the others an item. With small(3) they would raise TypeError
        // because of the argument, and the test would pass without showing that the frozenset was
        // refused.
        if (q == OX_QSTR_update || q == OX_QSTR_symmetric_difference_update) {
            args[1] = int_list({3});
        }
        ox_obj_t fun = type_method(&ox_type_set, q);
        EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_call_function_n_kw(fun, 2, 0, args); }))
            << qstr_str(q);
        EXPECT_EQ(canon(f), "frozenset 1 2");
    }
    // The C++ entry point for storing makes the same refusal, so native callers cannot change a
    // frozenset through it either.
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { ox_obj_set_store(int_set({}, &ox_type_frozenset), small(1)); }));
    // A set passed to a frozenset method through the class is a set record and works.
    ox_obj_t fun = type_method(&ox_type_frozenset, OX_QSTR_union);
    ox_obj_t args[2] = {int_set({1}), int_list({2})};
    // The result takes its type from self, not from the class that supplied the method, hence
    // "set" here.
    EXPECT_EQ(canon(ox_call_function_n_kw(fun, 2, 0, args)), "set 1 2");
}

TEST_F(SetTest, Printing) {
    EXPECT_EQ(repr(int_set({})), "set()");
    EXPECT_EQ(print_to_string(int_set({}, &ox_type_frozenset)), "frozenset()");
    EXPECT_EQ(repr(int_set({7})), "{7}");
    EXPECT_EQ(repr(int_set({7}, &ox_type_frozenset)), "frozenset({7})");
    ox_obj_t s = ox_obj_new_set(0, nullptr);
    ox_obj_set_store(s, OX_OBJ_NEW_QSTR(OX_QSTR_start));
    ox_obj_set_store(s, small(1));
    std::string text = print_to_string(s);  // members print in repr form even under str()
    // Which member comes first depends on where the hashes place them, so both orders are
    // accepted.
    EXPECT_TRUE(text == "{'start', 1}" || text == "{1, 'start'}") << text;
}

TEST_F(SetTest, NewSetCollapsesDuplicatesAndStoreIgnoresPresentItems) {
    ox_obj_t items[5] = {small(3), small(1), small(3), ox_const_true, small(1)};
    ox_obj_t s = ox_obj_new_set(5, items);
    EXPECT_EQ(as_set(s)->set.used, 2u) << "True equals 1";
    // The table is sized from the five items given, not from the two that remain after 3, 1, 3,
    // True, 1 collapse to 3 and 1.
    EXPECT_EQ(as_set(s)->set.alloc, 5u);
    ox_obj_set_store(s, small(3));
    EXPECT_EQ(as_set(s)->set.used, 2u);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_LEN, s), small(2));
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, s), ox_const_true);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, ox_obj_new_set(0, nullptr)), ox_const_false);
    // A count whose table size does not fit is refused before anything is allocated.
    EXPECT_TRUE(raises(&ox_type_OverflowError, [] { ox_obj_new_set(0x40000001u, nullptr); }));
}

TEST_F(SetTest, IterationSurvivesGrowthAndRemovalBehindIt) {
    ox_obj_t s = ox_obj_new_set(0, nullptr);
    for (int i = 0; i < 200; i++) {
        ox_obj_set_store(s, small(i * 7));
    }
    // Discarding every even i leaves 100 members scattered among vacated slots, and the iterator
    // must pass over those slots without returning them.
    for (int i = 0; i < 200; i += 2) {
        call_method(s, OX_QSTR_discard, {small(i * 7)});
    }
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_getiter(s, &buf);
    EXPECT_EQ(it, OX_OBJ_FROM_PTR(&buf)) << "iteration builds no heap object";
    int seen = 0;
    int sum = 0;
    for (ox_obj_t item; (item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
        seen++;
        sum += OX_OBJ_SMALL_INT_VALUE(item);
    }
    EXPECT_EQ(seen, 100);
    EXPECT_EQ(sum, 7 * (100 * 100));  // 7 × (1 + 3 + … + 199)
    // An exhausted iterator must stay exhausted when it is asked again.
    EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);

    // Adding while iterating rehashes under the iterator; it must stay within the new table.
    // (Which members it meets after that is not defined; the loop is bounded.)
    it = ox_getiter(s, nullptr);
    int steps = 0;
    for (ox_obj_t item; (item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION && steps < 400; steps++) {
        // The largest earlier member is 199 × 7 = 1393, so each value from 100000 up is new and
        // really enlarges the set. The loop could otherwise go on meeting members it has just
        // added, hence the limit of 400 steps.
        ox_obj_set_store(s, small(100000 + steps));
    }
    EXPECT_GT(steps, 0);
}

}  // namespace
