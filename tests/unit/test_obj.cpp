// The value word: encoding, types, identity, equality, truth, length, hashing and indexing.
#include <cmath>
#include <cstring>

#include "heap_fixture.h"
#include "py/obj.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"

namespace {

// The limits are those of a signed 31-bit number: 1073741823 is 2^30 - 1 and -1073741824 is -2^30.
// The word spends its lowest bit on the small-integer mark, so the value 1 is stored as (1 << 1) |
// 1 = 3. The failing cases lie one step past each limit and at the ends of the 32-bit range.
TEST(ObjEncoding, SmallIntegerBoundsAndWords) {
    struct Case {
        ox_int_t value;
        bool fits;
    } cases[] = {
        {0, true}, {1, true}, {-1, true}, {1073741823, true}, {-1073741824, true},
        {1073741824, false}, {-1073741825, false}, {INT32_MAX, false}, {INT32_MIN, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OX_SMALL_INT_FITS(c.value), c.fits) << c.value;
        // Only values that fit are encoded. Shifting 1073741824 left by one gives 2^31, which a
        // signed 32-bit word cannot give back.
        if (c.fits) {
            ox_obj_t o = OX_OBJ_NEW_SMALL_INT(c.value);
            EXPECT_TRUE(ox_obj_is_small_int(o));
            EXPECT_EQ(OX_OBJ_SMALL_INT_VALUE(o), c.value);
            EXPECT_EQ(ox_obj_get_type(o), &ox_type_int);
        }
    }
    EXPECT_EQ(OX_SMALL_INT_MIN, -1073741824);
    EXPECT_EQ(OX_SMALL_INT_MAX, 1073741823);
}

TEST(ObjEncoding, QstrAndImmediateWords) {
    // All three immediates end in the hex digit E, which is what separates them from a qstr word,
    // whose last digit is 6.
    EXPECT_EQ(ox_const_none, 0x0Eu);
    EXPECT_EQ(ox_const_false, 0x1Eu);
    EXPECT_EQ(ox_const_true, 0x3Eu);
    ox_obj_t q = OX_OBJ_NEW_QSTR(OX_QSTR___main__);
    // The number sits above a four-bit tag: 21 * 16 + 6 = 342, or 0x156. The 21 is the place of
    // __main__ among the built-in qstrs, so renumbering those breaks this line.
    EXPECT_EQ(q, (21u << 4) | 6);
    EXPECT_TRUE(ox_obj_is_qstr(q));
    EXPECT_FALSE(ox_obj_is_immediate_obj(q));
    EXPECT_FALSE(ox_obj_is_float(q));
    EXPECT_EQ(OX_OBJ_QSTR_VALUE(q), static_cast<qstr>(OX_QSTR___main__));
    // The largest qstr number the word can carry.
    ox_obj_t qmax = OX_OBJ_NEW_QSTR(524287);
    // 524287 is 2^19 - 1, and its word is 0x007FFFF6. Words of finite floats stay out of the range
    // below 0x00800000, so a qstr can be told from a float that also ends in 6.
    EXPECT_TRUE(ox_obj_is_qstr(qmax));
    EXPECT_EQ(OX_OBJ_QSTR_VALUE(qmax), 524287u);

    struct Case {
        ox_obj_t word;
        const ox_obj_type_t *type;
    } cases[] = {
        {ox_const_none, &ox_type_NoneType}, {ox_const_false, &ox_type_bool}, {ox_const_true, &ox_type_bool},
        {q, &ox_type_str}, {OX_OBJ_NEW_QSTR(1), &ox_type_str}, {OX_OBJ_NEW_SMALL_INT(-5), &ox_type_int},
        {ox_obj_new_float(1.5f), &ox_type_float}, {OX_OBJ_FROM_PTR(&ox_type_int), &ox_type_type},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_obj_get_type(c.word), c.type) << std::hex << c.word;
    }
}

TEST(ObjEncoding, FloatBoxing) {
    // NaN of any kind becomes the one word 0x00400002; the infinities land below the qstr space.
    EXPECT_EQ(ox_obj_new_float(NAN), 0x00400002u);
    EXPECT_EQ(ox_obj_new_float(-NAN), 0x00400002u);
    // The infinities show the mapping: the low bits become the tag 2 and 0x80800000 is added,
    // modulo 2^32. Done that way, this NaN would give 0x00400006, which is the word of qstr
    // 0x40000. Folding NaNs into one word prevents the clash.
    EXPECT_EQ(ox_obj_new_float(ox_float_from_bits(0x7FC00004u)), 0x00400002u);
    // The only set mantissa bit here is among the two that the tag replaces. Without a NaN test
    // before the bits are dropped, this value would turn into 0x00000002, which is infinity.
    EXPECT_EQ(ox_obj_new_float(ox_float_from_bits(0x7F800001u)), 0x00400002u);
    EXPECT_EQ(ox_obj_new_float(INFINITY), 0x00000002u);
    EXPECT_EQ(ox_obj_new_float(-INFINITY), 0x80000002u);

    // 1.0 plus one unit in the last place loses its two lowest bits, refilled from bits 2..3.
    ox_obj_t one_ulp = ox_obj_new_float(ox_float_from_bits(0x3F800001u));
    EXPECT_EQ(ox_float_to_bits(ox_obj_float_get(one_ulp)), 0x3F800000u);
    // Traced on the last hex digit: 7 is 0111, dropping the low pair leaves 01, and copying that
    // pair down gives 0101, so 5. In the same way C (1100) becomes F and 4 becomes 5. Copying the
    // pair keeps the error smaller on average than filling with zeros would.
    struct Case {
        uint32_t in, out;
    } refill[] = {
        {0x3F80000Fu, 0x3F80000Fu}, {0x3F80000Cu, 0x3F80000Fu}, {0x3F800007u, 0x3F800005u},
        {0x3F800004u, 0x3F800005u}, {0x00000001u, 0x00000000u}, {0x807FFFFFu, 0x807FFFFFu},
    };
    for (const Case &c : refill) {
        EXPECT_EQ(ox_float_to_bits(ox_obj_float_get(ox_obj_new_float(ox_float_from_bits(c.in)))), c.out)
            << std::hex << c.in;
    }

    // No float word can be mistaken for a qstr, an immediate, a small integer or a pointer.
    for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += 0x10001) {
        // The step 0x10001 moves both halves of the pattern together, so tag bits and exponent
        // vary at once. 65535 steps reach 0xFFFFFFFF exactly, and the next addition passes it. The
        // counter has to be 64 bits wide, as a 32-bit one would wrap and the loop would not end.
        ox_obj_t w = ox_obj_new_float(ox_float_from_bits(static_cast<uint32_t>(b)));
        ASSERT_TRUE(ox_obj_is_float(w)) << std::hex << b;
        ASSERT_FALSE(ox_obj_is_qstr(w) || ox_obj_is_immediate_obj(w) || ox_obj_is_small_int(w) || ox_obj_is_obj(w));
    }
    // The sweep only meets patterns whose two halves are equal, so it misses most of these.
    // 0x7F800006 and 0x7F80000E are NaNs whose last digits are those of a qstr and of an
    // immediate.
    uint32_t specials[] = {0x7F800000u, 0xFF800000u, 0x7FFFFFFFu, 0x7F800006u, 0x7F80000Eu, 0x00000000u, 0x80000000u};
    for (uint32_t b : specials) {
        ox_obj_t w = ox_obj_new_float(ox_float_from_bits(b));
        EXPECT_TRUE(ox_obj_is_float(w)) << std::hex << b;
        EXPECT_EQ(ox_obj_get_type(w), &ox_type_float);
    }
}

TEST(ObjTypeRecord, SlotsArePackedAndSized) {
    // bool stores 6 slots (its parent int and int's methods among them), NoneType 1: a record
    // is 20 bytes plus 4 a slot.
    EXPECT_EQ(ox_obj_type_num_slots(&ox_type_bool), 6u);
    EXPECT_EQ(ox_obj_type_num_slots(&ox_type_NoneType), 1u);
    // This is the fixed part alone. With the slots added, bool takes 20 + 6 * 4 = 44 bytes and
    // NoneType 24.
    EXPECT_EQ(sizeof(ox_obj_type_t), 20u);
    EXPECT_TRUE(OX_OBJ_TYPE_HAS_SLOT(&ox_type_bool, make_new));
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(&ox_type_bool, call));
    EXPECT_FALSE(OX_OBJ_TYPE_HAS_SLOT(&ox_type_NoneType, unary_op));
    EXPECT_EQ(ox_type_bool.flags, 0x0808);
    EXPECT_EQ(ox_type_float.flags & 0x000C, 0x000C);
    EXPECT_EQ(ox_type_polymorph_iter.flags, OX_TYPE_FLAG_ITER_NEXT);
}

TEST(ObjTypeRecord, OperatorMethodNamesAreByteQstrs) {
    // A 0 in these tables stands for an operator that has no method name, so code that looks a
    // name up must test for it first.
    EXPECT_EQ(ox_unary_op_method_name[OX_UNARY_OP_NOT], 0);
    EXPECT_STREQ(qstr_str(ox_unary_op_method_name[OX_UNARY_OP_BOOL]), "__bool__");
    EXPECT_STREQ(qstr_str(ox_binary_op_method_name[OX_BINARY_OP_INPLACE_ADD]), "__iadd__");
    EXPECT_STREQ(qstr_str(ox_binary_op_method_name[OX_BINARY_OP_REVERSE_POWER]), "__rpow__");
    EXPECT_EQ(ox_binary_op_method_name[OX_BINARY_OP_INPLACE_MULTIPLY], 0);
    EXPECT_EQ(OX_BINARY_OP_NOT_IN, 50u);
    EXPECT_EQ(OX_BINARY_OP_IS_NOT, 51u);
}

// These tests create tuples, strings and exceptions, so they need the heap of the fixture. The
// encoding tests above work on bare words and do without it.
class ObjTest : public HeapTest {};

TEST_F(ObjTest, Identity) {
    // The id is the word itself read as an integer: None is 0x0E = 14, True is 0x3E = 62, and the
    // small integer 1 has the word 3.
    EXPECT_EQ(ox_obj_id(ox_const_none), OX_OBJ_NEW_SMALL_INT(14));
    EXPECT_EQ(ox_obj_id(ox_const_true), OX_OBJ_NEW_SMALL_INT(62));
    EXPECT_EQ(ox_obj_id(OX_OBJ_NEW_SMALL_INT(1)), OX_OBJ_NEW_SMALL_INT(3));
    ox_obj_t t = ox_obj_new_tuple(2, nullptr);
    // For a heap object the word is its address, so this comparison needs an address that fits the
    // small-integer range.
    EXPECT_EQ(OX_OBJ_SMALL_INT_VALUE(ox_obj_id(t)), static_cast<ox_int_t>(t));
    EXPECT_EQ(ox_obj_hash(OX_OBJ_NEW_SMALL_INT(5)), OX_OBJ_NEW_SMALL_INT(5));
}

// A type that counts how often its equality slot is asked, and answers by a fixed rule.
int eq_calls;
ox_obj_t counting_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // OX_OBJ_NULL tells the caller that the operator is not supported. It returns before the
    // counter, so eq_calls counts equality questions only.
    if (op != OX_BINARY_OP_EQUAL) {
        return OX_OBJ_NULL;
    }
    eq_calls++;
    // Equal to the small integer 7, and to any object of its own type.
    if (rhs == OX_OBJ_NEW_SMALL_INT(7)) {
        return ox_const_true;
    }
    return ox_obj_new_bool(ox_obj_get_type(lhs) == ox_obj_get_type(rhs));
}
// Two objects of this type compare equal although they are different words, which lets a test tell
// an answer of the slot from one given by identity.
OX_DEFINE_CONST_OBJ_TYPE(counting_type, OX_QSTR_object, OX_TYPE_FLAG_EQ_ANY_TYPE, (binary_op, counting_binary_op));
OX_DEFINE_CONST_OBJ_TYPE(irreflexive_type, OX_QSTR_object, OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_EQ_IRREFLEXIVE,
                         (binary_op, counting_binary_op));
// All three types carry the name object, which is why the messages and the printed form in later
// tests say 'object'.
OX_DEFINE_CONST_OBJ_TYPE(plain_type, OX_QSTR_object, OX_TYPE_FLAG_NONE);

TEST_F(ObjTest, EqualityAndTheSwapRule) {
    // A bare base record on the stack is enough, because the comparison needs only the type
    // pointer to find the slot.
    ox_obj_base_t a = {&counting_type};
    ox_obj_base_t b = {&counting_type};
    ox_obj_base_t c = {&irreflexive_type};
    ox_obj_base_t p = {&plain_type};
    ox_obj_base_t q = {&plain_type};
    ox_obj_t A = OX_OBJ_FROM_PTR(&a), B = OX_OBJ_FROM_PTR(&b), C = OX_OBJ_FROM_PTR(&c);
    ox_obj_t P = OX_OBJ_FROM_PTR(&p), Q = OX_OBJ_FROM_PTR(&q);

    eq_calls = 0;
    EXPECT_TRUE(ox_obj_equal(A, A));  // identity decides; the slot is not asked
    EXPECT_EQ(eq_calls, 0);
    EXPECT_TRUE(ox_obj_equal(C, C));  // irreflexive: the slot is asked even for one word
    EXPECT_EQ(eq_calls, 1);
    // A small integer on the left swaps, so the object's slot answers.
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(7), A));
    // After the swap the slot sees 8 as its right operand. That is not 7, and its type int is not
    // counting_type, so the answer is false.
    EXPECT_FALSE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(8), A));
    EXPECT_TRUE(ox_obj_equal(A, B));
    // The slot returns OX_OBJ_NULL for NOT_EQUAL, so this result has to come from asking for
    // equality and turning the answer round.
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, A, B), ox_const_false);
    EXPECT_EQ(ox_obj_equal_not_equal(OX_BINARY_OP_NOT_EQUAL, OX_OBJ_NEW_SMALL_INT(8), A), ox_const_true);
    // Neither side has a slot: equal only when the same word.
    EXPECT_FALSE(ox_obj_equal(P, Q));
    EXPECT_TRUE(ox_obj_equal(P, P));
    // One side with a slot that says no, tried in both orders.
    eq_calls = 0;
    EXPECT_FALSE(ox_obj_equal(P, A));
    // P has no slot to ask, so the one call is the swapped one, with A on the left and P on the
    // right. Their types differ, which gives false.
    EXPECT_EQ(eq_calls, 1);

    // Strings compare by content whichever form they have.
    ox_obj_t s1 = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("__main__"), 8);
    // The two words differ, one a heap object and the other a qstr, so identity cannot settle this
    // and the characters must be compared.
    EXPECT_TRUE(ox_obj_equal(s1, OX_OBJ_NEW_QSTR(OX_QSTR___main__)));
    EXPECT_FALSE(ox_obj_equal(s1, OX_OBJ_NEW_SMALL_INT(1)));
    EXPECT_FALSE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(2)));

    // Floats: 1 == 1.0 through the swap; NaN is not equal to itself though it is one word.
    EXPECT_TRUE(ox_obj_equal(OX_OBJ_NEW_SMALL_INT(1), ox_obj_new_float(1.0f)));
    ox_obj_t nan = ox_obj_new_float(NAN);
    EXPECT_EQ(nan, ox_obj_new_float(-NAN));
    // This works only if the identity shortcut is skipped for floats, as it is for the irreflexive
    // type above.
    EXPECT_FALSE(ox_obj_equal(nan, nan));
    EXPECT_TRUE(ox_obj_equal(ox_const_true, OX_OBJ_NEW_SMALL_INT(1)));
    EXPECT_FALSE(ox_obj_equal(ox_const_none, ox_const_false));
}

TEST_F(ObjTest, TruthAndLength) {
    ox_obj_base_t plain = {&plain_type};
    // With length 0 there is nothing to copy, so a null data pointer will do.
    ox_obj_t empty = ox_obj_new_str_copy(&ox_type_str, nullptr, 0);
    struct Case {
        ox_obj_t o;
        bool truth;
    } cases[] = {
        {ox_const_none, false}, {ox_const_false, false}, {ox_const_true, true},
        {OX_OBJ_NEW_SMALL_INT(0), false}, {OX_OBJ_NEW_SMALL_INT(-3), true},
        {ox_const_empty_tuple, false}, {ox_obj_new_tuple(1, nullptr), true},
        {OX_OBJ_NEW_QSTR(OX_QSTR_), false}, {OX_OBJ_NEW_QSTR(OX_QSTR___main__), true}, {empty, false},
        {OX_OBJ_FROM_PTR(&plain), true},  // no unary_op and no length: true
        {ox_obj_new_float(0.0f), false}, {ox_obj_new_float(-0.0f), false}, {ox_obj_new_float(NAN), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_obj_is_true(c.o), c.truth) << std::hex << c.o;
    }
    EXPECT_EQ(ox_obj_len(ox_obj_new_tuple(3, nullptr)), OX_OBJ_NEW_SMALL_INT(3));
    // The length of 5 cannot be asked, so the call raises. The type is asserted before the text is
    // read, so a wrong exception stops the test there.
    ox_obj_t e = catch_raise([] { ox_obj_len(OX_OBJ_NEW_SMALL_INT(5)); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_TypeError));
    EXPECT_EQ(exception_text(e), "object of type 'int' has no len()");
    // The maybe form reports a missing length by OX_OBJ_NULL where ox_obj_len raises TypeError.
    EXPECT_EQ(ox_obj_len_maybe(OX_OBJ_FROM_PTR(&plain)), OX_OBJ_NULL);
}

TEST_F(ObjTest, IndexNormalisation) {
    // A negative index counts from the end: -1 + 3 = 2. With the last argument true, an index out
    // of range is clamped instead of refused, so -100 gives 0 and 100 gives 3. That is one past
    // the last item, fit for a slice end but not for reading an item.
    EXPECT_EQ(ox_get_index(&ox_type_tuple, 3, OX_OBJ_NEW_SMALL_INT(-1), false), 2u);
    EXPECT_EQ(ox_get_index(&ox_type_tuple, 3, OX_OBJ_NEW_SMALL_INT(-100), true), 0u);
    EXPECT_EQ(ox_get_index(&ox_type_tuple, 3, OX_OBJ_NEW_SMALL_INT(100), true), 3u);
    EXPECT_EQ(ox_get_index(&ox_type_tuple, 3, ox_const_true, false), 1u);
    // With length 0 even -1 has no item to name: -1 + 0 is still below zero, so it raises.
    ox_obj_t e = catch_raise([] { ox_get_index(&ox_type_list, 0, OX_OBJ_NEW_SMALL_INT(-1), false); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_IndexError));
    EXPECT_EQ(exception_text(e), "index out of range");
    e = catch_raise([] { ox_get_index(&ox_type_tuple, 3, ox_obj_new_float(1.0f), false); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_TypeError));
    EXPECT_EQ(exception_text(e), "tuple indices must be integers, not float");
}

TEST_F(ObjTest, SubscriptionMessagesAndPrinting) {
    ox_obj_base_t plain = {&plain_type};
    ox_obj_t P = OX_OBJ_FROM_PTR(&plain);
    // The value argument selects the operation: OX_OBJ_NULL deletes, OX_OBJ_SENTINEL reads, and
    // anything else is stored. Each has its own message.
    struct Case {
        ox_obj_t value;
        const char *message;
    } cases[] = {
        {OX_OBJ_NULL, "'object' object doesn't support item deletion"},
        {OX_OBJ_SENTINEL, "'object' object isn't subscriptable"},
        {ox_const_none, "'object' object doesn't support item assignment"},
    };
    for (const Case &c : cases) {
        ox_obj_t e = catch_raise([&] { ox_obj_subscr(P, OX_OBJ_NEW_SMALL_INT(0), c.value); });
        ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_TypeError));
        EXPECT_EQ(exception_text(e), c.message);
    }
    EXPECT_EQ(print_to_string(P), "<object>");
    EXPECT_EQ(print_to_string(OX_OBJ_NULL), "(nil)");
    EXPECT_EQ(print_to_string(ox_const_none, PRINT_JSON), "null");
    EXPECT_EQ(print_to_string(ox_const_true, PRINT_JSON), "true");
    EXPECT_EQ(print_to_string(ox_const_ellipsis), "Ellipsis");
    ox_obj_t e = catch_raise([&] { print_to_string(P, PRINT_JSON); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_TypeError));
    EXPECT_EQ(exception_text(e), "can't convert object to json");

    // With a keyboard interrupt pending, printing prints nothing.
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
    EXPECT_EQ(print_to_string(ox_const_none), "");
    // The pending exception lives in the thread state and outlasts this test body, so it is
    // cleared before other code can meet it.
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
}

TEST_F(ObjTest, Conversions) {
    ox_int_t i = 0;
    EXPECT_TRUE(ox_obj_get_int_maybe(ox_const_true, &i));
    EXPECT_EQ(i, 1);
    EXPECT_EQ(ox_obj_get_int(OX_OBJ_NEW_SMALL_INT(-9)), -9);
    // The maybe form answers false for a value that is no integer, while ox_obj_get_int raises, as
    // it does for 1.5 below instead of cutting it to 1.
    EXPECT_FALSE(ox_obj_get_int_maybe(ox_const_none, &i));
    ox_obj_t e = catch_raise([] { ox_obj_get_int(ox_obj_new_float(1.5f)); });
    EXPECT_EQ(exception_text(e), "can't convert float to int");
    EXPECT_EQ(ox_obj_get_float(OX_OBJ_NEW_SMALL_INT(3)), 3.0f);
    EXPECT_EQ(ox_obj_get_float(ox_const_false), 0.0f);
    e = catch_raise([] { ox_obj_get_float(ox_const_none); });
    EXPECT_EQ(exception_text(e), "can't convert NoneType to float");

    ox_obj_t items[] = {OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(2)};
    ox_obj_t t = ox_obj_new_tuple(2, items);
    ox_obj_t *got;
    // The call hands back a pointer to the items and demands the exact length: asking a pair for 3
    // raises. Something that is neither tuple nor list is refused for its type, whatever length is
    // asked.
    ox_obj_get_array_fixed_n(t, 2, &got);
    EXPECT_EQ(got[1], items[1]);
    e = catch_raise([&] { ox_obj_get_array_fixed_n(t, 3, &got); });
    EXPECT_EQ(exception_text(e), "requested length 3 but object has length 2");
    e = catch_raise([&] { ox_obj_get_array_fixed_n(ox_const_none, 3, &got); });
    EXPECT_EQ(exception_text(e), "object 'NoneType' isn't a tuple or list");
}

TEST_F(ObjTest, HashOfStringsMatchesQstrHash) {
    ox_obj_t a = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("a"), 1);
    qstr qa = qstr_from_str("a");
    // Equal keys must hash alike. A string built on the heap and the qstr with the same text
    // compare equal, so a dict could miss an entry if their hashes differed.
    EXPECT_EQ(ox_obj_hash(a), OX_OBJ_NEW_SMALL_INT(qstr_hash(qa)));
    EXPECT_EQ(ox_obj_hash(OX_OBJ_NEW_QSTR(qa)), ox_obj_hash(a));
    // A type without unary_op hashes by identity.
    ox_obj_base_t plain = {&plain_type};
    // Only the kind of result is checked, because the object's address, and the hash with it, can
    // change from run to run.
    EXPECT_TRUE(ox_obj_is_small_int(ox_obj_hash(OX_OBJ_FROM_PTR(&plain))));
}

TEST_F(ObjTest, GenericSubscriptIteratorStopsAtIndexError) {
    ox_obj_t items[] = {OX_OBJ_NEW_SMALL_INT(4), OX_OBJ_NEW_SMALL_INT(5)};
    ox_obj_t t = ox_obj_new_tuple(2, items);
    // The iterator gets this buffer from its caller, so the buffer has to stay alive for as long
    // as next is called.
    ox_obj_iter_buf_t buf;
    ox_obj_t it = ox_obj_generic_subscript_getiter(t, &buf);
    ox_fun_1_t next = OX_OBJ_TYPE_GET_ITER_SLOT(ox_obj_get_type(it), iternext);
    EXPECT_EQ(next(it), items[0]);
    EXPECT_EQ(next(it), items[1]);
    // Index 2 is past the end of the pair. The IndexError this causes does not reach the caller,
    // which gets the stop value instead.
    EXPECT_EQ(next(it), OX_OBJ_STOP_ITERATION);
}

}  // namespace
