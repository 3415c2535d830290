// dict and OrderedDict: construction, methods, views, printing, equality, fixed dicts.
#include <string>
#include <utility>
#include <initializer_list>

#include "heap_fixture.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

ox_obj_t I(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

// The helpers are static so that the lambdas in the case tables, most of which capture nothing,
// can call them.
class DictTest : public HeapTest {
protected:
    // An interned string.
    static ox_obj_t S(const char *s) {
        return OX_OBJ_NEW_QSTR(qstr_from_str(s));
    }

    // The helpers take initializer lists and fill fixed arrays: a raise jumps over their frames,
    // so nothing in them may need a destructor.
    using Pairs = std::initializer_list<std::pair<ox_obj_t, ox_obj_t>>;
    using Args = std::initializer_list<ox_obj_t>;
    using Keywords = std::initializer_list<std::pair<qstr, ox_obj_t>>;
    // Room for everything one call passes, counted in words: a keyword takes two, call() needs two
    // more for the method and self, and fromkeys() one for the class. fill does not check this
    // limit.
    static constexpr size_t kMaxArgs = 16;

    // Creates an empty dict through the type's constructor and stores the pairs one by one. An
    // OrderedDict thus gets them in the order written, and a repeated key keeps its last value.
    static ox_obj_t make(const ox_obj_type_t *type, Pairs pairs) {
        ox_obj_t d = OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, 0, 0, nullptr);
        for (auto &p : pairs) {
            ox_obj_subscr(d, p.first, p.second);
        }
        return d;
    }
    static ox_obj_t dict(Pairs pairs = {}) {
        return make(&ox_type_dict, pairs);
    }
    static ox_obj_t odict(Pairs pairs = {}) {
        return make(&ox_type_ordereddict, pairs);
    }

    // Writes args then the keyword pairs into a; returns the number of words written.
    static size_t fill(ox_obj_t *a, Args args, Keywords kw) {
        // Positional values must come first and each keyword as a name followed by its value, the
        // layout the calls below expect.
        size_t n = 0;
        for (ox_obj_t x : args) {
            a[n++] = x;
        }
        for (auto &p : kw) {
            a[n++] = OX_OBJ_NEW_QSTR(p.first);
            a[n++] = p.second;
        }
        return n;
    }

    // self.name(*args, **kw) through attribute lookup and the method call.
    static ox_obj_t call(ox_obj_t self, qstr name, Args args = {}, Keywords kw = {}) {
        ox_obj_t a[kMaxArgs] = {};
        // Fills a[0] with the method and a[1] with self, which is why the arguments start at a +
        // 2.
        ox_load_method(self, name, a);
        fill(a + 2, args, kw);
        // The counts cover only the arguments: the method and self are not included, and a keyword
        // counts once although it fills two words.
        return ox_call_method_n_kw(args.size(), kw.size(), a);
    }

    // The constructor called with positional values and keyword pairs.
    static ox_obj_t construct(const ox_obj_type_t *type, Args args, Keywords kw = {}) {
        ox_obj_t a[kMaxArgs] = {};
        fill(a, args, kw);
        return OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), kw.size(), a);
    }

    static ox_obj_t tuple(Args items) {
        return ox_obj_new_tuple(items.size(), items.begin());
    }

    // The printed type name and str() of what f raises, or "" when it returns.
    static std::string raised(const std::function<void()> &f) {
        ox_obj_t exc = catch_raise(f);
        if (exc == OX_OBJ_NULL) {
            return "";
        }
        return std::string(ox_obj_get_type_str(exc)) + ": " + exception_text(exc);
    }

    // Gives the argument object and not its text, so a test can check that a KeyError carries the
    // very key that was asked for. An exception without arguments gives null.
    static ox_obj_t exception_arg0(ox_obj_t exc) {
        auto *e = OX_OBJ_TO_PTR<ox_obj_exception_t>(exc);
        return e->args->len > 0 ? e->args->items[0] : OX_OBJ_NULL;
    }

    // fromkeys is a classmethod: call its function with the class first.
    static ox_obj_t fromkeys(const ox_obj_type_t *type, Args args) {
        const ox_obj_dict_t *locals = OX_OBJ_TYPE_GET_SLOT(type, locals_dict);
        // The lookup function takes a map that is not const. The cast is acceptable because
        // OX_MAP_LOOKUP only searches and adds nothing.
        ox_map_elem_t *e = ox_map_lookup(const_cast<ox_map_t *>(&locals->map), OX_OBJ_NEW_QSTR(OX_QSTR_fromkeys),
                                         OX_MAP_LOOKUP);
        EXPECT_NE(e, nullptr);
        EXPECT_TRUE(ox_obj_is_type(e->value, &ox_type_classmethod));
        // The classmethod wrapper is bypassed, so the class must be put in front by hand, as the
        // wrapper's binding would do. It also decides which type of dict is built.
        ox_obj_t a[kMaxArgs] = {OX_OBJ_FROM_PTR(type)};
        size_t n = 1 + fill(a + 1, args, {});
        return ox_call_function_n_kw(OX_OBJ_TO_PTR<ox_obj_static_class_method_t>(e->value)->fun, n, 0, a);
    }
};

TEST_F(DictTest, HelpersAndEmptyConstant) {
    ox_obj_t d = ox_obj_new_dict(3);
    EXPECT_TRUE(ox_obj_is_type(d, &ox_type_dict));
    // The requested size is used as given: three slots for three expected keys.
    EXPECT_EQ(ox_obj_dict_get_map(d)->alloc, 3u);
    // Store and delete both return the dict they were given.
    EXPECT_EQ(ox_obj_dict_store(d, I(1), I(10)), d);
    ox_obj_dict_store(d, S("x"), I(20));
    EXPECT_EQ(ox_obj_dict_len(d), 2u);
    EXPECT_EQ(ox_obj_dict_get(d, I(1)), I(10));
    EXPECT_EQ(ox_obj_dict_delete(d, I(1)), d);
    EXPECT_EQ(ox_obj_dict_len(d), 1u);

    ox_obj_t exc = catch_raise([&] { ox_obj_dict_get(d, I(1)); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyError));
    // The key itself is the exception's argument, not a message about it.
    EXPECT_EQ(exception_arg0(exc), I(1));
    exc = catch_raise([&] { ox_obj_dict_delete(d, S("y")); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyError));
    EXPECT_EQ(exception_arg0(exc), S("y"));

    // A dict can also live in storage the caller owns. With size 0 it starts without slots.
    ox_obj_dict_t in_place;
    ox_obj_dict_init(&in_place, 0);
    EXPECT_EQ(in_place.base.type, &ox_type_dict);
    EXPECT_EQ(in_place.map.alloc, 0u);

    EXPECT_TRUE(ox_obj_is_dict_or_ordereddict(d));
    EXPECT_TRUE(ox_obj_is_dict_or_ordereddict(odict()));
    EXPECT_TRUE(ox_obj_is_dict_or_ordereddict(ox_const_empty_dict));
    // A small int is not a pointer, so the test for the type must cope with a value that has no
    // object behind it.
    EXPECT_FALSE(ox_obj_is_dict_or_ordereddict(I(1)));
    EXPECT_FALSE(ox_obj_is_dict_or_ordereddict(ox_const_empty_tuple));
    // The shared empty dict is marked fixed. Were it not, one store through any holder would
    // change it for all of them.
    EXPECT_EQ(ox_const_empty_dict_obj.map.is_fixed, 1u);
    EXPECT_EQ(ox_obj_dict_len(ox_const_empty_dict), 0u);
    // Compared with any type, so that a dict and an OrderedDict can be equal.
    EXPECT_EQ(ox_type_dict.flags, 0x0808);
    EXPECT_EQ(ox_type_ordereddict.flags, 0x0808);
}

// Each row builds a dict in one way and compares its repr, which also pins down the printing
// order. In the row with a dict and a keyword, 'keys' is 0 in the dict and 1 as a keyword; the
// result has 1, so keywords are applied last.
TEST_F(DictTest, Construction) {
    struct Case {
        const char *what;
        std::function<ox_obj_t()> make;
        const char *repr;
    } cases[] = {
        {"empty", [] { return construct(&ox_type_dict, {}); }, "{}"},
        {"pairs", [] { return construct(&ox_type_dict, {tuple({tuple({I(1), I(2)}), tuple({S("k"), S("v")})})}); },
         "{'k': 'v', 1: 2}"},  // plain dicts print in slot order
        {"keywords", [] { return construct(&ox_type_dict, {}, {{OX_QSTR_keys, I(1)}, {OX_QSTR_values, I(2)}}); },
         "{'values': 2, 'keys': 1}"},
        {"dict then keywords",
         [] { return construct(&ox_type_dict, {dict({{S("keys"), I(0)}, {I(5), I(6)}})}, {{OX_QSTR_keys, I(1)}}); },
         "{5: 6, 'keys': 1}"},
        {"ordered", [] { return construct(&ox_type_ordereddict, {tuple({tuple({I(3), I(0)}), tuple({I(1), I(0)})})}); },
         "OrderedDict({3: 0, 1: 0})"},
    };
    for (const Case &c : cases) {
        ox_obj_t d = OX_OBJ_NULL;
        // Building inside raised() turns an unexpected exception into a failure that names its
        // row. ASSERT stops the test there, so repr never sees the null d.
        ASSERT_EQ(raised([&] { d = c.make(); }), "") << c.what;
        EXPECT_EQ(repr(d), c.repr) << c.what;
    }
    // The constructor for each type has to set the flag on the map, since the map and not the type
    // decides whether insertion order is kept.
    EXPECT_EQ(ox_obj_dict_get_map(construct(&ox_type_ordereddict, {}))->is_ordered, 1u);
    EXPECT_EQ(ox_obj_dict_get_map(construct(&ox_type_dict, {}))->is_ordered, 0u);
    // The constructor's count leaves the class out: two dicts are reported as "got 2". The update
    // method counts self, so two dicts there give "got 3".
    EXPECT_EQ(raised([&] { construct(&ox_type_dict, {dict(), dict()}); }),
              "TypeError: function expected at most 1 arguments, got 2");
}

// Each method on a fresh {'a': 1, 2: 'b'}: the result, the dict afterwards, or the exception.
TEST_F(DictTest, MethodsTable) {
    // A row gets the dict as a parameter, so it can change it freely. The row "update pairs"
    // relies on any iterable of length two being a pair: the string 'xy' gives the key 'x' and the
    // value 'y'.
    struct Case {
        const char *what;
        std::function<ox_obj_t(ox_obj_t d)> run;
        const char *result;  // repr of the result, or the exception
        const char *after;   // repr of the dict afterwards
    } cases[] = {
        {"get present", [](ox_obj_t d) { return call(d, OX_QSTR_get, {S("a")}); }, "1", "{2: 'b', 'a': 1}"},
        {"get missing", [](ox_obj_t d) { return call(d, OX_QSTR_get, {I(3)}); }, "None", "{2: 'b', 'a': 1}"},
        {"get default", [](ox_obj_t d) { return call(d, OX_QSTR_get, {I(3), I(9)}); }, "9", "{2: 'b', 'a': 1}"},
        {"setdefault present", [](ox_obj_t d) { return call(d, OX_QSTR_setdefault, {I(2), I(9)}); }, "'b'",
         "{2: 'b', 'a': 1}"},
        {"setdefault missing", [](ox_obj_t d) { return call(d, OX_QSTR_setdefault, {I(3)}); }, "None",
         "{3: None, 2: 'b', 'a': 1}"},
        {"setdefault default", [](ox_obj_t d) { return call(d, OX_QSTR_setdefault, {I(3), I(9)}); }, "9",
         "{3: 9, 2: 'b', 'a': 1}"},
        {"pop present", [](ox_obj_t d) { return call(d, OX_QSTR_pop, {S("a")}); }, "1", "{2: 'b'}"},
        {"pop default", [](ox_obj_t d) { return call(d, OX_QSTR_pop, {I(3), I(0)}); }, "0", "{2: 'b', 'a': 1}"},
        {"pop missing", [](ox_obj_t d) { return call(d, OX_QSTR_pop, {I(3)}); }, "KeyError: 3", "{2: 'b', 'a': 1}"},
        {"pop no key", [](ox_obj_t d) { return call(d, OX_QSTR_pop); },
         "TypeError: function missing 1 required positional arguments", "{2: 'b', 'a': 1}"},
        {"popitem", [](ox_obj_t d) { return call(d, OX_QSTR_popitem); }, "(2, 'b')", "{'a': 1}"},
        {"clear", [](ox_obj_t d) { return call(d, OX_QSTR_clear); }, "None", "{}"},
        {"copy", [](ox_obj_t d) { return call(d, OX_QSTR_copy); }, "{2: 'b', 'a': 1}", "{2: 'b', 'a': 1}"},
        {"keys", [](ox_obj_t d) { return call(d, OX_QSTR_keys); }, "dict_keys([2, 'a'])", "{2: 'b', 'a': 1}"},
        {"values", [](ox_obj_t d) { return call(d, OX_QSTR_values); }, "dict_values(['b', 1])", "{2: 'b', 'a': 1}"},
        {"items", [](ox_obj_t d) { return call(d, OX_QSTR_items); }, "dict_items([(2, 'b'), ('a', 1)])",
         "{2: 'b', 'a': 1}"},
        {"update dict", [](ox_obj_t d) { return call(d, OX_QSTR_update, {dict({{I(2), I(0)}, {I(7), I(8)}})}); },
         "None", "{7: 8, 2: 0, 'a': 1}"},
        {"update pairs",
         [](ox_obj_t d) { return call(d, OX_QSTR_update, {tuple({tuple({I(5), I(6)}), S("xy")})}); }, "None",
         "{'x': 'y', 2: 'b', 'a': 1, 5: 6}"},
        {"update keywords", [](ox_obj_t d) { return call(d, OX_QSTR_update, {}, {{OX_QSTR_keys, I(4)}}); }, "None",
         "{'keys': 4, 2: 'b', 'a': 1}"},
        {"update long pair", [](ox_obj_t d) { return call(d, OX_QSTR_update, {tuple({tuple({I(1), I(2), I(3)})})}); },
         "ValueError: dict update sequence has wrong length", "{2: 'b', 'a': 1}"},
        {"update short pair", [](ox_obj_t d) { return call(d, OX_QSTR_update, {tuple({tuple({I(1)})})}); },
         "ValueError: dict update sequence has wrong length", "{2: 'b', 'a': 1}"},
        {"update two args", [](ox_obj_t d) { return call(d, OX_QSTR_update, {dict(), dict()}); },
         "TypeError: function expected at most 2 arguments, got 3", "{2: 'b', 'a': 1}"},
        {"update not iterable", [](ox_obj_t d) { return call(d, OX_QSTR_update, {I(5)}); },
         "TypeError: 'int' object isn't iterable", "{2: 'b', 'a': 1}"},
        {"update itself", [](ox_obj_t d) { return call(d, OX_QSTR_update, {d}); }, "None", "{2: 'b', 'a': 1}"},
        {"__getitem__", [](ox_obj_t d) { return call(d, OX_QSTR___getitem__, {I(2)}); }, "'b'", "{2: 'b', 'a': 1}"},
        {"__getitem__ missing", [](ox_obj_t d) { return call(d, OX_QSTR___getitem__, {S("z")}); }, "KeyError: z",
         "{2: 'b', 'a': 1}"},
        {"__setitem__", [](ox_obj_t d) { return call(d, OX_QSTR___setitem__, {S("a"), I(5)}); }, "None",
         "{2: 'b', 'a': 5}"},
        {"__delitem__", [](ox_obj_t d) { return call(d, OX_QSTR___delitem__, {S("a")}); }, "None", "{2: 'b'}"},
        {"__delitem__ missing", [](ox_obj_t d) { return call(d, OX_QSTR___delitem__, {I(0)}); }, "KeyError: 0",
         "{2: 'b', 'a': 1}"},
    };
    for (const Case &c : cases) {
        // A new dict for each row, so no row depends on what an earlier one changed. It prints as
        // {2: 'b', 'a': 1} because a plain dict prints in slot order, not in the order of
        // insertion.
        ox_obj_t d = dict({{S("a"), I(1)}, {I(2), S("b")}});
        ox_obj_t result = OX_OBJ_NULL;
        std::string exc = raised([&] { result = c.run(d); });
        // When the call raised, result is still null, so the exception text is compared instead.
        // That text is the key's str(), hence "KeyError: z" without quotes around the z.
        EXPECT_EQ(exc.empty() ? repr(result) : exc, c.result) << c.what;
        // Checked in the failing rows too: a refused call must leave the dict as it was.
        EXPECT_EQ(repr(d), c.after) << c.what;
    }
}

TEST_F(DictTest, PopitemEmptyAndOrder) {
    // Only the empty dict gets a message here; the other KeyErrors in these tests carry the
    // missing key.
    ox_obj_t exc = catch_raise([&] { call(dict(), OX_QSTR_popitem); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyError));
    EXPECT_EQ(exception_text(exc), "pop from empty dict");

    // A plain dict gives its first present slot and leaves the deleted marker there.
    ox_obj_t d = dict({{I(3), I(30)}, {I(1), I(10)}, {I(2), I(20)}});
    ox_map_t *map = ox_obj_dict_get_map(d);
    // The slot numbers below depend on this size: in four slots the keys 1, 2 and 3 lie in slots
    // 1, 2 and 3, and slot 0 is empty. The first pair found is therefore (1, 10), although 3 was
    // inserted first.
    ASSERT_EQ(map->alloc, 4u);  // small integers hash to themselves: slot = key
    EXPECT_EQ(repr(call(d, OX_QSTR_popitem)), "(1, 10)");
    // The marker differs from an empty slot so that a search for a key stored further on does not
    // stop here.
    EXPECT_EQ(map->table[1].key, OX_OBJ_SENTINEL);
    // The walk has to pass over the marker left by the first popitem.
    EXPECT_EQ(repr(call(d, OX_QSTR_popitem)), "(2, 20)");
    EXPECT_EQ(ox_obj_dict_len(d), 1u);

    // An OrderedDict gives the most recently inserted pair.
    ox_obj_t o = odict({{I(3), I(30)}, {I(1), I(10)}, {I(2), I(20)}});
    EXPECT_EQ(repr(call(o, OX_QSTR_popitem)), "(2, 20)");
    EXPECT_EQ(repr(call(o, OX_QSTR_popitem)), "(1, 10)");
    // After two removals the new key has to go directly behind the 3, with nothing left of the
    // removed pairs.
    ox_obj_subscr(o, I(9), I(90));
    EXPECT_EQ(repr(o), "OrderedDict({3: 30, 9: 90})");
}

TEST_F(DictTest, UpdateFromItselfChangesNothing) {
    // Table with deleted markers and a full table: the cases where a walk that stores into the
    // table it reads could disturb it.
    for (bool ordered : {false, true}) {
        // Both kinds are tried because an ordered map keeps its entries in sequence while a plain
        // one scatters them by hash.
        ox_obj_t d = ordered ? odict() : dict();
        for (ox_int_t k = 0; k < 12; k++) {
            ox_obj_subscr(d, I(k * 6), I(k));
        }
        // Removes the key stored for k = 2, so that the table has a gap from a deletion in it.
        ox_obj_subscr(d, I(12), OX_OBJ_NULL);
        std::string before = repr(d);
        ox_map_t *map = ox_obj_dict_get_map(d);
        // The address and size are saved because comparing the text is not enough: a rehash into a
        // new table could print the same, but would pull the table away from a walk in progress.
        ox_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        call(d, OX_QSTR_update, {d});
        // The operator |= has to hold to the same rule as update when both operands are one dict.
        ox_binary_op(OX_BINARY_OP_INPLACE_OR, d, d);
        EXPECT_EQ(repr(d), before) << ordered;
        EXPECT_EQ(map->table, table);
        EXPECT_EQ(map->alloc, alloc);
        // Twelve keys stored and one deleted.
        EXPECT_EQ(map->used, 11u);
    }
}

TEST_F(DictTest, FromkeysBuildsTheCallingClass) {
    ox_obj_t d = fromkeys(&ox_type_dict, {tuple({I(1), S("a"), I(1)})});
    EXPECT_EQ(repr(d), "{1: None, 'a': None}");
    // The iterable has length 3, so three slots are allocated although the repeated 1 leaves only
    // two keys.
    EXPECT_EQ(ox_obj_dict_get_map(d)->alloc, 3u);  // sized by the iterable's length
    ox_obj_t o = fromkeys(&ox_type_ordereddict, {tuple({I(9), I(2), I(5)}), I(0)});
    EXPECT_EQ(repr(o), "OrderedDict({9: 0, 2: 0, 5: 0})");
    EXPECT_TRUE(ox_obj_dict_get_map(o)->is_ordered);
    // Without a known length the table starts empty and grows.
    ox_obj_t v = fromkeys(&ox_type_dict, {ox_getiter(tuple({I(4)}), nullptr), S("x")});
    EXPECT_EQ(repr(v), "{4: 'x'}");
}

TEST_F(DictTest, CopyKeepsTheTableSlotForSlot) {
    // In a table of four slots the keys 0, 4 and 8 all hash to slot 0, so they end up side by side
    // in slots 0, 1 and 2.
    ox_obj_t d = dict({{I(0), I(1)}, {I(4), I(2)}, {I(8), I(3)}});
    ox_obj_subscr(d, I(4), OX_OBJ_NULL);  // followed by a present key: a deleted marker
    ox_obj_t c = ox_obj_dict_copy(d);
    ox_map_t *m = ox_obj_dict_get_map(d);
    ox_map_t *n = ox_obj_dict_get_map(c);
    ASSERT_EQ(n->alloc, m->alloc);
    EXPECT_NE(n->table, m->table);
    // Comparing slot by slot shows that the marker is copied too. If the copy had an empty slot in
    // its place, a search for 8 would start at slot 0, stop at slot 1 and miss the key in slot 2.
    for (size_t i = 0; i < m->alloc; i++) {
        EXPECT_EQ(n->table[i].key, m->table[i].key) << i;
    }
    // The marker does not count as an entry.
    EXPECT_EQ(n->used, 2u);
    // The keys are integers, so the copy must not claim that they are all interned strings.
    EXPECT_EQ(n->all_keys_are_qstrs, 0u);
    // Changing the copy must not show in the original: the tables are separate, not shared.
    ox_obj_subscr(c, I(0), I(100));
    EXPECT_EQ(ox_obj_subscr(d, I(0), OX_OBJ_SENTINEL), I(1));

    ox_obj_t o = ox_obj_dict_copy(odict({{I(2), I(0)}, {I(1), I(0)}}));
    // The copy keeps the type as well as the order, so an OrderedDict does not turn into a plain
    // dict.
    EXPECT_TRUE(ox_obj_is_type(o, &ox_type_ordereddict));
    EXPECT_EQ(repr(o), "OrderedDict({2: 0, 1: 0})");

    // A copy of a constant dict can be changed.
    ox_obj_t e = ox_obj_dict_copy(ox_const_empty_dict);
    // The fixed mark belongs to the constant and must not be copied along with its contents.
    EXPECT_EQ(ox_obj_dict_get_map(e)->is_fixed, 0u);
    ox_obj_subscr(e, I(1), I(2));
    EXPECT_EQ(repr(e), "{1: 2}");
}

// The keys and values are written with the macros for constant data, so the whole table is a
// constant and no code has to fill it at run time.
const ox_map_elem_t const_table[] = {
    {OX_ROM_QSTR(OX_QSTR_keys), OX_ROM_INT(1)},
    {OX_ROM_QSTR(OX_QSTR_values), OX_ROM_INT(2)},
};
OX_DEFINE_CONST_DICT(const_dict, const_table);

TEST_F(DictTest, FixedDictsRefuseChanges) {
    // One fixed dict without entries and one with two, so that a refusal cannot depend on there
    // being something to change.
    for (ox_obj_t fixed : {ox_const_empty_dict, OX_OBJ_FROM_PTR(&const_dict)}) {
        // Several of these would change nothing even in an ordinary dict: pop with a default for a
        // missing key, update without arguments, |= with an empty dict. They must be refused all
        // the same, so the check has to come before any lookup or early return.
        std::function<void()> changes[] = {
            [&] { ox_obj_subscr(fixed, I(1), I(2)); },
            [&] { ox_obj_subscr(fixed, OX_OBJ_NEW_QSTR(OX_QSTR_keys), OX_OBJ_NULL); },
            [&] { ox_obj_dict_store(fixed, I(1), I(2)); },
            [&] { call(fixed, OX_QSTR_setdefault, {I(1)}); },
            [&] { call(fixed, OX_QSTR_pop, {I(1), I(0)}); },
            [&] { call(fixed, OX_QSTR_popitem); },
            [&] { call(fixed, OX_QSTR_clear); },
            [&] { call(fixed, OX_QSTR_update, {}); },
            [&] { ox_binary_op(OX_BINARY_OP_INPLACE_OR, fixed, dict()); },
        };
        for (auto &change : changes) {
            // The type alone does not tell this refusal from other TypeErrors, so the empty
            // argument list is checked as well.
            ox_obj_t exc = catch_raise(change);
            ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
            EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_exception_t>(exc)->args->len, 0u);  // no message
        }
    }
    ox_obj_t c = OX_OBJ_FROM_PTR(&const_dict);
    // Reading stays possible: subscript, get, membership and printing all work on the constant.
    EXPECT_EQ(ox_obj_subscr(c, OX_OBJ_NEW_QSTR(OX_QSTR_values), OX_OBJ_SENTINEL), I(2));
    EXPECT_EQ(call(c, OX_QSTR_get, {I(7), I(0)}), I(0));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_CONTAINS, c, OX_OBJ_NEW_QSTR(OX_QSTR_keys)), ox_const_true);
    EXPECT_EQ(repr(c), "{'keys': 1, 'values': 2}");
    // The | operator puts its result in a new dict, so a fixed left operand is no obstacle, and
    // the new dict takes the extra key.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_OR, c, dict({{I(1), I(1)}}))), "{'keys': 1, 'values': 2, 1: 1}");
}

TEST_F(DictTest, LengthTruthMembershipAndHash) {
    ox_obj_t d = dict({{S("a"), I(1)}, {I(2), I(0)}});
    EXPECT_EQ(ox_obj_len(d), I(2));
    EXPECT_TRUE(ox_obj_is_true(d));
    EXPECT_FALSE(ox_obj_is_true(dict()));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_CONTAINS, d, I(2)), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_CONTAINS, d, S("b")), ox_const_false);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(2), d), ox_const_true);
    // True equals 1 and must hash like it, or the lookup would miss the key.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, ox_const_true, dict({{I(1), I(0)}})), ox_const_true);
    EXPECT_EQ(raised([&] { ox_obj_hash(d); }), "TypeError: unhashable type: 'dict'");

    // The views are made before the dict changes, so that the checks below can tell whether they
    // look at the live dict or at a snapshot.
    ox_obj_t keys = call(d, OX_QSTR_keys);
    ox_obj_t values = call(d, OX_QSTR_values);
    ox_obj_t items = call(d, OX_QSTR_items);
    for (ox_obj_t view : {keys, values, items}) {
        EXPECT_EQ(ox_obj_len(view), I(2));
        EXPECT_TRUE(ox_obj_is_true(view));
    }
    // A view takes its truth from its dict: empty dict, false view.
    EXPECT_FALSE(ox_obj_is_true(call(dict(), OX_QSTR_items)));
    // Views follow later changes of their dict.
    ox_obj_subscr(d, I(3), I(3));
    EXPECT_EQ(ox_obj_len(keys), I(3));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(3), keys), ox_const_true);
    // The values have no hash table of their own, so membership compares them one after another.
    // The 3 is found as the value of the pair stored above.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(3), values), ox_const_true);  // by iteration
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(1), values), ox_const_true);
    // 'a' is a key here but not a value, so this fails if the view searched the keys instead.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, S("a"), values), ox_const_false);
    // A member of the items view is a whole pair, key and value together.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, tuple({S("a"), I(1)}), items), ox_const_true);

    // The values view hashes by identity: the result is the object's own word with the lowest bit
    // set, whatever the dict holds. The keys and items views are refused, as in Python, where they
    // behave like sets.
    EXPECT_EQ(ox_obj_hash(values), values | 1);
    EXPECT_EQ(raised([&] { ox_obj_hash(keys); }), "TypeError: unhashable type: 'dict_view'");
    EXPECT_EQ(raised([&] { ox_obj_hash(items); }), "TypeError: unhashable type: 'dict_view'");
}

TEST_F(DictTest, IterationYieldsKeysValuesAndPairs) {
    // An OrderedDict, so that the expected sequence follows from the insertion order and not from
    // hashes.
    ox_obj_t d = odict({{I(5), S("x")}, {S("k"), I(7)}});
    struct Case {
        ox_obj_t iterable;
        const char *items;
    } cases[] = {
        {d, "5 'k' "},
        {call(d, OX_QSTR_keys), "5 'k' "},
        {call(d, OX_QSTR_values), "'x' 7 "},
        {call(d, OX_QSTR_items), "(5, 'x') ('k', 7) "},
    };
    for (const Case &c : cases) {
        // Each source is walked with the caller's buffer and without one. The items must be the
        // same; only the place where the iterator lives differs.
        for (bool with_buf : {true, false}) {
            ox_obj_iter_buf_t buf;
            ox_obj_t it = ox_getiter(c.iterable, with_buf ? &buf : nullptr);
            // With a buffer the iterator must be that buffer, and without one it must be somewhere
            // else.
            EXPECT_EQ(it == OX_OBJ_FROM_PTR(&buf), with_buf);
            EXPECT_EQ(ox_obj_get_type(it)->flags, OX_TYPE_FLAG_ITER_NEXT);
            EXPECT_EQ(ox_obj_get_type(it)->name, OX_QSTR_iterator);
            std::string out;
            for (ox_obj_t x; (x = ox_iternext(it)) != OX_OBJ_STOP_ITERATION;) {
                out += repr(x) + " ";
            }
            EXPECT_EQ(out, c.items);
            // Asking again after the end must give the end again, not start over or read past the
            // table.
            EXPECT_EQ(ox_iternext(it), OX_OBJ_STOP_ITERATION);
        }
    }
}

TEST_F(DictTest, Printing) {
    // A dict and a tuple inside a dict, to check that printing goes down into the values.
    ox_obj_t nested = dict({{S("a"), tuple({I(1), ox_const_none})}, {I(2), dict({{S("b"), ox_const_true}})}});
    EXPECT_EQ(repr(dict()), "{}");
    EXPECT_EQ(repr(nested), "{2: {'b': True}, 'a': (1, None)}");
    // Strings inside a container keep their quotes even in PRINT_STR mode, so str() and repr() of
    // a dict are alike.
    EXPECT_EQ(print_to_string(nested, PRINT_STR), "{2: {'b': True}, 'a': (1, None)}");
    EXPECT_EQ(repr(odict()), "OrderedDict({})");
    EXPECT_EQ(repr(call(dict(), OX_QSTR_keys)), "dict_keys([])");

    // JSON: the separators come from the sink; keys that are not strings are quoted.
    struct Sink {
        // The plain print object is the base member of ext, and the printer gets a pointer to that
        // member. In JSON mode it finds the separators in the structure around it, so a bare print
        // object would not do here.
        ox_print_ext_t ext;
        std::string out;
    };
    // Two sets of separators, the spaced default and the compact form, so that fixed ones in the
    // printer would be noticed.
    for (auto seps : {std::pair<const char *, const char *>{", ", ": "}, {",", ":"}}) {
        Sink sink;
        // The output function appends to the string passed as data. The lambda captures nothing,
        // which is what allows it to serve as a plain function pointer.
        sink.ext.base = {&sink.out,
                         [](void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }};
        sink.ext.item_separator = seps.first;
        sink.ext.key_separator = seps.second;
        // An OrderedDict gives the text a fixed order that can be compared with json.dumps. The
        // keys 2 and True are there because JSON allows only strings as keys: they come out as "2"
        // and "true".
        ox_obj_t j = odict({{S("a"), I(1)}, {I(2), ox_const_none}, {ox_const_true, S("s")}});
        // The expected text below is chosen by the second character of the item separator: a space
        // in ", " and the terminating zero in ",".
        ox_obj_print_helper(&sink.ext.base, j, PRINT_JSON);
        // The same as json.dumps({'a': 1, 2: None, True: 's'}, separators=seps).
        EXPECT_EQ(sink.out, std::string(seps.first[1] ? R"({"a": 1, "2": null, "true": "s"})"
                                                      : R"({"a":1,"2":null,"true":"s"})"));
    }
}

TEST_F(DictTest, Equality) {
    auto eq = [](ox_obj_t a, ox_obj_t b) { return ox_obj_equal(a, b); };
    ox_obj_t ab = dict({{S("a"), I(1)}, {S("b"), I(2)}});
    ox_obj_t ba = dict({{S("b"), I(2)}, {S("a"), I(1)}});
    EXPECT_TRUE(eq(ab, ba));  // plain dicts ignore order
    EXPECT_FALSE(eq(ab, dict({{S("a"), I(1)}, {S("b"), I(3)}})));
    // Checked in both directions, because a comparison that only looked up the left side's keys in
    // the right one would call the smaller dict equal to the larger.
    EXPECT_FALSE(eq(ab, dict({{S("a"), I(1)}})));
    EXPECT_FALSE(eq(dict({{S("a"), I(1)}}), ab));
    // Same size but another key, so comparing lengths is not enough.
    EXPECT_FALSE(eq(ab, dict({{S("a"), I(1)}, {S("c"), I(2)}})));
    // Keys and values are compared by equality, not by type: True finds the key 1, and 1.0 equals
    // 1.
    EXPECT_TRUE(eq(dict({{I(1), ox_obj_new_float(1.0f)}}), dict({{ox_const_true, I(1)}})));

    ox_obj_t oab = odict({{S("a"), I(1)}, {S("b"), I(2)}});
    ox_obj_t oba = odict({{S("b"), I(2)}, {S("a"), I(1)}});
    EXPECT_FALSE(eq(oab, oba));  // OrderedDicts compare in order
    EXPECT_TRUE(eq(oab, odict({{S("a"), I(1)}, {S("b"), I(2)}})));
    // The shorter dict matches the start of the longer one, so an ordered comparison must also
    // notice when one side ends first.
    EXPECT_FALSE(eq(oab, odict({{S("a"), I(1)}})));
    // A dict and an OrderedDict compare as plain dicts, in either order of operands.
    EXPECT_TRUE(eq(ab, oab));
    EXPECT_TRUE(eq(oba, ab));
    EXPECT_FALSE(eq(oab, dict({{S("a"), I(1)}, {S("b"), I(3)}})));
    // The != operator has to follow the same rule about order as ==, or both could be true of the
    // same two dicts.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_NOT_EQUAL, ab, ba), ox_const_false);
}

TEST_F(DictTest, OrOperators) {
    ox_obj_t a = dict({{I(1), I(1)}, {I(2), I(2)}});
    ox_obj_t b = odict({{I(2), I(20)}, {I(3), I(30)}});
    ox_obj_t c = ox_binary_op(OX_BINARY_OP_OR, a, b);
    EXPECT_NE(c, a);
    // For the key 2, which is in both, the right operand's value wins: 20.
    EXPECT_EQ(repr(c), "{1: 1, 2: 20, 3: 30}");
    // The left operand is unchanged: it has neither the 3 nor the 20.
    EXPECT_EQ(repr(a), "{2: 2, 1: 1}");
    // The result takes the type of the left operand and its order: 2 keeps its first place
    // although its value changes from 20 to 2, and the new key 1 goes to the end.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_OR, b, a)), "OrderedDict({2: 2, 3: 30, 1: 1})");
    // Unlike |=, which also accepts a sequence of pairs below, | refuses an operand that is not a
    // dict.
    EXPECT_EQ(raised([&] { ox_binary_op(OX_BINARY_OP_OR, a, I(1)); }),
              "TypeError: unsupported types for __or__: 'dict', 'int'");

    // In place means the same object comes back, so other references to it see the change.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_INPLACE_OR, a, b), a);
    EXPECT_EQ(repr(a), "{1: 1, 2: 20, 3: 30}");
    // In place, anything update takes will do.
    ox_binary_op(OX_BINARY_OP_INPLACE_OR, a, tuple({tuple({I(4), I(4)})}));
    EXPECT_EQ(repr(a), "{1: 1, 2: 20, 3: 30, 4: 4}");
}

TEST_F(DictTest, OrderedDictKeepsOrderThroughGrowthAndDeletion) {
    ox_obj_t o = odict();
    std::string expected = "OrderedDict({";
    for (ox_int_t k = 0; k < 30; k++) {
        // Scatters the keys so that insertion order is neither ascending nor likely to match slot
        // order: -50, -13, 24, -40 and so on. Since 101 is prime, the thirty keys are all
        // different, and some are negative.
        ox_int_t key = (k * 37) % 101 - 50;
        ox_obj_subscr(o, I(key), I(k));
        // Every third key is deleted right after it was stored, so removals take place while the
        // table is still growing. Of the thirty, ten go and twenty stay.
        if (k % 3 == 0) {
            ox_obj_subscr(o, I(key), OX_OBJ_NULL);
        } else {
            // The opening "OrderedDict({" is 13 characters long, so a longer string already holds
            // a pair and needs a comma first. The text begins "OrderedDict({-13: 1, 24: 2".
            expected += (expected.size() > 13 ? ", " : "") + std::to_string(key) + ": " + std::to_string(k);
        }
    }
    EXPECT_EQ(repr(o), expected + "})");
    EXPECT_EQ(ox_obj_dict_len(o), 20u);
}

TEST_F(DictTest, MoveToEnd) {
    ox_obj_t o = odict({{I(1), I(0)}, {I(2), I(0)}, {I(3), I(0)}, {I(4), I(0)}});
    // Without a second argument the key goes to the end, and the others close up without changing
    // their order.
    call(o, OX_QSTR_move_to_end, {I(2)});
    EXPECT_EQ(repr(o), "OrderedDict({1: 0, 3: 0, 4: 0, 2: 0})");
    // False moves the key to the front, and all keys before its old place shift back by one.
    call(o, OX_QSTR_move_to_end, {I(4), ox_const_false});
    EXPECT_EQ(repr(o), "OrderedDict({4: 0, 1: 0, 3: 0, 2: 0})");
    // The key is already last, so this must change nothing; in particular it must not lose the
    // entry.
    call(o, OX_QSTR_move_to_end, {I(2), ox_const_true});
    EXPECT_EQ(repr(o), "OrderedDict({4: 0, 1: 0, 3: 0, 2: 0})");
    // The longest move there is, from first place to last, with every other entry shifting
    // forward.
    call(o, OX_QSTR_move_to_end, {I(4)}, {});
    EXPECT_EQ(repr(o), "OrderedDict({1: 0, 3: 0, 2: 0, 4: 0})");

    // A missing key is refused with the key as the argument and is not added.
    ox_obj_t exc = catch_raise([&] { call(o, OX_QSTR_move_to_end, {I(9)}); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyError));
    EXPECT_EQ(exception_arg0(exc), I(9));

    // A plain dict has no move_to_end; taken from OrderedDict and applied to one it refuses.
    EXPECT_TRUE(raises(&ox_type_AttributeError, [&] { call(dict(), OX_QSTR_move_to_end, {I(1)}); }));
    ox_obj_t dest[2];
    // Loading the method from a real OrderedDict is a way to get hold of the function. Only
    // dest[0] is used below; the self in dest[1] is replaced by a plain dict.
    ox_load_method(o, OX_QSTR_move_to_end, dest);
    ox_obj_t args[] = {dict({{I(1), I(0)}}), I(1)};
    // Attribute lookup no longer protects the method here, so it has to check the type of self
    // itself. Without that it would treat a hashed table as an ordered one.
    EXPECT_EQ(raised([&] { ox_call_function_n_kw(dest[0], 2, 0, args); }),
              "TypeError: self must be of type OrderedDict, not dict");
}

}  // namespace

