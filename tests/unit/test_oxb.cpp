// Compiled modules: what the writer produces loads back into working code, the header checks
// and their messages, and malformed files (truncated, bit-flipped, huge counts, bad operands)
// that must end in ValueError or MemoryError.
#include <cstring>
#include <string>

#include "heap_fixture.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"

namespace {

// Receives the writer's output through ox_print_t, with the target string as data. The length is
// passed on because an image contains zero bytes, at which a plain C string append would stop.
void append_print(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

// The result is built with its length, so the zero byte that encodes 0 is kept. Five bytes hold
// the longest encoding of a 32-bit value.
std::string encode_uint(uint32_t v) {
    uint8_t buf[5];
    size_t n = ox_encode_uint(buf, v);
    return std::string(reinterpret_cast<char *>(buf), n);
}

// compile turns source into the bytes of an image, load only reads an image and reports the
// outcome, and run also executes it and returns what it printed. Each does its work inside
// catch_raise, so an exception of the runtime comes back as a value and the test can go on.
class OxbTest : public SizedHeapTest<256 * 1024, 8 * 1024> {
protected:
    // The base class sets up the heap first, since ox_init needs one to work with.
    void SetUp() override {
        SizedHeapTest::SetUp();
        ox_init();
    }

    std::string compile(const std::string &source) {
        std::string out;
        ox_obj_t exc = catch_raise([&] {
            ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("m.py"), source.data(), source.size(), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            // The context is filled in by hand: the module gets its type and uses the dictionary
            // of __main__ as its globals. The compiler is given the same context that the writer
            // later finds in cm.
            auto *context = static_cast<ox_module_context_t *>(m_malloc(sizeof(ox_module_context_t)));
            context->module.base.type = &ox_type_module;
            context->module.globals = &OX_STATE_VM(dict_main);
            ox_compiled_module_t cm = {context, nullptr, 0, 0};
            cm.rc = ox_compile_to_raw_code(&tree, qstr_from_str("m.py"), false, context);
            ox_print_t print = {&out, append_print};
            ox_raw_code_save(&cm, &print);
        });
        // A failed compilation marks the test as failed but still returns whatever was written, so
        // callers that index into the image check it first.
        EXPECT_EQ(exc, OX_OBJ_NULL);
        return out;
    }

    // "ok" or the exception the loading raised, as "Type: text".
    std::string load(const std::string &image) {
        ox_obj_t exc = catch_raise([&] {
            auto *context = static_cast<ox_module_context_t *>(m_malloc(sizeof(ox_module_context_t)));
            context->module.base.type = &ox_type_module;
            context->module.globals = &OX_STATE_VM(dict_main);
            ox_compiled_module_t cm = {context, nullptr, 0, 0};
            ox_reader_t reader;
            // The reader is pointed at the bytes of image, which stays alive for the whole call.
            // Passing the size lets zero bytes and an empty image through.
            ox_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(image.data()), image.size(), 0);
            ox_raw_code_load(&reader, &cm);
        });
        if (exc == OX_OBJ_NULL) {
            return "ok";
        }
        return std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc);
    }

    // What the module prints when run from the image, or from source.
    std::string run(const std::string &image, bool is_source = false) {
        // Capturing starts before catch_raise and ends after it, so text printed before an
        // exception is kept and capturing is also ended when the module raises.
        testing::internal::CaptureStdout();
        ox_obj_t exc = catch_raise([&] {
            if (is_source) {
                ox_lexer_t *lex = ox_lexer_new_from_str_len(qstr_from_str("m.py"), image.data(), image.size(), 0);
                ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, &OX_STATE_VM(dict_main), &OX_STATE_VM(dict_main));
                return;
            }
            ox_reader_t reader;
            ox_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(image.data()), image.size(), 0);
            ox_raw_code_exec(&reader, &OX_STATE_VM(dict_main));
        });
        std::string out = testing::internal::GetCapturedStdout();
        if (exc != OX_OBJ_NULL) {
            out += std::string(qstr_str(ox_obj_get_type(exc)->name)) + ": " + exception_text(exc);
        }
        // Carriage returns are dropped so that expected texts can be written with '\n' alone.
        std::string plain;
        for (char c : out) {
            if (c != '\r') {
                plain += c;
            }
        }
        return plain;
    }
    std::string run_source(const std::string &source) {
        return run(source, true);
    }
};

// The program touches many parts of the format at once: a nested tuple with several kinds of
// constants, a closure, keyword-only and starred parameters, a generator, a coroutine, exception
// handling and non-ASCII text. Its output is the same on each run, so two runs can be compared.
const char *const kProgram =
    "T = (1.5, 'two', (b'\\x00', None), 10**20, -0.0, 2j, ..., True)\n"
    "def gen(n):\n"
    "    for i in range(n):\n"
    "        yield i\n"
    "async def co():\n"
    "    return 1\n"
    "def f(a, *b, c=3, **d):\n"
    "    x = [a]\n"
    "    def g():\n"
    "        return x\n"
    "    try:\n"
    "        raise KeyError(a)\n"
    "    except KeyError as e:\n"
    "        return g(), b, c, d, repr(e)\n"
    "    finally:\n"
    "        x.append(0)\n"
    "print(T, list(gen(3)), type(co()).__name__, f(1, 2, e=5), type(gen).__name__)\n"
    "print('caf\\u00e9', len('x' * 300))\n";

TEST_F(OxbTest, SavedModuleLoadsAndRunsAsCompiled) {
    std::string image = compile(kProgram);
    ASSERT_GE(image.size(), 4u);
    // The length 4 is given because the third byte is zero. The last byte, 0x1F, is 31, the width
    // of a small integer in bits.
    EXPECT_EQ(image.substr(0, 4), std::string("L\x06\x00\x1f", 4));
    std::string from_oxb = run(image);
    // Both runs use the dictionary of __main__. The second defines every name again before using
    // it, so nothing left by the first can change its output.
    EXPECT_EQ(from_oxb, run_source(kProgram));
    // Guards against both runs failing in the same way, since two equal error texts would pass the
    // comparison above.
    EXPECT_NE(from_oxb.find("[0, 1, 2] coroutine"), std::string::npos) << from_oxb;
}

TEST_F(OxbTest, HeaderChecks) {
    std::string image = compile("x = 1\n");
    // Each call patches a fresh copy, so every case differs from a good image in one byte only.
    auto with = [&](size_t at, char byte) {
        std::string s = image;
        s[at] = byte;
        return load(s);
    };
    const std::string incompatible = "ValueError: incompatible .oxb file";
    EXPECT_EQ(load(image), "ok");
    EXPECT_EQ(with(0, 'O'), "ValueError: compiled module of another format family; recompile it for .oxb");
    EXPECT_EQ(with(0, 'M'), incompatible);
    // Version 6 is accepted alone: both the one before and the one after are refused.
    EXPECT_EQ(with(1, 5), incompatible);
    EXPECT_EQ(with(1, 7), incompatible);
    // The low two bits of this byte are the sub-version and the architecture lies above them. 0x08
    // is architecture 2 with sub-version 0, and 0x0B is the same architecture with sub-version 3,
    // which gets far enough for the native-code message.
    EXPECT_EQ(with(2, 0x08), incompatible);             // an architecture, sub-version not 3
    EXPECT_EQ(with(2, 0x0B), "ValueError: native code in .oxb not supported");
    EXPECT_EQ(with(2, 0x40), incompatible);             // the further flag alone
    EXPECT_EQ(with(2, 0x03), "ok");                     // sub-version bits ignored for bytecode
    EXPECT_EQ(with(3, 32), incompatible);
    std::string both = image;
    both[2] = 0x0B;
    both[3] = 32;
    EXPECT_EQ(load(both), incompatible);  // the small-integer test comes before the native one
    EXPECT_EQ(load(""), incompatible);
}

TEST_F(OxbTest, EveryTruncationIsRefused) {
    std::string image = compile(kProgram);
    // The full length is left out because the whole image loads. Every shorter prefix must fail,
    // which also shows that the image has no spare bytes at its end.
    for (size_t n = 0; n < image.size(); ++n) {
        EXPECT_EQ(load(image.substr(0, n)), "ValueError: incompatible .oxb file") << "prefix " << n;
    }
}

TEST_F(OxbTest, BitFlipsRaiseOrLoad) {
    std::string image = compile(kProgram);
    size_t refused = 0;
    for (size_t i = 0; i < image.size(); ++i) {
        for (int bit : {0, 3, 7}) {
            std::string s = image;
            s[i] = static_cast<char>(s[i] ^ (1 << bit));
            std::string outcome = load(s);
            if (outcome != "ok") {
                // A flip may hit text or an operand that is still valid, so "ok" is allowed. The
                // damaged image is only loaded, not run.
                EXPECT_TRUE(outcome.rfind("ValueError: ", 0) == 0 || outcome.rfind("MemoryError: ", 0) == 0)
                    << "byte " << i << ": " << outcome;
                ++refused;
            }
        }
    }
    // There are three flips for each byte, so more than a third of them must be refused. This
    // catches a loader that lets nearly everything pass.
    EXPECT_GT(refused, image.size());
}

TEST_F(OxbTest, HugeCountsAndLengthsRaiseQuickly) {
    const std::string header("L\x06\x00\x1f", 4);
    // A name entry is twice its length, then the text, then a NUL. The NUL is added by count,
    // since a "\0" literal would append nothing.
    const std::string name = encode_uint(2 * 1) + "x" + std::string(1, '\0');
    const std::string incompatible = "ValueError: incompatible .oxb file";
    // ValueError is wanted, not MemoryError: a count has to be held against what is left of the
    // file before memory is asked for. The first number counts the names and the second the
    // objects.
    EXPECT_EQ(load(header + encode_uint(0xFFFFFFFF) + encode_uint(0)), incompatible);
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(0xFFFFFFFF) + name), incompatible);
    EXPECT_EQ(load(header + "\xff\xff\xff\xff\xff\xff"), incompatible);
    for (char kind : {5, 6, 7, 8, 9, 10}) {
        EXPECT_EQ(load(header + encode_uint(1) + encode_uint(1) + name + kind + encode_uint(0xFFFFFFFF)),
                  incompatible)
            << int(kind);
    }
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(1) + name + std::string(1, 11)), incompatible);
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(1) + name + std::string(100, 10)), incompatible);
    // A code buffer or child count far beyond the file.
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(0) + name + encode_uint(0xFFFFFFF8)), incompatible);
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(0) + name + encode_uint((3 << 3) | 4) + "\x00\x00\x00"
                   + encode_uint(0xFFFF)),
              incompatible);
    // Raw codes nested deeper than any compiler makes.
    std::string nested;
    for (int i = 0; i < 100; i++) {
        // Each level starts with (3 << 3) | 4 = 28: a code length of 3 above the low three bits,
        // with bit 2 saying that a child count follows the code. The count of 1 makes the next
        // level its child.
        nested += encode_uint((3 << 3) | 4) + std::string("\x00\x00\x00", 3) + encode_uint(1);
    }
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(0) + name + nested), incompatible);
}

TEST_F(OxbTest, ConstantsAndNamesAreChecked) {
    const std::string header("L\x06\x00\x1f", 4);
    const std::string incompatible = "ValueError: incompatible .oxb file";
    // A qstr entry 2n + 1 names built-in qstr n, which must exist.
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(0) + encode_uint(2 * OX_QSTR___name__ + 1) + "\x00"),
              incompatible);  // the entries are fine; the missing raw code ends the file
    // 0xFFFFF is 1048575, far more than the number of built-in qstrs, and above 524287, the
    // largest that an object word can hold.
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(0) + encode_uint(2 * 0xFFFFF + 1)), incompatible);
    // Text must be valid UTF-8 and end in NUL.
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(0) + encode_uint(2 * 2) + "\xff\xfe" + '\0'), incompatible);
    EXPECT_EQ(load(header + encode_uint(1) + encode_uint(0) + encode_uint(2 * 2) + "ab" + 'X'), incompatible);
    std::string image = compile("s = 'caf\\u00e9'\nprint(s)\n");
    size_t at = image.find("caf\xc3\xa9");
    // The patch is made only when the text is found in the image as plain UTF-8. Offset 4 is then
    // the second byte of the accented letter, after c, a, f and the lead byte.
    if (at != std::string::npos) {
        std::string bad = image;
        bad[at + 4] = '\x28';  // a lead byte without its continuation
        EXPECT_EQ(load(bad), incompatible);
    }
    EXPECT_EQ(run(image), "café\n");
}

TEST_F(OxbTest, VerifierRefusesBadOperands) {
    // x = name: LOAD_NAME (0x11) then STORE_NAME (0x16) with qstr operands; the code ends in
    // LOAD_CONST_NONE RETURN_VALUE.
    std::string image = compile("x = y\n");
    // The first 0x11 in the image is taken for the LOAD_NAME instruction, so no header or name
    // byte before it may have that value. Keep this in mind when changing the source line.
    size_t at = image.find("\x11");
    ASSERT_NE(at, std::string::npos);
    const std::string incompatible = "ValueError: incompatible .oxb file";
    // Bytes are overwritten in place, so the image keeps its length and a refusal is due to the
    // new bytes.
    auto patched = [&](size_t pos, const std::string &bytes) {
        std::string s = image;
        s.replace(pos, bytes.size(), bytes);
        return load(s);
    };
    EXPECT_EQ(patched(at + 1, "\x7f"), incompatible);      // qstr index beyond the table
    EXPECT_EQ(patched(at, "\xb5"), incompatible);          // a local slot beyond the frame
    EXPECT_EQ(patched(at, "\x42\x7f"), incompatible);      // a jump beyond the code
    EXPECT_EQ(patched(at, "\x59"), incompatible);          // POP_TOP of an empty stack
    EXPECT_EQ(patched(at, "\x23\x00"), incompatible);      // an object index with no objects
    EXPECT_EQ(patched(at, "\x32\x00"), incompatible);      // a child that does not exist
    EXPECT_EQ(patched(at, "\x48\x00"), incompatible);      // an exception block beyond its stack
    EXPECT_EQ(patched(at, "\x06"), incompatible);          // not an instruction
    // The last byte is RETURN_VALUE. With POP_TOP there instead, the None just pushed is dropped
    // and execution would go on past the end of the code.
    EXPECT_EQ(patched(image.size() - 1, "\x59"), incompatible);  // running off the end
}

TEST_F(OxbTest, GeneratorFlagComesFromTheSignature) {
    // The body of a has neither yield nor await, so the coroutine kind has to come from what the
    // image stores about the function. Listing g also shows that the loaded generator runs.
    EXPECT_EQ(run(compile("def g():\n    yield 1\nasync def a():\n    pass\n"
                          "print(type(g()).__name__, type(a()).__name__, list(g()))\n")),
              "generator coroutine [1]\n");
}

}  // namespace
