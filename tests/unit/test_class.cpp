// Classes built with type(name, bases, dict) from native parts: the class record and its
// flags, the native part of instances of classes derived from native types (and that native
// code never sees the instance or the placeholder as its self), super, the accessor flag,
// named tuples and attribute tuples.
#include "heap_fixture.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objnamedtuple.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"

namespace {

class ClassTest : public SizedHeapTest<64 * 1024, 4096> {
protected:
    void SetUp() override {
        SizedHeapTest::SetUp();
        ox_init();
    }
};

// Tests compare object words with EXPECT_EQ. An interned string has one word per text, so a result
// can be checked against Q("A") without calling the runtime's own equality.
ox_obj_t Q(const char *s) {
    return OX_OBJ_NEW_QSTR(qstr_from_str(s));
}
// A small int is encoded in the object word itself, so EXPECT_EQ against I(7) compares the value.
ox_obj_t I(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

// A callable that binds self the way a function written in Python does.
struct test_method_t {
    ox_obj_base_t base;
    ox_fun_var_t fun;
};
// Hands the positional arguments straight on; for a call through an instance args[0] is self and
// the caller's arguments start at args[1]. Keyword arguments are not supported and fail the test.
ox_obj_t test_method_call(ox_obj_t self, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    EXPECT_EQ(n_kw, 0u);
    return OX_OBJ_TO_PTR<test_method_t>(self)->fun(n_args, args);
}
OX_DEFINE_CONST_OBJ_TYPE(test_method_type, OX_QSTR_function, OX_TYPE_FLAG_BINDS_SELF, (call, test_method_call));

// Wraps a lambda so that it can be stored in a class dictionary. The lambdas used here capture
// nothing and pass results out through globals such as g_self_seen. A null function is acceptable
// as long as the object is not called.
ox_obj_t method(ox_fun_var_t fun) {
    auto *m = ox_obj_malloc<test_method_t>(&test_method_type);
    m->fun = fun;
    return OX_OBJ_FROM_PTR(m);
}

// Calls type with three arguments just as Python code would, so the checks and flags under test
// come from the runtime's own constructor. An error in creation propagates as a raised exception,
// which callers catch with outcome or catch_raise. If a member name occurs twice, the later value
// replaces the earlier one.
ox_obj_t make_class(const char *name, std::initializer_list<ox_obj_t> bases,
                    std::initializer_list<std::pair<const char *, ox_obj_t>> members) {
    ox_obj_t dict = ox_obj_new_dict(0);
    for (const auto &m : members) {
        ox_obj_dict_store(dict, Q(m.first), m.second);
    }
    ox_obj_t args[3] = {Q(name), ox_obj_new_tuple(bases.size(), bases.begin()), dict};
    return ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_type_type), 3, 0, args);
}

ox_obj_t T(const ox_obj_type_t *t) {
    return OX_OBJ_FROM_PTR(t);
}

// Precondition: cls is a class object. Nothing is checked here, so any other object would have its
// memory read as a type record.
const ox_obj_type_t *type_of(ox_obj_t cls) {
    return OX_OBJ_TO_PTR<ox_obj_type_t>(cls);
}

// A native type whose constructor counts its calls, for the native-part tests.
int g_counter_constructed = 0;
struct counter_t {
    ox_obj_base_t base;
    ox_int_t n;
};
// The record carries whatever type is passed in, while counter_value insists on exactly
// counter_type. The runtime must therefore call this with the native type and not with the derived
// class. Without arguments n is 0; arguments after the first are ignored.
ox_obj_t counter_make_new(const ox_obj_type_t *type, size_t n_args, size_t, const ox_obj_t *args) {
    g_counter_constructed++;
    auto *o = ox_obj_malloc<counter_t>(type);
    o->n = n_args > 0 ? ox_obj_get_int(args[0]) : 0;
    return OX_OBJ_FROM_PTR(o);
}
// Declared ahead because counter_value compares against its address, while the definition below
// needs the locals table that holds counter_value.
extern const ox_obj_type_t counter_type;
ox_obj_t counter_value(ox_obj_t self) {
    // Reads the record: only a real counter may arrive here.
    EXPECT_EQ(ox_obj_get_type(self), &counter_type);
    return I(OX_OBJ_TO_PTR<counter_t>(self)->n);
}
OX_DEFINE_CONST_FUN_OBJ_1(counter_value_obj, counter_value);
const ox_map_elem_t counter_locals_table[] = {{OX_ROM_QSTR(OX_QSTR_value), OX_ROM_PTR(&counter_value_obj)}};
OX_DEFINE_CONST_DICT(counter_locals, counter_locals_table);
OX_DEFINE_CONST_OBJ_TYPE(counter_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (make_new, counter_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&counter_locals)));
// A native type that cannot be a base.
OX_DEFINE_CONST_OBJ_TYPE(no_make_new_type, OX_QSTR_iterator, OX_TYPE_FLAG_NONE);

// Turns a call into one comparable string: "OK" when nothing was raised, otherwise type name,
// colon and message. An exception without a message gives "TypeError: " with the trailing space,
// which some expected values rely on.
std::string outcome(const std::function<void()> &f) {
    ox_obj_t exc = catch_raise(f);
    if (exc == OX_OBJ_NULL) {
        return "OK";
    }
    return std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc);
}

TEST_F(ClassTest, ClassRecordLayoutAndFlags) {
    ox_obj_t a = make_class("A", {}, {});
    ox_obj_t b = make_class("B", {a}, {});
    // A stands before its own subclass B here, an order that CPython's method resolution would
    // refuse; this runtime accepts it.
    ox_obj_t c = make_class("C", {a, b}, {});
    // The subclassed flag appears on A because B and C were built from it. C is nobody's base, so
    // it shows the flags a fresh class starts with.
    EXPECT_EQ(type_of(a)->flags, 0x021C | OX_TYPE_FLAG_SUBCLASSED);
    EXPECT_EQ(type_of(c)->flags, 0x021C);
    // A class without bases has 10 slots; B has one more, the parent slot read below.
    EXPECT_EQ(ox_obj_type_num_slots(type_of(a)), 10u);
    EXPECT_EQ(ox_obj_type_num_slots(type_of(b)), 11u);
    // A single base is stored directly as the type, several bases as a tuple. Code that reads the
    // parent slot has to tell the two forms apart before using it.
    EXPECT_EQ(OX_OBJ_TYPE_GET_SLOT(type_of(b), parent), OX_OBJ_TO_PTR<void>(a));
    EXPECT_TRUE(ox_obj_is_type(OX_OBJ_FROM_PTR(OX_OBJ_TYPE_GET_SLOT(type_of(c), parent)), &ox_type_tuple));
    EXPECT_EQ(repr(c), "<class 'C'>");
    // type(x) and the argument errors
    ox_obj_t one = I(1);
    // The one-argument form creates nothing and returns the type of its argument.
    EXPECT_EQ(ox_call_function_1(T(&ox_type_type), one), T(&ox_type_int));
    ox_obj_t two[2] = {Q("X"), ox_const_empty_tuple};
    EXPECT_EQ(outcome([&] { ox_call_function_n_kw(T(&ox_type_type), 2, 0, two); }),
              "TypeError: type takes 1 or 3 arguments");
}

TEST_F(ClassTest, CreationRejectsBadBasesAndLayoutConflicts) {
    struct Case {
        std::function<void()> make;
        const char *expected;
    };
    // The whole string is compared, so an expected "TypeError: " means that the exception carries
    // no message, not that any message will do.
    const Case cases[] = {
        {[] { make_class("X", {I(1)}, {}); }, "TypeError: "},
        {[] { make_class("X", {T(&no_make_new_type)}, {}); }, "TypeError: type 'iterator' isn't an acceptable base type"},
        {[] { make_class("X", {T(&ox_type_list), T(&ox_type_dict)}, {}); },
         "TypeError: multiple bases have instance lay-out conflict"},
        {[] {
             // Passes the bases as a list, which must be refused. The call is written out because
             // make_class always builds a tuple.
             ox_obj_t args[3] = {Q("X"), ox_obj_new_list(0, nullptr), ox_obj_new_dict(0)};
             ox_call_function_n_kw(T(&ox_type_type), 3, 0, args);
         },
         "TypeError: "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(outcome(c.make), c.expected);
    }
    // A diamond over one native base, or two related native bases, share one native part.
    EXPECT_EQ(outcome([] {
                  ox_obj_t l = make_class("L", {T(&ox_type_list)}, {});
                  ox_obj_t a = make_class("A", {l}, {});
                  ox_obj_t b = make_class("B", {l}, {});
                  make_class("D", {a, b}, {});
                  make_class("E", {T(&ox_type_Exception), T(&ox_type_ValueError)}, {});
              }),
              "OK");
    // A failed creation leaves its bases free for accessors.
    ox_obj_t base = make_class("Base", {}, {});
    // The usable base comes first in the list and the list/dict conflict after it. Base may be
    // marked as subclassed just when creation succeeds; marked too early, it would refuse
    // properties from then on although no class derives from it.
    catch_raise([&] { make_class("X", {base, T(&ox_type_list), T(&ox_type_dict)}, {}); });
    EXPECT_FALSE(type_of(base)->flags & OX_TYPE_FLAG_SUBCLASSED);
}

TEST_F(ClassTest, AccessorFlagFollowsTheDictionaryAndTheBases) {
    ox_obj_t getter = method([](size_t, const ox_obj_t *) { return I(7); });
    // The getter ignores self and returns 7, so a load that yields 7 has called it, whereas a load
    // that bypassed the property would yield the property object.
    ox_obj_t prop = ox_call_function_1(T(&ox_type_property), getter);
    ox_obj_t plain = make_class("Plain", {}, {{"x", I(1)}});
    ox_obj_t with_prop = make_class("WithProp", {}, {{"p", prop}});
    // Derived has an empty dictionary of its own, so its flag can come from its base alone.
    ox_obj_t derived = make_class("Derived", {with_prop}, {});
    // A __setattr__ method sets the flag just as a property does, since it too changes what an
    // attribute store does.
    ox_obj_t hook = make_class("Hook", {}, {{"__setattr__", getter}});
    EXPECT_FALSE(type_of(plain)->flags & OX_TYPE_FLAG_ACCESSORS);
    EXPECT_TRUE(type_of(with_prop)->flags & OX_TYPE_FLAG_ACCESSORS);
    EXPECT_TRUE(type_of(derived)->flags & OX_TYPE_FLAG_ACCESSORS);
    EXPECT_TRUE(type_of(hook)->flags & OX_TYPE_FLAG_ACCESSORS);
    EXPECT_EQ(ox_load_attr(ox_call_function_0(derived), qstr_from_str("p")), I(7));

    // Added later: allowed (and flagged) until the class is a base, refused afterwards.
    ox_store_attr(plain, qstr_from_str("p"), prop);
    EXPECT_TRUE(type_of(plain)->flags & OX_TYPE_FLAG_ACCESSORS);
    EXPECT_EQ(ox_load_attr(ox_call_function_0(plain), qstr_from_str("p")), I(7));
    ox_obj_t used = make_class("Used", {}, {});
    make_class("Sub", {used}, {});
    // Sub was created while Used had no accessor, so it cannot have taken the flag from this
    // property. Refusing the store keeps the flags of existing subclasses truthful.
    EXPECT_EQ(outcome([&] { ox_store_attr(used, qstr_from_str("p"), prop); }),
              "AttributeError: can't add special method to already-subclassed class");
    ox_store_attr(used, qstr_from_str("q"), I(1));  // ordinary members still go in
    EXPECT_EQ(ox_load_attr(used, qstr_from_str("q")), I(1));
    // Native types' dictionaries are constants.
    EXPECT_TRUE(raises(&ox_type_AttributeError, [] { ox_store_attr(T(&ox_type_list), qstr_from_str("q"), I(1)); }));
}

// The fault this guards against: a native method reached through a class derived from a
// native type must get the native part as self, never the instance record or the placeholder.
TEST_F(ClassTest, NativeMethodsGetTheNativePart) {
    ox_obj_t s_class = make_class("S", {T(&ox_type_set)}, {});
    ox_obj_t s = ox_call_function_0(s_class);
    // Loaded through the instance, the method is already bound to the native set, so the calls
    // pass just the element. Adding 1 twice leaves a length of 1.
    ox_obj_t add = ox_load_attr(s, OX_QSTR_add);
    ox_call_function_1(add, I(1));
    ox_call_function_1(add, I(1));
    EXPECT_EQ(ox_obj_len(s), I(1));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, I(1), s), ox_const_true);
    // set.add(s, 2) through the class: the checked function unwraps the instance
    ox_obj_t class_add = ox_load_attr(T(&ox_type_set), OX_QSTR_add);
    // Here self is passed explicitly as the instance, so the unwrapping has to happen when the
    // function checks its first argument and not when the attribute is loaded.
    ox_obj_t args[2] = {s, I(2)};
    ox_call_function_n_kw(class_add, 2, 0, args);
    EXPECT_EQ(ox_obj_len(s), I(2));
    // ... and still refuses an unrelated object
    ox_obj_t wrong[2] = {ox_obj_new_list(0, nullptr), I(2)};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_call_function_n_kw(class_add, 2, 0, wrong); }));

    // list subclass: subscription, iteration and list operations with the instance
    ox_obj_t l_class = make_class("L", {T(&ox_type_list)}, {});
    ox_obj_t items[3] = {I(1), I(2), I(3)};
    ox_obj_t l = ox_call_function_1(l_class, ox_obj_new_list(3, items));
    // The sentinel as third argument asks for a load, and index -1 counts from the end. Any real
    // value in its place makes the call a store, as on the next line.
    EXPECT_EQ(ox_obj_subscr(l, I(-1), OX_OBJ_SENTINEL), I(3));
    ox_obj_subscr(l, I(0), I(9));
    EXPECT_EQ(repr(l), "[9, 2, 3]");
    EXPECT_EQ(repr(ox_obj_new_list(0, nullptr)), "[]");
    // A plain list meeting the instance never reads the instance as a list: the instance's
    // reversed operator hands its native part over instead.
    ox_obj_t plain = ox_obj_new_list(1, items);
    // The instance's list is [9, 2, 3] after the store above, while the items array still holds 1,
    // 2, 3; plain took just its first element.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, plain, l)), "[1, 9, 2, 3]");
    ox_obj_t tuple_class = make_class("Tp", {T(&ox_type_tuple)}, {});
    ox_obj_t tp = ox_call_function_1(tuple_class, ox_obj_new_tuple(3, items));
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, ox_obj_new_tuple(1, items), tp)), "(1, 1, 2, 3)");
    // Unwrapping must not loosen the type rules: a list plus the native tuple inside tp is still
    // an error.
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_op(OX_BINARY_OP_ADD, plain, tp); }));
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_ADD, tp, ox_obj_new_tuple(1, items))), "(1, 2, 3, 1)");
}

// Lets a test see which object __init__ received, since the method lambdas cannot capture locals.
ox_obj_t g_self_seen;
TEST_F(ClassTest, NativePartIsBuiltOnceAndGuardedUntilThen) {
    // __init__ that uses a native method before super().__init__: NotImplementedError
    ox_obj_t early_init = method([](size_t, const ox_obj_t *args) {
        // Loading the attribute is enough to raise; the method is not called. The check has to
        // come at lookup because that is where the native part would be bound as self.
        ox_load_attr(args[0], OX_QSTR_value);
        return ox_const_none;
    });
    ox_obj_t early = make_class("Early", {T(&counter_type)}, {{"__init__", early_init}});
    EXPECT_EQ(outcome([&] { ox_call_function_0(early); }),
              "NotImplementedError: Call super().__init__() before accessing native object.");

    // __init__ that does not call super: the native part is made after it, from the same args
    g_counter_constructed = 0;
    ox_obj_t lazy_init = method([](size_t, const ox_obj_t *args) {
        g_self_seen = args[0];
        return ox_const_none;
    });
    ox_obj_t lazy = make_class("Lazy", {T(&counter_type)}, {{"__init__", lazy_init}});
    // The instance is made first, then __init__ receives it together with 5, and after that
    // counter_make_new gets the same 5. One construction and a value of 5 confirm this order.
    ox_obj_t o = ox_call_function_1(lazy, I(5));
    EXPECT_EQ(g_counter_constructed, 1);
    EXPECT_EQ(g_self_seen, o);
    EXPECT_EQ(ox_call_function_0(ox_load_attr(o, OX_QSTR_value)), I(5));
    // The cast has three outcomes: an instance gives its separate native part, an unrelated native
    // type gives a null object without raising, and an object that is already native comes back
    // unchanged. Callers must test for null before using the result.
    ox_obj_t native = ox_obj_cast_to_native_base(o, &counter_type);
    EXPECT_NE(native, o);
    EXPECT_EQ(ox_obj_get_type(native), &counter_type);
    EXPECT_EQ(ox_obj_cast_to_native_base(o, &ox_type_list), OX_OBJ_NULL);
    EXPECT_EQ(ox_obj_cast_to_native_base(native, &counter_type), native);

    // super().__init__(7) builds it, and make_new does not build it again
    g_counter_constructed = 0;
    ox_obj_t calls_super = method([](size_t, const ox_obj_t *args) {
        // On entry dest[1] holds the class to search after and dest[2] holds self. The lookup
        // leaves the callable in dest[0] and self in dest[1], which frees dest[2] for the one
        // argument of the call. Using the type of self as the starting class works because Eager
        // is not subclassed here.
        ox_obj_t dest[4] = {OX_OBJ_NULL, OX_OBJ_FROM_PTR(ox_obj_get_type(args[0])), args[0]};
        ox_load_super_method(OX_QSTR___init__, dest);
        EXPECT_EQ(dest[0], OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj));
        dest[2] = I(7);
        ox_call_method_n_kw(1, 0, dest);
        return ox_const_none;
    });
    ox_obj_t eager = make_class("Eager", {T(&counter_type)}, {{"__init__", calls_super}});
    // The class is called with 1 but super().__init__ passes 7. A value of 7 with a count of 1
    // shows that the part built by __init__ is kept and not replaced from the constructor's
    // arguments.
    ox_obj_t e = ox_call_function_1(eager, I(1));
    EXPECT_EQ(g_counter_constructed, 1);
    EXPECT_EQ(ox_call_function_0(ox_load_attr(e, OX_QSTR_value)), I(7));

    // object.__new__ alone leaves the native part pending; native code is still protected
    ox_obj_t bare = ox_obj_object_new(lazy);
    // A pending part of the right type raises, unlike the null returned for an unrelated type, so
    // the placeholder cannot be mistaken for a usable object or for a mismatch.
    EXPECT_TRUE(raises(&ox_type_NotImplementedError, [&] { ox_obj_cast_to_native_base(bare, &counter_type); }));
    EXPECT_TRUE(raises(&ox_type_NotImplementedError, [&] { ox_load_attr(bare, OX_QSTR_value); }));
    // A native type is refused here, since its objects are made by its own constructor and not as
    // instance records.
    EXPECT_EQ(outcome([] { ox_obj_object_new(T(&ox_type_list)); }), "TypeError: __new__ arg must be a user-type");
}

TEST_F(ClassTest, ExceptionSubclassesCarryANativeException) {
    ox_obj_t err_class = make_class("MyErr", {T(&ox_type_ValueError)}, {});
    ox_obj_t err = ox_call_function_1(err_class, ox_obj_new_str_from_cstr("bad"));
    // Although err is an instance of a Python-level class, the checks must look at its native
    // base, and matching has to stay precise: ValueError matches, its sibling TypeError does not.
    EXPECT_TRUE(ox_obj_is_exception_instance(err));
    EXPECT_TRUE(ox_obj_exception_match(err, &ox_type_ValueError));
    EXPECT_FALSE(ox_obj_exception_match(err, &ox_type_TypeError));
    // The two print kinds draw on different parts: the name comes from the derived class and the
    // text from the native exception, so the first gives "MyErr: bad" and the second just "bad".
    EXPECT_EQ(print_to_string(err, PRINT_EXC), "MyErr: bad");
    EXPECT_EQ(print_to_string(err, PRINT_STR), "bad");
    // The handler must get the very instance that was raised, not its native part, or attributes
    // of the subclass would be lost.
    ox_obj_t raised = catch_raise([&] { ox_raise_obj(err); });
    EXPECT_EQ(raised, err);
    EXPECT_EQ(repr(ox_load_attr(err, OX_QSTR_args)), "('bad',)");
    // One made by __new__ alone gets a bare native exception rather than the placeholder.
    ox_obj_t bare = ox_obj_object_new(err_class);
    // Recording a traceback needs a native exception to hold it. As __new__ passed no arguments
    // on, args is the empty tuple afterwards.
    ox_obj_exception_add_traceback(bare, qstr_from_str("f.py"), 3, qstr_from_str("g"));
    EXPECT_EQ(repr(ox_load_attr(bare, OX_QSTR_args)), "()");
}

TEST_F(ClassTest, SuperSearchesTheBasesAfterTheGivenClass) {
    ox_obj_t a_who = method([](size_t, const ox_obj_t *) { return Q("A"); });
    ox_obj_t b_who = method([](size_t, const ox_obj_t *) { return Q("B"); });
    ox_obj_t a = make_class("A", {}, {{"who", a_who}});
    ox_obj_t b = make_class("B", {a}, {{"who", b_who}});
    ox_obj_t c = make_class("C", {b}, {});
    ox_obj_t obj = ox_call_function_0(c);
    // The search order for obj is C, B, A. Starting after B skips b_who and finds a_who, although
    // obj itself is a C.
    ox_obj_t sup_args[2] = {b, obj};
    ox_obj_t sup = ox_call_function_n_kw(T(&ox_type_super), 2, 0, sup_args);
    EXPECT_EQ(ox_call_function_0(ox_load_attr(sup, qstr_from_str("who"))), Q("A"));
    // The text ends in an address that varies between runs, so just the beginning is compared;
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(print_to_string(sup).rfind("<super: <class 'B'>, <C object at ", 0), 0u);
    // object's __init__ is the last resort
    sup_args[0] = a;
    sup = ox_call_function_n_kw(T(&ox_type_super), 2, 0, sup_args);
    EXPECT_EQ(ox_call_function_0(ox_load_attr(sup, OX_QSTR___init__)), ox_const_none);
    // After A only object is left, and it has no such method; the lookup must not wrap round to
    // the methods of A or B.
    EXPECT_TRUE(raises(&ox_type_AttributeError, [&] { ox_load_attr(sup, qstr_from_str("who")); }));
    ox_obj_t bad_first[2] = {I(1), obj};
    EXPECT_EQ(outcome([&] { ox_call_function_n_kw(T(&ox_type_super), 2, 0, bad_first); }),
              "TypeError: first argument to super() must be type");
    // The second argument must be an instance of the first, and obj has no list among its bases.
    // The last check passes a count of 1, so just the class is seen, and that is refused too.
    ox_obj_t unrelated[2] = {T(&ox_type_list), obj};
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_call_function_n_kw(T(&ox_type_super), 2, 0, unrelated); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_call_function_n_kw(T(&ox_type_super), 1, 0, unrelated); }));
}

TEST_F(ClassTest, GetattrIsNotAskedForHookNames) {
    // Returns the requested name itself, so this __getattr__ answers every name it is asked for
    // and any hook lookup that reached it would seem to succeed.
    ox_obj_t getattr = method([](size_t, const ox_obj_t *args) { return args[1]; });
    ox_obj_t g = ox_call_function_0(make_class("G", {}, {{"__getattr__", getattr}}));
    EXPECT_EQ(ox_load_attr(g, qstr_from_str("anything")), Q("anything"));
    const char *hooks[] = {"__get__", "__set__", "__delete__", "__set_name__", "__setattr__", "__delattr__"};
    for (const char *h : hooks) {
        ox_obj_t dest[2];
        // This form reports a missing method by a null dest[0] instead of raising. If __getattr__
        // answered here, an ordinary instance would look like a descriptor to the runtime.
        ox_load_method_maybe(g, qstr_from_str(h), dest);
        EXPECT_EQ(dest[0], OX_OBJ_NULL) << h;
    }
    // Defining __getattr__ alone must not set the accessor flag, because it takes part in failed
    // loads and does not make any class member an accessor.
    EXPECT_FALSE(type_of(OX_OBJ_FROM_PTR(ox_obj_get_type(g)))->flags & OX_TYPE_FLAG_ACCESSORS);
}

TEST_F(ClassTest, PrintingWithoutMethodsShowsNameAndAddress) {
    ox_obj_t o = ox_call_function_0(make_class("Thing", {}, {}));
    char expected[64];
    // The address is that of the instance record, printed with the platform's own %p form, so the
    // runtime has to format pointers the same way.
    std::snprintf(expected, sizeof expected, "<Thing object at %p>", OX_OBJ_TO_PTR<void>(o));
    EXPECT_EQ(print_to_string(o), expected);
    EXPECT_EQ(repr(o), expected);
    // With a native base the default text comes from the native part, so an empty list subclass
    // prints as a plain list.
    ox_obj_t l = ox_call_function_0(make_class("L", {T(&ox_type_list)}, {}));
    EXPECT_EQ(repr(l), "[]");
    EXPECT_FALSE(ox_obj_is_callable(o));
    // Being callable depends on the presence of __call__ alone. The null function would crash if
    // the check tried to call it.
    EXPECT_TRUE(ox_obj_is_callable(ox_call_function_0(make_class("F", {}, {{"__call__", method(nullptr)}}))));
}

TEST_F(ClassTest, HashAndIntResultsAreChecked) {
    // Too wide on purpose: the expected hash is 0x23456789, so the leading digit is cut off and no
    // error is raised.
    ox_obj_t big_hash = method([](size_t, const ox_obj_t *) { return ox_obj_new_int_from_ll(0x123456789LL); });
    // A string is not a valid __int__ result. Even the operation that tolerates objects without a
    // conversion must raise when the method exists and returns the wrong type.
    ox_obj_t bad_int = method([](size_t, const ox_obj_t *) { return Q("no"); });
    ox_obj_t o = ox_call_function_0(make_class("H", {}, {{"__hash__", big_hash}, {"__int__", bad_int}}));
    EXPECT_EQ(ox_obj_get_int(ox_unary_op(OX_UNARY_OP_HASH, o)), 0x23456789);
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_unary_op(OX_UNARY_OP_INT_MAYBE, o); }));
    // A length must be a non-negative small int: callers size their work by it.
    ox_obj_t text = method([](size_t, const ox_obj_t *) { return Q("long"); });
    ox_obj_t negative = method([](size_t, const ox_obj_t *) { return I(-1); });
    ox_obj_t bad_len = ox_call_function_0(make_class("BadLen", {}, {{"__len__", text}}));
    ox_obj_t neg_len = ox_call_function_0(make_class("NegLen", {}, {{"__len__", negative}}));
    EXPECT_EQ(outcome([&] { ox_obj_len(bad_len); }), "TypeError: 'str' object cannot be interpreted as an integer");
    EXPECT_EQ(outcome([&] { ox_obj_len(neg_len); }), "ValueError: __len__() should return >= 0");
    // Only the True object from __bool__ is true.
    ox_obj_t one = method([](size_t, const ox_obj_t *) { return I(1); });
    // The result is compared with the True object and not tested for truth, so returning 1 counts
    // as false. CPython raises TypeError for this method instead.
    EXPECT_FALSE(ox_obj_is_true(ox_call_function_0(make_class("B", {}, {{"__bool__", one}}))));
    // Setting __hash__ to None marks a class as unhashable; the runtime must report that as a
    // TypeError.
    ox_obj_t unhashable = ox_call_function_0(make_class("U", {}, {{"__hash__", ox_const_none}}));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_unary_op(OX_UNARY_OP_HASH, unhashable); }));
}

TEST_F(ClassTest, SubclassTests) {
    ox_obj_t a = make_class("A", {}, {});
    ox_obj_t b = make_class("B", {a}, {});
    ox_obj_t c = make_class("C", {}, {});
    ox_obj_t d = make_class("D", {b, c}, {});
    struct Case {
        ox_obj_t object, classinfo;
        bool fast;
    };
    // D reaches A through B, and C through its second base; the reverse direction is false. The
    // fast test does not require classes: two identical words are equal at once, so 1 against 1 is
    // true, and a non-class otherwise gives false without raising.
    const Case cases[] = {
        {d, a, true}, {d, c, true}, {a, d, false}, {I(1), I(1), true}, {I(1), a, false},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(ox_obj_is_subclass_fast(k.object, k.classinfo), k.fast);
    }
    // A was created with no bases at all, yet it still counts as a subclass of object.
    EXPECT_EQ(ox_builtin_issubclass(a, T(&ox_type_object)), ox_const_true);
    EXPECT_EQ(ox_builtin_isinstance(ox_call_function_0(d), a), ox_const_true);
    EXPECT_EQ(outcome([&] { ox_builtin_issubclass(I(1), a); }), "TypeError: issubclass() arg 1 must be a class");
    // The message speaks of issubclass although isinstance was called, because both share one
    // check of the second argument.
    EXPECT_EQ(outcome([&] { ox_builtin_isinstance(I(1), I(2)); }),
              "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
}

TEST_F(ClassTest, NamedTuplesAndAttributeTuples) {
    ox_obj_t fields[2] = {Q("x"), Q("y")};
    ox_obj_t p_type = ox_obj_new_namedtuple_type(qstr_from_str("P"), 2, fields);
    // Positional values come first, then name and value pairs. With counts 1 and 1 the call reads
    // three entries, x=1 and y=2, and leaves the fourth unused.
    ox_obj_t args[4] = {I(1), Q("y"), I(2)};
    ox_obj_t p = ox_call_function_n_kw(p_type, 1, 1, args);
    EXPECT_EQ(repr(p), "P(x=1, y=2)");
    EXPECT_EQ(ox_load_attr(p, qstr_from_str("y")), I(2));
    EXPECT_EQ(ox_obj_namedtuple_find_field(type_of(p_type), qstr_from_str("z")), -1);
    EXPECT_EQ(outcome([&] { ox_store_attr(p, qstr_from_str("x"), I(3)); }), "AttributeError: can't set attribute");
    // Field x is given once by position and once by name. The next call reuses the array with no
    // keywords, so it sees just the first value and lacks one of the two fields.
    ox_obj_t twice[3] = {I(1), Q("x"), I(2)};
    EXPECT_EQ(outcome([&] { ox_call_function_n_kw(p_type, 1, 1, twice); }),
              "TypeError: function got multiple values for argument 'x'");
    EXPECT_EQ(outcome([&] { ox_call_function_n_kw(p_type, 1, 0, twice); }),
              "TypeError: function takes 2 positional arguments but 1 were given");
    // Field names must be unique, otherwise a lookup by name could not tell the two positions
    // apart.
    ox_obj_t dup[2] = {Q("a"), Q("a")};
    EXPECT_TRUE(raises(&ox_type_ValueError, [&] { ox_obj_new_namedtuple_type(qstr_from_str("D"), 2, dup); }));
    // Fields may also come as one string, split at commas and white space. Blanks at either end
    // add no empty field, so this text yields exactly a, b and c.
    ox_obj_t from_text = ox_call_function_2(OX_OBJ_FROM_PTR(&ox_collections_namedtuple_obj), Q("Pt"),
                                            ox_obj_new_str_from_cstr("  a,b\tc "));
    ox_obj_t three[3] = {I(1), I(2), I(3)};
    EXPECT_EQ(repr(ox_call_function_n_kw(from_text, 3, 0, three)), "Pt(a=1, b=2, c=3)");

    static qstr names[2];
    names[0] = qstr_from_str("sysname");
    names[1] = qstr_from_str("release");
    ox_obj_t vals[2] = {Q("lumora"), I(10)};
    ox_obj_t at = ox_obj_new_attrtuple(names, 2, vals);
    // An attribute tuple has no type name in its text, unlike the named tuple above. Its values
    // can be reached by name and by index, and its length counts the two values alone.
    EXPECT_EQ(repr(at), "(sysname='lumora', release=10)");
    EXPECT_EQ(ox_load_attr(at, names[1]), I(10));
    EXPECT_EQ(ox_obj_len(at), I(2));
    EXPECT_EQ(ox_obj_subscr(at, I(0), OX_OBJ_SENTINEL), Q("lumora"));
}

}  // namespace
