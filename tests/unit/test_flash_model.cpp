// The simulated flash chip and its flash map: the chip's rules (whole-page erase, programming
// only over erased bytes, faults reported), area bounds, file backing that persists and is
// held by one process, power cuts; and the disk-access registry.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "flash_fixture.h"
#include "os/disk_access.h"
#include "os/flash_map.h"

namespace {

class FlashModel : public ::testing::Test {
protected:
    void SetUp() override {
        supervisor_flash_deinit();
        ASSERT_EQ(sim_flash_attach(nullptr), 0);
        sim_flash_fail(0);
        sim_flash_cut_power_after(UINT32_MAX);
        sim_flash_stats_reset();
        ASSERT_EQ(flash_area_open(FLASH_AREA_ID_LUMORADRV, &drive_), 0);
    }
    void TearDown() override {
        sim_flash_cut_power_after(UINT32_MAX);
        ASSERT_EQ(sim_flash_attach(nullptr), 0);
    }
    const flash_area *drive_ = nullptr;
};

TEST_F(FlashModel, MapAndPages) {
    const flash_area *nvm = nullptr;
    ASSERT_EQ(flash_area_open(FLASH_AREA_ID_NVM, &nvm), 0);
    EXPECT_EQ(nvm->fa_size, kPage);
    EXPECT_EQ(drive_->fa_size, 127 * kPage);
    const flash_area *none = nullptr;
    EXPECT_EQ(flash_area_open(7, &none), -ENOENT);

    const struct device *dev = flash_area_get_device(drive_);
    EXPECT_TRUE(device_is_ready(dev));
    EXPECT_EQ(flash_get_parameters(dev)->erase_value, 0xFF);
    flash_pages_info info;
    ASSERT_EQ(flash_get_page_info_by_offs(dev, drive_->fa_off + 5000, &info), 0);
    EXPECT_EQ(info.size, kPage);
    EXPECT_EQ(info.start_offset, drive_->fa_off + static_cast<flash_off_t>(kPage));
    EXPECT_EQ(info.index, static_cast<uint32_t>(drive_->fa_off) / kPage + 1);
}

TEST_F(FlashModel, ProgrammingOnlyClearsBitsAndOverwritesAreFaults) {
    uint8_t erased[16];
    ASSERT_EQ(flash_area_read(drive_, 100, erased, sizeof erased), 0);
    EXPECT_EQ(Block(erased, erased + 16), Block(16, 0xFF));

    const uint8_t first[2] = {0xF0, 0x3C};
    ASSERT_EQ(flash_area_write(drive_, 100, first, 2), 0);
    const uint8_t second[2] = {0x0F, 0xFF};
    EXPECT_EQ(flash_area_write(drive_, 100, second, 2), -EIO);
    uint8_t now[2];
    ASSERT_EQ(flash_area_read(drive_, 100, now, 2), 0);
    EXPECT_EQ(now[0], 0x00) << "the chip ANDs the bits";
    EXPECT_EQ(now[1], 0x3C);
    sim_flash_stats stats;
    sim_flash_stats_get(&stats);
    EXPECT_EQ(stats.faults, 1u);

    EXPECT_EQ(flash_area_erase(drive_, 0, kPage), 0);
    ASSERT_EQ(flash_area_write(drive_, 100, second, 2), 0) << "erased again";
    sim_flash_stats_get(&stats);
    EXPECT_EQ(stats.faults, 1u);
    EXPECT_EQ(stats.erases, 1u);
}

TEST_F(FlashModel, RangesAndEraseAlignment) {
    uint8_t byte = 0;
    const flash_off_t size = static_cast<flash_off_t>(drive_->fa_size);
    EXPECT_EQ(flash_area_read(drive_, size - 1, &byte, 1), 0);
    EXPECT_EQ(flash_area_read(drive_, size, &byte, 1), -EINVAL);
    EXPECT_EQ(flash_area_read(drive_, -1, &byte, 1), -EINVAL);
    EXPECT_EQ(flash_area_write(drive_, size - 1, &byte, 2), -EINVAL);
    EXPECT_EQ(flash_area_erase(drive_, 512, kPage), -EINVAL);
    EXPECT_EQ(flash_area_erase(drive_, 0, 512), -EINVAL);
    EXPECT_EQ(flash_area_erase(drive_, size - static_cast<flash_off_t>(kPage), 2 * kPage), -EINVAL);
    EXPECT_EQ(flash_area_erase(drive_, size - static_cast<flash_off_t>(kPage), kPage), 0);
}

TEST_F(FlashModel, InjectedFailuresAndPowerCuts) {
    uint8_t data[4] = {1, 2, 3, 4};
    sim_flash_fail(SIM_FLASH_FAIL_PROGRAM);
    EXPECT_EQ(flash_area_write(drive_, 0, data, 4), -EIO);
    sim_flash_fail(0);
    EXPECT_EQ(flash_block(0), erased_block()) << "a failed program changes nothing";

    // Two changes take effect; from the third on nothing does, though all report success.
    sim_flash_cut_power_after(2);
    EXPECT_EQ(flash_area_write(drive_, 0, data, 1), 0);
    EXPECT_EQ(flash_area_write(drive_, 1, data + 1, 1), 0);
    EXPECT_FALSE(sim_flash_power_is_cut());
    EXPECT_EQ(flash_area_write(drive_, 2, data + 2, 1), 0);
    EXPECT_EQ(flash_area_erase(drive_, 0, kPage), 0);
    EXPECT_TRUE(sim_flash_power_is_cut());
    uint8_t now[4];
    ASSERT_EQ(flash_area_read(drive_, 0, now, 4), 0);
    EXPECT_EQ(Block(now, now + 4), (Block{1, 2, 0xFF, 0xFF}));
}

std::string temp_dir() {
    std::string dir = std::string(::testing::TempDir()) + "flash-model-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    return dir;
}

TEST_F(FlashModel, FilesKeepTheFlashAndOneProcessHoldsThem) {
    std::string dir = temp_dir();
    std::string image = dir + "/drive.bin";
    // A short file from elsewhere: extended with erased bytes, its content kept.
    {
        std::ofstream out(image, std::ios::binary);
        out << "FAT?";
    }
    ASSERT_EQ(sim_flash_attach(dir.c_str()), 0);
    ASSERT_EQ(flash_area_open(FLASH_AREA_ID_LUMORADRV, &drive_), 0);
    uint8_t head[6];
    ASSERT_EQ(flash_area_read(drive_, 0, head, 6), 0);
    EXPECT_EQ(Block(head, head + 6), (Block{'F', 'A', 'T', '?', 0xFF, 0xFF}));
    const uint8_t data[3] = {7, 8, 9};
    ASSERT_EQ(flash_area_write(drive_, 4096, data, 3), 0);

    // Another process (here: another open file) cannot take the files while they are held.
    int fd = open(image.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    sim_flash_detach();
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(sim_flash_attach(dir.c_str()), -EBUSY);
    close(fd);

    ASSERT_EQ(sim_flash_attach(dir.c_str()), 0);
    ASSERT_EQ(flash_area_open(FLASH_AREA_ID_LUMORADRV, &drive_), 0);
    uint8_t back[3];
    ASSERT_EQ(flash_area_read(drive_, 4096, back, 3), 0);
    EXPECT_EQ(Block(back, back + 3), (Block{7, 8, 9}));
    sim_flash_detach();
    std::ifstream in(image, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<size_t>(in.tellg()), 127 * kPage);
    unlink(image.c_str());
    unlink((dir + "/nvm.bin").c_str());
    unlink((dir + "/drive_journal.bin").c_str());
    rmdir(dir.c_str());
}

// ---------------------------------------------------------------------------------------------
// Disk access

int fake_status(disk_info *) {
    return DISK_STATUS_WR_PROTECT;
}

TEST(DiskAccess, RegistryFindsDisksByName) {
    static const disk_operations ops = {nullptr, fake_status, nullptr, nullptr, nullptr};
    static disk_info disk = {nullptr, "TESTDISK", &ops};
    static disk_info twin = {nullptr, "TESTDISK", &ops};
    ASSERT_EQ(disk_access_register(&disk), 0);
    EXPECT_EQ(disk_access_register(&twin), -EALREADY);
    EXPECT_EQ(disk_access_status("TESTDISK"), DISK_STATUS_WR_PROTECT);
    EXPECT_EQ(disk_access_init("TESTDISK"), 0) << "no init operation: nothing to do";
    uint8_t buf[512];
    EXPECT_EQ(disk_access_read("TESTDISK", buf, 0, 1), -ENOTSUP);
    EXPECT_EQ(disk_access_read("NODISK", buf, 0, 1), -ENODEV);
    EXPECT_EQ(disk_access_status("NODISK"), DISK_STATUS_NOMEDIA);
    EXPECT_EQ(disk_access_unregister(&disk), 0);
    EXPECT_EQ(disk_access_unregister(&disk), -EINVAL);
    EXPECT_EQ(disk_access_status("TESTDISK"), DISK_STATUS_NOMEDIA);
}

}  // namespace
