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

// A key in the middle of a UTF-8 sequence cuts the character short: the part typed is drawn
// where it stands, and a continuation byte after the key is a byte of its own. Drawing it
// never reaches before the cursor's character (here: into the statement's earlier line).
TEST_F(ReadlineTest, KeyInsideASequenceEndsTheCharacter) {
    for (const char *before : {"", "x = (\n"}) {
        std::string drawn = type(before, "\xc3\x1b[D\xa9");
        EXPECT_EQ(typed(), std::string(before) + "\xa9\xc3") << before;
        EXPECT_EQ(drawn, "\xc3\b\xa9\xc3\b") << before;
    }
    std::string drawn = type("", "\xe2\x82\x01q");
    EXPECT_EQ(typed(), "q\xe2\x82");
    EXPECT_EQ(drawn, "\xe2\x82\b" "q\xe2\x82\b");
}

}  // namespace
