// The byte ring: every byte of its capacity usable, wrapping, full and empty answers.
#include <gtest/gtest.h>

#include "py/ringbuf.h"

namespace {

TEST(RingbufTest, FillDrainAndWrap) {
    uint8_t storage[5];
    ringbuf_t r;
    // All five bytes of storage must hold data, so a ring that keeps one slot free to tell full
    // from empty would fail the fifth put below.
    ASSERT_TRUE(ringbuf_init(&r, storage, sizeof storage));
    EXPECT_EQ(ringbuf_get(&r), -1);
    // Offsetting the start by each amount makes the ring wrap at every position.
    for (int offset = 0; offset < 5; offset++) {
        ringbuf_clear(&r);
        for (int i = 0; i < offset; i++) {
            ASSERT_EQ(ringbuf_put(&r, 0), 0);
            ASSERT_EQ(ringbuf_get(&r), 0);
        }
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(ringbuf_num_empty(&r), static_cast<size_t>(5 - i));
            // The values 250 to 254 are above 127: a get that read bytes as signed would return -6
            // for 250 instead of the positive value expected.
            ASSERT_EQ(ringbuf_put(&r, static_cast<uint8_t>(250 + i)), 0) << offset;
        }
        EXPECT_EQ(ringbuf_put(&r, 1), -1) << "full: nothing stored";
        EXPECT_EQ(ringbuf_num_filled(&r), 5u);
        EXPECT_EQ(ringbuf_num_empty(&r), 0u);
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(ringbuf_get(&r), 250 + i) << offset;
        }
        EXPECT_EQ(ringbuf_get(&r), -1);
        EXPECT_EQ(ringbuf_num_filled(&r), 0u);
    }
}

TEST(RingbufTest, NullStorageAndClear) {
    ringbuf_t r;
    // The refused init must still leave r in a defined state, because put and get use it straight
    // afterwards.
    EXPECT_FALSE(ringbuf_init(&r, nullptr, 8));
    EXPECT_EQ(ringbuf_put(&r, 1), -1) << "a ring without storage holds nothing";
    EXPECT_EQ(ringbuf_get(&r), -1);
    uint8_t one[1];
    ASSERT_TRUE(ringbuf_init(&r, one, 1));
    EXPECT_EQ(ringbuf_put(&r, 0xFF), 0);
    EXPECT_EQ(ringbuf_put(&r, 2), -1);
    ringbuf_clear(&r);
    // The stale 0xFF must not come back as 255; the cleared ring answers -1.
    EXPECT_EQ(ringbuf_get(&r), -1);
    EXPECT_EQ(ringbuf_put(&r, 3), 0);
    EXPECT_EQ(ringbuf_get(&r), 3);
}

}  // namespace
