// The bytecode format and the emitter: encodings, golden instruction sequences, label sizing
// across passes, jump overflow, constant sharing, line tables and the disassembler.
#include <optional>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/bc.h"
#include "py/emitbc.h"
#include "py/emitcommon.h"
#include "py/lexer.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "tests/support/bc_verify.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Encodings (no heap needed).

TEST(BcVarint, UnsignedEncodingsAndRoundTrip) {
    // Unsigned values are split into 7-bit groups, the highest group first, with the top bit set
    // on each byte but the last. 300 is 2 * 128 + 44, hence 0x82, 0x2C. The cases sit on both
    // sides of the steps from one byte to two (127, 128) and from two to three (16383, 16384).
    struct Case {
        size_t v;
        Bytes enc;
    } cases[] = {
        {0, {0x00}}, {1, {0x01}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {300, {0x82, 0x2C}},
        {16383, {0xFF, 0x7F}}, {16384, {0x81, 0x80, 0x00}}, {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case &c : cases) {
        uint8_t buf[8] = {};
        size_t n = ox_encode_uint(buf, c.v);
        EXPECT_EQ(Bytes(buf, buf + n), c.enc) << c.v;
        EXPECT_EQ(ox_encode_uint_len(c.v), n);
        // The advancing decoder, the value decoder and the skipper must agree on where the
        // encoding ends and what it holds, because readers of bytecode mix them on the same bytes.
        const uint8_t *p = buf;
        EXPECT_EQ(ox_decode_uint(&p), c.v);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(ox_decode_uint_value(buf), c.v);
        EXPECT_EQ(ox_decode_uint_skip(buf), buf + n);
    }
}

TEST(BcVarint, SignedEncodingsAndRoundTrip) {
    // The signed form uses the same groups, but bit 6 of the first byte is the sign. So 64 cannot
    // be the single byte 0x40, which reads as -64, and takes a leading 0x80. For -65 the first
    // group 0x7F is -1, and -1 * 128 + 63 gives -65. The small integer limits need five bytes.
    struct Case {
        ox_int_t v;
        Bytes enc;
    } cases[] = {
        {0, {0x00}}, {48, {0x30}}, {63, {0x3F}}, {64, {0x80, 0x40}}, {-1, {0x7F}}, {-17, {0x6F}},
        {-64, {0x40}}, {-65, {0xFF, 0x3F}}, {8191, {0xBF, 0x7F}}, {8192, {0x80, 0xC0, 0x00}},
        {OX_SMALL_INT_MAX, {0x83, 0xFF, 0xFF, 0xFF, 0x7F}}, {OX_SMALL_INT_MIN, {0xFC, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        uint8_t buf[8] = {};
        size_t n = ox_encode_sint(buf, c.v);
        EXPECT_EQ(Bytes(buf, buf + n), c.enc) << c.v;
        EXPECT_EQ(ox_encode_sint_len(c.v), n);
        const uint8_t *p = buf;
        EXPECT_EQ(ox_decode_sint(&p), c.v);
        EXPECT_EQ(p, buf + n);
    }
}

TEST(BcPrelude, SignatureGoldenAndRoundTrip) {
    // First byte alone: A bits 0..1, E bit 0, S bits 0..3.
    {
        // The fields are n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args and
        // n_def_pos_args. n_state is stored less one, so the smallest legal signature is a zero
        // byte.
        ox_bytecode_sig_t sig = {1, 0, 0, 0, 0, 0};
        uint8_t buf[OX_BC_SIG_MAX_BYTES];
        ASSERT_EQ(ox_bytecode_encode_sig(buf, &sig), 1u);
        EXPECT_EQ(buf[0], 0x00);
        // The fullest single byte: 16 - 1 = 15 fills bits 3 to 6, one exception slot fills bit 2
        // and three positional arguments fill bits 0 and 1. That makes 0x7F, with the continuation
        // bit still clear.
        sig = {16, 1, 0, 3, 0, 0};
        ASSERT_EQ(ox_bytecode_encode_sig(buf, &sig), 1u);
        EXPECT_EQ(buf[0], 0x7F);
        // One flag bit needs a second byte, bit 6.
        sig = {1, 0, 0x01, 0, 0, 0};
        ASSERT_EQ(ox_bytecode_encode_sig(buf, &sig), 2u);
        EXPECT_EQ(Bytes(buf, buf + 2), (Bytes{0x80, 0x40}));
    }
    // An n_state of 17 is the first that no longer fits in the first byte, since 16 needs a fifth
    // bit. The other rows spread large and small values over the fields, so that bits put back
    // into the wrong field show up.
    const ox_bytecode_sig_t sigs[] = {
        {1, 0, 0, 0, 0, 0},   {17, 0, 0, 0, 0, 0},   {2, 3, 0x1F, 4, 1, 2},     {1000, 7, 0x10, 300, 40, 299},
        {65535, 1, 0x0A, 0, 255, 0}, {5, 0, 0x04, 1, 0, 1},
    };
    for (const ox_bytecode_sig_t &s : sigs) {
        uint8_t buf[OX_BC_SIG_MAX_BYTES + 4];
        // The filler byte 0xEE has its top bit set, so a decoder that runs past the encoding sees
        // more continuation bytes and returns a pointer other than buf + n. The four spare bytes
        // give an overlong encoding room until the length check below.
        std::memset(buf, 0xEE, sizeof buf);
        size_t n = ox_bytecode_encode_sig(buf, &s);
        ASSERT_LE(n, OX_BC_SIG_MAX_BYTES);
        ox_bytecode_sig_t d;
        EXPECT_EQ(ox_bytecode_decode_sig(buf, &d), buf + n);
        EXPECT_EQ(d.n_state, s.n_state);
        EXPECT_EQ(d.n_exc_stack, s.n_exc_stack);
        EXPECT_EQ(d.scope_flags, s.scope_flags);
        EXPECT_EQ(d.n_pos_args, s.n_pos_args);
        EXPECT_EQ(d.n_kwonly_args, s.n_kwonly_args);
        EXPECT_EQ(d.n_def_pos_args, s.n_def_pos_args);
        // A clear top bit on the last byte is what tells the decoder to stop.
        EXPECT_EQ(buf[n - 1] & 0x80, 0);
    }
}

TEST(BcPrelude, SizeFieldGoldenAndRoundTrip) {
    // Both sizes are interleaved, low bits first, unlike the varints. Bit 0 of each byte carries a
    // bit of n_cell and bits 1 to 6 carry six bits of n_info. 63 and 1 fill one byte as 63 << 1 |
    // 1 = 0x7F. 64 puts its seventh bit in bit 1 of the second byte (0x02), while an n_cell of 2
    // sets bit 0 there (0x01).
    struct Case {
        size_t n_info, n_cell;
        Bytes enc;
    } cases[] = {
        {0, 0, {0x00}}, {63, 1, {0x7F}}, {64, 0, {0x80, 0x02}}, {0, 2, {0x80, 0x01}}, {4095, 3, {0xFF, 0x7F}},
        {4096, 0, {0x80, 0x80, 0x02}},
    };
    for (const Case &c : cases) {
        uint8_t buf[OX_BC_SIZE_MAX_BYTES];
        size_t n = ox_bytecode_encode_size(buf, c.n_info, c.n_cell);
        EXPECT_EQ(Bytes(buf, buf + n), c.enc) << c.n_info << "/" << c.n_cell;
        size_t i, k;
        EXPECT_EQ(ox_bytecode_decode_size(buf, &i, &k), buf + n);
        EXPECT_EQ(i, c.n_info);
        EXPECT_EQ(k, c.n_cell);
    }
}

TEST(BcLineTable, EntriesAndLookup) {
    // A short entry holds up to 31 bytes in its low five bits and up to 3 lines in bits 5 and 6,
    // so 31 and 3 give 0x7F.
    uint8_t two[2];
    ASSERT_EQ(ox_bytecode_encode_line_entry(two, 31, 3), 1u);
    EXPECT_EQ(two[0], 0x7F);
    // A long entry sets the top bit, keeps the byte count in four bits and spreads 11 bits of line
    // count over bits 4 to 6 and the second byte. 15 and 2047 are its limits. For 2 bytes and 300
    // lines, 300 is 0x12C, so the bytes are 0x80 | 0x10 | 2 = 0x92 and 0x2C.
    ASSERT_EQ(ox_bytecode_encode_line_entry(two, 15, 2047), 2u);
    EXPECT_EQ(Bytes(two, two + 2), (Bytes{0xFF, 0xFF}));
    ASSERT_EQ(ox_bytecode_encode_line_entry(two, 2, 300), 2u);
    EXPECT_EQ(Bytes(two, two + 2), (Bytes{0x92, 0x2C}));

    // Offsets 0..1 line 1, 2..3 line 3, 4.. line 303.
    const uint8_t table[] = {0x42, 0x92, 0x2C};
    const size_t expect[] = {1, 1, 3, 3, 303, 303, 303};
    for (size_t off = 0; off < OX_ARRAY_SIZE(expect); ++off) {
        EXPECT_EQ(ox_bytecode_get_source_line(table, table + sizeof table, off), expect[off]) << off;
    }
    EXPECT_EQ(ox_bytecode_get_source_line(table, table, 10), 1u);
}

TEST(BcTable, DerivedTablesFollowTheValueRanges) {
    // The operand kind follows from the opcode's value range, so the whole byte space is walked
    // and each assigned opcode is checked against its range. Unassigned values are skipped here,
    // and a sample of them is checked at the end.
    for (unsigned op = 0; op < 256; ++op) {
        ox_bc_operand_t k = ox_bc_operand_kind(static_cast<uint8_t>(op));
        if (k == OX_BC_OPND_INVALID) {
            continue;
        }
        if (op < 0x20) {
            EXPECT_EQ(k, OX_BC_OPND_QSTR) << op;
        } else if (op < 0x22) {
            EXPECT_EQ(k, OX_BC_OPND_CHILD_BYTE) << op;
        } else if (op == 0x22) {
            EXPECT_EQ(k, OX_BC_OPND_SINT);
        } else if (op < 0x40) {
            EXPECT_TRUE(k == OX_BC_OPND_UINT || k == OX_BC_OPND_OBJ || k == OX_BC_OPND_CHILD) << op;
        } else if (op < 0x50) {
            EXPECT_TRUE(k == OX_BC_OPND_SLABEL || k == OX_BC_OPND_ULABEL || k == OX_BC_OPND_SLABEL_BYTE) << op;
        } else {
            EXPECT_EQ(k, OX_BC_OPND_NONE) << op;
        }
    }
    EXPECT_STREQ(ox_bc_info(0x63).name, "RETURN_VALUE");
    // The multi forms pack the operand into the opcode. Small integers from -16 to 47 take 64
    // opcodes from 0x70, so 0xAF is the last of them.
    EXPECT_STREQ(ox_bc_info(0xAF).name, "LOAD_CONST_SMALL_INT_MULTI");
    // Gaps between and at the edges of the assigned ranges. An opcode added at one of these values
    // must be taken off this list.
    for (uint8_t op : {0x00, 0x0F, 0x1D, 0x38, 0x41, 0x4C, 0x60, 0x61, 0x6A, 0x6F, 0xD4, 0xD6, 0xFA, 0xFF}) {
        EXPECT_FALSE(ox_bc_is_opcode(op)) << int(op);
    }
}

// ---------------------------------------------------------------------------------------------
// The emitter, driven directly.

class EmitTest : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 160 * 1024;
    static constexpr size_t kPystackBytes = 2048;
    // The buffers are static, so the tests share them. SetUp clears the heap and starts a new
    // interpreter on it, which means no object may be carried from one test to the next.
    alignas(16) static inline uint8_t heap_[kHeapBytes];
    alignas(8) static inline uint8_t pystack_[kPystackBytes];

    // The order matters: the interpreter must run before anything is allocated, and automatic
    // collection must be off before the tables exist. The file name is entered right after the
    // tables are set up and so takes qstr index 0, which other tests rely on.
    void SetUp() override {
        std::memset(heap_, 0, sizeof heap_);
        start_test_interpreter(heap_, kHeapBytes, pystack_, kPystackBytes);
        // The scope, emitter and tables are held by this fixture, which the collector does not scan.
        no_collect_.emplace();
        ox_emit_common_init(&ec_);
        ox_emit_common_use_qstr(&ec_, qstr_from_str("test.py"));
        emit_ = emit_bc_new(&ec_);
        // Label numbers used by the tests must stay below this limit. The highest in use is 30.
        emit_bc_set_max_num_labels(emit_, 64);
        new_scope(SCOPE_MODULE, OX_QSTR__lt_module_gt_);
    }
    void TearDown() override {
        // The guard is held in an optional so that it can end here, while the heap still exists,
        // and not later when the fixture object is destroyed.
        no_collect_.reset();
        qstr_reset();
        gc_deinit();
    }

    // Gives the fixture an empty scope with its own raw code, so several functions can be compiled
    // in one test. Clearing the scope also sets id_info_len to zero, which makes add_id fill ids_
    // from the start again. The shared tables in ec_ are kept, so qstr indices and constants carry
    // over.
    void new_scope(scope_kind_t kind, qstr name) {
        std::memset(&scope_, 0, sizeof scope_);
        scope_.kind = kind;
        scope_.simple_name = static_cast<uint16_t>(name);
        scope_.raw_code = ox_emit_glue_new_raw_code();
        scope_.id_info = ids_;
    }
    // ids_ has room for 16 entries between two calls of new_scope.
    void add_id(qstr q, uint8_t kind, uint8_t flags, uint16_t slot) {
        ids_[scope_.id_info_len++] = {kind, flags, slot, q};
    }

    // Runs the stack-size, code-size and emit passes (the emit pass until complete) with body.
    void compile(const std::function<void(emit_t *)> &body) {
        n_emit_passes_ = 0;
        // body runs once per pass, and more often if the emit pass repeats. It must therefore
        // issue the same calls each time and reset whatever it collects itself.
        for (uint8_t pass = OX_PASS_STACK_SIZE; pass <= OX_PASS_EMIT; ++pass) {
            bool done;
            do {
                ec_.pass = pass;
                // The stack-size pass has just counted the children in ct_cur_child, so the array
                // can be sized before the counter is reset below. The extra entry keeps the
                // request above zero when there are no children.
                if (pass == OX_PASS_CODE_SIZE) {
                    ec_.children = static_cast<ox_raw_code_t **>(m_malloc(sizeof(void *) * (ec_.ct_cur_child + 1)));
                }
                // Child numbers have to restart with each pass, or the same child would get a
                // different index, and perhaps a longer operand, in the next one.
                ec_.ct_cur_child = 0;
                ox_emit_bc_start_pass(emit_, pass, &scope_);
                body(emit_);
                done = ox_emit_bc_end_pass(emit_);
                n_emit_passes_ += pass == OX_PASS_EMIT;
            } while (!done);
        }
        // The code info and the bytecode lie in one block, so their sum is the length that verify
        // and the disassembler expect.
        len_ = emit_->code_info_size + emit_->bytecode_size;
        ASSERT_EQ(scope_.raw_code->kind, OX_CODE_BYTECODE);
        fun_data_ = scope_.raw_code->fun_data;
    }

    // Drops the prelude, so that golden sequences list instructions alone and do not depend on the
    // name or line tables.
    Bytes code() const {
        ox_bytecode_prelude_t p;
        ox_bytecode_prelude_decode(fun_data_, &p);
        return Bytes(p.code, fun_data_ + len_);
    }
    // Takes the limits from what the last compile left in the tables and the scope, so it has to
    // be called before either is changed. n_locals is passed in because most scopes here have
    // none.
    std::string verify(size_t n_locals = 0) const {
        bc_verify_limits_t lim;
        lim.n_qstr = ec_.qstr_map.used;
        size_t n_obj;
        ox_obj_t *items;
        ox_obj_list_get(ec_.const_obj_list, &n_obj, &items);
        lim.n_obj = n_obj;
        lim.n_children = ec_.ct_cur_child;
        lim.stack_size = scope_.stack_size;
        lim.n_locals = n_locals;
        return bc_verify(fun_data_, len_, lim);
    }
    // Looks a name up by entering it, so it is called after compile: a name the emitter already
    // used returns its index, while one it missed would get a new index and fail the comparison.
    // The cast suits small indices, whose varint is that same single byte.
    uint8_t q(qstr qst) { return static_cast<uint8_t>(ox_emit_common_use_qstr(&ec_, qst)); }

    std::optional<NoAutoCollect> no_collect_;
    ox_emit_common_t ec_;
    emit_t *emit_ = nullptr;
    scope_t scope_;
    id_info_t ids_[16];
    const uint8_t *fun_data_ = nullptr;
    size_t len_ = 0;
    int n_emit_passes_ = 0;
};

TEST_F(EmitTest, SmallIntegerConstantForms) {
    const qstr x = qstr_from_str("x");
    // -16 and 47 are the ends of the one-byte range: 0x70 + 16 + 47 = 0xAF. One step beyond either
    // end, -17 and 48 need opcode 0x22 with a signed operand, and 64 takes a second operand byte.
    struct Case {
        ox_int_t v;
        Bytes load;
    } cases[] = {
        {47, {0xAF}}, {-16, {0x70}}, {0, {0x80}}, {48, {0x22, 0x30}}, {-17, {0x22, 0x6F}}, {64, {0x22, 0x80, 0x40}},
    };
    for (const Case &c : cases) {
        new_scope(SCOPE_MODULE, OX_QSTR__lt_module_gt_);
        compile([&](emit_t *e) {
            ox_emit_bc_load_const_small_int(e, c.v);
            ox_emit_bc_store_global(e, x, OX_EMIT_IDOP_GLOBAL_NAME);
            ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
            ox_emit_bc_return_value(e);
        });
        Bytes want = c.load;
        want.insert(want.end(), {OX_BC_STORE_NAME, q(x), OX_BC_LOAD_CONST_NONE, OX_BC_RETURN_VALUE});
        EXPECT_EQ(code(), want) << c.v;
        EXPECT_EQ(verify(), "");
        // The value is stored before None is loaded, so the two never share the stack and the peak
        // stays at one.
        EXPECT_EQ(scope_.stack_size, 1);
    }
}

TEST_F(EmitTest, EmptyFunctionHasOneStateSlot) {
    compile([](emit_t *) {});
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun_data_, &p);
    // With no locals and no stack use the sum would be zero, but n_state is stored less one, so at
    // least one slot is recorded.
    EXPECT_EQ(p.sig.n_state, 1u);
    EXPECT_EQ(fun_data_[0], 0x00);
    EXPECT_TRUE(code().empty());
}

TEST_F(EmitTest, GoldenSequences) {
    const qstr a = qstr_from_str("a");
    struct Case {
        const char *what;
        std::function<void(emit_t *)> body;
        // The expected bytes are built on demand, after compile. Built with the table, q(a) would
        // enter the name before the emitter does and hide a missing entry.
        std::function<Bytes()> want;
    } cases[] = {
        {"not in / is not become two instructions",
         [](emit_t *e) {
             // Each negated comparison is the plain operator followed by 0xD3, which inverts its
             // result: 0xDD 0xD3 for the first and 0xDE 0xD3 for the second. The first result
             // stays on the stack as the left operand of the second.
             ox_emit_bc_load_null(e);
             ox_emit_bc_load_null(e);
             ox_emit_bc_binary_op(e, OX_BINARY_OP_NOT_IN);
             ox_emit_bc_load_null(e);
             ox_emit_bc_binary_op(e, OX_BINARY_OP_IS_NOT);
             ox_emit_bc_unary_op(e, OX_UNARY_OP_NEGATIVE);
             ox_emit_bc_return_value(e);
         },
         [] { return Bytes{0x53, 0x53, 0xDD, 0xD3, 0x53, 0xDE, 0xD3, 0xD1, 0x63}; }},
        {"attribute and subscript deletion",
         [&](emit_t *e) {
             // Deletion is written as a store of null. The helper adds its own 0x53 and a byte
             // that reorders the stack (0x5A or 0x5B) before the store opcode, which is why more
             // nulls appear in the result than the body loads.
             ox_emit_bc_load_null(e);
             ox_emit_bc_attr(e, a, OX_EMIT_ATTR_DELETE);
             ox_emit_bc_load_null(e);
             ox_emit_bc_load_null(e);
             ox_emit_bc_subscr(e, OX_EMIT_SUBSCR_DELETE);
         },
         [&] { return Bytes{0x53, 0x53, 0x5A, 0x18, q(a), 0x53, 0x53, 0x53, 0x5B, 0x56}; }},
        {"fast slots: multi form below 16, dereference form",
         [&](emit_t *e) {
             // Slot 15 is the last to fit in the opcode (0xB0 + 15 for a load, 0xC0 + 15 for a
             // store), and slot 16 moves to an operand. The dereference forms take an operand even
             // for slot 3. Slot 200 becomes 0x81, 0x48, since 128 + 72 = 200.
             ox_emit_bc_load_local(e, a, 15, OX_EMIT_IDOP_LOCAL_FAST);
             ox_emit_bc_load_local(e, a, 16, OX_EMIT_IDOP_LOCAL_FAST);
             ox_emit_bc_store_local(e, a, 16, OX_EMIT_IDOP_LOCAL_FAST);
             ox_emit_bc_store_local(e, a, 15, OX_EMIT_IDOP_LOCAL_FAST);
             ox_emit_bc_load_local(e, a, 3, OX_EMIT_IDOP_LOCAL_DEREF);
             ox_emit_bc_store_local(e, a, 3, OX_EMIT_IDOP_LOCAL_DEREF);
             ox_emit_bc_delete_local(e, a, 200, OX_EMIT_IDOP_LOCAL_FAST);
         },
         [] { return Bytes{0xBF, 0x24, 0x10, 0x26, 0x10, 0xCF, 0x25, 0x03, 0x27, 0x03, 0x28, 0x81, 0x48}; }},
        {"calls: p | k << 8, the star form takes the bitmap",
         [](emit_t *e) {
             // Four values: the callee, one positional argument and a keyword argument's name and
             // value. The operand is 1 | 1 << 8 = 257, which the varint writes as 0x82, 0x01.
             for (int i = 0; i < 4; ++i) {
                 ox_emit_bc_load_null(e);
             }
             ox_emit_bc_call_function(e, 1, 1, 0);
             ox_emit_bc_load_null(e);
             ox_emit_bc_load_null(e);
             ox_emit_bc_call_method(e, 0, 0, OX_EMIT_STAR_FLAG_SINGLE);
             ox_emit_bc_pop_top(e);
         },
         [] { return Bytes{0x53, 0x53, 0x53, 0x53, 0x34, 0x82, 0x01, 0x53, 0x53, 0x37, 0x00, 0x59}; }},
        {"containers and comprehension stores",
         [](emit_t *e) {
             // The store operand is the stack index shifted left by two with the container kind in
             // the low bits. A dict at index 1 gives 1 << 2 | 1 = 5, and a set at 0x40 gives 258,
             // or 0x82, 0x02. The unpack operand is 1 | 2 << 8 = 513, or 0x84, 0x01.
             ox_emit_bc_build(e, 0, OX_EMIT_BUILD_MAP);
             ox_emit_bc_load_null(e);
             ox_emit_bc_load_null(e);
             ox_emit_bc_store_comp(e, SCOPE_DICT_COMP, 1);
             ox_emit_bc_load_null(e);
             ox_emit_bc_load_null(e);
             ox_emit_bc_build(e, 2, OX_EMIT_BUILD_SLICE);
             ox_emit_bc_unpack_ex(e, 1, 2);
             ox_emit_bc_build(e, 4, OX_EMIT_BUILD_SET);
             ox_emit_bc_store_comp(e, SCOPE_SET_COMP, 0x40);
         },
         [] { return Bytes{0x2C, 0x00, 0x53, 0x53, 0x2F, 0x05, 0x53, 0x53, 0x2E, 0x02, 0x31, 0x84, 0x01, 0x2D, 0x04, 0x2F, 0x82, 0x02}; }},
        {"unwind jump: inside blocks, and out of a for loop with no block",
         [](emit_t *e) {
             // A signed one-byte label is stored plus 0x40, so 0x3E means -2, back over the
             // instruction itself. Inside blocks the break flag becomes the top bit of the last
             // byte, 2 | 0x80. With no block to unwind, four pops drop the loop's iterator and a
             // plain jump follows: 0x3A is -6, four pops plus two bytes of jump.
             ox_emit_bc_label_assign(e, 0);
             ox_emit_bc_unwind_jump(e, 0 | OX_EMIT_BREAK_FROM_FOR, 2);
             ox_emit_bc_label_assign(e, 1);
             ox_emit_bc_unwind_jump(e, 1 | OX_EMIT_BREAK_FROM_FOR, 0);
             ox_emit_bc_label_assign(e, 2);
             ox_emit_bc_unwind_jump(e, 2, 1);
         },
         // Offsets count from the byte after the label operand.
         [] { return Bytes{0x40, 0x3E, 0x82, 0x59, 0x59, 0x59, 0x59, 0x42, 0x3A, 0x40, 0x3E, 0x01}; }},
        {"async with finally setup",
         [](emit_t *e) {
             // Labels 0 and 2 both fall at the end, offset 11. The jump 0x42 ends at offset 5 and
             // holds 0x46, which is +6. The conditional jump 0x44 is the last instruction, so its
             // operand 0x40 is a distance of zero.
             ox_emit_bc_load_null(e);
             ox_emit_bc_async_with_setup_finally(e, 0, 1, 2);
             ox_emit_bc_label_assign(e, 0);
             ox_emit_bc_label_assign(e, 2);
         },
         [&] {
             return Bytes{0x53, 0x51, 0x5A, 0x42, 0x46, 0x57, 0x12, q(OX_QSTR_BaseException), 0xDF, 0x44, 0x40};
         }},
    };
    for (Case &c : cases) {
        new_scope(SCOPE_MODULE, OX_QSTR__lt_module_gt_);
        compile([&](emit_t *e) {
            c.body(e);
            // The bodies finish at different depths, so the count is brought back to zero before
            // each pass ends.
            ox_emit_bc_adjust_stack_size(e, -e->stack_size);
        });
        EXPECT_EQ(code(), c.want()) << c.what;
    }
}

TEST_F(EmitTest, ExceptionHelpersCountTheStack) {
    // with: manager, SETUP_WITH (+2), body pops the __enter__ result, then the cleanup.
    compile([](emit_t *e) {
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_setup_block(e, 0, OX_EMIT_SETUP_BLOCK_WITH);
        EXPECT_EQ(e->stack_size, 3);
        ox_emit_bc_pop_top(e);
        // This loads a None before its own opcode and places label 0 between the two. The setup
        // instruction ends at offset 3 and the label is at offset 5, which gives the operand 0x02
        // in the expected bytes.
        ox_emit_bc_with_cleanup(e, 0);
        EXPECT_EQ(e->stack_size, 1);
        ox_emit_bc_end_finally(e);
        ox_emit_bc_get_iter(e, false);  // nothing on the stack to turn: only counting matters here
        // The two handler calls move the stack count but write no bytes, so none stand between
        // 0x5E and the last 0x59.
        ox_emit_bc_start_except_handler(e);
        EXPECT_EQ(e->stack_size, 4);
        ox_emit_bc_end_except_handler(e);
        ox_emit_bc_pop_top(e);
    });
    // The peak is higher than any depth checked in the body: a helper may reserve more room while
    // it works than it leaves in use afterwards.
    EXPECT_EQ(scope_.stack_size, 5);
    EXPECT_EQ(code(), (Bytes{0x51, 0x47, 0x02, 0x59, 0x51, 0x5C, 0x5D, 0x5E, 0x59}));
}

TEST_F(EmitTest, ForLoopVerifies) {
    const qstr it = qstr_from_str("it"), x = qstr_from_str("x");
    compile([&](emit_t *e) {
        ox_emit_bc_set_source_line(e, 1);
        ox_emit_bc_load_global(e, it, OX_EMIT_IDOP_GLOBAL_NAME);
        // With true, the iterator is built on the stack itself and takes four slots. The loop item
        // makes five, the peak checked below.
        ox_emit_bc_get_iter(e, true);
        ox_emit_bc_label_assign(e, 0);
        ox_emit_bc_for_iter(e, 1);
        ox_emit_bc_set_source_line(e, 2);
        ox_emit_bc_store_global(e, x, OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_jump(e, 0);
        ox_emit_bc_label_assign(e, 1);
        ox_emit_bc_for_iter_end(e);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    EXPECT_EQ(scope_.stack_size, 5);
    // The loop exit 0x4B is an unsigned label: it ends at offset 5, and 4 more reach offset 9,
    // where None is loaded. The jump back ends at offset 9, and 0x3A (-6) returns to the loop head
    // at offset 3.
    EXPECT_EQ(code(), (Bytes{0x11, q(it), 0x5F, 0x4B, 0x04, 0x16, q(x), 0x42, 0x3A, 0x51, 0x63}));
    EXPECT_EQ(verify(), "");
}

// Filler of one-byte instructions with no stack effect.
void filler(emit_t *e, size_t n) {
    // The code is measured and decoded but not run, so it does not matter that the stack may hold
    // fewer than two values here.
    for (size_t i = 0; i < n; ++i) {
        ox_emit_bc_rot_two(e);
    }
}

TEST_F(EmitTest, LabelOperandSizeAtTheBoundaries) {
    // Distances count from the end of the jump. Going backward, the jump's own bytes are added: 62
    // bytes of filler and a two-byte jump give -64, the last that fits, while 63 give -65 and
    // force the longer form. Forward, the limit is the filler alone, 63 for signed and 127 for
    // unsigned labels.
    struct Case {
        const char *what;
        size_t n;           // filler bytes between the instruction and its target
        bool backward;
        bool is_signed;
        size_t want_instr;  // bytes of the jump instruction
    } cases[] = {
        {"signed forward 63", 63, false, true, 2},   {"signed forward 64", 64, false, true, 3},
        {"signed backward -64", 62, true, true, 2},  {"signed backward -65", 63, true, true, 3},
        {"unsigned forward 127", 127, false, false, 2}, {"unsigned forward 128", 128, false, false, 3},
    };
    for (const Case &c : cases) {
        new_scope(SCOPE_MODULE, OX_QSTR__lt_module_gt_);
        compile([&](emit_t *e) {
            ox_emit_bc_load_null(e);
            if (c.backward) {
                ox_emit_bc_label_assign(e, 0);
                filler(e, c.n);
                ox_emit_bc_pop_jump_if(e, true, 0);
            } else {
                if (c.is_signed) {
                    ox_emit_bc_pop_jump_if(e, true, 0);
                } else {
                    ox_emit_bc_jump_if_or_pop(e, true, 0);
                }
                filler(e, c.n);
                ox_emit_bc_label_assign(e, 0);
            }
            ox_emit_bc_adjust_stack_size(e, -e->stack_size);
        });
        Bytes b = code();
        // The leading load takes one byte, so a forward jump starts at offset 1 and a backward one
        // right after the filler.
        size_t at = c.backward ? 1 + c.n : 1;
        ox_bc_decoded_t d;
        ASSERT_TRUE(ox_bc_decode(b.data() + at, &d)) << c.what;
        EXPECT_EQ(d.size, c.want_instr) << c.what;
        long target = static_cast<long>(at + d.size) + d.arg;
        EXPECT_EQ(target, c.backward ? 1 : static_cast<long>(1 + d.size + c.n)) << c.what;
    }
}

// Forward jumps whose estimates shrink: the emit pass repeats until stable, then every label
// operand is the shortest form that reaches its target.
TEST_F(EmitTest, ShrinkingForwardJumpsConvergeToMinimalForms) {
    const size_t gaps[] = {40, 1, 20, 3, 0, 30, 5, 2, 50, 1};
    std::vector<size_t> jump_labels;  // label of each jump, in emission order
    compile([&](emit_t *e) {
        // body runs in several passes, so the list is rebuilt each time and ends up describing the
        // last one.
        jump_labels.clear();
        auto jump = [&](size_t label) {
            ox_emit_bc_load_null(e);
            ox_emit_bc_pop_jump_if(e, false, label);
            jump_labels.push_back(label);
        };
        // A jump over ten short jumps: counted with their two-byte operands it is out of
        // one-byte reach; once they shrink it is within it, which the emit pass finds.
        jump(20);
        // Each inner jump follows a one-byte load. With three-byte jumps the outer distance is 30
        // + 10 * 4 = 70, beyond the limit of 63. With two-byte jumps it is 30 + 10 * 3 = 60, which
        // fits.
        filler(e, 30);
        for (size_t i = 1; i <= 10; ++i) {
            jump(20 + i);
            ox_emit_bc_label_assign(e, 20 + i);
        }
        ox_emit_bc_label_assign(e, 20);
        // Jump i targets label i, assigned after the later jumps and their gaps.
        for (size_t i = 0; i < OX_ARRAY_SIZE(gaps); ++i) {
            jump(i);
            filler(e, gaps[i]);
        }
        // Labels are assigned in reverse, so the spans are nested: jump 0 reaches over all the
        // later jumps, and shrinking an inner jump shortens the outer ones too. The filler after
        // each label keeps their offsets apart.
        for (size_t i = OX_ARRAY_SIZE(gaps); i-- > 0;) {
            ox_emit_bc_label_assign(e, i);
            ox_emit_bc_rot_two(e);
        }
        ox_emit_bc_load_null(e);
        ox_emit_bc_return_value(e);
    });
    // A single emit pass would mean that nothing shrank after the size estimate, and the test
    // would no longer cover the repeat.
    EXPECT_GT(n_emit_passes_, 1);
    Bytes b = code();
    size_t off = 0, k = 0;
    while (off < b.size()) {
        ox_bc_decoded_t d;
        ASSERT_TRUE(ox_bc_decode(b.data() + off, &d));
        if (d.op == OX_BC_POP_JUMP_IF_FALSE) {
            ASSERT_LT(k, jump_labels.size());
            long target = static_cast<long>(off + d.size) + d.arg;
            EXPECT_EQ(static_cast<size_t>(target), emit_->label_offsets[jump_labels[k]]) << k;
            // Measured from where a two-byte jump would end, whatever form was chosen, to tell
            // whether the short form would do.
            long rel_short = target - static_cast<long>(off + 2);
            bool fits_short = rel_short >= -64 && rel_short <= 63;
            EXPECT_EQ(d.size, fits_short ? 2u : 3u) << k;
            ++k;
        }
        off += d.size;
    }
    // Every jump emitted was also found in the decoded code, so none escaped the check above.
    EXPECT_EQ(k, jump_labels.size());
    EXPECT_EQ(b[1], OX_BC_POP_JUMP_IF_FALSE);
    EXPECT_EQ(b[2], 64 + 30 + 10 * 3);  // the outer jump ended up short
    EXPECT_EQ(verify(), "");
}

TEST_F(EmitTest, JumpBeyondItsRangeRaisesOverflow) {
    // The two-byte operand is the longest form, with 14 bits for signed labels (-16384 to 16383)
    // and 15 for unsigned ones (up to 32767). Backward, the three bytes of the jump count as well:
    // 16381 + 3 = 16384 still fits, and one more byte of filler does not.
    struct Case {
        const char *what;
        size_t n;
        bool backward;
        bool is_signed;
        bool overflows;
    } cases[] = {
        {"signed forward 16383", 16383, false, true, false},
        {"signed forward 16384", 16384, false, true, true},
        {"signed backward -16384", 16381, true, true, false},
        {"signed backward -16385", 16382, true, true, true},
        {"unsigned forward 32767", 32767, false, false, false},
        {"unsigned forward 32768", 32768, false, false, true},
    };
    for (const Case &c : cases) {
        new_scope(SCOPE_MODULE, OX_QSTR__lt_module_gt_);
        // A null result means nothing was raised. The code is decoded only in that case, since a
        // raise leaves compile before the results are stored.
        ox_obj_t exc = catch_raise([&] {
            compile([&](emit_t *e) {
                ox_emit_bc_load_null(e);
                if (c.backward) {
                    ox_emit_bc_label_assign(e, 0);
                    filler(e, c.n);
                    ox_emit_bc_pop_jump_if(e, true, 0);
                } else {
                    if (c.is_signed) {
                        ox_emit_bc_pop_jump_if(e, true, 0);
                    } else {
                        ox_emit_bc_jump_if_or_pop(e, true, 0);
                    }
                    filler(e, c.n);
                    ox_emit_bc_label_assign(e, 0);
                }
                ox_emit_bc_adjust_stack_size(e, -e->stack_size);
            });
        });
        if (c.overflows) {
            ASSERT_NE(exc, OX_OBJ_NULL) << c.what;
            EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_RuntimeError)) << c.what;
            EXPECT_EQ(exception_text(exc), "bytecode overflow") << c.what;
        } else {
            ASSERT_EQ(exc, OX_OBJ_NULL) << c.what << ": " << exception_text(exc);
            Bytes b = code();
            size_t at = c.backward ? 1 + c.n : 1;
            ox_bc_decoded_t d;
            ASSERT_TRUE(ox_bc_decode(b.data() + at, &d));
            long target = static_cast<long>(at + d.size) + d.arg;
            EXPECT_EQ(target, c.backward ? 1 : static_cast<long>(1 + d.size + c.n)) << c.what;
        }
    }
}

TEST_F(EmitTest, SourceLinesMapEveryInstructionAndNeverGoBack) {
    // (line set before the instruction, 0 = none); large gaps in bytes and lines.
    const size_t lines[] = {1, 0, 3, 2, 10, 0, 0, 2000, 1999, 2008, 5000, 0, 5001};
    std::vector<size_t> filler_before = {0, 0, 40, 0, 16, 0, 0, 3, 0, 15, 100, 0, 31};
    std::vector<size_t> want_line_at;  // per filler-block start
    compile([&](emit_t *e) {
        for (size_t i = 0; i < OX_ARRAY_SIZE(lines); ++i) {
            // The filler comes before the line is set, so its bytes still belong to the previous
            // line.
            filler(e, filler_before[i]);
            if (lines[i] != 0) {
                ox_emit_bc_set_source_line(e, lines[i]);
            }
            ox_emit_bc_load_null(e);
            ox_emit_bc_pop_top(e);
        }
        ox_emit_bc_load_null(e);
        ox_emit_bc_return_value(e);
    });
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun_data_, &p);
    size_t off = 0, line = 1;
    for (size_t i = 0; i < OX_ARRAY_SIZE(lines); ++i) {
        off += filler_before[i];
        if (lines[i] > line) {
            line = lines[i];
        }
        EXPECT_EQ(ox_bytecode_get_source_line(p.line_info, p.line_info_top, off), line) << i;
        EXPECT_EQ(ox_bytecode_get_source_line(p.line_info, p.line_info_top, off + 1), line) << i;
        off += 2;
    }
    EXPECT_EQ(verify(), "");
}

TEST_F(EmitTest, OptimisationLevelThreeWritesNoLineTable) {
    OX_STATE_VM(ox_optimise_value) = 3;
    compile([](emit_t *e) {
        ox_emit_bc_set_source_line(e, 5);
        ox_emit_bc_load_null(e);
        ox_emit_bc_set_source_line(e, 9);
        ox_emit_bc_pop_top(e);
    });
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun_data_, &p);
    EXPECT_EQ(p.line_info, p.line_info_top);
    EXPECT_EQ(ox_bytecode_get_source_line(p.line_info, p.line_info_top, 1), 1u);
}

TEST_F(EmitTest, PreludeNamesCellsAndFlags) {
    const qstr f = qstr_from_str("f"), a = qstr_from_str("a"), b = qstr_from_str("b"), c = qstr_from_str("c");
    new_scope(SCOPE_FUNCTION, f);
    // One free variable in slot 0 (no parameter name), a and b parameters, c a cell.
    add_id(c, ID_INFO_KIND_FREE, 0, 0);
    // a is an ordinary local. b is a parameter that is also a cell, so it must show up both among
    // the argument names and in the cell list, while the non-parameter in slot 3 shows up in the
    // cell list alone.
    add_id(a, ID_INFO_KIND_LOCAL, ID_FLAG_IS_PARAM, 1);
    add_id(b, ID_INFO_KIND_CELL, ID_FLAG_IS_PARAM, 2);
    add_id(qstr_from_str("d"), ID_INFO_KIND_CELL, 0, 3);
    // Two positional and one keyword-only argument cover slots 0 to 2. Slot 0 belongs to the free
    // variable, so the name list needs a placeholder there.
    scope_.num_pos_args = 2;
    scope_.num_kwonly_args = 1;
    scope_.num_def_pos_args = 1;
    scope_.num_locals = 4;
    scope_.exc_stack_size = 2;
    scope_.scope_flags = OX_SCOPE_FLAG_ASYNC;
    compile([](emit_t *e) {
        ox_emit_bc_load_null(e);
        ox_emit_bc_yield(e, OX_EMIT_YIELD_VALUE);
        ox_emit_bc_return_value(e);
    });
    EXPECT_TRUE(scope_.raw_code->is_generator);
    EXPECT_TRUE(scope_.raw_code->is_async);
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun_data_, &p);
    // Four locals plus one stack slot.
    EXPECT_EQ(p.sig.n_state, 5u);
    EXPECT_EQ(p.sig.n_exc_stack, 2u);
    // The generator flag was not set on the scope by the test. The yield in the body adds it to
    // the async flag.
    EXPECT_EQ(p.sig.scope_flags, OX_SCOPE_FLAG_ASYNC | OX_SCOPE_FLAG_GENERATOR);
    EXPECT_EQ(p.sig.n_pos_args, 2u);
    EXPECT_EQ(p.sig.n_kwonly_args, 1u);
    EXPECT_EQ(p.sig.n_def_pos_args, 1u);
    // The function's own name comes first, then one name per argument slot in slot order, with the
    // star qstr standing in for slot 0.
    const uint8_t *n = p.names;
    EXPECT_EQ(ox_decode_uint(&n), q(f));
    EXPECT_EQ(ox_decode_uint(&n), q(OX_QSTR__star_));
    EXPECT_EQ(ox_decode_uint(&n), q(a));
    EXPECT_EQ(ox_decode_uint(&n), q(b));
    // Cells are listed by slot number. The free variable in slot 0 is not among them.
    ASSERT_EQ(p.n_cell, 2u);
    EXPECT_EQ(p.cells[0], 2);
    EXPECT_EQ(p.cells[1], 3);
    EXPECT_EQ(code(), (Bytes{0x53, 0x67, 0x63}));
    EXPECT_EQ(verify(4), "");
}

TEST_F(EmitTest, YieldInTheScopePassMarksAGenerator) {
    // The scope pass is run by hand because compile starts with the stack-size pass. The yield
    // must already mark the scope here, while the stack size stays at zero although a value was
    // loaded.
    ox_emit_bc_start_pass(emit_, OX_PASS_SCOPE, &scope_);
    ox_emit_bc_load_null(emit_);
    ox_emit_bc_yield(emit_, OX_EMIT_YIELD_FROM);
    EXPECT_TRUE(ox_emit_bc_end_pass(emit_));
    EXPECT_EQ(scope_.scope_flags & OX_SCOPE_FLAG_GENERATOR, OX_SCOPE_FLAG_GENERATOR);
    EXPECT_EQ(scope_.stack_size, 0);
}

TEST_F(EmitTest, ChildrenAreNumberedInOrderAndStored) {
    scope_t child_a, child_b;
    std::memset(&child_a, 0, sizeof child_a);
    std::memset(&child_b, 0, sizeof child_b);
    child_a.raw_code = ox_emit_glue_new_raw_code();
    child_b.raw_code = ox_emit_glue_new_raw_code();
    // The children are not compiled in this test. The parent needs just their raw code pointers,
    // so a child may still be in the reserved state when it is stored.
    EXPECT_EQ(child_a.raw_code->kind, OX_CODE_RESERVED);
    compile([&](emit_t *e) {
        ox_emit_bc_make_function(e, &child_a, 0, 0);
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        ox_emit_bc_load_null(e);
        // Three values are consumed here: two for the defaults and one closed-over variable. The
        // opcode 0x21 is followed by the child number 1 and then a byte with the number of
        // closed-over variables, also 1.
        ox_emit_bc_make_closure(e, &child_b, 1, 1, 0);
        ox_emit_bc_pop_top(e);
        ox_emit_bc_return_value(e);
    });
    EXPECT_EQ(code(), (Bytes{0x32, 0x00, 0x53, 0x53, 0x53, 0x21, 0x01, 0x01, 0x59, 0x63}));
    EXPECT_EQ(scope_.raw_code->children[0], child_a.raw_code);
    EXPECT_EQ(scope_.raw_code->children[1], child_b.raw_code);
    EXPECT_EQ(scope_.raw_code->n_children, 2);
    // The recorded length includes the prelude, not just the instructions.
    EXPECT_EQ(scope_.raw_code->fun_data_len, len_);
    EXPECT_EQ(verify(), "");
}

TEST_F(EmitTest, ConstantsAreSharedOnlyWhenStrictlyEqual) {
    auto tuple = [](std::initializer_list<ox_obj_t> items) {
        std::vector<ox_obj_t> v(items);
        return ox_obj_new_tuple(v.size(), v.data());
    };
    ox_obj_t zero = ox_obj_new_float(0.0f), negzero = ox_obj_new_float(-0.0f);
    ox_obj_t big1 = ox_obj_new_int_from_ll(1LL << 40), big2 = ox_obj_new_int_from_ll(1LL << 40);
    // Sharing must be stricter than the language's ==, under which 1, 1.0 and True are equal and
    // so are 0.0 and -0.0. Merging those would change the type or sign of a constant in the
    // program. The tuple rows check that the rule also holds for nested items.
    struct Case {
        const char *what;
        ox_obj_t a, b;
        bool shared;
    } cases[] = {
        {"equal tuples", tuple({OX_OBJ_NEW_SMALL_INT(1), zero}), tuple({OX_OBJ_NEW_SMALL_INT(1), zero}), true},
        {"0.0 and -0.0", zero, negzero, false},
        {"tuples differing in a zero's sign", tuple({zero}), tuple({negzero}), false},
        {"nested equal tuples", tuple({tuple({big1})}), tuple({tuple({big2})}), true},
        {"equal big integers", big1, big2, true},
        {"1 and 1.0", OX_OBJ_NEW_SMALL_INT(1), ox_obj_new_float(1.0f), false},
        {"1 and True", OX_OBJ_NEW_SMALL_INT(1), ox_const_true, false},
        {"(1,) and (1.0,)", tuple({OX_OBJ_NEW_SMALL_INT(1)}), tuple({ox_obj_new_float(1.0f)}), false},
        {"0j and -0j", ox_obj_new_complex(0.0f, 0.0f), ox_obj_new_complex(0.0f, -0.0f), false},
        {"equal complex", ox_obj_new_complex(1.0f, 2.0f), ox_obj_new_complex(1.0f, 2.0f), true},
    };
    for (const Case &c : cases) {
        // A new table for each case makes the first index 0 and keeps constants of earlier rows
        // from matching.
        ox_emit_common_t ec;
        ox_emit_common_init(&ec);
        size_t ia = ox_emit_common_use_const_obj(&ec, c.a);
        size_t ib = ox_emit_common_use_const_obj(&ec, c.b);
        EXPECT_EQ(ia, 0u) << c.what;
        EXPECT_EQ(ib == ia, c.shared) << c.what;
        // Asking again for the first constant must return its old index, even after a second one
        // was added.
        EXPECT_EQ(ox_emit_common_use_const_obj(&ec, c.a), ia) << c.what;
    }
}

TEST_F(EmitTest, QstrIndicesInOrderOfFirstUse) {
    const qstr x = qstr_from_str("x"), y = qstr_from_str("y");
    // The fixture entered the file name first (index 0).
    EXPECT_EQ(ox_emit_common_use_qstr(&ec_, x), 1u);
    EXPECT_EQ(ox_emit_common_use_qstr(&ec_, y), 2u);
    // A repeated name keeps its first index and does not use up a new one, so the file name from
    // SetUp is still found at 0 below.
    EXPECT_EQ(ox_emit_common_use_qstr(&ec_, x), 1u);
    EXPECT_EQ(ox_emit_common_use_qstr(&ec_, qstr_from_str("test.py")), 0u);
}

TEST_F(EmitTest, EllipsisIsAConstantObject) {
    compile([](emit_t *e) {
        ox_emit_bc_load_const_tok(e, OX_TOKEN_ELLIPSIS);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_ELLIPSIS);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_TRUE);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_FALSE);
        ox_emit_bc_adjust_stack_size(e, -4);
    });
    // Ellipsis has no opcode of its own here, so it goes through the constant table, and its
    // second use shares index 0. True and False are single-byte instructions and add nothing to
    // the table.
    EXPECT_EQ(code(), (Bytes{0x23, 0x00, 0x23, 0x00, 0x52, 0x50}));
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(ec_.const_obj_list, &n, &items);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(items[0], ox_const_ellipsis);
}

TEST_F(EmitTest, DisassemblerNamesInstructionsAndResolvesTables) {
    const qstr x = qstr_from_str("x");
    compile([&](emit_t *e) {
        ox_emit_bc_set_source_line(e, 2);
        ox_emit_bc_load_const_small_int(e, 47);
        ox_emit_bc_store_global(e, x, OX_EMIT_IDOP_GLOBAL_NAME);
        ox_emit_bc_label_assign(e, 0);
        ox_emit_bc_load_const_obj(e, ox_obj_new_float(1.5f));
        ox_emit_bc_pop_jump_if(e, true, 0);
        ox_emit_bc_load_const_tok(e, OX_TOKEN_KW_NONE);
        ox_emit_bc_return_value(e);
    });
    // The map goes from qstr to index, while the disassembler needs index to qstr, so it is turned
    // round here. The walk covers the allocated slots, not the used count, because filled slots
    // may have gaps between them.
    uint16_t qtab[8];
    for (size_t i = 0; i < ec_.qstr_map.alloc; ++i) {
        if (ox_map_slot_is_filled(&ec_.qstr_map, i)) {
            qtab[OX_OBJ_SMALL_INT_VALUE(ec_.qstr_map.table[i].value)] =
                static_cast<uint16_t>(OX_OBJ_QSTR_VALUE(ec_.qstr_map.table[i].key));
        }
    }
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(ec_.const_obj_list, &n, &items);
    ox_module_constants_t consts = {qtab, items};
    std::string out;
    // The sink's data pointer carries the string, since a lambda has to be free of captures to
    // convert to a plain function pointer.
    ox_print_t sink = {&out, [](void *data, const char *str, size_t len) {
                           static_cast<std::string *>(data)->append(str, len);
                       }};
    ox_bytecode_print(&sink, fun_data_, len_, &consts);
    EXPECT_NE(out.find("name <module>\n"), std::string::npos) << out;
    // Jumps are printed with their resolved target: the jump at offset 5 ends at 7, goes back 4
    // and shows 3, the offset where label 0 was placed.
    EXPECT_NE(out.find("  line 2\n0 LOAD_CONST_SMALL_INT_MULTI 47\n1 STORE_NAME x\n3 LOAD_CONST_OBJ 1.5\n"
                       "5 POP_JUMP_IF_TRUE 3\n7 LOAD_CONST_NONE\n8 RETURN_VALUE\n"),
              std::string::npos)
        << out;
}

// The verifier itself must reject broken code.
TEST(BcVerify, RejectsBrokenFunctions) {
    // Each row breaks one rule. In the operand case the jump ends at offset 5 and 0x3C is -4, so
    // it lands on offset 1, inside the operand of the first load. In the join case the jump
    // arrives at offset 4 with an empty stack, while falling through gets there with one value.
    struct Case {
        const char *what;
        Bytes code;  // after a one-byte signature (n_state 8) and a size byte of 1 name
        const char *fault;
    } cases[] = {
        {"well formed", {0x51, 0x63}, ""},
        {"not an opcode", {0x51, 0x41, 0x63}, "not an instruction"},
        {"jump into an operand", {0x22, 0x80, 0x40, 0x42, 0x3C, 0x63}, "not an instruction"},
        {"stack underflow", {0x59, 0x51, 0x63}, "below zero"},
        {"falls off the end", {0x51}, "falls off the end"},
        {"unbalanced end", {0x51, 0x51, 0x63}, "not 1"},
        {"join with two depths", {0x52, 0x44, 0x41, 0x51, 0x51, 0x63}, "join"},
        {"qstr out of range", {0x11, 0x09, 0x63}, "qstr index"},
        {"slice of four", {0x51, 0x51, 0x2E, 0x04, 0x63}, "BUILD_SLICE"},
    };
    for (const Case &c : cases) {
        // The signature byte is (8 - 1) << 3 = 0x38, and the size byte is 1 << 1 = 0x02 with no
        // cells.
        Bytes f = {0x38, 0x02, 0x00};  // n_state 8; n_info 1: the simple name's index
        f.insert(f.end(), c.code.begin(), c.code.end());
        bc_verify_limits_t lim;
        // Two names exist, so the prelude's index 0 is valid and the operand 9 in the qstr case is
        // not.
        lim.n_qstr = 2;
        lim.n_locals = 0;
        std::string got = bc_verify(f.data(), f.size(), lim);
        // An empty fault marks the row that must pass. It shows that the shared prelude is
        // accepted, so the other rows fail because of their own code.
        if (*c.fault == 0) {
            EXPECT_EQ(got, "") << c.what;
        } else {
            EXPECT_NE(got.find(c.fault), std::string::npos) << c.what << ": " << got;
        }
    }
}

}  // namespace
