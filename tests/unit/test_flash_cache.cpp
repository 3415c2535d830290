// The drive's page cache over the simulated flash chip: geometry and bounds, the straight
// path for erased blocks, deferred page rewrites, the scratch-page fallback, random workloads
// against a reference model, resets, injected flash failures and the flush timing.
#include <map>
#include <set>

#include "flash_fixture.h"

namespace {

// Each test drives the drive's block calls and then compares two views: read_block sees what the
// cache answers, flash_block what the simulated chip holds. The two may differ while a page is
// held back, and they must agree again after a flush or release. Injected failures stay on until
// sim_flash_fail(0), and the FlashTiming tests replace the real timer with hand-made ticks.
class FlashCache : public FlashTest {};

// Reads through the cache, so data still waiting for a flush is visible here. It uses EXPECT
// because ASSERT needs a void function; after a failed read the buffer is still returned and the
// caller's comparison runs as well.
Block read_block(uint32_t b) {
    Block out(kBlock);
    EXPECT_EQ(supervisor_flash_read_blocks(out.data(), b, 1), 0u) << "block " << b;
    return out;
}

TEST_F(FlashCache, GeometryAndOverflowSafeBounds) {
    EXPECT_EQ(supervisor_flash_get_block_size(), kBlock);
    EXPECT_EQ(supervisor_flash_get_block_count(), kDriveBlocks);

    Block data = block_of(1);
    // Two blocks are far too small for the UINT32_MAX counts below, so a refusal has to come
    // before the buffer is touched.
    std::vector<uint8_t> big(2 * kBlock);
    // Ranges reaching past the end, also by wrapping around 2^32, are refused whole.
    const struct {
        // The last two pairs both sum to 1 in 32 bits (2 + 4294967295 wraps to 1), so a plain
        // check of block + count against the drive size would let them through.
        uint32_t block, count;
    } bad[] = {{kDriveBlocks, 1}, {kDriveBlocks - 1, 2}, {2, UINT32_MAX}, {UINT32_MAX, 2}};
    for (const auto &r : bad) {
        EXPECT_EQ(supervisor_flash_write_blocks(big.data(), r.block, r.count), 1u) << r.block << "+" << r.count;
        EXPECT_EQ(supervisor_flash_read_blocks(big.data(), r.block, r.count), 1u) << r.block << "+" << r.count;
    }
    EXPECT_EQ(flash_block(2), erased_block()) << "a refused write wrote nothing";
    // The last block itself is valid, which shows that the bound is not one too strict.
    EXPECT_EQ(supervisor_flash_write_blocks(data.data(), kDriveBlocks - 1, 1), 0u);
    EXPECT_EQ(read_block(kDriveBlocks - 1), data);
}

TEST_F(FlashCache, ErasedBlockIsProgrammedStraightAway) {
    Block data = block_of(7);
    ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 42, 1), 0u);
    EXPECT_EQ(flash_block(42), data);
    // -1 means that no page is held; 0 would be the first page, since the value is a byte offset.
    EXPECT_EQ(port_internal_flash_current_page(), -1);
    EXPECT_FALSE(port_internal_flash_has_ram_cache());
    sim_flash_stats stats;
    sim_flash_stats_get(&stats);
    EXPECT_EQ(stats.erases, 0u);
}

// Two writes to one non-erased block must merge into a single page rewrite that also carries the
// seven neighbours over unchanged.
TEST_F(FlashCache, RewriteWaitsInRamUntilFlushThenLastDataWins) {
    fill_flash(100);
    Block first = block_of(1), second = block_of(2);
    ASSERT_EQ(supervisor_flash_write_blocks(first.data(), 10, 1), 0u);
    ASSERT_EQ(supervisor_flash_write_blocks(second.data(), 10, 1), 0u);
    // fill_flash(100) gives block b the content block_of(100 + b), hence 110 for block 10.
    EXPECT_EQ(flash_block(10), block_of(110)) << "nothing reaches flash before the flush";
    EXPECT_EQ(read_block(10), second);
    // The current page is reported as the byte offset of its first block: block 10 lies in the
    // page of blocks 8 to 15, so the offset is 8 blocks.
    EXPECT_EQ(port_internal_flash_current_page(), static_cast<int32_t>(8 * kBlock));
    EXPECT_TRUE(port_internal_flash_has_ram_cache());

    // Taken while the cache is allocated, so that the flush can be shown to free nothing and the
    // release to give memory back.
    size_t used_with_cache = tlsf_heap_used;
    EXPECT_TRUE(port_internal_flash_flush());
    EXPECT_EQ(flash_block(10), second);
    for (uint32_t b = 8; b < 16; b++) {
        if (b != 10) {
            EXPECT_EQ(flash_block(b), block_of(100 + b)) << "neighbour " << b;
        }
    }
    EXPECT_TRUE(port_internal_flash_has_ram_cache()) << "the internal flush keeps the cache";
    EXPECT_EQ(tlsf_heap_used, used_with_cache);
    supervisor_flash_release_cache();
    EXPECT_FALSE(port_internal_flash_has_ram_cache());
    EXPECT_LT(tlsf_heap_used, used_with_cache);
    sim_flash_stats stats;
    sim_flash_stats_get(&stats);
    EXPECT_EQ(stats.erases, 2u) << "a page rewrite erases the page and the scratch page that carries it";
}

// Random writes (single and multi-block, over few pages so rewrites and page switches are
// frequent), reads, flushes and releases, checked against a reference after every step.
// mode 0: RAM cache; 1: no memory (scratch page); 2: memory comes and goes.
void random_workload(int mode, uint32_t seed) {
    // A fixed seed per caller makes a failing step repeatable. An ASSERT here leaves just this
    // helper, not the calling test.
    std::mt19937 rng(seed);
    std::map<uint32_t, Block> reference;
    // The model starts from what the chip holds, so the same code serves filled and erased flash.
    for (uint32_t b = 0; b < kDriveBlocks; b++) {
        reference[b] = flash_block(b);
    }
    // While a MemoryHog lives, the cache gets no RAM for its page.
    MemoryHog *hog = mode == 1 ? new MemoryHog : nullptr;
    // Hot pages at the start and the end of the volume, so the last block is covered too.
    auto random_block = [&]() -> uint32_t {
        // Picks from five pages at either end: a draw of 0 gives block 0 or its mirror, the last
        // block.
        uint32_t b = rng() % (5 * kBlocksPerPage);
        return rng() % 2 ? b : kDriveBlocks - 1 - b;
    };
    for (int step = 0; step < 1500; step++) {
        int op = rng() % 20;
        // Only mode 2 spends op 0 on memory; in the other modes it falls through to the write
        // branch. Toggling between writes makes the cache change its way of holding a page in
        // mid-workload.
        if (mode == 2 && op == 0) {
            if (hog) {
                delete hog;
                hog = nullptr;
            } else {
                hog = new MemoryHog;
            }
        } else if (op < 13) {
            uint32_t block = random_block();
            uint32_t count = 1 + rng() % 3;
            // Mirrored picks can sit at the very end: a count of 3 at the last block is cut to 1,
            // as a range past the end would be refused whole.
            if (block + count > kDriveBlocks) {
                count = kDriveBlocks - block;
            }
            std::vector<uint8_t> data;
            for (uint32_t i = 0; i < count; i++) {
                // About one block in eight is written as erased content, so blocks become erased
                // again and later writes can meet both the straight path and the rewrite path.
                Block one = rng() % 8 == 0 ? erased_block() : block_of(rng());
                data.insert(data.end(), one.begin(), one.end());
                reference[block + i] = one;
            }
            ASSERT_EQ(supervisor_flash_write_blocks(data.data(), block, count), 0u) << "step " << step;
        } else if (op < 17) {
            uint32_t b = random_block();
            ASSERT_EQ(read_block(b), reference[b]) << "step " << step << " block " << b;
        } else if (op < 19) {
            ASSERT_TRUE(port_internal_flash_flush()) << "step " << step;
        } else {
            supervisor_flash_release_cache();
        }
    }
    delete hog;
    // The release also writes out pending data, so the chip can be compared directly below. A
    // cache still present afterwards would mean that this write failed.
    supervisor_flash_release_cache();
    EXPECT_FALSE(port_internal_flash_has_ram_cache());
    for (uint32_t b = 0; b < kDriveBlocks; b++) {
        ASSERT_EQ(flash_block(b), reference[b]) << "block " << b << " after the final flush";
    }
}

TEST_F(FlashCache, RandomWorkloadWithRamCache) {
    fill_flash(1000);
    random_workload(0, 1);
}

TEST_F(FlashCache, RandomWorkloadOnErasedFlash) {
    random_workload(0, 2);
}

TEST_F(FlashCache, RandomWorkloadWithoutMemoryUsesTheScratchPage) {
    fill_flash(2000);
    {
        MemoryHog hog;
        Block data = block_of(5);
        ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 3, 1), 0u);
        EXPECT_FALSE(port_internal_flash_has_ram_cache());
        // Page 0 is held although no RAM cache exists: the two queries are independent, and the
        // page lives in the scratch page.
        EXPECT_EQ(port_internal_flash_current_page(), 0);
        EXPECT_EQ(read_block(3), data);
        supervisor_flash_release_cache();
        EXPECT_EQ(flash_block(3), data);
    }
    random_workload(1, 3);
}

TEST_F(FlashCache, RandomWorkloadWhileMemoryComesAndGoes) {
    fill_flash(3000);
    random_workload(2, 4);
}

// A reset between block operations loses only what sat in RAM: every block outside the
// cached page is as last written, and every block of it holds data once written there.
TEST_F(FlashCache, ResetLosesNothingButTheCachedPage) {
    fill_flash(4000);
    std::mt19937 rng(5);
    for (int round = 0; round < 20; round++) {
        // Both records are rebuilt from the chip in each round, so data lost in one reset becomes
        // the baseline of the next.
        std::map<uint32_t, Block> reference;
        std::map<uint32_t, std::vector<Block>> history;
        for (uint32_t b = 0; b < kDriveBlocks; b++) {
            reference[b] = flash_block(b);
            history[b].push_back(reference[b]);
        }
        int steps = 1 + static_cast<int>(rng() % 60);
        for (int step = 0; step < steps; step++) {
            // Four pages keep page switches frequent, and each switch writes the previous page
            // out.
            uint32_t b = rng() % (4 * kBlocksPerPage);
            Block data = block_of(rng());
            ASSERT_EQ(supervisor_flash_write_blocks(data.data(), b, 1), 0u);
            reference[b] = data;
            history[b].push_back(data);
        }
        // Must be read before the reset, which drops the knowledge of which page was held.
        int32_t cached = port_internal_flash_current_page();
        reset_board();
        for (uint32_t b = 0; b < kDriveBlocks; b++) {
            Block now = flash_block(b);
            // Turns the byte offset into a page number: an offset of 8 blocks gives page 1, which
            // covers blocks 8 to 15. The check for -1 comes first, because the cast would make it
            // a huge number.
            if (cached >= 0 && b / kBlocksPerPage == static_cast<uint32_t>(cached) / kPage) {
                bool known = false;
                // Any content the block had in this round will do, including its starting one, but
                // a mix of two versions matches none and fails.
                for (const Block &old : history[b]) {
                    known = known || old == now;
                }
                ASSERT_TRUE(known) << "round " << round << " block " << b;
            } else {
                ASSERT_EQ(now, reference[b]) << "round " << round << " block " << b;
            }
        }
    }
}

TEST_F(FlashCache, FailedEraseKeepsTheDataForTheNextFlush) {
    fill_flash(500);
    Block data = block_of(9);
    ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 20, 1), 0u);
    sim_flash_fail(SIM_FLASH_FAIL_ERASE);
    EXPECT_FALSE(port_internal_flash_flush());
    // The release tries to flush too and fails on the same injected error, so it has to keep the
    // cache instead of freeing it.
    supervisor_flash_release_cache();
    EXPECT_TRUE(port_internal_flash_has_ram_cache()) << "unwritten data is not dropped";
    EXPECT_EQ(read_block(20), data);
    sim_flash_fail(0);
    EXPECT_TRUE(port_internal_flash_flush());
    EXPECT_EQ(flash_block(20), data);
    // A neighbour from the same page (500 + 21) shows that the retry rewrote the whole page, not
    // just the changed block.
    EXPECT_EQ(flash_block(21), block_of(521));
}

TEST_F(FlashCache, FailedProgramIsRedoneByTheNextFlush) {
    for (bool starved : {false, true}) {
        SCOPED_TRACE(starved ? "scratch page" : "RAM cache");
        fill_flash(600);
        MemoryHog *hog = starved ? new MemoryHog : nullptr;
        Block data = block_of(10);
        // The write has to succeed before the failure is injected: when starved, it already relies
        // on the scratch page.
        ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 30, 1), 0u);
        // Programs fail once the page is erased: the page's blocks must survive in RAM or in
        // the scratch page until a later flush can program them.
        sim_flash_fail(SIM_FLASH_FAIL_PROGRAM);
        EXPECT_FALSE(port_internal_flash_flush());
        sim_flash_fail(0);
        EXPECT_TRUE(port_internal_flash_flush());
        EXPECT_EQ(flash_block(30), data);
        // Block 30 belongs to page 3, blocks 24 to 31.
        for (uint32_t b = 24; b < 32; b++) {
            if (b != 30) {
                EXPECT_EQ(flash_block(b), block_of(600 + b)) << "neighbour " << b;
            }
        }
        // Lets go of the page while the hog still exists, so the second pass does not start with
        // one held from the first.
        supervisor_flash_release_cache();
        delete hog;
    }
}

TEST_F(FlashCache, FlashErrorsAreReported) {
    Block data = block_of(11);
    sim_flash_fail(SIM_FLASH_FAIL_READ);
    EXPECT_EQ(supervisor_flash_read_blocks(data.data(), 0, 1), 1u);
    EXPECT_EQ(supervisor_flash_write_blocks(data.data(), 0, 1), 1u) << "the erased check cannot read";
    sim_flash_fail(SIM_FLASH_FAIL_PROGRAM);
    // Block 0 is erased, so the write programs at once and the error shows in its own result, not
    // at a later flush.
    EXPECT_EQ(supervisor_flash_write_blocks(data.data(), 0, 1), 1u);
    sim_flash_fail(0);
    EXPECT_EQ(flash_block(0), erased_block());
}

TEST_F(FlashCache, NoAreaMeansNoBlocks) {
    supervisor_flash_deinit();
    EXPECT_EQ(supervisor_flash_get_block_count(), 0u);
    Block data = block_of(1);
    EXPECT_EQ(supervisor_flash_read_blocks(data.data(), 0, 1), 1u);
    EXPECT_EQ(supervisor_flash_write_blocks(data.data(), 0, 1), 1u);
    supervisor_flash_init();
    EXPECT_EQ(supervisor_flash_get_block_count(), kDriveBlocks);
}

// ---------------------------------------------------------------------------------------------
// Flush timing

class FlashTiming : public FlashTest {};

// One call stands for one millisecond of the countdown.
void tick(int n) {
    for (int i = 0; i < n; i++) {
        filesystem_tick();
    }
}

// These tests drive the countdown tick by tick, so the real 1 ms timer that marking the
// drive dirty starts must not count as well.
void mark_dirty_ticking_by_hand() {
    filesystem_mark_dirty();
    // Has to follow the marking, which is what starts the timer.
    port_disable_tick();
}

TEST_F(FlashTiming, CountdownRequestsAFlushAfterASecondOfTicks) {
    tick(5000);
    EXPECT_FALSE(filesystem_flush_requested) << "a clean drive does not count";
    fill_flash(700);
    Block data = block_of(12);
    mark_dirty_ticking_by_hand();
    ASSERT_EQ(supervisor_flash_write_blocks(data.data(), 50, 1), 0u);
    // 999 ticks plus one more pin the limit to exactly 1000. The tick merely raises the request;
    // filesystem_background does the flush and clears the flags.
    tick(999);
    EXPECT_FALSE(filesystem_flush_requested);
    tick(1);
    EXPECT_TRUE(filesystem_flush_requested);
    EXPECT_EQ(filesystem_flush_interval_ms, FILESYSTEM_FLUSH_INTERVAL_MS);
    filesystem_background();
    EXPECT_FALSE(filesystem_flush_requested);
    EXPECT_FALSE(filesystem_dirty);
    EXPECT_EQ(flash_block(50), data);

    // The drive must be dirty again, or the missing request would prove nothing about the stopped
    // countdown.
    mark_dirty_ticking_by_hand();
    filesystem_flush_interval_ms = 0;
    tick(5000);
    EXPECT_FALSE(filesystem_flush_requested) << "a countdown of 0 is stopped";
}

// A page switch writes the old page out but must leave the drive dirty: the new page's data
// now sits in RAM and only the countdown will write it.
TEST_F(FlashTiming, PageSwitchKeepsTheDriveDirty) {
    fill_flash(800);
    Block a = block_of(13), b = block_of(14);
    mark_dirty_ticking_by_hand();
    ASSERT_EQ(supervisor_flash_write_blocks(a.data(), 1, 1), 0u);
    // Block 100 is in page 12 and block 1 in page 0, so this write forces the switch.
    ASSERT_EQ(supervisor_flash_write_blocks(b.data(), 100, 1), 0u);
    EXPECT_EQ(flash_block(1), a) << "the old page went out at the switch";
    EXPECT_TRUE(filesystem_dirty);
    tick(1000);
    filesystem_background();
    EXPECT_EQ(flash_block(100), b);
    EXPECT_FALSE(filesystem_dirty);
}

TEST_F(FlashTiming, FailedFlushLeavesTheDriveDirty) {
    fill_flash(900);
    Block a = block_of(15);
    mark_dirty_ticking_by_hand();
    ASSERT_EQ(supervisor_flash_write_blocks(a.data(), 1, 1), 0u);
    sim_flash_fail(SIM_FLASH_FAIL_ERASE);
    // The outcome is judged by the dirty flag: it stays set after a failure, so a later flush
    // still has a reason to run.
    supervisor_flash_flush();
    EXPECT_TRUE(filesystem_dirty);
    sim_flash_fail(0);
    supervisor_flash_flush();
    EXPECT_FALSE(filesystem_dirty);
    EXPECT_EQ(flash_block(1), a);
}

}  // namespace
