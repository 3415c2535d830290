// Display-bus byte formats and the display core: initialisation records (truncated ones
// refused), window address bytes, nine-bit framing, rotation, clipping and band sizing.
#include <gtest/gtest.h>

#include <vector>

#include "shared-module/displayio/display_bus.h"
#include "shared-module/displayio/display_core.h"

namespace {

std::vector<displayio_init_record_t> records(const std::vector<uint8_t> &seq, bool *truncated) {
    std::vector<displayio_init_record_t> out;
    size_t offset = 0;
    displayio_init_record_t r;
    while (displayio_init_sequence_next(seq.data(), seq.size(), &offset, &r, truncated)) {
        out.push_back(r);
    }
    return out;
}

TEST(DisplayioBus, InitSequenceRecordsAndDelays) {
    bool truncated = true;
    const std::vector<uint8_t> seq = {0x01, 0x80, 0xFF, 0x29, 0x00, 0x36, 0x81, 0x08, 0x05};
    auto r = records(seq, &truncated);
    EXPECT_FALSE(truncated);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].command, 0x01);
    EXPECT_EQ(r[0].data_len, 0);
    EXPECT_EQ(r[0].delay_ms, 500);
    EXPECT_EQ(r[1].command, 0x29);
    EXPECT_EQ(r[1].delay_ms, 10);
    EXPECT_EQ(r[2].data_len, 1);
    EXPECT_EQ(r[2].data[0], 0x08);
    EXPECT_EQ(r[2].delay_ms, 5);
}

TEST(DisplayioBus, TruncatedInitRecordsAreRefusedNotOverRead) {
    const std::vector<std::vector<uint8_t>> bad = {
        {0x01},                    // no length byte
        {0x2A, 0x04, 0x00, 0x00},  // four data bytes promised, two given
        {0x01, 0x80},              // delay byte missing
        {0x29, 0x00, 0x2A, 0x83, 1, 2, 3},
    };
    for (const auto &seq : bad) {
        // Copy into a buffer of exactly the sequence's size so a sanitizer build sees any over-read.
        std::vector<uint8_t> exact(seq);
        EXPECT_FALSE(displayio_init_sequence_valid(exact.data(), exact.size()));
    }
    EXPECT_TRUE(displayio_init_sequence_valid(nullptr, 0));
}

TEST(DisplayioBus, WindowAddressBytes) {
    uint8_t out[4];
    ASSERT_EQ(displayio_window_address_bytes(0, 240, 256, false, out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0xEF}));
    ASSERT_EQ(displayio_window_address_bytes(0, 240, 255, false, out), 2u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 2), (std::vector<uint8_t>{0x00, 0xEF}));
    ASSERT_EQ(displayio_window_address_bytes(2, 0x142, 256, true, out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x02, 0x00, 0x41, 0x01}));
}

TEST(DisplayioBus, NineBitFraming) {
    uint8_t out[16];
    const uint8_t cmd = 0x2A;
    ASSERT_EQ(displayio_nine_bit_pack(false, &cmd, 1, out), 2u);
    EXPECT_EQ(out[0], 0x15);
    EXPECT_EQ(out[1], 0x00);
    // Eight data bytes make exactly nine whole bytes: 1 bit then 0xFF, eight times.
    const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(displayio_nine_bit_pack(true, ones, 8, out), 9u);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(out[i], 0xFF);
    }
    const uint8_t two[2] = {0x00, 0x80};
    ASSERT_EQ(displayio_nine_bit_pack(true, two, 2, out), 3u);
    EXPECT_EQ(out[0], 0x80);  // 1 0000000|0 1 100000|00 0
    EXPECT_EQ(out[1], 0x60);
    EXPECT_EQ(out[2], 0x00);
}

TEST(DisplayioCore, RotationSwapsTheSizeAndMirrors) {
    displayio_display_core_t core;
    displayio_display_core_construct(&core, 320, 240, 90, 16, false, true, 1, false, true);
    EXPECT_EQ(core.width, 240);
    EXPECT_EQ(core.height, 320);
    EXPECT_TRUE(core.transform.transpose_xy);
    EXPECT_TRUE(core.transform.mirror_x);
    EXPECT_EQ(core.transform.dx, -1);
    EXPECT_EQ(core.transform.x, 320);
    EXPECT_EQ(core.area.x2, 320);
    EXPECT_EQ(core.area.y2, 240);
    displayio_display_core_set_rotation(&core, 180);
    EXPECT_EQ(core.width, 320);
    EXPECT_EQ(core.height, 240);
    EXPECT_TRUE(core.transform.mirror_x && core.transform.mirror_y && !core.transform.transpose_xy);
    displayio_display_core_set_rotation(&core, 270 + 360);
    EXPECT_EQ(core.rotation, 270);
    EXPECT_TRUE(core.transform.mirror_y && !core.transform.mirror_x);
}

TEST(DisplayioCore, ClipWidensToWholeBytes) {
    displayio_display_core_t core;
    displayio_display_core_construct(&core, 128, 64, 0, 1, true, false, 1, false, false);
    displayio_area_t in = {3, 5, 10, 13, nullptr}, out;
    ASSERT_TRUE(displayio_display_core_clip_area(&core, &in, &out));
    EXPECT_EQ(out.y1, 0);
    EXPECT_EQ(out.y2, 16);
    EXPECT_EQ(out.x1, 3);
    displayio_area_t outside = {200, 0, 210, 4, nullptr};
    EXPECT_FALSE(displayio_display_core_clip_area(&core, &outside, &out));
}

TEST(DisplayioCore, BandsFitTheirBufferAndNeverHaveZeroRows) {
    struct Case {
        uint16_t w, h, depth;
        bool share_row;
    } cases[] = {{240, 240, 16, true}, {320, 240, 16, true}, {600, 10, 16, true}, {1000, 8, 1, false},
                 {128, 64, 1, false},  {400, 300, 24, true}, {16, 16, 16, true},  {300, 2, 32, true}};
    for (const Case &c : cases) {
        displayio_display_core_t core;
        displayio_display_core_construct(&core, c.w, c.h, 0, c.depth, c.depth < 8, c.share_row, 1, false, false);
        displayio_area_t area = {0, 0, static_cast<int16_t>(c.w), static_cast<int16_t>(c.h), nullptr};
        displayio_band_plan_t plan;
        displayio_display_core_plan_bands(&core, &area, false, &plan);
        ASSERT_GT(plan.rows, 0) << c.w << "x" << c.h << "@" << c.depth;
        uint32_t pixels = static_cast<uint32_t>(plan.rows) * c.w;
        EXPECT_GE(plan.buffer_words * 4, displayio_display_core_band_bytes(&core, pixels)) << c.w << "@" << c.depth;
        EXPECT_GE(plan.mask_words * 32, pixels);
        if (c.depth < 8 && !c.share_row) {
            EXPECT_EQ(plan.rows % (8 / c.depth), 0);
        }
        // Bands stay within the usual buffer unless one row alone is bigger.
        uint32_t row_words = (displayio_display_core_band_bytes(&core, c.w) + 3) / 4;
        if (row_words * (c.depth < 8 && !c.share_row ? 8u / c.depth : 1u) <= DISPLAYIO_BAND_BUFFER_WORDS) {
            EXPECT_LE(plan.buffer_words, DISPLAYIO_BAND_BUFFER_WORDS) << c.w << "@" << c.depth;
        }
    }
}

}  // namespace
