// memoryview: views over buffers, writability, slicing offsets and their limit, casting, and
// views that outlive a move of the storage they were made over.
#include <string>

#include "heap_fixture.h"
#include "py/binary.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"

namespace {

// Results such as a length or an element are compared with EXPECT_EQ on the object words
// themselves, which works because equal small ints are the same word. The value must fit a small
// int.
ox_obj_t i(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

class MemoryviewTest : public SizedHeapTest<64 * 1024> {
protected:
    // Calls the type's constructor slot directly with one positional and no keyword argument; the
    // address of the parameter serves as the one-element argument array.
    static ox_obj_t view(ox_obj_t o) {
        return OX_OBJ_TYPE_GET_SLOT(&ox_type_memoryview, make_new)(&ox_type_memoryview, 1, 0, &o);
    }
    // The length comes from strlen, so text holding a zero byte would be cut short; tests that
    // need zeros start from ox_obj_new_bytearray_of_zeros instead.
    static ox_obj_t B(const char *s) {
        return ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(s), std::strlen(s));
    }
    static ox_obj_t BA(const char *s) {
        return ox_obj_new_bytearray(std::strlen(s), s);
    }
    static ox_obj_t S(const char *s) {
        return ox_obj_new_str(s, std::strlen(s));
    }
    static ox_obj_t slice(ox_obj_t a, ox_obj_t b) {
        return ox_obj_new_slice(a, b, ox_const_none);
    }
    // The sentinel in the value position asks for a load. Stores call ox_obj_subscr directly with
    // the new value there.
    static ox_obj_t load(ox_obj_t o, ox_obj_t index) {
        return ox_obj_subscr(o, index, OX_OBJ_SENTINEL);
    }
    // The looked-up method is called with the view passed explicitly as the first argument, so the
    // count of 2 covers self and the format.
    static ox_obj_t cast(ox_obj_t v, const char *format) {
        ox_obj_t dest[2];
        ox_load_method(v, OX_QSTR_cast, dest);
        ox_obj_t args[2] = {v, S(format)};
        return ox_call_function_n_kw(dest[0], 2, 0, args);
    }
    // Copies by explicit length, so zero bytes survive. The length is in bytes even when the
    // view's elements are wider.
    static std::string contents(ox_obj_t o) {
        ox_buffer_info_t info;
        ox_get_buffer_raise(o, &info, OX_BUFFER_READ);
        return std::string(static_cast<const char *>(info.buf), info.len);
    }
    static ox_obj_array_t *rec(ox_obj_t o) {
        return OX_OBJ_TO_PTR<ox_obj_array_t>(o);
    }
    // Joins the repr of each element with commas, giving an empty string for an empty view. The
    // iterator may live in buf, so buf has to outlast the loop.
    static std::string items(ox_obj_t o) {
        std::string s;
        ox_obj_iter_buf_t buf;
        ox_obj_t it = ox_getiter(o, &buf);
        ox_obj_t item;
        while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            s += (s.empty() ? "" : ",") + repr(item);
        }
        return s;
    }
};

TEST_F(MemoryviewTest, WritableViewsWriteThrough) {
    ox_obj_t b = BA("abcd");
    // Elements 1 and 2 of "abcd" are viewed, so index 0 of m is byte 1 of b and the store of 120
    // ('x') gives "axcd".
    ox_obj_t m = load(view(b), slice(i(1), i(3)));
    EXPECT_EQ(ox_obj_len(m), i(2));
    EXPECT_EQ(load(m, i(-1)), i('c'));
    ox_obj_subscr(m, i(0), i(120));
    EXPECT_EQ(contents(b), "axcd");
    ox_obj_subscr(m, slice(i(0), i(2)), B("yz"));
    EXPECT_EQ(contents(b), "ayzd");
    // A view cannot grow or shrink its storage, so a slice store needs equal lengths; here one
    // element faces two.
    ox_obj_t exc = catch_raise([&] { ox_obj_subscr(m, slice(i(0), i(1)), B("yz")); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ValueError));
    EXPECT_EQ(exception_text(exc), "lhs and rhs should be compatible");
    // 256 is one past the range of a byte. This store and the failed ones around it leave the
    // elements as they were, which the next checks confirm.
    EXPECT_TRUE(raises(&ox_type_OverflowError, [&] { ox_obj_subscr(m, i(0), i(256)); }));
    EXPECT_TRUE(raises(&ox_type_IndexError, [&] { load(m, i(2)); }));
    EXPECT_EQ(items(m), "121,122");
    EXPECT_EQ(contents(m), "yz");
    // A slice load of a view is a view sharing the storage; the view's own copy is elsewhere.
    ox_obj_t mm = load(m, slice(i(1), ox_const_none));
    EXPECT_EQ(ox_obj_get_type(mm), &ox_type_memoryview);
    // items stays at the start of the storage and free holds the offset in elements: 1 from the
    // first slice plus 1 from the second gives 2.
    EXPECT_EQ(rec(mm)->items, rec(b)->items);
    EXPECT_EQ(rec(mm)->free, 2u);
    ox_obj_subscr(mm, i(0), i('Z'));
    EXPECT_EQ(contents(b), "ayZd");
    // A view of a view shares its storage start and offset.
    ox_obj_t again = view(mm);
    EXPECT_EQ(rec(again)->items, rec(b)->items);
    EXPECT_EQ(contents(again), "Z");
    ox_buffer_info_t info;
    EXPECT_TRUE(ox_get_buffer(again, &info, OX_BUFFER_WRITE));
}

TEST_F(MemoryviewTest, ReadOnlyViewsRefuseStores) {
    // Three read-only sources: bytes, str, and a raw view whose typecode carries no writable bit.
    // The const_cast only satisfies the parameter type, since stores are refused before the
    // literal is touched.
    ox_obj_t ro[] = {view(B("abcd")), view(S("abcd")), ox_obj_new_memoryview('B', 4, const_cast<char *>("abcd"))};
    for (ox_obj_t m : ro) {
        ox_obj_t exc = catch_raise([&] { ox_obj_subscr(m, i(0), i(1)); });
        ASSERT_NE(exc, OX_OBJ_NULL);
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
        EXPECT_EQ(exception_text(exc), "'memoryview' object doesn't support item assignment");
        EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_obj_subscr(m, slice(i(0), i(1)), B("x")); }));
        ox_buffer_info_t info;
        EXPECT_FALSE(ox_get_buffer(m, &info, OX_BUFFER_WRITE));
        // Slicing must not turn a read-only view into a writable one.
        EXPECT_FALSE(ox_get_buffer(load(m, slice(i(1), i(2))), &info, OX_BUFFER_WRITE));
        EXPECT_EQ(load(m, i(3)), i('d'));
    }
    ox_obj_t exc = catch_raise([] { view(i(5)); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
    EXPECT_EQ(exception_text(exc), "object with buffer protocol required");
    EXPECT_TRUE(raises(&ox_type_TypeError, [] {
        ox_obj_t args[2] = {B("a"), B("b")};
        OX_OBJ_TYPE_GET_SLOT(&ox_type_memoryview, make_new)(&ox_type_memoryview, 2, 0, args);
    }));
}

TEST_F(MemoryviewTest, OffsetsMustFitTheirField) {
    // A view over 2^25 elements that are never read: only the slice arithmetic is exercised.
    static uint8_t storage[16];
    ox_obj_t m = ox_obj_new_memoryview('B', size_t(1) << 25, storage);
    // The largest offset that fits is still accepted; the cases below go past it.
    ox_obj_t top = load(m, slice(i(OX_ARRAY_FREE_MAX), ox_const_none));
    EXPECT_EQ(rec(top)->free, OX_ARRAY_FREE_MAX);
    // The limit applies to the summed offset, not to the slice start alone: 2^23 fits by itself,
    // but 2^23 + 2^23 = 2^24 does not.
    struct Case {
        ox_obj_t base;
        ox_int_t start;
    } cases[] = {{m, OX_ARRAY_FREE_MAX + 1}, {top, 1}, {load(m, slice(i(1 << 23), ox_const_none)), 1 << 23}};
    for (const Case &c : cases) {
        ox_obj_t exc = catch_raise([&] { load(c.base, slice(i(c.start), ox_const_none)); });
        ASSERT_NE(exc, OX_OBJ_NULL) << c.start;
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_OverflowError));
        EXPECT_EQ(exception_text(exc), "memoryview offset too large");
    }
    // A cast to a smaller element multiplies the offset.
    ox_obj_t wide = cast(load(cast(m, "I"), slice(i(1 << 22), ox_const_none)), "I");
    EXPECT_EQ(rec(wide)->free, size_t(1) << 22);
    EXPECT_TRUE(raises(&ox_type_OverflowError, [&] { cast(wide, "B"); }));
}

TEST_F(MemoryviewTest, Casting) {
    ox_obj_t b = ox_obj_new_bytearray_of_zeros(8);
    ox_obj_t m = cast(view(b), "I");
    EXPECT_EQ(ox_obj_len(m), i(2));
    // Element 1 covers bytes 4 to 7, and the low byte is stored first, hence 04 03 02 01.
    ox_obj_subscr(m, i(1), ox_obj_new_int_from_uint(0x01020304u));
    EXPECT_EQ(contents(b), std::string("\0\0\0\0\x04\x03\x02\x01", 8));
    ox_buffer_info_t info;
    EXPECT_TRUE(ox_get_buffer(m, &info, OX_BUFFER_WRITE));  // keeps the writable bit
    // The reported typecode is the plain format letter, without the writable flag.
    EXPECT_EQ(info.typecode, 'I');
    // Byte offset 4 becomes 4 / 2 = 2 halves. The bytes 04 03 and 02 01 then read as 0x0304 = 772
    // and 0x0102 = 258.
    ox_obj_t h = cast(load(cast(m, "B"), slice(i(4), ox_const_none)), "h");
    EXPECT_EQ(rec(h)->free, 2u);  // same first byte, counted in halves
    EXPECT_EQ(items(h), "772,258");

    ox_obj_t exc = catch_raise([] { cast(view(ox_obj_new_bytearray_of_zeros(6)), "I"); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
    EXPECT_EQ(exception_text(exc), "memoryview: length is not a multiple of itemsize");
    // A first byte that is not on an element of the new size cannot be expressed.
    ox_obj_t odd = load(view(ox_obj_new_bytearray_of_zeros(9)), slice(i(1), ox_const_none));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { cast(odd, "I"); }));
    const char *bad[] = {"x", "z", "", "\x01"};
    for (const char *f : bad) {
        EXPECT_TRUE(raises(&ox_type_ValueError, [&] { cast(m, f); })) << f;
    }
    // Half floats read and write through a cast view.
    ox_obj_t e = cast(view(ox_obj_new_bytearray_of_zeros(4)), "e");
    ox_obj_subscr(e, i(0), ox_obj_new_float(1.5f));
    EXPECT_EQ(repr(load(e, i(0))), "1.5");
    // 1.5 as a half float is 0x3E00, stored low byte first. The explicit length 2 keeps the
    // leading zero byte in the expected string.
    EXPECT_EQ(contents(load(e, slice(i(0), i(1)))), std::string("\x00\x3e", 2));
}

TEST_F(MemoryviewTest, ViewsSurviveTheirStorageMoving) {
    // Holds off automatic collection, so the old block is tested against the explicit gc_collect()
    // near the end.
    NoAutoCollect hold;
    ox_obj_t b = BA("abcdefgh");
    // Something right after the storage, so that growth cannot happen in place.
    ox_obj_t neighbour = BA("n");
    ox_obj_t m = view(b);
    void *before = rec(b)->items;
    for (int k = 0; k < 40; k++) {
        ox_obj_t dest[2];
        ox_load_method(b, OX_QSTR_append, dest);
        ox_obj_t args[2] = {b, i('!')};
        ox_call_function_n_kw(dest[0], 2, 0, args);
    }
    // Checks the premise of the test: had the bytearray grown in place, view and owner would still
    // share one block and the checks below would mean nothing.
    EXPECT_NE(rec(b)->items, before);
    // The view still reads and writes its (now detached) block.
    EXPECT_EQ(load(m, i(7)), i('h'));
    ox_obj_subscr(m, i(0), i('A'));
    EXPECT_EQ(contents(m), "Abcdefgh");
    // The owner copied its bytes when it moved, so the 'A' written through the view does not show
    // here. Nine characters are the original eight and the first appended one.
    EXPECT_EQ(contents(b).substr(0, 9), "abcdefgh!");
    EXPECT_EQ(contents(neighbour), "n");
    // A collection keeps the block alive through the view alone.
    gc_collect();
    EXPECT_EQ(contents(m), "Abcdefgh");
}

TEST_F(MemoryviewTest, OperatorsAndMethods) {
    ox_obj_t m = load(view(BA("abcd")), slice(i(1), ox_const_none));
    // Comparison starts at the view's offset: m is "bcd", not the "abcd" of the whole storage. The
    // next line puts the view on the right-hand side.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_EQUAL, m, B("bcd")), ox_const_true);
    EXPECT_TRUE(ox_obj_equal(B("bcd"), m));
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, m, B("bce")), ox_const_true);
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_op(OX_BINARY_OP_ADD, m, B("x")); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_op(OX_BINARY_OP_INPLACE_ADD, m, B("x")); }));
    // Repetition makes a new bytearray from the viewed elements; *= never resizes the storage.
    EXPECT_EQ(repr(ox_binary_op(OX_BINARY_OP_MULTIPLY, m, i(2))), "bytearray(b'bcdbcd')");
    ox_obj_t r = ox_binary_op(OX_BINARY_OP_INPLACE_MULTIPLY, m, i(2));
    EXPECT_NE(r, m);
    EXPECT_EQ(ox_obj_len(m), i(3));
    // A bytes operand is not searched for as a subsequence, so the result is False although the
    // view does hold the byte 'b'.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_IN, B("b"), m), ox_const_false);
    EXPECT_EQ(ox_unary_op(OX_UNARY_OP_BOOL, load(m, slice(i(0), i(0)))), ox_const_false);
    ox_obj_t dest[2];
    ox_load_method(m, OX_QSTR_hex, dest);
    ox_obj_t args[1] = {m};
    EXPECT_EQ(repr(ox_call_function_n_kw(dest[0], 1, 0, args)), "'626364'");
    EXPECT_EQ(repr(m), "<memoryview>");
    // The temporary string lives until the end of the full expression, so data() stays valid while
    // the bytearray is built.
    EXPECT_EQ(repr(ox_obj_new_bytearray(3, contents(m).data())), "bytearray(b'bcd')");
}

}  // namespace
