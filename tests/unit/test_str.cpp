// str and bytes: interning, code-point indexing, printing, operators, methods and formatting.
// The method and formatting tables are also compared with CPython by the differential test.
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

// Drives the runtime's str and bytes objects straight from C++: values are built with small
// helpers, sent through subscripts, operators, constructors and looked-up methods, and the
// resulting bytes, object identity or exception text is compared. Results are read back as
// std::string with their length, so embedded NUL bytes take part in the comparison. Expected
// failures run inside a lambda handed to catch_raise or raises, and the exception is examined once
// control is back in the test. Where the point is sharing or interning, the test compares object
// words or data pointers instead of contents.
class StrTest : public HeapTest {
protected:
    static ox_obj_t S(const char *s) {
        return ox_obj_new_str(s, std::strlen(s));
    }
    // SIZE_MAX stands for "measure it". Data with an embedded NUL needs an explicit n, because
    // strlen would stop at the first zero byte.
    static ox_obj_t B(const char *s, size_t n = SIZE_MAX) {
        return ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(s), n == SIZE_MAX ? std::strlen(s) : n);
    }
    // Serves interned words and heap objects alike. The no_check accessor does not test the type,
    // so the caller must pass a str or bytes value.
    static std::string data(ox_obj_t o) {
        size_t len;
        const char *d = ox_obj_str_get_data_no_check(o, &len);
        return std::string(d, len);
    }
    // self.name(*args). The call may raise: nothing with a destructor may be alive here, so the
    // arguments go into a plain array.
    static ox_obj_t call(ox_obj_t self, const char *name, std::initializer_list<ox_obj_t> args = {}) {
        ox_obj_t dest[2];
        // Only dest[0], the function, is used from the lookup result; self is placed in the
        // argument array by hand below.
        ox_load_method_maybe(self, qstr_from_str(name), dest);
        EXPECT_NE(dest[0], OX_OBJ_NULL) << name;
        // Slot 0 is taken by self, so a test can pass at most seven further arguments; the loop
        // has no bound of its own.
        ox_obj_t a[8];
        size_t n = 0;
        a[n++] = self;
        for (ox_obj_t arg : args) {
            a[n++] = arg;
        }
        return ox_call_function_n_kw(dest[0], n, 0, a);
    }
    static bool valid_utf8(ox_obj_t o) {
        std::string d = data(o);
        return utf8_check(reinterpret_cast<const uint8_t *>(d.data()), d.size());
    }
};

TEST_F(StrTest, InterningRules) {
    // An already interned text comes back as its qstr word, whichever constructor.
    EXPECT_EQ(S("str"), OX_OBJ_NEW_QSTR(OX_QSTR_str));
    // The text has 21 characters, so data[21] below is the byte just after the last one.
    ox_obj_t fresh = S("no such interned text");
    EXPECT_TRUE(ox_obj_is_obj(fresh));
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_str_t>(fresh)->data[21], 0);  // NUL not counted in len
    // This constructor interns even a text that was unknown before, while new_str_copy on the next
    // line builds a heap object although "str" is already interned. Later tests use that copy to
    // get an equal text with a different word.
    EXPECT_TRUE(ox_obj_is_qstr(ox_obj_new_str_via_qstr("zq", 2)));
    EXPECT_TRUE(ox_obj_is_obj(ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("str"), 3)));

    vstr_t v;
    vstr_init(&v, 32);
    vstr_add_str(&v, "str");
    EXPECT_EQ(ox_obj_new_str_from_vstr(&v), OX_OBJ_NEW_QSTR(OX_QSTR_str));
    // Building the string takes the buffer away from the vstr. A null buf shows that the caller
    // has nothing left to free, so v can be initialised again straight away.
    EXPECT_EQ(v.buf, nullptr);
    vstr_init(&v, 32);
    vstr_add_str(&v, "adopted text");
    // The pointer must be saved before the call, since v gives up its buffer there. Finding the
    // same address inside the new object proves that the buffer was adopted.
    char *buf = v.buf;
    ox_obj_t o = ox_obj_new_str_from_vstr(&v);
    EXPECT_EQ(reinterpret_cast<const char *>(OX_OBJ_TO_PTR<ox_obj_str_t>(o)->data), buf);  // no copy
    EXPECT_EQ(data(o), "adopted text");
    EXPECT_EQ(v.len, 0u);

    // 0xC3 opens a two-byte sequence, and with length 1 its continuation byte is absent, so the
    // constructor has to reject the text.
    EXPECT_TRUE(raises(&ox_type_UnicodeError, [] { ox_obj_new_str("\xC3", 1); }));
}

TEST_F(StrTest, CodePointIndexingAndSlicing) {
    // Two bytes but one code point: index 0 must give both bytes, and len must be 1.
    ox_obj_t e = S("\xC3\xA9");
    EXPECT_EQ(data(ox_obj_subscr(e, OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_SENTINEL)), "\xC3\xA9");
    EXPECT_EQ(ox_obj_len(e), OX_OBJ_NEW_SMALL_INT(1));
    // Code points of one, two and three bytes, six bytes together. Index 2 therefore starts at
    // byte 3, and a lookup that confused the two counts would return a fragment.
    ox_obj_t ae = S("a\xC3\xA9\xE2\x82\xAC");
    // Negative indices count code points from the end: with three of them, -1 becomes 2 and -3
    // becomes 0.
    struct Case {
        ox_int_t i;
        const char *want;
    } cases[] = {{0, "a"}, {1, "\xC3\xA9"}, {2, "\xE2\x82\xAC"}, {-1, "\xE2\x82\xAC"}, {-3, "a"}};
    for (const Case &c : cases) {
        ox_obj_t ch = ox_obj_subscr(ae, OX_OBJ_NEW_SMALL_INT(c.i), OX_OBJ_SENTINEL);
        EXPECT_TRUE(ox_obj_is_qstr(ch));  // one-character results are interned
        EXPECT_EQ(data(ch), c.want) << c.i;
    }
    // 3 is the first index past the end and -4 the first before the start. 5 still lies inside the
    // six bytes, so it catches a bound checked against the byte length.
    for (ox_int_t i : {3, -4, 5}) {
        ox_obj_t exc = catch_raise([&] { ox_obj_subscr(ae, OX_OBJ_NEW_SMALL_INT(i), OX_OBJ_SENTINEL); });
        ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_IndexError)) << i;
        EXPECT_EQ(exception_text(exc), "string index out of range");
    }
    ox_obj_t exc = catch_raise([&] { ox_obj_subscr(ae, ox_const_none, OX_OBJ_SENTINEL); });
    EXPECT_EQ(exception_text(exc), "string indices must be integers, not NoneType");

    ox_obj_t abc = S("abc");
    // A stop beyond the end is clamped, here from 10 to 3, where a plain index would raise.
    EXPECT_EQ(data(ox_obj_subscr(abc, ox_obj_new_slice(OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(10), ox_const_none),
                                 OX_OBJ_SENTINEL)),
              "bc");
    // The start -2 is resolved in code points, 3 - 2 = 1, which is byte offset 1, so the slice
    // holds the last five bytes.
    EXPECT_EQ(data(ox_obj_subscr(ae, ox_obj_new_slice(OX_OBJ_NEW_SMALL_INT(-2), ox_const_none, ox_const_none),
                                 OX_OBJ_SENTINEL)),
              "\xC3\xA9\xE2\x82\xAC");
    // A start after the stop gives an empty text, not an error.
    EXPECT_EQ(data(ox_obj_subscr(abc, ox_obj_new_slice(OX_OBJ_NEW_SMALL_INT(2), OX_OBJ_NEW_SMALL_INT(1), ox_const_none),
                                 OX_OBJ_SENTINEL)),
              "");
    exc = catch_raise([&] {
        ox_obj_subscr(abc, ox_obj_new_slice(ox_const_none, ox_const_none, OX_OBJ_NEW_SMALL_INT(2)), OX_OBJ_SENTINEL);
    });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_NotImplementedError));
    EXPECT_EQ(exception_text(exc), "only slices with step=1 (aka None) are supported");
    // bytes index by byte and give integers.
    EXPECT_EQ(ox_obj_subscr(B("\xC3\xA9"), OX_OBJ_NEW_SMALL_INT(-1), OX_OBJ_SENTINEL), OX_OBJ_NEW_SMALL_INT(0xA9));
}

TEST_F(StrTest, PrintedForms) {
    struct Case {
        std::string text;
        bool is_bytes;
        ox_print_kind_t kind;
        const char *want;
    } cases[] = {
        {"it's", false, PRINT_REPR, "\"it's\""},
        {"a\"b", false, PRINT_REPR, "'a\"b'"},
        {"'\"", false, PRINT_REPR, "'\\'\"'"},
        {std::string("\x00\xC3\xA9\\\n\t\r\x7F", 8), false, PRINT_REPR, "'\\x00\xC3\xA9\\\\\\n\\t\\r\\x7f'"},
        {"\xC2\xA0\xC2\xAD\xE2\x80\xA8\xEF\xBF\xBF", false, PRINT_REPR, "'\\xa0\\xad\\u2028\\uffff'"},
        {std::string("a'\x00\xff\n", 5), true, PRINT_REPR, "b\"a'\\x00\\xff\\n\""},
        {"a\xff", true, PRINT_STR, "b'a\\xff'"},
        {"a\xff", true, PRINT_RAW, "a\xff"},
        {"q\"\\\n\x01\xC3\xA9\x7F", false, PRINT_JSON, "\"q\\\"\\\\\\n\\u0001\xC3\xA9\x7F\""},
    };
    for (const Case &c : cases) {
        // Both branches pass the length explicitly, because two of the texts contain a NUL.
        ox_obj_t o = c.is_bytes ? B(c.text.data(), c.text.size()) : ox_obj_new_str(c.text.data(), c.text.size());
        EXPECT_EQ(print_to_string(o, c.kind), c.want);
    }
}

TEST_F(StrTest, OperatorsAndImplicitConversion) {
    EXPECT_EQ(data(ox_binary_op(OX_BINARY_OP_ADD, B("abc"), B("d"))), "abcd");
    // The two types do not mix under +. The message names the type of the right operand, the one
    // that would have to be converted.
    ox_obj_t exc = catch_raise([&] { ox_binary_op(OX_BINARY_OP_ADD, S("a"), B("b")); });
    ASSERT_TRUE(ox_obj_exception_match(exc, &ox_type_TypeError));
    EXPECT_EQ(exception_text(exc), "can't convert 'bytes' object to str implicitly");
    // `in` reaches the slot as CONTAINS with the container on the left.
    exc = catch_raise([&] { ox_obj_str_binary_op(OX_BINARY_OP_CONTAINS, B("abc"), S("a")); });
    EXPECT_EQ(exception_text(exc), "can't convert 'str' object to bytes implicitly");
    // Kept in a variable so that the next two checks can compare words: adding an empty text on
    // either side must hand back this same object, not a copy.
    ox_obj_t ab = S("ab");
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, ab, S("")), ab);  // empty right: the left itself
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_ADD, S(""), ab), ab);
    EXPECT_EQ(data(ox_binary_op(OX_BINARY_OP_MULTIPLY, ab, OX_OBJ_NEW_SMALL_INT(3))), "ababab");
    // A negative repeat count acts like zero and gives the interned empty text.
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MULTIPLY, ab, OX_OBJ_NEW_SMALL_INT(-1)), OX_OBJ_NEW_QSTR(OX_QSTR_));
    // When one text is a prefix of the other, the shorter is less. On the next line the first byte
    // decides, so "b" is above the longer "abc".
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_LESS, S("ab"), S("abc")), ox_const_true);
    EXPECT_EQ(ox_binary_op(OX_BINARY_OP_MORE_EQUAL, B("b"), B("abc")), ox_const_true);
    EXPECT_EQ(ox_obj_str_binary_op(OX_BINARY_OP_CONTAINS, S("abcd"), S("bc")), ox_const_true);
    EXPECT_EQ(ox_obj_str_binary_op(OX_BINARY_OP_CONTAINS, B("abcd"), B("")), ox_const_true);
    // Equal texts hash alike whether interned or not.
    ox_obj_t obj = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("str"), 3);
    // The two words differ, one a heap pointer and the other a qstr, so equality has to come from
    // the contents. Equal hashes must follow, or the two could not find each other as dict keys.
    EXPECT_TRUE(ox_obj_str_equal(obj, OX_OBJ_NEW_QSTR(OX_QSTR_str)));
    EXPECT_EQ(ox_obj_hash(obj), ox_obj_hash(OX_OBJ_NEW_QSTR(OX_QSTR_str)));
}

// Text operations that work on bytes must still give valid UTF-8 for a str.
TEST_F(StrTest, StrResultsStayValidUtf8) {
    // An empty pattern matches at code point boundaries: before, between and after two characters,
    // which makes three insertions in five bytes of text.
    ox_obj_t r = call(S("\xC3\xA9\xE2\x82\xAC"), "replace", {S(""), S("-")});
    EXPECT_EQ(data(r), "-\xC3\xA9-\xE2\x82\xAC-");
    // The limit of 2 is used up by the positions before the first and second character, so nothing
    // is added at the end.
    r = call(S("\xC3\xA9\xC3\xA9"), "replace", {S(""), S("-"), OX_OBJ_NEW_SMALL_INT(2)});
    EXPECT_EQ(data(r), "-\xC3\xA9-\xC3\xA9");
    EXPECT_EQ(data(call(B("\xC3\xA9"), "replace", {B(""), B("-")})), "-\xC3-\xA9-");  // bytes: per byte

    // The temporary vector lives until the end of the full statement, so its items stay readable
    // while the tuple is built and formatted.
    ox_obj_t fmt = ox_binary_op(OX_BINARY_OP_MODULO, S("%c|%c"), ox_obj_new_tuple(2, std::vector<ox_obj_t>{
        OX_OBJ_NEW_SMALL_INT(0xE9), OX_OBJ_NEW_SMALL_INT(0x20AC)}.data()));
    EXPECT_EQ(data(fmt), "\xC3\xA9|\xE2\x82\xAC");
    EXPECT_EQ(data(call(S("{:c}"), "format", {OX_OBJ_NEW_SMALL_INT(0xE9)})), "\xC3\xA9");
    // Precision counts code points. A limit of one byte would cut the first character in half;
    // here .1 keeps two bytes, and .2 on the next line keeps four.
    EXPECT_EQ(data(ox_binary_op(OX_BINARY_OP_MODULO, S("%.1s|"), S("\xC3\xA9z"))), "\xC3\xA9|");
    EXPECT_EQ(data(call(S("{:.2}"), "format", {S("a\xE2\x82\xAC\xC3\xA9")})), "a\xE2\x82\xAC");
    // The two characters share the lead byte 0xC3. Stripping by single bytes would take 0xC3 and
    // 0xA8 off both ends and leave a lone 0xA9; matching whole characters keeps the first one
    // intact.
    EXPECT_EQ(data(call(S("\xC3\xA9\xC3\xA8"), "strip", {S("\xC3\xA8")})), "\xC3\xA9");
    for (ox_obj_t o : {r, fmt}) {
        EXPECT_TRUE(valid_utf8(o));
    }
    // In a bytes format, %c writes one byte.
    EXPECT_EQ(data(ox_binary_op(OX_BINARY_OP_MODULO, B("%c"), OX_OBJ_NEW_SMALL_INT(0xE9))), "\xE9");
}

// An empty pattern is counted at each gap, giving length plus one: two bytes give 3, while one
// code point gives 2.
TEST_F(StrTest, CountHexAndFromhex) {
    EXPECT_EQ(call(B("\xC3\xA9"), "count", {B("")}), OX_OBJ_NEW_SMALL_INT(3));  // every byte counts
    EXPECT_EQ(call(S("\xC3\xA9"), "count", {S("")}), OX_OBJ_NEW_SMALL_INT(2));  // code points
    EXPECT_EQ(call(S("aaaa"), "count", {S("aa")}), OX_OBJ_NEW_SMALL_INT(2));    // non-overlapping
    EXPECT_EQ(call(B(""), "hex"), OX_OBJ_NEW_QSTR(OX_QSTR_));
    EXPECT_EQ(data(call(B("\x01\xAB\xff"), "hex")), "01abff");
    // Of a longer separator just the first character is used, so ":-" joins the pairs with ":".
    EXPECT_EQ(data(call(B("\x01\xAB\xff"), "hex", {S(":-")})), "01:ab:ff");
    ox_obj_t bytes_type = OX_OBJ_FROM_PTR(&ox_type_bytes);
    // The type is passed explicitly because fromhex receives its class as first argument.
    // Whitespace is skipped around and between pairs, and both letter cases are accepted.
    EXPECT_EQ(data(ox_obj_bytes_fromhex(bytes_type, S(" 01ab\tFF "))), "\x01\xab\xff");
    // A lone digit, a character outside the hex range, and a pair split by a space: whitespace may
    // separate pairs but not the two digits of one.
    for (const char *bad : {"0", "0g", "0 1"}) {
        ox_obj_t exc = catch_raise([&] { ox_obj_bytes_fromhex(bytes_type, S(bad)); });
        EXPECT_EQ(exception_text(exc), "non-hex digit") << bad;
    }
}

// The four method tables are windows into one table: the names at their edges tell.
TEST(StrMethodTables, WindowsOfTheSharedTable) {
    // Reads the raw entries in stored order instead of looking names up, since the order is what
    // shows where a window starts and ends. Keys must be interned words for the qstr conversion to
    // hold.
    auto names = [](const ox_obj_dict_t *d) {
        std::vector<std::string> out;
        for (size_t i = 0; i < d->map.used; i++) {
            out.push_back(qstr_str(OX_OBJ_QSTR_VALUE(d->map.table[i].key)));
        }
        return out;
    };
    auto str_names = names(OX_OBJ_TYPE_GET_SLOT(&ox_type_str, locals_dict));
    auto bytes_names = names(OX_OBJ_TYPE_GET_SLOT(&ox_type_bytes, locals_dict));
    auto bytearray_names = names(&ox_obj_bytearray_locals_dict);
    auto array_names = names(&ox_obj_array_locals_dict);
    // The size checks are fatal because front() and back() on an empty vector are undefined. A
    // method added to a stretch shared by several windows changes more than one of these counts.
    ASSERT_EQ(str_names.size(), 27u);
    EXPECT_EQ(str_names.front(), "find");
    EXPECT_EQ(str_names.back(), "encode");
    ASSERT_EQ(bytes_names.size(), 29u);
    EXPECT_EQ(bytes_names.front(), "hex");
    EXPECT_EQ(bytes_names.back(), "islower");
    ASSERT_EQ(bytearray_names.size(), 31u);
    EXPECT_EQ(bytearray_names.front(), "append");
    EXPECT_EQ(array_names, (std::vector<std::string>{"append", "extend"}));
    // fromhex is a class method.
    const ox_map_t &bm = OX_OBJ_TYPE_GET_SLOT(&ox_type_bytes, locals_dict)->map;
    // Index 1 follows from the check above that the bytes window starts with hex.
    EXPECT_EQ(bm.table[1].key, OX_OBJ_NEW_QSTR(OX_QSTR_fromhex));
    EXPECT_TRUE(ox_obj_is_type(bm.table[1].value, &ox_type_classmethod));
}

TEST_F(StrTest, SplitJoinAndErrors) {
    // Copies the texts out of the list, so the results can be compared as plain strings. The items
    // must be str or bytes, as data() does not check.
    auto items = [&](ox_obj_t list) {
        std::vector<std::string> out;
        size_t n;
        ox_obj_t *it;
        ox_obj_get_array(list, &n, &it);
        for (size_t i = 0; i < n; i++) {
            out.push_back(data(it[i]));
        }
        return out;
    };
    using V = std::vector<std::string>;
    // Without a separator, runs of whitespace count as one and the ends yield no empty pieces.
    // With an explicit separator, as on the next line, two neighbours enclose an empty piece.
    EXPECT_EQ(items(call(S(" a  b "), "split")), (V{"a", "b"}));
    EXPECT_EQ(items(call(S("a,,b"), "split", {S(",")})), (V{"a", "", "b"}));
    EXPECT_EQ(items(call(S("a b c"), "split", {ox_const_none, OX_OBJ_NEW_SMALL_INT(1)})), (V{"a", "b c"}));
    // Whitespace before the first piece is dropped, but once the split limit is reached the
    // remainder is kept untouched, trailing spaces included.
    EXPECT_EQ(items(call(S("  a b  "), "split", {ox_const_none, OX_OBJ_NEW_SMALL_INT(1)})), (V{"a", "b  "}));
    // rsplit spends its limit from the right, so the last comma is the one that splits.
    EXPECT_EQ(items(call(S("a,b,c"), "rsplit", {S(","), OX_OBJ_NEW_SMALL_INT(1)})), (V{"a,b", "c"}));
    // "\r\n" counts as a single break, and a break at the very end adds no empty line.
    EXPECT_EQ(items(call(S("a\nb\r\nc\r"), "splitlines")), (V{"a", "b", "c"}));
    EXPECT_EQ(exception_text(catch_raise([&] { call(S("a"), "split", {S("")}); })), "empty separator");
    EXPECT_EQ(exception_text(catch_raise([&] { call(S("a"), "rsplit", {ox_const_none, OX_OBJ_NEW_SMALL_INT(1)}); })),
              "rsplit(None,n)");
    // The integer comes second, so join has to check later items too and not just the first.
    ox_obj_t mixed[2] = {S("a"), OX_OBJ_NEW_SMALL_INT(1)};
    EXPECT_EQ(exception_text(catch_raise([&] { call(S(""), "join", {ox_obj_new_list(2, mixed)}); })),
              "join expects a list of str/bytes objects consistent with self object");
    // The empty last part still gets its separator, hence the trailing dashes.
    ox_obj_t parts[3] = {S("x"), S("\xC3\xA9"), S("")};
    EXPECT_EQ(data(call(S("--"), "join", {ox_obj_new_tuple(3, parts)})), "x--\xC3\xA9--");
    // Three columns of padding are split 3 / 2 = 1 to the left, with the remaining 2 on the right.
    EXPECT_EQ(data(call(S("abc"), "center", {OX_OBJ_NEW_SMALL_INT(6)})), " abc  ");
}

TEST_F(StrTest, ModuloFormattingErrors) {
    // A tuple supplies one value per conversion, while another value counts as the single
    // argument. Both too few and too many values raise. The index reported for "%y" is that of the
    // conversion character, 1, not of the percent sign.
    struct Case {
        const char *fmt;
        ox_obj_t arg;
        const ox_obj_type_t *type;
        const char *msg;
    } cases[] = {
        {"%s %s", ox_obj_new_tuple(1, std::vector<ox_obj_t>{S("a")}.data()), &ox_type_TypeError,
         "format string needs more arguments"},
        {"%s", ox_obj_new_tuple(2, std::vector<ox_obj_t>{S("a"), S("b")}.data()), &ox_type_TypeError,
         "not all arguments converted during string formatting"},
        {"%(a)s", S("x"), &ox_type_TypeError, "format needs a dict"},
        {"abc%", S("x"), &ox_type_ValueError, "incomplete format"},
        {"%y", S("x"), &ox_type_ValueError, "unsupported format character 'y' (0x79) at index 1"},
        {"%c", S("ab"), &ox_type_TypeError, "%c needs int or char"},
    };
    for (const Case &c : cases) {
        ox_obj_t exc = catch_raise([&] { ox_binary_op(OX_BINARY_OP_MODULO, S(c.fmt), c.arg); });
        // catch_raise gives OX_OBJ_NULL when nothing was raised, so this must stop the test before
        // the exception is inspected.
        ASSERT_NE(exc, OX_OBJ_NULL) << c.fmt;
        EXPECT_TRUE(ox_obj_exception_match(exc, c.type)) << c.fmt;
        EXPECT_EQ(exception_text(exc), c.msg) << c.fmt;
    }
}

TEST_F(StrTest, FormatMethodErrors) {
    // Each format is applied to the single str "a". That is why {5} is out of range, and why a
    // sign, '=' alignment and code 'd', which belong to numbers, are refused.
    struct Case {
        const char *fmt;
        const ox_obj_type_t *type;
        const char *msg;
    } cases[] = {
        {"{0}{}", &ox_type_ValueError, "can't switch from manual field specification to automatic field numbering"},
        {"{}{0}", &ox_type_ValueError, "can't switch from automatic field numbering to manual field specification"},
        {"{5}", &ox_type_IndexError, "tuple index out of range"},
        {"{", &ox_type_ValueError, "unmatched '{' in format"},
        {"}", &ox_type_ValueError, "unmatched '}' in format"},
        {"{!x}", &ox_type_ValueError, "bad conversion specifier"},
        {"{!rx}", &ox_type_ValueError, "expected ':' after format specifier"},
        {"{:+s}", &ox_type_ValueError, "sign not allowed in string format specifier"},
        {"{:=5}", &ox_type_ValueError, "'=' alignment not allowed in string format specifier"},
        {"{:d}", &ox_type_ValueError, "unknown format code 'd' for object of type 'str'"},
        {"{:5k}", &ox_type_ValueError, "invalid format specifier"},
        {"{0.x}", &ox_type_NotImplementedError, "attributes not supported"},
    };
    for (const Case &c : cases) {
        ox_obj_t exc = catch_raise([&] { call(S(c.fmt), "format", {S("a")}); });
        ASSERT_NE(exc, OX_OBJ_NULL) << c.fmt;
        EXPECT_TRUE(ox_obj_exception_match(exc, c.type)) << c.fmt;
        EXPECT_EQ(exception_text(exc), c.msg) << c.fmt;
    }
}

TEST_F(StrTest, ConstructorsShareAndCheck) {
    // The text must not be interned already: the checks below read it through an object pointer,
    // which a qstr word does not have.
    ox_obj_t s = S("shared text here");
    ox_obj_t args[2] = {s, S("utf-8")};
    // Slot indices are stored counting from one, hence the minus 1. The lambda below reaches the
    // same constructor through the slot macro.
    ox_obj_t b = ox_type_bytes.slots[ox_type_bytes.slot_index_make_new - 1].make_new(&ox_type_bytes, 2, 0, args);
    // bytes(s, "utf-8") points at the data of the str instead of copying it, and the hash can be
    // carried over because the contents are identical.
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_str_t>(b)->data, OX_OBJ_TO_PTR<ox_obj_str_t>(s)->data);
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_str_t>(b)->hash, OX_OBJ_TO_PTR<ox_obj_str_t>(s)->hash);
    auto bytes_new = [&](size_t n, ox_obj_t *a) {
        return OX_OBJ_TYPE_GET_SLOT(&ox_type_bytes, make_new)(&ox_type_bytes, n, 0, a);
    };
    // The same array is passed with a count of 1, which hides the encoding, and a str without one
    // is refused.
    EXPECT_EQ(exception_text(catch_raise([&] { bytes_new(1, args); })), "string argument without an encoding");
    ox_obj_t three = OX_OBJ_NEW_SMALL_INT(3);
    // An integer argument is a length and gives that many zero bytes.
    EXPECT_EQ(data(bytes_new(1, &three)), std::string(3, '\0'));
    // 256 is the first value that does not fit in a byte.
    ox_obj_t big[1] = {ox_obj_new_list(1, std::vector<ox_obj_t>{OX_OBJ_NEW_SMALL_INT(256)}.data())};
    EXPECT_EQ(exception_text(catch_raise([&] { bytes_new(1, big); })), "bytes value out of range");
    ox_obj_t two[2] = {three, three};
    EXPECT_EQ(exception_text(catch_raise([&] { bytes_new(2, two); })), "wrong number of arguments");
    // 0xFF cannot occur in UTF-8, so decoding must fail instead of producing an invalid str.
    ox_obj_t bad_utf8[2] = {B("\xff"), S("utf-8")};
    EXPECT_TRUE(raises(&ox_type_UnicodeError,
                       [&] { OX_OBJ_TYPE_GET_SLOT(&ox_type_str, make_new)(&ox_type_str, 2, 0, bad_utf8); }));
}

}  // namespace
