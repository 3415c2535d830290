// The growable byte buffer: growth, fixed buffers, insertion and cutting, and UTF-8 helpers.
#include <string>

#include "heap_fixture.h"
#include "py/unicode.h"
#include "py/vstr.h"

namespace {

class VstrTest : public HeapTest {};

// Copies exactly v.len bytes, so the buffer needs no terminator and the comparison never reads
// unused capacity.
std::string text(const vstr_t &v) {
    return std::string(v.buf, v.len);
}

TEST_F(VstrTest, GrowthRoundsTheNeedDownToEightAndAddsSlack) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u);  // an alloc of 0 becomes 1
    vstr_add_strn(&v, "0123456789", 10);
    // The need of 10 rounds down to 8, and adding 24 gives 32. The slack left after a growth is
    // therefore 17 to 24 bytes, depending on the remainder modulo 8.
    EXPECT_EQ(v.alloc, (10u & ~7u) + 24);
    vstr_add_strn(&v, "abcdefghijklmnopq", 17);  // 27 bytes fit in 32
    EXPECT_EQ(v.alloc, 32u);
    vstr_add_strn(&v, "xyz", 3);  // 30: still fits
    EXPECT_EQ(v.alloc, 32u);
    vstr_add_strn(&v, "!!!", 3);  // 33 needed
    // 30 + 3 = 33 no longer fits in 32, so the new size comes from the total need: 32 + 24 = 56.
    EXPECT_EQ(v.alloc, (33u & ~7u) + 24);
    EXPECT_EQ(text(v), "0123456789abcdefghijklmnopqxyz!!!");
    // vstr_extend grows by exactly what is asked.
    size_t before = v.alloc;
    vstr_extend(&v, 5);
    EXPECT_EQ(v.alloc, before + 5);
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(VstrTest, NullTerminationGrowsByOneWhenFull) {
    vstr_t v;
    // Sets len to 3 at once and reserves one byte more for a terminator, so the contents must be
    // filled in afterwards.
    vstr_init_len(&v, 3);
    EXPECT_EQ(v.alloc, 4u);
    std::memcpy(v.buf, "abc", 3);
    // Uses up the spare byte, leaving no room for the terminator, so the next call has to grow the
    // buffer from 4 to 5.
    vstr_add_byte(&v, 'd');
    EXPECT_EQ(v.len, v.alloc);
    size_t full = v.alloc;
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abcd");
    EXPECT_EQ(v.alloc, full + 1);
    ox_obj_t e = catch_raise([] {
        vstr_t w;
        // Reserving one byte beyond SIZE_MAX would wrap to 0, so this has to raise rather than
        // yield a tiny buffer.
        vstr_init_len(&w, SIZE_MAX);
    });
    EXPECT_TRUE(ox_obj_exception_match(e, &ox_type_MemoryError));
}

TEST_F(VstrTest, FixedBufferRaisesRuntimeErrorInsteadOfGrowing) {
    char buf[4];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof buf, buf);
    vstr_add_strn(&v, "abcd", 4);
    EXPECT_EQ(text(v), "abcd");
    EXPECT_TRUE(raises(&ox_type_RuntimeError, [&] { vstr_add_byte(&v, 'e'); }));
    // The text already fills all 4 bytes, so even the terminator would need a fifth and raises
    // like an ordinary append.
    EXPECT_TRUE(raises(&ox_type_RuntimeError, [&] { vstr_null_terminated_str(&v); }));
    vstr_clear(&v);  // never frees the caller's buffer
}

TEST_F(VstrTest, InsertAndCut) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "ace");
    vstr_ins_byte(&v, 1, 'b');
    vstr_ins_char(&v, 3, 'd');
    vstr_ins_byte(&v, 99, '!');  // clamped to the end
    EXPECT_EQ(text(v), "abcde!");
    // Arguments are position and count: removing 2 bytes from index 1 drops "bc". The next cut
    // asks for 100 at index 2, where only 2 remain, and stops at the end.
    vstr_cut_out_bytes(&v, 1, 2);
    EXPECT_EQ(text(v), "ade!");
    vstr_cut_out_bytes(&v, 2, 100);
    EXPECT_EQ(text(v), "ad");
    vstr_cut_tail_bytes(&v, 5);  // never below 0
    EXPECT_EQ(v.len, 0u);
    // Appending a piece of the buffer itself survives the reallocation it causes.
    vstr_add_str(&v, "0123456789");
    // The source pointer is evaluated before the call, so it refers to the old block if growth
    // moves the data. The length doubles twice, 10 to 20 to 40.
    vstr_add_strn(&v, v.buf, v.len);
    vstr_add_strn(&v, v.buf, v.len);
    EXPECT_EQ(text(v), "0123456789012345678901234567890123456789");
    vstr_clear(&v);
}

TEST_F(VstrTest, AddCharEncodesUtf8AndSinkAppends) {
    vstr_t v;
    ox_print_t print;
    vstr_init_print(&v, 1, &print);
    // One code point for each encoded length, 1 to 4 bytes, so the characters start at offsets 0,
    // 1, 3 and 6, and the "!" lands at 10.
    for (unichar c : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) {
        vstr_add_char(&v, c);
    }
    ox_print_str(&print, "!");
    EXPECT_EQ(text(v), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!");
    const auto *p = reinterpret_cast<const uint8_t *>(v.buf);
    EXPECT_EQ(utf8_get_char(p + 1), 0xE9u);
    EXPECT_EQ(utf8_get_char(p + 3), 0x20ACu);
    EXPECT_EQ(utf8_get_char(p + 6), 0x1F600u);
    EXPECT_EQ(utf8_next_char(p + 1), p + 3);
    EXPECT_EQ(utf8_charlen(p, v.len), 5u);
    // Converts a byte position to a character index: three characters precede offset 6.
    EXPECT_EQ(utf8_ptr_to_index(p, p + 6), 3u);
    vstr_clear(&v);
}

TEST(Utf8Check, StructuralRules) {
    // In the table, "\xC3" "a" is split because a hex escape takes every hex digit that follows,
    // and 'a' is one.
    struct Case {
        const char *bytes;
        bool valid;
    } cases[] = {
        {"", true}, {"abc", true}, {"\xC3\xA9", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
        {"\xC0\x80", true},       // overlong forms are not rejected
        {"\xED\xA0\x80", true},   // nor surrogates
        {"\x80", false},          // continuation where none is expected
        {"\xC3", false},          // cut off at the end
        {"\xE2\x82", false}, {"\xC3" "a", false},  // non-continuation where one is expected
        {"\xF8\x80\x80\x80", false},              // above 0xF7
        {"\xF7\xBF\xBF\xBF", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(utf8_check(reinterpret_cast<const uint8_t *>(c.bytes), std::strlen(c.bytes)), c.valid) << c.bytes;
    }
}

TEST(UnicharClasses, AsciiOnly) {
    EXPECT_TRUE(unichar_isspace('\v'));
    // U+00A0 is a space in Unicode and U+00E9 has an uppercase form, but both lie outside ASCII,
    // so neither is classified or converted.
    EXPECT_FALSE(unichar_isspace(0xA0));
    EXPECT_EQ(unichar_toupper('q'), static_cast<unichar>('Q'));
    EXPECT_EQ(unichar_toupper(0xE9), 0xE9u);
    EXPECT_EQ(unichar_tolower('Z'), static_cast<unichar>('z'));
    EXPECT_EQ(unichar_xdigit_value('7'), 7u);
    EXPECT_EQ(unichar_xdigit_value('b'), 11u);
    EXPECT_EQ(unichar_xdigit_value('F'), 15u);
}

}  // namespace
