// In-memory streams (copy on write, seek clamping, closed streams) and the generic stream
// layer over a scripted stream that can block (EAGAIN) and records what it is asked for.
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/oxprint.h"
#include "py/stream.h"

namespace {

// Calls a method from the type's constant method table with self first. Arguments come as an
// initializer list and are copied to a plain array: a raise jumps over these frames, so
// nothing here may need a destructor.
ox_obj_t call(ox_obj_t self, qstr name, std::initializer_list<ox_obj_t> in = {}) {
    // self fills slot 0 and n starts at 1, so counts below include self and there is room for
    // seven more arguments.
    ox_obj_t args[8] = {self};
    size_t n = 1;
    for (ox_obj_t a : in) {
        args[n++] = a;
    }
    const ox_obj_type_t *type = ox_obj_get_type(self);
    const ox_map_t &map = OX_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < map.used; ++i) {
        if (map.table[i].key != OX_OBJ_NEW_QSTR(name)) {
            continue;
        }
        ox_obj_t fun = map.table[i].value;
        const ox_obj_type_t *ft = ox_obj_get_type(fun);
        // sig packs the argument limits: the minimum from bit 17 up, the maximum in the 16 bits
        // above bit 0. A minimum of 1 and a maximum of 3 give (1 << 17) | (3 << 1) = 131078;
        // shifting right by 1 and masking gives 3, shifting by 17 gives 1.
        if (ft == &ox_type_fun_builtin_var) {
            auto *f = OX_OBJ_TO_PTR<ox_obj_fun_builtin_var_t>(fun);
            size_t max = (f->sig >> 1) & 0xFFFF;
            size_t min = f->sig >> 17;
            EXPECT_TRUE(n >= min && n <= max) << qstr_str(name);
            return f->fun.var(n, args);
        }
        // The other kind of method expected in these tables takes self alone, so a call with
        // further arguments is reported here.
        EXPECT_EQ(ft, &ox_type_fun_builtin_1);
        EXPECT_EQ(n, 1u);
        return OX_OBJ_TO_PTR<ox_obj_fun_builtin_fixed_t>(fun)->fun._1(self);
    }
    ADD_FAILURE() << "no method " << qstr_str(name);
    return OX_OBJ_NULL;
}

// Calls the type's constructor slot directly with positional arguments and no keywords. The list's
// backing array belongs to the caller's expression and outlives the call.
ox_obj_t make(const ox_obj_type_t *type, std::initializer_list<ox_obj_t> args = {}) {
    return OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, args.begin());
}

// The length is passed explicitly, so NUL bytes in the text survive.
ox_obj_t str(const std::string &s) {
    return ox_obj_new_str(s.data(), s.size());
}
ox_obj_t bytes(const std::string &s) {
    return ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}
ox_obj_t small(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

// The bytes of a str or bytes value, and its type.
std::string text(ox_obj_t o) {
    size_t len;
    const char *d = ox_obj_str_get_data_no_check(o, &len);
    return std::string(d, len);
}

// The error number an OSError carries, or -1.
int oserror_errno(const std::function<void()> &f) {
    // -1 covers three outcomes: nothing raised, an exception that is not an OSError, and an
    // OSError whose value is not a small integer, such as one that carries a message.
    ox_obj_t exc = catch_raise(f);
    if (exc == OX_OBJ_NULL || !ox_obj_exception_match(exc, &ox_type_OSError)) {
        return -1;
    }
    ox_obj_t v = ox_obj_exception_get_value(exc);
    return ox_obj_is_small_int(v) ? static_cast<int>(OX_OBJ_SMALL_INT_VALUE(v)) : -1;
}

// Adds nothing to the heap fixture; it gives these tests a suite name of their own.
class StringIOTest : public HeapTest {};

TEST_F(StringIOTest, ReadsTheInitialTextWithoutCopyingUntilTheFirstWrite) {
    ox_obj_t initial = str("abc, not interned");
    ox_obj_t s = make(&ox_type_stringio, {initial});
    // The stream object stays in place while a write swaps the buffer behind it, so o can be kept
    // across the calls below.
    auto *o = OX_OBJ_TO_PTR<ox_obj_stringio_t>(s);
    size_t len;
    const char *data = ox_obj_str_get_data_no_check(initial, &len);
    EXPECT_EQ(o->vstr->buf, data);
    // While the buffer is borrowed, ref_obj refers to the object that owns it.
    EXPECT_EQ(o->ref_obj, initial);

    ox_obj_t r = call(s, OX_QSTR_read, {small(2)});
    EXPECT_EQ(ox_obj_get_type(r), &ox_type_str);
    EXPECT_EQ(text(r), "ab");
    // The read moved the position to 2 but left the buffer shared; just the write that follows
    // makes a private copy.
    EXPECT_EQ(o->vstr->buf, data);
    // Written at position 2, so "Z" replaces the "c" instead of being inserted.
    EXPECT_EQ(call(s, OX_QSTR_write, {str("Z")}), small(1));
    EXPECT_NE(o->vstr->buf, data);
    EXPECT_EQ(o->ref_obj, OX_OBJ_NULL);
    EXPECT_EQ(text(call(s, OX_QSTR_getvalue)), "abZ, not interned");
    // The original str must be unchanged, since strings are immutable and others may hold the same
    // object.
    EXPECT_EQ(text(initial), "abc, not interned");
    // getvalue does not depend on the position.
    EXPECT_EQ(call(s, OX_QSTR_tell), small(3));
}

TEST_F(StringIOTest, InitialValues) {
    ox_obj_t b = make(&ox_type_bytesio);
    // Without an argument the stream starts empty with a capacity of 16 bytes.
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_stringio_t>(b)->vstr->alloc, 16u);
    EXPECT_EQ(text(call(b, OX_QSTR_getvalue)), "");
    EXPECT_EQ(ox_obj_get_type(call(b, OX_QSTR_getvalue)), &ox_type_bytes);
    // An integer is a capacity, not contents: 100 bytes are reserved and the length stays 0.
    ox_obj_t sized = make(&ox_type_bytesio, {small(100)});
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_stringio_t>(sized)->vstr->alloc, 100u);
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_stringio_t>(sized)->vstr->len, 0u);
    // An interned text is shared as well.
    ox_obj_t q = OX_OBJ_NEW_QSTR(OX_QSTR___main__);
    ox_obj_t s = make(&ox_type_stringio, {q});
    EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_stringio_t>(s)->vstr->buf, qstr_str(OX_QSTR___main__));
    EXPECT_EQ(text(call(s, OX_QSTR_read)), "__main__");
    // The first read moved the position to the end, so the second gives an empty text, not an
    // error.
    EXPECT_EQ(text(call(s, OX_QSTR_read)), "");
    EXPECT_TRUE(raises(&ox_type_TypeError, [] { make(&ox_type_bytesio, {ox_const_none}); }));
}

TEST_F(StringIOTest, WritePastTheEndFillsWithZeros) {
    ox_obj_t b = make(&ox_type_bytesio);
    // Seeking beyond the end of an empty stream is allowed; the gap is filled when something is
    // written.
    EXPECT_EQ(call(b, OX_QSTR_seek, {small(5)}), small(5));
    EXPECT_EQ(call(b, OX_QSTR_write, {bytes("x")}), small(1));
    // The length 6 is needed because the expected text begins with NUL bytes.
    EXPECT_EQ(text(call(b, OX_QSTR_getvalue)), std::string("\0\0\0\0\0x", 6));
    // Growing past the capacity, then overwriting inside the text.
    std::string big(40, 'q');
    call(b, OX_QSTR_write, {bytes(big)});
    // The stream holds 6 + 40 = 46 bytes by now, well past the initial 16. Two bytes written at
    // offset 1 replace the zeros there and leave the rest and the length alone.
    call(b, OX_QSTR_seek, {small(1)});
    call(b, OX_QSTR_write, {bytes("AB")});
    EXPECT_EQ(text(call(b, OX_QSTR_getvalue)), std::string("\0AB\0\0x", 6) + big);
    // The position follows the last write, 1 + 2 = 3, not the end of the data.
    EXPECT_EQ(call(b, OX_QSTR_tell), small(3));
}

TEST_F(StringIOTest, SeekClampsAndRejects) {
    ox_obj_t b = make(&ox_type_bytesio, {bytes("0123456789")});
    // The steps build on one another, so their order matters. From 3, moving by -10 clamps to 0,
    // then +4 gives 4; -2 from the end of ten bytes gives 8. 25 may lie past the end, and +5 makes
    // 30. An absolute -1 and an unknown whence fail with 22. The last two steps give 10 and then
    // 7.
    struct Step {
        ox_int_t offset;
        int whence;
        ox_int_t want;  // new position, or -errno
    } steps[] = {
        {3, 0, 3},  {-10, 1, 0}, {4, 1, 4},   {-2, 2, 8},  {-100, 2, 0}, {25, 0, 25},
        {5, 1, 30}, {-1, 0, -22}, {0, 3, -22}, {0, 2, 10}, {-3, 1, 7},
    };
    for (const Step &s : steps) {
        if (s.want >= 0) {
            EXPECT_EQ(call(b, OX_QSTR_seek, {small(s.offset), small(s.whence)}), small(s.want)) << s.offset;
        } else {
            EXPECT_EQ(oserror_errno([&] { call(b, OX_QSTR_seek, {small(s.offset), small(s.whence)}); }), -s.want)
                << s.offset << " " << s.whence;
        }
    }
    // Reading at or past the end gives nothing.
    call(b, OX_QSTR_seek, {small(25)});
    EXPECT_EQ(text(call(b, OX_QSTR_read, {small(3)})), "");

    // Position arithmetic that leaves the 32-bit word: seek fails with EINVAL, write with EFBIG.
    call(b, OX_QSTR_seek, {small(0x3FFFFFFF)});
    // Starting from 0x3FFFFFFF, three more steps of that size make 4 * 0x3FFFFFFF = 0xFFFFFFFC,
    // four below the 32-bit limit.
    for (int i = 0; i < 3; ++i) {
        call(b, OX_QSTR_seek, {small(0x3FFFFFFF), small(1)});
    }
    ASSERT_EQ(OX_OBJ_TO_PTR<ox_obj_stringio_t>(b)->pos, 0xFFFFFFFCu);
    // Adding 8 would wrap round to 4. The failed seek must leave the position alone, since the
    // write below relies on it: six more bytes from there do not fit either.
    EXPECT_EQ(oserror_errno([&] { call(b, OX_QSTR_seek, {small(8), small(1)}); }), 22);
    EXPECT_EQ(oserror_errno([&] { call(b, OX_QSTR_write, {bytes("abcdef")}); }), 27);
}

TEST_F(StringIOTest, ClosedStreams) {
    // Never written to, so it still borrows its text when closed, while b gets a private buffer
    // from the write below. Both states go through close.
    ox_obj_t s = make(&ox_type_stringio, {str("shared text")});
    ox_obj_t b = make(&ox_type_bytesio, {bytes("own")});
    call(b, OX_QSTR_write, {bytes("x")});
    for (ox_obj_t o : {s, b}) {
        EXPECT_EQ(call(o, OX_QSTR_close), ox_const_none);
        // A null vstr is the mark of a closed stream.
        EXPECT_EQ(OX_OBJ_TO_PTR<ox_obj_stringio_t>(o)->vstr, nullptr);
        // The operations that need the buffer. seek(0, 2) belongs here because it measures from
        // the end, while a seek from the start, tried further down, does not need the length.
        std::vector<std::function<void()>> ops = {
            [&] { call(o, OX_QSTR_read); },
            [&] { call(o, OX_QSTR_read, {small(1)}); },
            [&] { call(o, OX_QSTR_write, {ox_obj_get_type(o) == &ox_type_stringio ? str("a") : bytes("a")}); },
            [&] { call(o, OX_QSTR_getvalue); },
            [&] { call(o, OX_QSTR_seek, {small(0), small(2)}); },
            [&] { call(o, OX_QSTR_readline); },
        };
        // The functions are stored out here, and a raise leaves just the body of the one being
        // run.
        for (auto &op : ops) {
            ox_obj_t exc = catch_raise(op);
            ASSERT_NE(exc, OX_OBJ_NULL);
            EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ValueError));
            EXPECT_EQ(exception_text(exc), "I/O operation on closed file");
        }
        // Closing again, flushing and seeking from the start still work.
        EXPECT_EQ(call(o, OX_QSTR_close), ox_const_none);
        EXPECT_EQ(call(o, OX_QSTR_flush), ox_const_none);
        EXPECT_EQ(call(o, OX_QSTR_seek, {small(2)}), small(2));
    }
    // __exit__ closes, __enter__ gives the stream itself.
    ox_obj_t c = make(&ox_type_stringio);
    EXPECT_EQ(call(c, OX_QSTR___enter__), c);
    // The three None values take the place of the exception details that a with block passes when
    // it ends normally.
    call(c, OX_QSTR___exit__, {ox_const_none, ox_const_none, ox_const_none});
    EXPECT_TRUE(raises(&ox_type_ValueError, [&] { call(c, OX_QSTR_getvalue); }));
}

TEST_F(StringIOTest, LinesAndIteration) {
    ox_obj_t s = make(&ox_type_stringio, {str("ab\ncd\n\nlast")});
    // The limit stops the line after one byte, and the next readline goes on from there to the
    // newline.
    EXPECT_EQ(text(call(s, OX_QSTR_readline, {small(1)})), "a");
    EXPECT_EQ(text(call(s, OX_QSTR_readline)), "b\n");
    // A negative limit means no limit.
    EXPECT_EQ(text(call(s, OX_QSTR_readline, {small(-1)})), "cd\n");
    std::vector<std::string> rest;
    // The end is marked by a special word, not by an empty text. The blank line arrives as "\n"
    // and does not stop the loop, and the last line is delivered though it has no newline.
    for (ox_obj_t line; (line = ox_stream_unbuffered_iter(s)) != OX_OBJ_STOP_ITERATION;) {
        rest.push_back(text(line));
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"\n", "last"}));

    ox_obj_t b = make(&ox_type_bytesio, {bytes("x\ny")});
    // Goes through the shared readlines method object itself, not the stream type's method table.
    ox_obj_t lines = OX_OBJ_TO_PTR<ox_obj_fun_builtin_fixed_t>(OX_OBJ_FROM_PTR(&ox_stream_unbuffered_readlines_obj))
                         ->fun._1(b);
    auto *l = OX_OBJ_TO_PTR<ox_obj_list_t>(lines);
    // Fatal, because the items are indexed right after.
    ASSERT_EQ(l->len, 2u);
    EXPECT_EQ(ox_obj_get_type(l->items[0]), &ox_type_bytes);
    EXPECT_EQ(text(l->items[0]), "x\n");
    EXPECT_EQ(text(l->items[1]), "y");
}

TEST_F(StringIOTest, PrintsTypeAndAddress) {
    ox_obj_t s = make(&ox_type_stringio);
    char want[40];
    // The object word is its address, so the expected text has to be built at run time.
    std::snprintf(want, sizeof want, "<io.StringIO 0x%x>", static_cast<unsigned>(s));
    EXPECT_EQ(print_to_string(s, PRINT_REPR), want);
    ox_obj_t b = make(&ox_type_bytesio);
    std::snprintf(want, sizeof want, "<io.BytesIO 0x%x>", static_cast<unsigned>(b));
    EXPECT_EQ(print_to_string(b, PRINT_STR), want);
}

TEST_F(StringIOTest, StreamSinkAndWriteForms) {
    ox_obj_t b = make(&ox_type_bytesio);
    // The adaptor takes its target as an untyped pointer, so the stream's object word is cast to
    // fit. Formatted output then goes through the stream's own write.
    ox_print_t sink = {reinterpret_cast<void *>(b), ox_stream_write_adaptor};
    ox_printf(&sink, "%d-%s", 12, "ab");
    EXPECT_EQ(text(call(b, OX_QSTR_getvalue)), "12-ab");
    // write(buf, max_len) and write(buf, off, len), with limits clamped to the buffer.
    ox_obj_t w = make(&ox_type_bytesio);
    EXPECT_EQ(call(w, OX_QSTR_write, {bytes("abcdef"), small(2)}), small(2));
    // Offset 4 leaves two of the six bytes, so the length 10 is cut to 2. An offset of 9 lies past
    // the buffer and writes nothing, and a length of -1 means up to the end: five bytes from
    // offset 1.
    EXPECT_EQ(call(w, OX_QSTR_write, {bytes("abcdef"), small(4), small(10)}), small(2));
    EXPECT_EQ(call(w, OX_QSTR_write, {bytes("abcdef"), small(9), small(1)}), small(0));
    EXPECT_EQ(call(w, OX_QSTR_write, {bytes("abcdef"), small(1), small(-1)}), small(5));
    EXPECT_EQ(call(w, OX_QSTR_write, {bytes("xyz"), small(-1)}), small(3));
    EXPECT_EQ(text(call(w, OX_QSTR_getvalue)), "abefbcdefxyz");
}

// ---------------------------------------------------------------------------------------------
// A scripted stream: reads serve the queued chunks ("" = would block), writes accept up to a
// budget then block; every request size is recorded.

struct Script {
    // A chunk reading "EIO" stands for a hard error, not for data.
    std::deque<std::string> chunks;
    // Chooses what an exhausted queue means: end of file when true, would block when false.
    bool eof_when_empty = true;
    // Starts at zero, so writes block until a test grants some.
    size_t write_budget = 0;
    std::string written;
    // Reads and writes share this list, and it is not cleared between steps of a test.
    std::vector<uintptr_t> requests;
};
// The stream callbacks get no context argument that a test could fill, so they find their script
// here. It points into the running fixture.
Script *script;

uintptr_t scripted_read(ox_obj_t, void *buf, uintptr_t size, int *errcode) {
    // Recorded before anything is decided, so requests that hit the end or block are listed too.
    script->requests.push_back(size);
    if (script->chunks.empty()) {
        if (script->eof_when_empty) {
            return 0;
        }
        *errcode = OX_EAGAIN;
        return OX_STREAM_ERROR;
    }
    std::string &c = script->chunks.front();
    // The mark is removed as it is served, so the stream blocks once and the next read continues
    // with the following chunk.
    if (c.empty()) {
        script->chunks.pop_front();
        *errcode = OX_EAGAIN;
        return OX_STREAM_ERROR;
    }
    // Left in the queue, so the error repeats until the test replaces the chunks.
    if (c == "EIO") {
        *errcode = 5;
        return OX_STREAM_ERROR;
    }
    // One call serves at most one chunk, so a chunk boundary shows up as a short read. What does
    // not fit stays for the next call.
    size_t n = std::min<size_t>(size, c.size());
    std::memcpy(buf, c.data(), n);
    c.erase(0, n);
    // A used-up chunk has to go at once: left behind as "", it would be taken for a would-block
    // mark by the next read.
    if (c.empty()) {
        script->chunks.pop_front();
    }
    return n;
}

uintptr_t scripted_write(ox_obj_t, const void *buf, uintptr_t size, int *errcode) {
    script->requests.push_back(size);
    if (script->write_budget == 0) {
        *errcode = OX_EAGAIN;
        return OX_STREAM_ERROR;
    }
    // Accepts what the budget allows; once it is spent, the next write blocks.
    size_t n = std::min<size_t>(size, script->write_budget);
    script->write_budget -= n;
    script->written.append(static_cast<const char *>(buf), n);
    return n;
}

// The two protocols share their callbacks and differ in is_text alone, so a difference in results
// comes from the generic layer.
const ox_stream_p_t text_stream_p = {.name = 0, .is_text = 1, .read = scripted_read, .write = scripted_write};
const ox_stream_p_t binary_stream_p = {.name = 0, .is_text = 0, .read = scripted_read, .write = scripted_write};
// The names are borrowed from the real types. With just a protocol slot there is no method table,
// so the tests call the shared method objects directly.
OX_DEFINE_CONST_OBJ_TYPE(scripted_text_type, OX_QSTR_StringIO, OX_TYPE_FLAG_NONE, (protocol, &text_stream_p));
OX_DEFINE_CONST_OBJ_TYPE(scripted_binary_type, OX_QSTR_BytesIO, OX_TYPE_FLAG_NONE, (protocol, &binary_stream_p));
// Constant objects that live outside the test heap and carry no state; what changes is in the
// script.
const ox_obj_base_t text_stream_obj = {&scripted_text_type};
const ox_obj_base_t binary_stream_obj = {&scripted_binary_type};

class StringIOStream : public HeapTest {
protected:
    void SetUp() override {
        // The base fixture is set up first. Each test gets a new fixture object, and so a script
        // with default values.
        HeapTest::SetUp();
        script = &script_;
    }
    ox_obj_t text_stream() {
        return OX_OBJ_FROM_PTR(&text_stream_obj);
    }
    ox_obj_t binary_stream() {
        return OX_OBJ_FROM_PTR(&binary_stream_obj);
    }
    // Calls a shared stream method object.
    ox_obj_t method(const ox_obj_fun_builtin_var_t &f, std::initializer_list<ox_obj_t> args) {
        // Calls the function without checking the count against its signature, so a test must pass
        // a number of arguments the method accepts.
        return f.fun.var(args.size(), args.begin());
    }
    Script script_;
};

TEST_F(StringIOStream, TextReadCountsCharacters) {
    // The literal is split before "b" because a hex escape takes in as many hex digits as follow,
    // and b is one.
    script_.chunks = {"a\xC3\xA9\xE2\x82\xAC" "b"};
    ox_obj_t r = method(ox_stream_read_obj, {text_stream(), small(3)});
    EXPECT_EQ(text(r), "a\xC3\xA9\xE2\x82\xAC");
    // Three bytes are requested for three characters and bring two complete ones, "a" and a
    // two-byte character. One byte more is the lead of a three-byte sequence, so the last request
    // asks for its remaining 2.
    EXPECT_EQ(script_.requests, (std::vector<uintptr_t>{3, 1, 2}));
}

TEST_F(StringIOStream, WouldBlock) {
    script_.eof_when_empty = false;
    // Nothing there: None from read, read(n), readline and readinto.
    EXPECT_EQ(method(ox_stream_read_obj, {binary_stream()}), ox_const_none);
    EXPECT_EQ(method(ox_stream_read_obj, {binary_stream(), small(4)}), ox_const_none);
    EXPECT_EQ(method(ox_stream_read_obj, {text_stream(), small(4)}), ox_const_none);
    EXPECT_EQ(method(ox_stream_unbuffered_readline_obj, {text_stream()}), ox_const_none);
    char buf[8];
    // Despite its name this function transfers in the direction given by the flag; with the READ
    // flag it fills buf, as readinto does.
    EXPECT_EQ(ox_stream_write(binary_stream(), buf, sizeof buf, OX_STREAM_RW_READ), ox_const_none);

    // Some bytes, then nothing: what there was.
    script_.chunks = {"ab"};
    EXPECT_EQ(text(method(ox_stream_unbuffered_readline_obj, {text_stream()})), "ab");
    // The empty chunk ends the first read at two bytes. The second read gets "cd" and then finds
    // the queue empty, which also blocks here.
    script_.chunks = {"ab", "", "cd"};
    EXPECT_EQ(text(method(ox_stream_read_obj, {binary_stream(), small(4)})), "ab");
    EXPECT_EQ(text(method(ox_stream_read_obj, {binary_stream(), small(4)})), "cd");
    script_.chunks = {"0123456789", "", "rest"};
    EXPECT_EQ(text(method(ox_stream_read_obj, {binary_stream()})), "0123456789");
    script_.chunks = {"ab", "", "c"};
    // Reading into a buffer reports a count, so the 2 bytes that arrived before the block are
    // returned although 5 were wanted.
    EXPECT_EQ(ox_stream_write(binary_stream(), buf, 5, OX_STREAM_RW_READ), small(2));

    // Writes: a partial write counts, a blocked one is None.
    script_.write_budget = 3;
    EXPECT_EQ(method(ox_stream_write_obj, {binary_stream(), bytes("hello")}), small(3));
    // The budget was used up by the first three bytes of the previous call, so nothing can be
    // accepted.
    EXPECT_EQ(method(ox_stream_write_obj, {binary_stream(), bytes("hello")}), ox_const_none);
    EXPECT_EQ(script_.written, "hel");
}

TEST_F(StringIOStream, TransfersRepeatUnlessOnce) {
    script_.chunks = {"ab", "cd", "ef"};
    char buf[8] = {};
    // Preset to -1 so that the check below shows the call itself stored the 0.
    int err = -1;
    // Three short reads are joined into one transfer, which ends at 6 of 8 bytes because the queue
    // then reports end of file.
    EXPECT_EQ(ox_stream_rw(binary_stream(), buf, 8, &err, OX_STREAM_RW_READ), 6u);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    script_.chunks = {"ab", "cd"};
    // With ONCE the first short read is final, and "cd" stays queued.
    EXPECT_EQ(ox_stream_rw(binary_stream(), buf, 8, &err, OX_STREAM_RW_READ | OX_STREAM_RW_ONCE), 2u);
    // A real error is reported even after some bytes.
    script_.chunks = {"xy", "EIO"};
    EXPECT_EQ(ox_stream_rw(binary_stream(), buf, 8, &err, OX_STREAM_RW_READ), 2u);
    EXPECT_EQ(err, 5);
    script_.chunks = {"EIO"};
    // With no bytes read before it, the error reaches the caller as an OSError with the same
    // number.
    EXPECT_EQ(oserror_errno([&] { method(ox_stream_read_obj, {binary_stream(), small(2)}); }), 5);
}

TEST_F(StringIOStream, ReadAllGrowsInChunks) {
    std::string big(700, 'k');
    script_.chunks = {big.substr(0, 100), big.substr(100, 156), big.substr(256)};
    ox_obj_t r = method(ox_stream_read_obj, {text_stream(), small(-1)});
    EXPECT_EQ(text(r), big);
    // Space is filled in steps of 256. The first read brings 100, so 156 are asked for to complete
    // the step. The last chunk has 444 bytes: 256 fill the second step and 188 go into the third,
    // leaving 68, and that request meets the end of file.
    EXPECT_EQ(script_.requests, (std::vector<uintptr_t>{256, 156, 256, 256, 68}));
}

TEST_F(StringIOStream, OperationsAStreamLacks) {
    const char *want = "stream operation not supported";
    ox_obj_t exc = catch_raise([] { ox_get_stream_raise(OX_OBJ_NEW_SMALL_INT(1), OX_STREAM_OP_READ); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_OSError));
    EXPECT_EQ(exception_text(exc), want);
    // The variant without "raise" in its name reports a value that is no stream with a null
    // pointer.
    EXPECT_EQ(ox_get_stream(OX_OBJ_NEW_SMALL_INT(1)), nullptr);
    // The scripted streams have no ioctl.
    EXPECT_TRUE(raises(&ox_type_OSError, [&] { method(ox_stream_seek_obj, {binary_stream(), small(0)}); }));
    EXPECT_EQ(ox_get_stream(binary_stream()), &binary_stream_p);
}

}  // namespace
