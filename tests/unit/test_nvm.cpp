// microcontroller.nvm over the simulated flash: writes rewrite whole erase pages without
// programming over unerased bytes, and a failing flash is reported to Python code.
#include <gtest/gtest.h>

#include "os/flash_map.h"
#include "sim/flash.h"
#include "vm_fixture.h"

namespace {

class NvmTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        ASSERT_EQ(sim_flash_attach(nullptr), 0);
        sim_flash_fail(0);
        sim_flash_stats_reset();
        ASSERT_EQ(outcome("import microcontroller\nn = microcontroller.nvm"), "OK");
    }
    void TearDown() override {
        sim_flash_fail(0);
        sim_flash_detach();
        VmTest::TearDown();
    }
    const uint8_t *area() {
        size_t size = 0;
        const uint8_t *data = sim_flash_area_data(FLASH_AREA_ID_NVM, &size);
        EXPECT_EQ(size, 4096u);
        return data;
    }
};

TEST_F(NvmTest, WritesReachTheFlashAndKeepTheRestOfThePage) {
    ASSERT_EQ(outcome("n[10] = 0x5A\nn[100:103] = b'xyz'\nn[4095] = 1\nn[50:52] = b'\\xff\\xff'"), "OK");
    const uint8_t *data = area();
    EXPECT_EQ(data[10], 0x5A);
    EXPECT_EQ(data[100], 'x');
    EXPECT_EQ(data[102], 'z');
    EXPECT_EQ(data[4095], 1);
    EXPECT_EQ(data[11], 0xFF);
    // Rewriting a byte to a value with more bits set needs the erase; the model counts any
    // program over unerased bytes as a fault.
    ASSERT_EQ(outcome("n[10] = 0xA5\nn[100:103] = b'\\x00\\xff\\x00'"), "OK");
    EXPECT_EQ(data[10], 0xA5);
    EXPECT_EQ(data[101], 0xFF);
    EXPECT_EQ(data[4095], 1);
    sim_flash_stats stats;
    sim_flash_stats_get(&stats);
    EXPECT_EQ(stats.faults, 0u);
    EXPECT_EQ(stats.erases, 6u);  // one page per write
    EXPECT_EQ(run_out("emit(n[10], n[100:103], len(n))"), "[(165, bytearray(b'\\x00\\xff\\x00'), 4096)]");
}

TEST_F(NvmTest, FlashFailuresRaise) {
    sim_flash_fail(SIM_FLASH_FAIL_ERASE);
    EXPECT_EQ(outcome("n[0] = 1"), "RuntimeError: Unable to write to nvm.");
    EXPECT_EQ(outcome("n[0:2] = b'ab'"), "RuntimeError: Unable to write to nvm.");
    sim_flash_fail(SIM_FLASH_FAIL_READ);
    EXPECT_EQ(outcome("n[0]").rfind("OSError: [Errno 5]", 0), 0u);
    sim_flash_fail(0);
    EXPECT_EQ(area()[0], 0xFF);
}

}  // namespace
