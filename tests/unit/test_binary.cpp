// The packing layer: sizes, alignment, byte orders, range checks, binary16, format reading,
// and packed bytes compared with CPython's struct module.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "heap_fixture.h"
#include "py/binary.h"
#include "py/objint.h"
#include "tests/support/python_oracle.h"

namespace {

// Packs and unpacks values through the ox_binary functions in small stack buffers and checks the
// bytes, how far the cursor moved and the errors raised. The first tests compare with literal
// expectations, mostly as hex text from the fixture's helpers. The last four compare with CPython:
// each adds one print line to a Python program for every line it adds to its own results, so the
// two texts stay in step, then runs the program once and compares the whole output. Fixed seeds
// make the random cases the same on every run.
class BinaryTest : public SizedHeapTest<64 * 1024> {
protected:
    static std::string hex(const uint8_t *p, size_t n) {
        std::string s;
        // Two hex digits and the terminator that snprintf writes.
        char b[3];
        for (size_t i = 0; i < n; i++) {
            std::snprintf(b, sizeof b, "%02x", p[i]);
            s += b;
        }
        return s;
    }
    // value packed alone with code in mode, as hex.
    static std::string pack1(char mode, char code, ox_obj_t value) {
        // Eight bytes hold the widest code. The call moves p past what it wrote, so p - buf is the
        // packed size and only those bytes become text.
        uint8_t buf[8] = {};
        uint8_t *p = buf;
        ox_binary_set_val(mode, static_cast<unsigned char>(code), value, buf, &p);
        return hex(buf, static_cast<size_t>(p - buf));
    }
};

TEST_F(BinaryTest, SizesAlignmentsAndRefusedCodes) {
    struct Case {
        unsigned code;
        size_t size;
    } cases[] = {{1, 1}, {'b', 1}, {'B', 1}, {'x', 1}, {'h', 2}, {'H', 2}, {'e', 2}, {'i', 4},
                 {'l', 4}, {'I', 4}, {'L', 4}, {'f', 4}, {'q', 8}, {'Q', 8}, {'d', 8}};
    for (const Case &c : cases) {
        // Starts at 0, which no code expects, so the check below also proves that the alignment
        // was written.
        size_t align = 0;
        EXPECT_EQ(ox_binary_get_size('@', c.code, &align), c.size) << c.code;
        EXPECT_EQ(align, c.size) << c.code;
        // Code 1 is refused outside native mode, so it has no standard size to check; the table of
        // refused pairs below covers it.
        if (c.code != 1) {
            EXPECT_EQ(ox_binary_get_size('<', c.code, &align), c.size);
            EXPECT_EQ(align, 1u);
            // The alignment pointer may be null when the caller wants only the size.
            EXPECT_EQ(ox_binary_get_size('>', c.code, nullptr), c.size);
        }
    }
    // The bytearray code is native only; unknown codes and modes are refused alike.
    struct Bad {
        char mode;
        unsigned code;
    } bad[] = {{'<', 1}, {'>', 1}, {'@', 's'}, {'@', '?'}, {'@', 'n'}, {'@', 0}, {'=', 'i'}, {'!', 'i'}, {'x', 'b'}};
    // '!' is refused here although a format string may begin with it: ox_binary_format_mode turns
    // it into '>' before a size is asked for.
    for (const Bad &b : bad) {
        ox_obj_t exc = catch_raise([&] { ox_binary_get_size(b.mode, b.code, nullptr); });
        // ASSERT rather than EXPECT, because exception_text below needs a real exception to read.
        ASSERT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_ValueError)) << b.mode << b.code;
        EXPECT_EQ(exception_text(exc), "bad typecode");
    }
}

TEST_F(BinaryTest, ByteOrdersAndEightByteFields) {
    EXPECT_EQ(pack1('<', 'Q', OX_OBJ_NEW_SMALL_INT(1)), "0100000000000000");
    EXPECT_EQ(pack1('>', 'q', OX_OBJ_NEW_SMALL_INT(-2)), "fffffffffffffffe");
    EXPECT_EQ(pack1('<', 'q', OX_OBJ_NEW_SMALL_INT(-2)), "feffffffffffffff");
    EXPECT_EQ(pack1('>', 'Q', ox_obj_new_int_from_ull(0xFEDCBA9876543210ull)), "fedcba9876543210");
    EXPECT_EQ(pack1('<', 'H', OX_OBJ_NEW_SMALL_INT(0x1234)), "3412");
    EXPECT_EQ(pack1('>', 'i', OX_OBJ_NEW_SMALL_INT(-1)), "ffffffff");
    // The single-precision value is widened to a double before its eight bytes are written.
    EXPECT_EQ(pack1('>', 'd', ox_obj_new_float(1.0f)), "3ff0000000000000");
    EXPECT_EQ(pack1('<', 'f', OX_OBJ_NEW_SMALL_INT(1)), "0000803f");  // ints are floats' values
    EXPECT_EQ(pack1('<', 'b', ox_const_true), "01");

    // One pattern gives a different number for each reading: little-endian it is -2 signed or 2^64
    // - 2 unsigned, while its first two bytes read big-endian are 0xFEFF, which is 65279 - 65536 =
    // -257. Each read moves p, so p is set back to src in between.
    uint8_t src[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t *p = src;
    EXPECT_EQ(repr(ox_binary_get_val('<', 'q', src, &p)), "-2");
    EXPECT_EQ(p, src + 8);
    p = src;
    EXPECT_EQ(repr(ox_binary_get_val('<', 'Q', src, &p)), "18446744073709551614");
    p = src;
    EXPECT_EQ(repr(ox_binary_get_val('>', 'h', src, &p)), "-257");
    p = src;
    EXPECT_EQ(repr(ox_binary_get_val('<', 'I', src, &p)), "4294967294");
    // Here the first flag selects signed and the second big-endian. Bytes FE FF FF give 0xFEFFFF,
    // whose top bit is set, so the sign fills the upper five bytes. The next line reads the same
    // bytes little-endian and unsigned.
    EXPECT_EQ(ox_binary_get_int(3, true, true, src), static_cast<int64_t>(0xFFFFFFFFFFFEFFFFll));
    EXPECT_EQ(ox_binary_get_int(3, false, false, src), 0xFFFFFE);
    uint8_t out[4] = {};
    // Only the low three bytes of the value are stored, high byte first: 0x12345678 leaves 34 56
    // 78, and the fourth byte of out keeps its zero.
    ox_binary_set_int(3, true, out, 0x12345678u);
    EXPECT_EQ(hex(out, 4), "34567800");
}

TEST_F(BinaryTest, NativeModeAlignsRelativeToTheBase) {
    // The base is deliberately odd: padding is counted from it, not from the address.
    alignas(8) uint8_t buf[24] = {};
    // If padding followed the address, the 'h' below would need none after the 'b' and the cursor
    // would stop at 3 instead of 4.
    uint8_t *base = buf + 1;
    uint8_t *p = base;
    // The offsets run: 'b' at 0, one pad byte, 'h' at 2 to 4, 'b' at 4, three pad bytes, 'q' at 8
    // to 16.
    ox_binary_set_val('@', 'b', OX_OBJ_NEW_SMALL_INT(1), base, &p);
    ox_binary_set_val('@', 'h', OX_OBJ_NEW_SMALL_INT(2), base, &p);
    EXPECT_EQ(p - base, 4);
    ox_binary_set_val('@', 'b', OX_OBJ_NEW_SMALL_INT(3), base, &p);
    ox_binary_set_val('@', 'q', OX_OBJ_NEW_SMALL_INT(4), base, &p);
    EXPECT_EQ(p - base, 16);
    EXPECT_EQ(hex(base, 16), "01000200030000000400000000000000");
    // Starts on the pad byte at offset 1; the read must skip to offset 2 by itself and finish at
    // 4.
    const uint8_t *q = base + 1;
    EXPECT_EQ(repr(ox_binary_get_val('@', 'h', base, &q)), "2");
    EXPECT_EQ(q, base + 4);
    // The standard modes never pad.
    p = base;
    ox_binary_set_val('<', 'b', OX_OBJ_NEW_SMALL_INT(1), base, &p);
    ox_binary_set_val('<', 'h', OX_OBJ_NEW_SMALL_INT(2), base, &p);
    EXPECT_EQ(p - base, 3);
}

TEST_F(BinaryTest, RangeChecksRefuseBeforeWriting) {
    // 2^63 is one more than the largest signed 64-bit value, so 'Q' takes it and 'q' must refuse
    // it.
    ox_obj_t big63 = ox_obj_new_int_from_ull(1ull << 63);
    // The values sit on both sides of each limit. For a refused value, nbytes is also the width
    // named in the error text.
    struct Case {
        char code;
        ox_obj_t value;
        int nbytes;  // 0: accepted
    } cases[] = {
        {'b', OX_OBJ_NEW_SMALL_INT(127), 0},   {'b', OX_OBJ_NEW_SMALL_INT(128), 1},
        {'b', OX_OBJ_NEW_SMALL_INT(-128), 0},  {'b', OX_OBJ_NEW_SMALL_INT(-129), 1},
        {'B', OX_OBJ_NEW_SMALL_INT(255), 0},   {'B', OX_OBJ_NEW_SMALL_INT(-1), 1},
        {'H', OX_OBJ_NEW_SMALL_INT(65536), 2}, {'h', OX_OBJ_NEW_SMALL_INT(-32768), 0},
        {'I', OX_OBJ_NEW_SMALL_INT(-1), 4},    {'I', ox_obj_new_int_from_ull(0xFFFFFFFFull), 0},
        {'i', ox_obj_new_int_from_ll(1ll << 31), 4}, {'i', ox_obj_new_int_from_ll(-(1ll << 31)), 0},
        {'Q', big63, 0},                       {'q', big63, 8},
        {'q', ox_obj_new_int_from_ll(INT64_MIN), 0}, {'Q', OX_OBJ_NEW_SMALL_INT(-1), 8},
    };
    for (const Case &c : cases) {
        uint8_t buf[8];
        // A known fill makes a write visible: after a refusal the first byte must still be 0xAA
        // and the cursor must not have moved.
        std::memset(buf, 0xAA, sizeof buf);
        uint8_t *p = buf;
        unsigned code = static_cast<unsigned char>(c.code);
        ox_obj_t exc = catch_raise([&] { ox_binary_set_val('<', code, c.value, buf, &p); });
        // catch_raise gives OX_OBJ_NULL when nothing was raised. Accepted values are checked only
        // for that.
        if (c.nbytes == 0) {
            EXPECT_EQ(exc, OX_OBJ_NULL) << c.code << " " << repr(c.value);
            continue;
        }
        ASSERT_NE(exc, OX_OBJ_NULL) << c.code << " " << repr(c.value);
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_OverflowError));
        EXPECT_EQ(exception_text(exc), "value must fit in " + std::to_string(c.nbytes) + " byte(s)");
        EXPECT_EQ(p, buf);
        EXPECT_EQ(buf[0], 0xAA);
    }
    uint8_t buf[8];
    uint8_t *p = buf;
    // A wrong kind of value is a TypeError, not an OverflowError: an integer code does not
    // truncate 1.5, and a float code does not take None.
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_set_val('<', 'i', ox_obj_new_float(1.5f), buf, &p); }));
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { ox_binary_set_val('<', 'f', ox_const_none, buf, &p); }));
}

TEST_F(BinaryTest, Binary16EdgeCases) {
    // Halves near 1.0 are 2^-10 apart, so 1 + 2^-11 is an exact tie and goes up to 0x3C01. Below
    // 2^-14 the step is 2^-24: 2047 * 2^-25 is 1023.5 steps and rounds to 1024, which is 0x0400,
    // the smallest normal half. At the top, 65520 lies midway between 65504 and 65536 and becomes
    // infinity.
    struct Case {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},           {-2.0f, 0xC000},          {65504.0f, 0x7BFF},
        {65536.0f, 0x7C00},       {65519.99f, 0x7BFF},      {65520.0f, 0x7C00},  // a tie rounds away: up
        {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -25), 0x0001},      // a tie rounds away
        {std::ldexp(1.0f, -26), 0x0000},
        {std::ldexp(1.5f, -25), 0x0001}, {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1023.0f, -24), 0x03FF}, {std::ldexp(2047.0f, -25), 0x0400},  // subnormal carries up
        {0.0f, 0x0000},           {-0.0f, 0x8000},          {1e-30f, 0x0000},
        {INFINITY, 0x7C00},       {-INFINITY, 0xFC00},      {NAN, 0x7E00},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},             // a tie rounds away from zero
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},
        {-(1.0f + std::ldexp(1.0f, -11)), 0xBC01},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_binary_float_to_half(c.value), c.half) << c.value;
    }
    // Every finite half survives the trip through single precision unchanged.
    for (uint32_t h = 0; h < 0x10000; h++) {
        // All exponent bits set with a nonzero fraction is a NaN, which need only stay a NaN,
        // since its fraction bits are not promised to survive. The two infinities have a zero
        // fraction and go on to the exact round trip.
        if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0) {
            EXPECT_TRUE(std::isnan(ox_binary_float_from_half(static_cast<uint16_t>(h))));
            continue;
        }
        ASSERT_EQ(ox_binary_float_to_half(ox_binary_float_from_half(static_cast<uint16_t>(h))), h) << h;
    }
    EXPECT_EQ(ox_binary_float_from_half(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(ox_binary_float_from_half(0x7BFF), 65504.0f);
}

TEST_F(BinaryTest, FormatReading) {
    const char *fmt = "!3hb0s";
    const char *end = fmt + std::strlen(fmt);
    // Moves fmt past the mode character, so the loop below starts at "3hb0s".
    EXPECT_EQ(ox_binary_format_mode(&fmt, end), '>');
    size_t count;
    char code;
    std::string items;
    // A missing count reads as 1, and an explicit 0 is still delivered as an item. Splitting does
    // not judge the code: 's' passes here though ox_binary_get_size refuses it.
    while (ox_binary_format_next_item(&fmt, end, &count, &code)) {
        items += std::to_string(count) + code;
    }
    EXPECT_EQ(items, "3h1b0s");
    const char *plain = "i";
    // Without a mode character the result is native, and the pointer must stay where it is or the
    // first item would be lost.
    EXPECT_EQ(ox_binary_format_mode(&plain, plain + 1), '@');
    EXPECT_EQ(*plain, 'i');
    // A count with no code after it, and a count above 2^32; both must raise.
    const char *bad[] = {"12", "99999999999i"};
    for (const char *b : bad) {
        const char *q = b;
        const char *end = b + std::strlen(b);
        EXPECT_TRUE(raises(&ox_type_ValueError, [&] { ox_binary_format_next_item(&q, end, &count, &code); }))
            << b;
    }
}

// Random values of every code in both standard modes, packed here and by CPython's struct.
TEST_F(BinaryTest, PackingMatchesPython) {
    std::mt19937_64 rng(20261220);
    const char codes[] = "bBhHiIlLqQfde";
    std::string program = "import struct\n";
    std::string ours;
    for (int round = 0; round < 40; round++) {
        for (const char *c = codes; *c != 0; c++) {
            for (char mode : {'<', '>'}) {
                size_t size = ox_binary_get_size(mode, static_cast<unsigned char>(*c), nullptr);
                std::string literal;
                ox_obj_t value;
                if (*c == 'f' || *c == 'd' || *c == 'e') {
                    // A single-precision value, handed to CPython exactly through its bits;
                    // halves stay in range so CPython does not refuse them.
                    float f;
                    do {
                        uint32_t bits = static_cast<uint32_t>(rng());
                        if (*c == 'e') {
                            // The mask keeps the sign, the fraction and the two lowest exponent
                            // bits, and the new exponent is OR-ed over those two. It can therefore
                            // reach 143, which means 2^16; the loop condition draws again for
                            // anything at or above 65504.
                            bits = (bits & 0x81FFFFFFu) | ((100u + bits % 42u) << 23);
                        }
                        f = ox_float_from_bits(bits);
                    } while (!std::isfinite(f) || (*c == 'e' && std::fabs(f) >= 65504.0f));
                    // The value as a float word carries it (the two lowest bits are not kept).
                    value = ox_obj_new_float(f);
                    // Read back so that Python is given the value actually stored, not the one
                    // drawn.
                    f = ox_obj_float_get(value);
                    // Passing the bits as an integer avoids decimal rounding: 1.0 travels as
                    // 1065353216.
                    literal = "struct.unpack('<f', (" + std::to_string(ox_float_to_bits(f)) +
                              ").to_bytes(4, 'little'))[0]";
                } else {
                    // In ASCII the lower-case letters come after 'Z', and here the lower-case
                    // integer codes are the signed ones.
                    bool is_signed = *c > 'Z';
                    unsigned bits = static_cast<unsigned>(8 * size);
                    uint64_t raw = rng() >> (rng() % bits);  // all magnitudes
                    // Shifting a 64-bit one by 64 is undefined, and the eight-byte codes need no
                    // mask anyway.
                    if (bits < 64) {
                        raw &= (1ull << bits) - 1;
                    }
                    if (is_signed) {
                        // Moves the field's sign bit to the top and shifts back arithmetically.
                        // With 8 bits, raw 0xFE becomes -2.
                        int64_t v = static_cast<int64_t>(raw << (64 - bits)) >> (64 - bits);
                        literal = std::to_string(v);
                        value = ox_obj_new_int_from_ll(v);
                    } else {
                        literal = std::to_string(raw);
                        value = ox_obj_new_int_from_ull(raw);
                    }
                }
                program += std::string("print(struct.pack('") + mode + *c + "', " + literal + ").hex())\n";
                ours += pack1(mode, *c, value) + "\n";
            }
        }
    }
    std::string expected = run_python(program);
    // No output means that Python could not be run, so the test is skipped rather than failed.
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

// Records of mixed codes in native mode: padding before each element as CPython's struct
// places it (codes whose native size agrees between the board and the host).
TEST_F(BinaryTest, NativeRecordsMatchPython) {
    std::mt19937 rng(99);
    // 'l' and 'L' are left out: they take 4 bytes here, but 8 in native mode on many 64-bit hosts.
    const char codes[] = "bBhHeiIfqQd";
    std::string program = "import struct\n";
    std::string ours;
    for (int round = 0; round < 60; round++) {
        std::string fmt;
        std::string values;
        // Large enough for the longest record: eight items of at most 8 bytes, each after at most
        // 7 bytes of padding, come to 120. It starts zeroed because struct writes its padding as
        // zeros.
        uint8_t buf[128] = {};
        uint8_t *p = buf;
        size_t n = 1 + rng() % 8;
        for (size_t k = 0; k < n; k++) {
            // The - 1 keeps the string's terminator from being picked as a code.
            char c = codes[rng() % (sizeof codes - 1)];
            fmt += c;
            // 0 to 99 fits every code in the list, even 'b', and is exact in all the float
            // formats, so neither range checks nor rounding can affect the comparison.
            ox_int_t v = static_cast<ox_int_t>(rng() % 100);
            values += ", " + std::to_string(v);
            ox_binary_set_val('@', static_cast<unsigned char>(c), OX_OBJ_NEW_SMALL_INT(v), buf, &p);
        }
        program += "print(struct.pack('@" + fmt + "'" + values + ").hex())\n";
        ours += hex(buf, static_cast<size_t>(p - buf)) + "\n";
        // Reading the record back walks the same padding.
        const uint8_t *q = buf;
        for (char c : fmt) {
            // Only the movement of the cursor matters here, so the value is dropped.
            ox_binary_get_val('@', static_cast<unsigned char>(c), buf, &q);
        }
        EXPECT_EQ(q, p) << fmt;
    }
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

// Reading random bytes back: integers as CPython's struct reads them.
TEST_F(BinaryTest, UnpackingMatchesPython) {
    std::mt19937_64 rng(7);
    const char codes[] = "bBhHiIlLqQ";
    std::string program = "import struct\n";
    std::string ours;
    for (int round = 0; round < 30; round++) {
        for (const char *c = codes; *c != 0; c++) {
            for (char mode : {'<', '>'}) {
                uint8_t buf[8];
                // All eight bytes are filled whatever the code, but only the first size of them
                // are sent to Python.
                for (uint8_t &b : buf) {
                    b = static_cast<uint8_t>(rng());
                }
                size_t size = ox_binary_get_size(mode, static_cast<unsigned char>(*c), nullptr);
                const uint8_t *p = buf;
                ours += repr(ox_binary_get_val(mode, static_cast<unsigned char>(*c), buf, &p)) + "\n";
                program += std::string("print(struct.unpack('") + mode + *c + "', bytes.fromhex('" + hex(buf, size) +
                           "'))[0])\n";
            }
        }
    }
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

// binary16 rounding of many single-precision values against CPython's 'e' format (exact
// through double, so its rounding is the single's). Two differences are intended: an exact tie
// rounds away from zero here (CPython rounds it to even), and values that round past the
// largest half become infinity here (CPython refuses them).
TEST_F(BinaryTest, HalfRoundingMatchesPython) {
    std::mt19937 rng(16);
    // h rebuilds the single from its bits and lets struct round it to a half r. If that was
    // inexact, up and down are the neighbours of f by magnitude; adding 1 to the pattern moves
    // away from zero for either sign, as the sign is the top bit. Equal distances mean a tie, and
    // up is taken. For 1 + 2^-11 CPython gives 0x3C00, the neighbours are 0x3C01 and 0x3C00, and
    // the result is 0x3C01.
    std::string program =
        "import struct\n"
        "def h(b):\n"
        "    f = struct.unpack('<I', b.to_bytes(4, 'little'))[0]\n"
        "    f = struct.unpack('<f', f.to_bytes(4, 'little'))[0]\n"
        "    try:\n"
        "        r = struct.unpack('<H', struct.pack('<e', f))[0]\n"
        "    except OverflowError:\n"
        "        return '007c' if f > 0 else '00fc'\n"
        "    v = struct.unpack('<e', struct.pack('<H', r))[0]\n"
        "    if v != f and (r & 0x7fff) < 0x7c00:\n"
        "        up = r + 1 if abs(v) < abs(f) else r\n"
        "        down = up - 1\n"
        "        vu = struct.unpack('<e', struct.pack('<H', up))[0] if (up & 0x7fff) < 0x7c00 else None\n"
        "        vd = struct.unpack('<e', struct.pack('<H', down))[0]\n"
        "        if vu is not None and abs(abs(f) - abs(vu)) == abs(abs(f) - abs(vd)):\n"
        "            r = up\n"
        "        elif vu is None and abs(f) - abs(vd) == 16.0:\n"
        "            r = (r & 0x8000) | 0x7c00\n"
        "    return struct.pack('<H', r).hex()\n";
    std::string ours;
    for (int i = 0; i < 3000; i++) {
        uint32_t bits = rng();
        // Mostly near the half range (exponents 2^-30 .. 2^17), where rounding decides.
        if (i % 8 != 0) {
            bits = (bits & 0x807FFFFFu) | ((97u + rng() % 48u) << 23);
        }
        if (i % 5 == 0) {
            // A normal half drops the low 13 of the 23 fraction bits. With the lower 12 cleared,
            // what is dropped is either zero or 0x1000, exactly half a step.
            bits &= ~0x0FFFu;  // dropped bits that are ties or near them
            bits |= (rng() % 2) << 12;
        }
        float f = ox_float_from_bits(bits);
        // Only a draw that kept its own exponent can be a NaN. It is skipped before either text
        // grows, so the lines still match up.
        if (std::isnan(f)) {
            continue;
        }
        program += "print(h(" + std::to_string(bits) + "))\n";
        uint16_t half = ox_binary_float_to_half(f);
        char b[8];
        // Low byte first, as Python's '<H' packing prints it: 0x3C01 becomes "013c".
        std::snprintf(b, sizeof b, "%02x%02x", half & 0xFF, half >> 8);
        ours += std::string(b) + "\n";
    }
    std::string expected = run_python(program);
    if (expected.empty()) {
        GTEST_SKIP() << "python3 not available";
    }
    EXPECT_EQ(ours, expected);
}

}  // namespace
