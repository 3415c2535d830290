// E-paper command sequences (one- and two-byte record lengths, delays, truncated records) and
// the frame-buffer display's check that every row it copies lies inside the buffer.
#include <gtest/gtest.h>

#include <vector>

#include "shared-module/epaperdisplay/EPaperDisplay.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/display.h"

namespace {

// One input sequence with everything the parser should report for it. records and delays run in
// parallel, one delay for each record, and in a truncated case they hold just the records that
// were complete before the cut.
struct sequence_case {
    std::vector<uint8_t> seq;
    bool two_byte;
    std::vector<std::vector<uint8_t>> records;  // command, then data
    std::vector<uint16_t> delays;
    bool truncated;
};

TEST(EPaperSequence, RecordsDelaysAndTruncation) {
    // In the third case 0x85 only flags a delay, 0x02 is the length, 0xAA 0xBB the data and 0x0A
    // the 10 ms delay. The truncated cases miss, in order, four of five data bytes, the delay
    // byte, the second record's length byte, and the second length byte of the two-byte form.
    const sequence_case cases[] = {
        // A delay byte of 255 means 500 ms; no delay byte means none at all.
        {{0x12, 0x80, 0xFF, 0x01, 0x03, 0x27, 0x01, 0x00}, false, {{0x12}, {0x01, 0x27, 0x01, 0x00}}, {500, 0}, false},
        {{0x22, 0x00, 0x01, 0xC7}, true, {{0x22, 0xC7}}, {0}, false},
        // In the two-byte form the flag byte's low bits are not a length.
        {{0x22, 0x85, 0x02, 0xAA, 0xBB, 0x0A}, true, {{0x22, 0xAA, 0xBB}}, {10}, false},
        {{0x20, 0x00, 0x00}, true, {{0x20}}, {0}, false},
        // Records that run past the end are refused, not read beyond it.
        {{0x01, 0x05, 0x00}, false, {}, {}, true},
        {{0x12, 0x80}, false, {}, {}, true},
        {{0x10, 0x00, 0x22}, false, {{0x10}}, {0}, true},
        {{0x22, 0x00}, true, {}, {}, true},
    };
    for (const auto &c : cases) {
        // The parser keeps its place in offset between calls, so it must start at 0 for each
        // sequence.
        size_t offset = 0;
        epaperdisplay_record_t r;
        bool truncated = false;
        std::vector<std::vector<uint8_t>> got;
        std::vector<uint16_t> delays;
        while (epaperdisplay_sequence_next(c.seq.data(), c.seq.size(), c.two_byte, &offset, &r, &truncated)) {
            std::vector<uint8_t> rec = {r.command};
            rec.insert(rec.end(), r.data, r.data + r.data_len);
            got.push_back(rec);
            delays.push_back(r.delay_ms);
        }
        EXPECT_EQ(got, c.records);
        EXPECT_EQ(delays, c.delays);
        // The loop stops the same way at a proper end and at a cut record; this flag alone tells
        // them apart.
        EXPECT_EQ(truncated, c.truncated);
        // Validity covers the whole sequence: {0x10, 0x00, 0x22} yields one good record and is
        // still invalid.
        EXPECT_EQ(epaperdisplay_sequence_valid(c.seq.data(), c.seq.size(), c.two_byte), !c.truncated);
    }
}

TEST(MemoryLcd, RowStridesAndAddresses) {
    // A row is its pixels rounded up to whole bytes plus two more: 144 / 8 + 2 = 20, and 5 pixels
    // still take 1 + 2 = 3. With the flag true a pixel takes four bits, so 72 pixels give 36 + 2 =
    // 38.
    EXPECT_EQ(sharpdisplay_row_stride(144, false), 20);
    // Addresses count from 1. With the flag false the bits are sent reversed, so row 2 becomes 3 =
    // 0b00000011 and then 0xC0; with it true the number goes out as it is.
    EXPECT_EQ(sharpdisplay_row_address(0, false), 0x80);
    EXPECT_EQ(sharpdisplay_row_address(2, false), 0xC0);
    EXPECT_EQ(sharpdisplay_row_address(167, false), 0x15);  // 168 = 0b10101000
    EXPECT_EQ(sharpdisplay_row_stride(72, true), 38);
    EXPECT_EQ(sharpdisplay_row_address(0, true), 0x01);
    EXPECT_EQ(sharpdisplay_row_stride(5, false), 3);
}

// A frame buffer whose geometry and buffer length a test sets.
struct fake_framebuffer_t {
    ox_obj_base_t base;
    int width, height, depth, stride, first_offset;
    // Kept apart from the geometry so that a test can claim one byte too few.
    size_t len;
    bool has_buffer;
};
// Shared by all fakes. The largest length claimed with a buffer is 3360 bytes, so a claimed length
// must stay within these 4096.
uint8_t fake_memory[4096];

fake_framebuffer_t *fake_of(ox_obj_t o) {
    return OX_OBJ_TO_PTR<fake_framebuffer_t>(o);
}

// The entries are positional and must follow the order of framebuffer_p_t; the lambdas capture
// nothing, which lets them convert to plain function pointers.
const framebuffer_p_t fake_proto = {
    OX_QSTR_protocol_framebuffer,
    [](ox_obj_t o, ox_buffer_info_t *info) {
        // The length is reported even when there is no buffer, so the two conditions can be tested
        // separately.
        info->buf = fake_of(o)->has_buffer ? fake_memory : nullptr;
        info->len = fake_of(o)->len;
    },
    [](ox_obj_t, const uint32_t *) {},
    nullptr,
    [](ox_obj_t o) { return fake_of(o)->width; },
    [](ox_obj_t o) { return fake_of(o)->height; },
    [](ox_obj_t) { return 1; },
    [](ox_obj_t o) { return fake_of(o)->depth; },
    [](ox_obj_t o) { return fake_of(o)->first_offset; },
    nullptr,
    nullptr,
    [](ox_obj_t) { return true; },
    nullptr,
    nullptr,
    [](ox_obj_t o) { return fake_of(o)->stride; },
    nullptr,
    nullptr,
};

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(fake_framebuffer_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (protocol, &fake_proto));

namespace {

TEST(FramebufferDisplay, RefusesABufferTooShortForItsGeometry) {
    port_heap_init();
    struct geometry {
        int width, height, depth, stride, first_offset;
        // The last row needs only its own pixels, not a full stride: the 10 by 3 case needs 16 * 2
        // + 5 + 10 = 47 bytes, not 53.
        size_t need;  // row_stride * (height - 1) + first_offset + width * depth / 8
    };
    const geometry cases[] = {
        {144, 168, 1, 20, 2, 20 * 167 + 2 + 18},  // a memory LCD's rows inside its line format
        {32, 8, 16, 0, 0, 64 * 7 + 64},  // stride 0: width * depth / 8
        {10, 3, 8, 16, 5, 16 * 2 + 5 + 10},
    };
    for (const auto &g : cases) {
        // One byte short and exactly enough, to pin the limit from both sides.
        for (size_t len : {g.need - 1, g.need}) {
            fake_framebuffer_t fb = {{&fake_framebuffer_type}, g.width, g.height, g.depth, g.stride,
                                     g.first_offset, len, true};
            framebufferio_framebufferdisplay_obj_t display = {};
            bool accepted = common_hal_framebufferio_framebufferdisplay_construct(&display, OX_OBJ_FROM_PTR(&fb), 0,
                                                                                  false);
            EXPECT_EQ(accepted, len >= g.need) << g.width << "x" << g.height << " len " << len;
            if (accepted) {
                EXPECT_EQ(display.row_stride, g.stride != 0 ? g.stride : g.width * g.depth / 8);
                // Only an accepted display is released, and that happens while fb, which is local
                // to this loop body, still exists.
                release_framebufferdisplay(&display);
                supervisor_stop_terminal();
            }
        }
    }
    // This geometry needs 8 bytes and 4096 are claimed, so the missing buffer is the only ground
    // for refusal.
    fake_framebuffer_t none = {{&fake_framebuffer_type}, 8, 8, 1, 0, 0, 4096, false};
    framebufferio_framebufferdisplay_obj_t display = {};
    EXPECT_FALSE(common_hal_framebufferio_framebufferdisplay_construct(&display, OX_OBJ_FROM_PTR(&none), 0, false));
}

}  // namespace
