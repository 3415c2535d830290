// Compressed messages: the decoder over hand-made tables, every message of the build, and the
// encoder (tools/gen_messages.py) run on chosen texts and on texts it must refuse.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/messages.h"
#include "py/oxprint.h"

namespace {

std::string expand_with(const ox_message_tables_t *t, const std::vector<uint8_t> &record) {
    // Exactly the record's bytes on the heap, so a read past its end shows under ASan.
    std::vector<uint8_t> rec(record);
    std::vector<char> buf(rec[0] + 1, '\x7f');
    char *out = decompress_with(t, rec.data(), buf.data());
    EXPECT_EQ(out, buf.data());
    EXPECT_EQ(std::strlen(out), rec[0]);
    return out;
}

// Four 2-bit codes: 00 'a', 01 escape, 10 word 0, 11 word 1. Word 0 is the only 2-symbol word,
// "é!"; word 1 the only word of the last group (11 symbols).
const uint8_t kLengths[13] = {0, 4};
const uint8_t kValues[] = {'a', 1, 128, 129};
const uint8_t kWlencount[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const uint8_t kWords[] = {0xE9, '!', 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
const ox_message_tables_t kTables = {kLengths, kValues, kWlencount, kWords};

class MessagesDecoder : public HeapTest {};

TEST_F(MessagesDecoder, HandMadeRecords) {
    ASSERT_STREQ(qstr_str(OX_QSTR___main__), "__main__");
    static_assert(OX_QSTR___main__ == 21);  // the 11 bits 00000010101 below
    struct Case {
        std::vector<uint8_t> record;
        const char *text;
    } cases[] = {
        // Length 0: nothing of the stream is read (the record is one byte).
        {{0}, ""},
        // 00 00 11: two characters and the last group's word.
        {{13, 0x0C}, "aahello world"},
        // 10: a word of characters above 127 (é is two UTF-8 bytes).
        {{3, 0x80}, "\xC3\xA9!"},
        // 01 + qstr 21: the interned text fills the message exactly.
        {{8, 0x40, 0xA8}, "__main__"},
        // ... and one more symbol read from the bits after it (00 = 'a').
        {{9, 0x40, 0xA8}, "__main__a"},
        // 10 01 <qstr 21> 00: word, escape, character across three bytes.
        {{12, 0x90, 0x2A, 0x00}, "\xC3\xA9!__main__a"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(expand_with(&kTables, c.record), c.text);
    }
}

TEST_F(MessagesDecoder, CodesOfSeveralLengths) {
    // Canonical code: 00 'x'; 010 'y'; 0110 'z', 0111 'w'; 1000000000000 (13 bits) 'v'.
    const uint8_t lengths[13] = {0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint8_t values[] = {'x', 'y', 'z', 'w', 'v'};
    const uint8_t wlen[10] = {};
    const ox_message_tables_t t = {lengths, values, wlen, kWords};
    // 0111 010 00 0110 1000000000000 0111 = 01110100 00110100 00000000 000111(00)
    EXPECT_EQ(expand_with(&t, {6, 0x74, 0x34, 0x00, 0x1C}), "wyxzvw");
}

class MessagesFirmware : public HeapTest {};

#if defined(OX_MESSAGES_COMPRESSED)
TEST_F(MessagesFirmware, EveryMessageExpandsToItsText) {
    ASSERT_GT(ox_messages_count, 0u);
    char buf[256];
    for (unsigned i = 0; i < ox_messages_count; ++i) {
        const ox_message_key_t &k = ox_messages_keys[i];
        ox_rom_error_text_t msg = &ox_messages_data[k.offset];
        ASSERT_EQ(decompress_length(msg), std::strlen(k.text) + 1) << k.text;
        EXPECT_STREQ(decompress(msg, buf), k.text);
    }
}
#endif

TEST_F(MessagesFirmware, TextsResolveAtTheirUse) {
    ox_rom_error_text_t msg = OX_ERROR_TEXT("'%s' object isn't callable");
    char buf[256];
    ASSERT_EQ(decompress_length(msg), 27u);
    EXPECT_STREQ(decompress(msg, buf), "'%s' object isn't callable");
    // Adjacent literals are one message.
    EXPECT_STREQ(decompress(OX_ERROR_TEXT("stream operation " "not supported"), buf), "stream operation not supported");
    std::string out;
    ox_print_t sink = {&out, [](void *d, const char *s, size_t n) { static_cast<std::string *>(d)->append(s, n); }};
    EXPECT_EQ(ox_cprintf(&sink, OX_ERROR_TEXT("'%s' object isn't callable"), "int"), 27);
    EXPECT_EQ(out, "'int' object isn't callable");
}

TEST_F(MessagesFirmware, ExceptionsCarryTheExpandedText) {
    ox_obj_t exc = catch_raise([] { ox_raise_msg(&ox_type_ValueError, OX_ERROR_TEXT("I/O operation on closed file")); });
    EXPECT_EQ(exception_text(exc), "I/O operation on closed file");
    exc = catch_raise(
        [] { ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %q to %q"), qstr(OX_QSTR_int), qstr(OX_QSTR_str)); });
    EXPECT_EQ(exception_text(exc), "can't convert int to str");
}

// ---------------------------------------------------------------------------------------------
// The encoder, run as the build runs it.

std::string repo_root() {
    std::string f = __FILE__;
    return f.substr(0, f.rfind("/tests/unit/"));
}

struct GenResult {
    int status;
    std::string err;
    std::string dump;
};

GenResult run_generator(const std::string &source, const std::string &qstr_rows) {
    char dir_template[] = "/tmp/gen_messages_XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::ofstream(dir + "/src.cpp") << source;
    std::ofstream(dir + "/qstrdata.h") << qstr_rows;
    std::string cmd = "python3 " + repo_root() + "/tools/gen_messages.py --qstr-data " + dir + "/qstrdata.h --dump " +
                      dir + "/dump.txt " + dir + "/src.cpp 2>" + dir + "/err.txt";
    int rc = std::system(cmd.c_str());
    GenResult r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, "", ""};
    std::stringstream err, dump;
    err << std::ifstream(dir + "/err.txt").rdbuf();
    r.err = err.str();
    std::ifstream d(dir + "/dump.txt");
    if (d) {
        dump << d.rdbuf();
        r.dump = dump.str();
    }
    std::system(("rm -rf " + dir).c_str());
    return r;
}

std::vector<uint8_t> numbers(const std::string &line) {
    std::istringstream in(line.substr(line.find(' ') + 1));
    std::vector<uint8_t> v;
    unsigned x;
    while (in >> x) {
        v.push_back(static_cast<uint8_t>(x));
    }
    return v;
}

std::vector<uint8_t> unhex(const std::string &h) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        v.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    }
    return v;
}

std::string c_literal(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\%03o", c);
        out += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') ? std::string(1, c) : esc;
    }
    return out + "\"";
}

class MessagesEncoder : public HeapTest {};

TEST_F(MessagesEncoder, CodeLengthsAreLimitedTo13Bits) {
    // Fibonacci weights: an unlimited Huffman code would be 24 bits deep.
    std::string py = "import sys; sys.path.insert(0, '" + repo_root() + "/tools'); import gen_messages as g\n"
                     "f = {s: w for s, w in zip(range(2, 27), [1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377,"
                     " 610, 987, 1597, 2584, 4181, 6765, 10946, 17711, 28657, 46368, 75025])}\n"
                     "lengths, values, codes = g.canonical_code(f)\n"
                     "bits = [b for _, b in codes.values()]\n"
                     "print(max(bits), min(bits), sum(2.0 ** -b for b in bits) <= 1, len(values))\n";
    FILE *p = popen(("python3 -c \"" + py + "\"").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[64] = {};
    ASSERT_NE(std::fgets(out, sizeof out, p), nullptr);
    pclose(p);
    EXPECT_STREQ(out, "13 2 True 25\n");
}

TEST_F(MessagesEncoder, ChosenTextsRoundTrip) {
    std::vector<std::string> texts = {
        "", "x", "__main__", "no module named '__main__'", "caf\xC3\xA9 \xC3\xBF", "tab\there\nnext",
        std::string(255, 'z'),
    };
    for (int i = 0; i < 30; ++i) {
        texts.push_back("the object of type %d can't be " + std::to_string(i) + " converted to the other type");
    }
    std::string src = "// OX_ERROR_TEXT(\"only in a comment\")\n#define OX_ERROR_TEXT(text) text\n";
    src += "f(OX_ERROR_TEXT(\"join\" \"ed \\x41\\101\\n\"));\n";
    for (const std::string &t : texts) {
        src += "f(OX_ERROR_TEXT(" + c_literal(t) + "));\n";
    }
    GenResult r = run_generator(src, "Q(0, 8, \"__main__\") /* 21 */\n");
    ASSERT_EQ(r.status, 0) << r.err;

    std::istringstream in(r.dump);
    std::string line;
    std::vector<uint8_t> tables[4];
    for (auto &t : tables) {
        ASSERT_TRUE(std::getline(in, line));
        t = numbers(line);
    }
    ASSERT_EQ(tables[0].size(), 13u);
    EXPECT_EQ(tables[0][0], 0u);  // no 1-bit code
    size_t n_codes = 0;
    for (uint8_t c : tables[0]) {
        n_codes += c;
    }
    EXPECT_EQ(n_codes, tables[1].size());
    ox_message_tables_t t = {tables[0].data(), tables[1].data(), tables[2].data(), tables[3].data()};

    std::vector<std::string> expanded;
    while (std::getline(in, line)) {
        std::vector<uint8_t> rec = unhex(line.substr(0, line.find('\t')));
        std::vector<uint8_t> text = unhex(line.substr(line.find('\t') + 1));
        std::string want(text.begin(), text.end());
        EXPECT_EQ(expand_with(&t, rec), want);
        expanded.push_back(want);
    }
    // "__main__" is an interned string, so the texts holding it use the escape symbol.
    EXPECT_NE(std::find(tables[1].begin(), tables[1].end(), 1), tables[1].end());
    texts.push_back("joined AA\n");
    for (const std::string &want : texts) {
        EXPECT_NE(std::find(expanded.begin(), expanded.end(), want), expanded.end()) << want;
    }
    EXPECT_EQ(std::find(expanded.begin(), expanded.end(), "only in a comment"), expanded.end());
}

TEST_F(MessagesEncoder, RefusesTextsItCannotStore) {
    struct Case {
        std::string literal;
        const char *error;
    } cases[] = {
        {"\"" + std::string(256, 'y') + "\"", "longer than 255"},
        {"\"price: \xE2\x82\xAC\"", "U+20AC"},  // the euro sign is outside the symbol space
        {"\"\\x01\"", "U+0001"},  // the escape symbol
        {"\"\xC2\x80\"", "U+0080"},  // U+0080..U+00D4 are the dictionary's symbols
        {"\"bad \\xff byte\"", "not UTF-8"},
    };
    for (const Case &c : cases) {
        GenResult r = run_generator("f(OX_ERROR_TEXT(" + c.literal + "));\n", "");
        EXPECT_NE(r.status, 0) << c.literal;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("src.cpp:1"), std::string::npos) << r.err;
    }
}

}  // namespace
