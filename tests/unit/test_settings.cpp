// The settings scanner over an in-memory file: the syntax's edge cases and the typed readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "supervisor/shared/settings.h"

namespace {

// Runs the settings scanner on text held in memory, so each test controls the exact bytes of the
// file. The fixture replaces the global opener `settings_file_open` with `memory_open`, which
// hands the scanner four callbacks that all work on the one global `memory`. A test loads its text
// with `use()`, then calls a `settings_get_*` reader and compares the result code, the text, the
// quoted flag or the captured console output. Since the opener and `memory` are global, the opener
// is saved before each test and put back after it, and lookups from several threads would disturb
// each other's position.
struct memory_file_t {
    const char *text;
    size_t len;
    size_t pos;
    int opens;
};
memory_file_t memory;
// When false, `memory_open` fails as if there were no file. SetUp sets it to true again, so a test
// that clears it does not affect the next one.
bool memory_present = true;

// Past the end this gives 0 instead of reading beyond the text. A returned 0 therefore does not by
// itself prove the end; `memory_more` is what tells.
uint8_t memory_read(void *) {
    if (memory.pos >= memory.len) {
        return 0;
    }
    return static_cast<uint8_t>(memory.text[memory.pos++]);
}
bool memory_more(void *) {
    return memory.pos < memory.len;
}
// Moving the position to the end makes `memory_more` false and every later read 0, so nothing
// after this point of the file can be seen.
void memory_seek_end(void *) {
    memory.pos = memory.len;
}
void memory_close(void *) {}

// Each successful open rewinds the text, so one `use()` serves many lookups. A refused open leaves
// both the position and the counter alone, hence `opens` counts successes only.
bool memory_open(settings_file_t *file) {
    if (!memory_present) {
        return false;
    }
    memory.pos = 0;
    memory.opens++;
    *file = {nullptr, memory_read, memory_more, memory_seek_end, memory_close};
    return true;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old opener must be read before it is overwritten; otherwise TearDown would put back
        // `memory_open`, and later code in the process would go on reading this text.
        saved_opener = settings_file_open;
        settings_file_open = memory_open;
        memory_present = true;
    }
    void TearDown() override {
        settings_file_open = saved_opener;
    }
    bool (*saved_opener)(settings_file_t *) = nullptr;
    // Only the pointer is stored, so the text must outlive the lookups; the string literals used
    // here do. The call also sets the open counter back to zero.
    void use(const char *text) {
        memory = {text, std::strlen(text), 0, 0};
    }
    // The text of a lookup with a 64-byte buffer, and its result code.
    settings_err_t get(const char *key, std::string *text, bool *quoted) {
        // The string is built from `buf` even when the lookup failed, so this helper needs the
        // buffer to hold a terminator on the error paths as well.
        char buf[64];
        settings_err_t err = settings_get_buf_terminated(key, buf, sizeof buf, quoted);
        *text = buf;
        return err;
    }
};

TEST_F(SettingsTest, LookupSyntax) {
    struct Case {
        const char *file;
        const char *key;
        settings_err_t err;
        const char *text;
        bool quoted;
    };
    const Case cases[] = {
        {"a = 1\na = 2\n", "a", SETTINGS_OK, "1", false},                       // first definition wins
        {"[table]\nk = 1\n", "k", SETTINGS_ERR_NOT_FOUND, "", false},           // after a table header
        {"x = 1\n  [t]\nk = 1\n", "k", SETTINGS_ERR_NOT_FOUND, "", false},
        {"  k   =   \"x\"   # note\n", "k", SETTINGS_OK, "x", true},
        {"k = hello world   # c\n", "k", SETTINGS_OK, "hello world", false},
        {"k = hello\t\r\n", "k", SETTINGS_OK, "hello", false},
        {"k = a#b\n", "k", SETTINGS_OK, "a", false},
        {"k = \"open\n", "k", SETTINGS_ERR_BAD_VALUE, "", true},
        {"k = \"x\" y\n", "k", SETTINGS_ERR_BAD_VALUE, "", true},
        {"k = \"x\"", "k", SETTINGS_OK, "x", true},                            // no final newline
        {"k = \"\\u00e9\"\n", "k", SETTINGS_OK, "\xc3\xa9", true},
        {"k = \"\\U0001F600\"\n", "k", SETTINGS_OK, "\xf0\x9f\x98\x80", true},
        {"k = \"\\U00110000\"\n", "k", SETTINGS_ERR_UNICODE, "", true},
        {"k = \"\\u00\"\n", "k", SETTINGS_ERR_BAD_VALUE, "", true},            // the quote is read as a digit
        {"k = \"\\u+0e9\"\n", "k", SETTINGS_OK, "\xc3\xa9", true},             // the unsigned conversion's sign
        {"k = \"\\u-001\"\n", "k", SETTINGS_ERR_UNICODE, "", true},            // wraps around: out of range
        {"k = \"\\b\\f\\n\\r\\t\\v\\\"\\\\\\q\"\n", "k", SETTINGS_OK, "\b\f\n\r\t\v\"\\q", true},
        {"k = \"a\\\n", "k", SETTINGS_ERR_BAD_VALUE, "", true},
        {"k =\n", "k", SETTINGS_ERR_BAD_VALUE, "", false},
        {"k =", "k", SETTINGS_ERR_BAD_VALUE, "", false},
        {"key = 1\n", "k", SETTINGS_ERR_NOT_FOUND, "", false},                 // a prefix does not match
        {"k2 = 1\nk = 2\n", "k", SETTINGS_OK, "2", false},
        {"# k = 1\n\n   \nk=3", "k", SETTINGS_OK, "3", false},
        {"k x = 1\nk=4\n", "k", SETTINGS_OK, "4", false},
        {"", "k", SETTINGS_ERR_NOT_FOUND, "", false},
    };
    for (const Case &c : cases) {
        use(c.file);
        std::string text;
        bool quoted = false;
        settings_err_t err = get(c.key, &text, &quoted);
        EXPECT_EQ(err, c.err) << c.file;
        // After an error the text column is not compared, so the empty strings in the failing rows
        // promise nothing about what the buffer holds.
        if (err == SETTINGS_OK) {
            EXPECT_EQ(text, c.text) << c.file;
        }
        // The flag is checked for a good or a malformed value only. For a missing key or a Unicode
        // error the column is not compared.
        if (err == SETTINGS_OK || err == SETTINGS_ERR_BAD_VALUE) {
            EXPECT_EQ(quoted, c.quoted) << c.file;
        }
    }
}

TEST_F(SettingsTest, MissingFileIsAnOpenErrorAndSilent) {
    memory_present = false;
    testing::internal::CaptureStdout();
    ox_int_t i;
    ox_float_t f;
    char buf[8];
    // No file is a different result from a file without the key, and all three typed readers must
    // pass it on without printing a report.
    EXPECT_EQ(settings_get_int("k", &i), SETTINGS_ERR_OPEN);
    EXPECT_EQ(settings_get_float("k", &f), SETTINGS_ERR_OPEN);
    EXPECT_EQ(settings_get_str("k", buf, sizeof buf), SETTINGS_ERR_OPEN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SettingsTest, LongValueIsALengthErrorAndReported) {
    use("k = \"0123456789012345678901234567890123456789\"\n");
    // The value has 40 characters and the buffer room for 32 and a terminator. The call fails, yet
    // the buffer still holds the first 32 characters, terminated.
    char buf[33];
    testing::internal::CaptureStdout();
    EXPECT_EQ(settings_get_str("k", buf, sizeof buf), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "An error occurred while retrieving 'k':\r\nInternal error\r\n");
    EXPECT_EQ(std::strlen(buf), 32u);
    // A fixed vstr counts what did not fit without writing past its end.
    char small[4] = {'-', '-', '-', '-'};
    vstr_t v;
    // The array has 4 bytes but the vstr is told 3, so `small[3]` serves as a guard that must keep
    // its dash.
    vstr_init_fixed_buf(&v, 3, small);
    bool quoted;
    EXPECT_EQ(settings_get_vstr("k", &v, &quoted), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(small[3], '-');
    EXPECT_EQ(std::string(small, 3), "012");
}

// An escape's UTF-8 sequence that does not fit is left out whole, and so is everything after
// it: the buffer holds the text's start up to there, never the untouched bytes of a gap.
TEST_F(SettingsTest, TruncatedTextEndsBeforeTheSequenceThatDidNotFit) {
    use("k = \"abc\\U0001F600de\"\n");
    struct Case {
        size_t size;
        const char *text;
    };
    // The text needs 3 bytes for abc, 4 for the escape, 2 for de and 1 for the terminator, 10 in
    // all, so each size here is too short. With size 7 only 3 bytes are left after abc: the
    // sequence is dropped, and so is the d that would have fitted. Size 8 is the first to hold the
    // sequence.
    for (const Case &c : {Case{5, "abc"}, Case{6, "abc"}, Case{7, "abc"}, Case{8, "abc\xf0\x9f\x98\x80"},
                          Case{9, "abc\xf0\x9f\x98\x80" "d"}, Case{1, ""}}) {
        char buf[16];
        std::memset(buf, '?', sizeof buf);
        bool quoted;
        EXPECT_EQ(settings_get_buf_terminated("k", buf, c.size, &quoted), SETTINGS_ERR_LENGTH) << c.size;
        EXPECT_STREQ(buf, c.text) << c.size;
        // The byte just past the size given still has its fill value, which proves that the
        // terminator also stayed inside.
        EXPECT_EQ(buf[c.size], '?') << c.size;
    }
    char small[6];
    std::memset(small, '?', sizeof small);
    vstr_t v;
    // With 5 bytes of room, abc leaves 2, too few for the 4-byte sequence. The length must stay at
    // 3 even though de would fit.
    vstr_init_fixed_buf(&v, 5, small);
    bool quoted;
    EXPECT_EQ(settings_get_vstr("k", &v, &quoted), SETTINGS_ERR_LENGTH);
    EXPECT_EQ(std::string(v.buf, v.len), "abc");
    EXPECT_EQ(small[5], '?');
}

TEST_F(SettingsTest, TypedReaders) {
    use("oct = 010\nhex = 0x1F\nneg = -42 \nq = \"5\"\nbig = 99999999999\nt = true\nfl = false\n"
        "tq = \"true\"\nx = 12abc\nf = 2.5e1\nmn = -nan\ninf = +inf\ninfx = infinity\nfe = 1e\nfs = .5\n");
    struct IntCase {
        const char *key;
        settings_err_t err;
        ox_int_t value;
    };
    // The prefix picks the base: 010 is 8, and 0x1F is 16 + 15 = 31. A quoted number is a string
    // and is refused, as are digits followed by letters and 99999999999, which is beyond 32 bits.
    for (const IntCase &c : {IntCase{"oct", SETTINGS_OK, 8}, IntCase{"hex", SETTINGS_OK, 31},
                             IntCase{"neg", SETTINGS_OK, -42}, IntCase{"q", SETTINGS_ERR_BAD_VALUE, 0},
                             IntCase{"big", SETTINGS_ERR_BAD_VALUE, 0}, IntCase{"x", SETTINGS_ERR_BAD_VALUE, 0}}) {
        ox_int_t v = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(settings_get_int(c.key, &v), c.err) << c.key;
        std::string shown = testing::internal::GetCapturedStdout();
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(v, c.value) << c.key;
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_NE(shown.find("An error occurred while retrieving"), std::string::npos);
        }
    }
    bool b = false;
    EXPECT_EQ(settings_get_bool("t", &b), SETTINGS_OK);
    EXPECT_TRUE(b);
    EXPECT_EQ(settings_get_bool("fl", &b), SETTINGS_OK);
    EXPECT_FALSE(b);
    // The quotes make this a string, so the word true inside them does not count as a boolean.
    EXPECT_EQ(settings_get_bool("tq", &b), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_bool("oct", &b), SETTINGS_ERR_BAD_VALUE);

    ox_float_t f = 0;
    // The three failing reads below may print reports; capturing keeps them out of the test
    // output, and the text is then discarded.
    testing::internal::CaptureStdout();
    EXPECT_EQ(settings_get_float("f", &f), SETTINGS_OK);
    // Exact comparison works here because 25 and 0.5 both have exact binary floating-point forms.
    EXPECT_EQ(f, 25.0f);
    EXPECT_EQ(settings_get_float("fs", &f), SETTINGS_OK);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(settings_get_float("mn", &f), SETTINGS_OK);
    EXPECT_TRUE(std::isnan(f));
    // A NaN compares unequal to everything, so its minus sign can be checked only through the sign
    // bit.
    EXPECT_TRUE(std::signbit(f));
    EXPECT_EQ(settings_get_float("inf", &f), SETTINGS_OK);
    EXPECT_TRUE(std::isinf(f) && f > 0);
    EXPECT_EQ(settings_get_float("infx", &f), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_float("fe", &f), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_get_float("q", &f), SETTINGS_ERR_BAD_VALUE);
    testing::internal::GetCapturedStdout();
}

TEST_F(SettingsTest, EveryLookupRereadsTheFile) {
    use("k = 1\n");
    ox_int_t v;
    settings_get_int("k", &v);
    settings_get_int("k", &v);
    // Two lookups must give two opens: no value is kept between calls, so an edit to the file
    // shows at the next lookup.
    EXPECT_EQ(memory.opens, 2);
}

}  // namespace
