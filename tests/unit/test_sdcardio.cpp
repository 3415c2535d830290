// The SD card driver's pure parts: command-frame CRC-7 and the capacity from the
// card-specific data of each structure version.
#include <gtest/gtest.h>

#include "shared-module/sdcardio/SDCard.h"

TEST(SdCardFrames, Crc7OfCommandFrames) {
    const uint8_t cmd0[5] = {0x40, 0, 0, 0, 0};
    const uint8_t cmd8[5] = {0x48, 0, 0, 0x01, 0xAA};
    const uint8_t cmd17[5] = {0x51, 0, 0, 0, 0};
    EXPECT_EQ(sdcardio_crc7(cmd0, 5) << 1 | 1, 0x95);
    EXPECT_EQ(sdcardio_crc7(cmd8, 5) << 1 | 1, 0x87);
    EXPECT_EQ(sdcardio_crc7(cmd17, 5) << 1 | 1, 0x55);
}

TEST(SdCardCapacity, FromEachCsdStructure) {
    struct {
        uint8_t b0, b5, b6, b7, b8, b9, b10;
        bool known;
        uint32_t sectors;
    } cases[] = {
        // Version 2: (device size + 1) x 1024 blocks, the device size being 22 bits.
        {0x40, 0, 0, 0x00, 0x1D, 0xAF, 0, true, (0x1DAF + 1) * 1024},
        {0x40, 0, 0, 0x01, 0x07, 0xFF, 0, true, (0x107FF + 1) * 1024},  // 33 GiB: above 16 bits
        {0x40, 0, 0, 0x3F, 0xFF, 0xFF, 0xFF, true, 0xFFFFFFFF},  // 2 TiB: as many as a count holds
        // Version 1: READ_BL_LEN 9, C_SIZE 4095, C_SIZE_MULT 7: 2^21 blocks (1 GiB).
        {0x00, 0x59, 0x03, 0xFF, 0xC0, 0x03, 0x80, true, 4096u * 512},
        // READ_BL_LEN 10 doubles it.
        {0x00, 0x5A, 0x03, 0xFF, 0xC0, 0x03, 0x80, true, 4096u * 512 * 2},
        {0x80, 0, 0, 0, 0, 0, 0, false, 0},
        {0xC0, 0, 0, 0, 0, 0, 0, false, 0},
    };
    for (const auto &c : cases) {
        uint8_t csd[16] = {};
        csd[0] = c.b0;
        csd[5] = c.b5;
        csd[6] = c.b6;
        csd[7] = c.b7;
        csd[8] = c.b8;
        csd[9] = c.b9;
        csd[10] = c.b10;
        uint32_t sectors = 12345;
        EXPECT_EQ(sdcardio_csd_sectors(csd, &sectors), c.known) << int(c.b0);
        if (c.known) {
            EXPECT_EQ(sectors, c.sectors) << int(c.b7) << " " << int(c.b8) << " " << int(c.b9);
        }
    }
}
