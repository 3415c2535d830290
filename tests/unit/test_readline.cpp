// The prompt's line editor fed key by key: the line it builds and what it draws.
#include <string>

#include "heap_fixture.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"

namespace {

class ReadlineTest : public HeapTest {
protected:
    void SetUp() override {
        HeapTest::SetUp();
        readline_init0();
        vstr_init(&line_, 16);
    }
    // Types keys into a line that already holds `before` (earlier lines of the statement);
    // returns what was drawn after the prompt. The line is in line_.
    std::string type(const std::string &before, const std::string &keys) {
        vstr_reset(&line_);
        vstr_add_strn(&line_, before.data(), before.size());
        testing::internal::CaptureStdout();
        readline_init(&line_, "");
        for (unsigned char c : keys) {
            EXPECT_EQ(readline_process_char(c), -1);
        }
        return testing::internal::GetCapturedStdout();
    }
    std::string typed() { return std::string(line_.buf, line_.len); }
    vstr_t line_;
};

TEST_F(ReadlineTest, MultiByteCharactersAreEditedWhole) {
    struct Case {
        const char *keys;
        const char *line;
    };
    const Case cases[] = {
        {"a\xc3\xa9" "b\x1b[D\x1b[Dx", "ax\xc3\xa9" "b"},
        {"a\xe2\x82\xac\x7f", "a"},
        {"\xf0\x9f\x98\x80z\x01y\x1b[C\x1b[3~", "y\xf0\x9f\x98\x80"},
    };
    for (const Case &c : cases) {
        type("", c.keys);
        EXPECT_EQ(typed(), c.line) << c.keys;
    }
}

// A key in the middle of a UTF-8 sequence cuts the character short: the part typed is no
// character and goes (it is never drawn); the key acts on the line as it stands, and a
// continuation byte after it, having no character to belong to, goes too.
TEST_F(ReadlineTest, KeyInsideASequenceDropsThePart) {
    for (const char *before : {"", "x = (\n"}) {
        std::string drawn = type(before, "\xc3\x1b[D\xa9");
        EXPECT_EQ(typed(), std::string(before)) << before;
        EXPECT_EQ(drawn, "") << before;
    }
    std::string drawn = type("", "\xe2\x82q");
    EXPECT_EQ(typed(), "q");
    EXPECT_EQ(drawn, "q");
}

// Bytes that make no well-formed character never turn into another one: they are dropped.
TEST_F(ReadlineTest, MalformedUtf8IsDropped) {
    struct Case {
        const char *keys;
        const char *line;
    };
    const Case cases[] = {
        {"caf\xe9\r", "caf"},                          // a lead byte cut short by Enter
        {"\x80\xbf" "a", "a"},                          // continuation bytes with no lead
        {"\xc0\xaf" "b", "b"},                          // overlong '/'
        {"\xe0\x80\x80" "c", "c"},                      // overlong NUL
        {"\xed\xa0\x80" "d", "d"},                      // a surrogate
        {"\xf4\x90\x80\x80" "e", "e"},                  // past U+10FFFF
        {"\xf5\x80\xfe\xff" "f", "f"},                  // bytes that start nothing
        {"\xf4\x8f\xbf\xbf\xed\x9f\xbf", "\xf4\x8f\xbf\xbf\xed\x9f\xbf"},  // the highest: kept
    };
    for (const Case &c : cases) {
        vstr_reset(&line_);
        testing::internal::CaptureStdout();
        readline_init(&line_, "");
        for (const char *k = c.keys; *k != '\0'; k++) {
            readline_process_char(static_cast<unsigned char>(*k));
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(typed(), c.line) << c.keys;
    }
}

// The terminal's cursor moves by columns: two for a wide character, none for a combining mark.
TEST_F(ReadlineTest, WideCharactersMoveTheCursorByTheirWidth) {
    EXPECT_EQ(type("", "\xe4\xb8\xad\x1b[D"), "\xe4\xb8\xad\b\b");             // CJK
    EXPECT_EQ(type("", "\xf0\x9f\x98\x80\x7f"), "\xf0\x9f\x98\x80\b\b\x1b[K");  // emoji
    EXPECT_EQ(type("", "e\xcc\x81\x1b[D"), "e\xcc\x81\b");                       // e + acute
    // Inserting before a wide character redraws it and steps back over its two columns.
    EXPECT_EQ(type("", "\xe4\xb8\xad\x1b[Dx"), "\xe4\xb8\xad\b\bx\xe4\xb8\xad\b\b");
}

}  // namespace
