// Display-bus byte formats and the display core: initialisation records (truncated ones
// refused), window address bytes, nine-bit framing, rotation, clipping and band sizing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shared-module/displayio/display_bus.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

namespace {

// Collects records until the parser returns false. That happens at the end and at a cut record
// alike, so the caller has to look at truncated before relying on the result.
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
    // Starts as true so that the check below proves the parser clears it.
    bool truncated = true;
    // The length byte's top bit announces a delay byte after the data. 0x01 has no data and a
    // delay of 0xFF, meaning 500 ms; 0x29 has neither; 0x36 carries one data byte, 0x08, and then
    // a delay of 5.
    const std::vector<uint8_t> seq = {0x01, 0x80, 0xFF, 0x29, 0x00, 0x36, 0x81, 0x08, 0x05};
    auto r = records(seq, &truncated);
    EXPECT_FALSE(truncated);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].command, 0x01);
    EXPECT_EQ(r[0].data_len, 0);
    EXPECT_EQ(r[0].delay_ms, 500);
    EXPECT_EQ(r[1].command, 0x29);
    // A record without a delay byte gets 10 ms here, where the e-paper parser gives 0.
    EXPECT_EQ(r[1].delay_ms, 10);
    EXPECT_EQ(r[2].data_len, 1);
    EXPECT_EQ(r[2].data[0], 0x08);
    EXPECT_EQ(r[2].delay_ms, 5);
}

TEST(DisplayioBus, TruncatedInitRecordsAreRefusedNotOverRead) {
    // The last entry opens with a complete record, so one cut record is enough to refuse the
    // entire sequence. Its 0x83 promises three data bytes and a delay, and the delay is missing.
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
    // An empty sequence is valid, even with a null pointer.
    EXPECT_TRUE(displayio_init_sequence_valid(nullptr, 0));
}

TEST(DisplayioBus, WindowAddressBytes) {
    uint8_t out[4];
    // The end is exclusive on the way in and inclusive in the bytes: 240 becomes 239 = 0xEF. A RAM
    // size of 256 selects two bytes for each address, while 255 selects one.
    ASSERT_EQ(displayio_window_address_bytes(0, 240, 256, false, out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0xEF}));
    ASSERT_EQ(displayio_window_address_bytes(0, 240, 255, false, out), 2u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 2), (std::vector<uint8_t>{0x00, 0xEF}));
    // With the flag true the low byte goes first, so 0x142 - 1 = 0x141 is written as 0x41 0x01.
    ASSERT_EQ(displayio_window_address_bytes(2, 0x142, 256, true, out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x02, 0x00, 0x41, 0x01}));
}

TEST(DisplayioBus, NineBitFraming) {
    uint8_t out[16];
    const uint8_t cmd = 0x2A;
    // A leading bit, 0 for a command and 1 for data, precedes each byte. 0x2A therefore becomes 0
    // 00101010, which is 0x15 followed by a single 0 bit padded out to a second byte.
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
    // Two bytes make 18 bits, so a third byte is started and its six unused bits stay zero.
    ASSERT_EQ(displayio_nine_bit_pack(true, two, 2, out), 3u);
    EXPECT_EQ(out[0], 0x80);  // 1 0000000|0 1 100000|00 0
    EXPECT_EQ(out[1], 0x60);
    EXPECT_EQ(out[2], 0x00);
}

TEST(DisplayioCore, RotationSwapsTheSizeAndMirrors) {
    displayio_display_core_t core;
    // The core is uninitialised until this call, which has to come before any other use of it.
    displayio_display_core_construct(&core, 320, 240, 90, 16, false, true, 1, false, true);
    EXPECT_EQ(core.width, 240);
    EXPECT_EQ(core.height, 320);
    EXPECT_TRUE(core.transform.transpose_xy);
    EXPECT_TRUE(core.transform.mirror_x);
    EXPECT_EQ(core.transform.dx, -1);
    EXPECT_EQ(core.transform.x, 320);
    // The area keeps the panel's own 320 by 240 while width and height are swapped for the drawing
    // side.
    EXPECT_EQ(core.area.x2, 320);
    EXPECT_EQ(core.area.y2, 240);
    // Rotation is worked out from the panel's own size and not from the current one, so 180 after
    // 90 gives 320 by 240 again.
    displayio_display_core_set_rotation(&core, 180);
    EXPECT_EQ(core.width, 320);
    EXPECT_EQ(core.height, 240);
    EXPECT_TRUE(core.transform.mirror_x && core.transform.mirror_y && !core.transform.transpose_xy);
    // Angles past a full turn wrap: 630 becomes 270.
    displayio_display_core_set_rotation(&core, 270 + 360);
    EXPECT_EQ(core.rotation, 270);
    EXPECT_TRUE(core.transform.mirror_y && !core.transform.mirror_x);
}

TEST(DisplayioCore, ClipWidensToWholeBytes) {
    displayio_display_core_t core;
    displayio_display_core_construct(&core, 128, 64, 0, 1, true, false, 1, false, false);
    // With one-bit pixels that do not share a row, a byte covers eight rows. Rows 5 to 13
    // therefore widen to 0 to 16, while the columns can stay where they are.
    displayio_area_t in = {3, 5, 10, 13, nullptr}, out;
    ASSERT_TRUE(displayio_display_core_clip_area(&core, &in, &out));
    EXPECT_EQ(out.y1, 0);
    EXPECT_EQ(out.y2, 16);
    EXPECT_EQ(out.x1, 3);
    // Starts at x = 200 on a display 128 wide, so nothing is left after clipping and the call
    // returns false.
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
        // Fatal because with zero rows the size checks below would pass without testing anything.
        ASSERT_GT(plan.rows, 0) << c.w << "x" << c.h << "@" << c.depth;
        uint32_t pixels = static_cast<uint32_t>(plan.rows) * c.w;
        // Buffer sizes are counted in 32-bit words, hence the 4; the mask needs one bit for each
        // pixel, hence the 32 in the next check.
        EXPECT_GE(plan.buffer_words * 4, displayio_display_core_band_bytes(&core, pixels)) << c.w << "@" << c.depth;
        EXPECT_GE(plan.mask_words * 32, pixels);
        // When a byte spans several rows, a band must not split it: at depth 1 the row count has
        // to be a multiple of 8.
        if (c.depth < 8 && !c.share_row) {
            EXPECT_EQ(plan.rows % (8 / c.depth), 0);
        }
        // Bands stay within the usual buffer unless one row alone is bigger.
        uint32_t row_words = (displayio_display_core_band_bytes(&core, c.w) + 3) / 4;
        // The smallest possible band is one row, or 8 / depth rows when a byte spans rows. Only if
        // that much fits the usual buffer is the limit enforced; a 600-pixel row at 16 bits, for
        // example, takes 300 words by itself.
        if (row_words * (c.depth < 8 && !c.share_row ? 8u / c.depth : 1u) <= DISPLAYIO_BAND_BUFFER_WORDS) {
            EXPECT_LE(plan.buffer_words, DISPLAYIO_BAND_BUFFER_WORDS) << c.w << "@" << c.depth;
        }
    }
}


// A display bus that writes down what it is asked to send: "[" per transaction, "C" or "D"
// and the bytes per transfer, "*" when chip select toggles after every byte.
std::string bus_record;
// Set by the test before each call; once it is used up, fake_begin refuses and so plays a busy
// bus.
int transactions_allowed;
// A refused transaction leaves no mark in bus_record, so the record shows just those that were
// really opened.
bool fake_begin(ox_obj_t) {
    if (transactions_allowed-- <= 0) {
        return false;
    }
    bus_record += "[";
    return true;
}
bool fake_send(ox_obj_t, display_byte_type_t type, display_chip_select_behavior_t cs, const uint8_t *data,
               size_t len) {
    bus_record += type == DISPLAY_COMMAND ? " C" : " D";
    bus_record += cs == CHIP_SELECT_TOGGLE_EVERY_BYTE ? "*" : "";
    for (size_t i = 0; i < len; i++) {
        // Room for two hex digits and the terminator, which is enough because a uint8_t never
        // prints longer than ff.
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", data[i]);
        bus_record += hex;
    }
    return true;
}
void fake_end(ox_obj_t) {
    bus_record += "]";
}

TEST(DisplayioBus, WindowCommandsPerControllerKind) {
    // One controller configuration, the area to update and the exact traffic expected. The areas
    // are half-open while the bytes sent are inclusive: with colstart 2, columns 0 to 240 go out
    // as 0x0002 and 0x00f1.
    struct Case {
        const char *what;
        uint16_t depth;
        bool share_row;
        // Used for both RAM width and height; above 255 the bounds take two bytes.
        uint16_t ram;
        int16_t colstart, rowstart;
        // A set-current command of 256 does not fit in a byte and means that none is sent.
        uint16_t column_command, row_command, set_current_column, set_current_row;
        // data_as_commands puts the bounds in the same command transfer as the command byte. With
        // sh1107 just the start is sent, not the end: column 0x23 becomes 0x12 and 0x03, and row
        // 16 is page 2, sent as 0xb2.
        bool data_as_commands, sh1107, little_endian;
        displayio_area_t area;
        const char *expected;
    } cases[] = {
        {"two-byte bounds with offsets", 16, true, 256, 2, 1, 0x2A, 0x2B, 256, 256, false, false, false,
         {0, 0, 240, 10, nullptr}, "[ C2a D000200f1][ C2b D0001000a]"},
        {"one-byte bounds", 16, true, 255, 0, 0, 0x2A, 0x2B, 256, 256, false, false, false, {0, 0, 240, 10, nullptr},
         "[ C2a D00ef][ C2b D0009]"},
        {"data as commands", 16, true, 255, 0, 0, 0x15, 0x75, 256, 256, true, false, false, {4, 2, 8, 3, nullptr},
         "[ C*150407][ C*750202]"},
        {"pages of 8 rows", 1, false, 255, 2, 0, 0x21, 0x22, 256, 256, true, false, false, {0, 8, 128, 24, nullptr},
         "[ C*210281][ C*220102]"},
        {"eight pixels a byte along the row", 1, true, 255, 0, 0, 0x2A, 0x2B, 256, 256, false, false, false,
         {16, 0, 64, 4, nullptr}, "[ C2a D0207][ C2b D0003]"},
        {"nibble columns and page commands", 1, false, 256, 0, 0, 0x2A, 0x2B, 256, 256, true, true, false,
         {0x23, 16, 0x40, 24, nullptr}, "[ C*1203][ C*b2]"},
        {"set-current commands after the window", 16, true, 256, 0, 0, 0x44, 0x45, 0x4E, 0x4F, false, false,
         false, {0, 0, 16, 300, nullptr}, "[ C44 D0000000f][ C4e D0000][ C45 D0000012b][ C4f D0000]"},
        {"little-endian addresses", 16, true, 256, 0, 0, 0x44, 0x45, 256, 256, false, false, true,
         {0, 0, 16, 300, nullptr}, "[ C44 D00000f00][ C45 D00002b01]"},
    };
    for (const Case &c : cases) {
        displayio_display_core_t core;
        // The second case's rows also go through the division by eight: with one-bit pixels
        // stacked in columns, rows 8 to 24 become pages 1 to 2, and with pixels along the row,
        // columns 16 to 64 become bytes 2 to 7.
        displayio_display_core_construct(&core, 256, 320, 0, c.depth, c.depth < 8, c.share_row, 1, false, false);
        displayio_display_bus_t bus = {};
        bus.begin_transaction = fake_begin;
        bus.send = fake_send;
        bus.end_transaction = fake_end;
        bus.ram_width = bus.ram_height = c.ram;
        bus.colstart = c.colstart;
        bus.rowstart = c.rowstart;
        bus.column_command = c.column_command;
        bus.row_command = c.row_command;
        bus.set_current_column_command = c.set_current_column;
        bus.set_current_row_command = c.set_current_row;
        bus.data_as_commands = c.data_as_commands;
        bus.SH1107_addressing = c.sh1107;
        bus.address_little_endian = c.little_endian;
        bus_record.clear();
        // Far more than the four transactions the longest case uses, so the limit plays no part in
        // the first run.
        transactions_allowed = 100;
        EXPECT_TRUE(displayio_display_bus_set_region_to_update(&bus, &core, &c.area)) << c.what;
        EXPECT_EQ(bus_record, c.expected) << c.what;
        // A bus that refuses the second transaction: the window is abandoned there.
        bus_record.clear();
        transactions_allowed = 1;
        EXPECT_FALSE(displayio_display_bus_set_region_to_update(&bus, &core, &c.area)) << c.what;
        // Each case needs at least two transactions, and a second one would leave "][" in the
        // record. Its absence shows that nothing was sent after the refusal.
        EXPECT_EQ(bus_record.find("]["), std::string::npos) << c.what;
    }
}

TEST(DisplayioBus, I2cControlBytes) {
    uint8_t out[16];
    const uint8_t commands[] = {0xAE, 0xD5};
    // Each command byte gets its own 0x80 in front, so commands need an output buffer of twice
    // their length.
    ASSERT_EQ(i2cdisplaybus_frame(DISPLAY_COMMAND, commands, 2, out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x80, 0xAE, 0x80, 0xD5}));
    const uint8_t data[] = {1, 2, 3};
    // Data takes a single 0x40 for the whole run, so three bytes become four.
    ASSERT_EQ(i2cdisplaybus_frame(DISPLAY_DATA, data, 3, out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x40, 1, 2, 3}));
}

}  // namespace
