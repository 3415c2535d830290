// A fresh simulated flash chip and drive cache for each test, with a reference model of the
// drive's blocks and a way to starve the port heap.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "os/flash_map.h"
#include "ports/zephyr-lm/supervisor/internal_flash.h"
#include "sim/flash.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/tick.h"

constexpr uint32_t kBlock = 512;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kBlocksPerPage = kPage / kBlock;
constexpr uint32_t kDriveBlocks = 1008;

using Block = std::vector<uint8_t>;

inline Block block_of(uint32_t seed) {
    Block b(kBlock);
    std::mt19937 rng(seed);
    for (auto &byte : b) {
        byte = static_cast<uint8_t>(rng());
    }
    return b;
}

inline Block erased_block() {
    return Block(kBlock, 0xFF);
}

// The drive area's bytes as the chip holds them now.
inline uint8_t *drive_bytes() {
    size_t size = 0;
    return sim_flash_area_data(FLASH_AREA_ID_LUMORADRV, &size);
}

inline Block flash_block(uint32_t b) {
    const uint8_t *p = drive_bytes() + b * kBlock;
    return Block(p, p + kBlock);
}

// Takes every byte the port heap (and the system allocator behind it) can give, so the
// cache's allocations fail; gives them back when it goes.
struct MemoryHog {
    std::vector<void *> blocks;
    MemoryHog() {
        for (size_t size = 64 * 1024; size >= 8;) {
            if (void *p = port_malloc(size, false)) {
                blocks.push_back(p);
            } else {
                size /= 2;
            }
        }
    }
    ~MemoryHog() { release(); }
    void release() {
        for (void *p : blocks) {
            port_free(p);
        }
        blocks.clear();
    }
};

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_init();
        port_heap_set_ram_region(nullptr, 0);
        port_heap_init();
        supervisor_flash_deinit();
        ASSERT_EQ(sim_flash_attach(nullptr), 0);
        sim_flash_fail(0);
        sim_flash_cut_power_after(UINT32_MAX);
        sim_flash_stats_reset();
        clear_dirty();
        supervisor_flash_init();
        ASSERT_EQ(supervisor_flash_get_block_count(), kDriveBlocks);
    }
    void TearDown() override {
        sim_flash_stats stats;
        sim_flash_stats_get(&stats);
        EXPECT_EQ(stats.faults, expected_faults_) << "programs over bytes that were not erased";
        sim_flash_fail(0);
        sim_flash_cut_power_after(UINT32_MAX);
        supervisor_flash_deinit();
        clear_dirty();
        port_heap_init();
    }
    static void clear_dirty() {
        if (filesystem_dirty) {
            filesystem_dirty = false;
            supervisor_disable_tick();
        }
        filesystem_flush_requested = false;
        filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
    }
    // What a reset does: RAM is gone (cache, flags), flash stays; then the drive starts again.
    static void reset_board() {
        supervisor_flash_deinit();
        clear_dirty();
        sim_flash_cut_power_after(UINT32_MAX);
        supervisor_flash_init();
    }
    // Fills the whole drive area with data, so no block reads as erased.
    static void fill_flash(uint32_t seed) {
        for (uint32_t b = 0; b < kDriveBlocks; b++) {
            Block data = block_of(seed + b);
            memcpy(drive_bytes() + b * kBlock, data.data(), kBlock);
        }
    }
    uint32_t expected_faults_ = 0;
};
