// The drive over the page cache: first-boot creation and mounting, the synthetic partition
// block, write protection and the writer lock, the USB disk bridge, and resets under a FAT
// workload.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "flash_fixture.h"
#include "lib/oofatfs/ff.h"
#include "os/disk_access.h"
#include "os/kernel.h"
#include "os/sim.h"
#include "ports/zephyr-lm/supervisor/usb_disk.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/fattime.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "py/oxstate.h"

namespace {

constexpr const char *DISK = "LUMORADRV";

class Drive : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        ASSERT_TRUE(filesystem_init(true, false));
        usb_disk_register();
    }
    // The drive installed itself as the mount table; other suites start without it.
    void TearDown() override {
        OX_STATE_VM(vfs_mount_table) = nullptr;
        OX_STATE_VM(vfs_cur) = nullptr;
        FlashTest::TearDown();
    }
    FATFS *fs() { return &filesystem_lumoradrv()->fatfs; }
    fs_user_mount_t *drive() { return filesystem_lumoradrv(); }

    std::string read_file(const char *path) {
        FIL f;
        if (f_open(fs(), &f, path, FA_READ) != FR_OK) {
            return "<missing>";
        }
        std::string out;
        char buf[256];
        UINT n = 0;
        while (f_read(&f, buf, sizeof buf, &n) == FR_OK && n > 0) {
            out.append(buf, n);
        }
        f_close(&f);
        return out;
    }
    FRESULT write_file(const char *path, const std::string &text, BYTE mode = FA_CREATE_ALWAYS) {
        FIL f;
        FRESULT res = f_open(fs(), &f, path, FA_WRITE | mode);
        if (res != FR_OK) {
            return res;
        }
        UINT n = 0;
        res = f_write(&f, text.data(), static_cast<UINT>(text.size()), &n);
        FRESULT closed = f_close(&f);
        return res != FR_OK ? res : closed;
    }
    // The start-up state: the host may write, Python may not.
    void usb_owns_drive() {
        filesystem_set_internal_writable_by_usb(true);
        filesystem_set_internal_concurrent_write_protection(true);
    }
    // storage.remount("/", readonly=False): Python takes the drive over.
    void python_remounts_writable() {
        blockdev_unlock(drive());
        filesystem_set_writable_by_usb(drive(), false);
    }
};

TEST_F(Drive, FirstBootCreatesTheVolumeWithItsStarterFiles) {
    EXPECT_TRUE(filesystem_present());
    EXPECT_EQ(fs()->fs_type, FS_FAT12);
    EXPECT_EQ(fs()->csize, 1);
    EXPECT_EQ(fs()->n_fats, 1);
    EXPECT_EQ(fs()->n_rootdir, 512);
    char label[24] = {};
    ASSERT_EQ(f_getlabel(fs(), label, nullptr), FR_OK);
    EXPECT_STREQ(label, FILESYSTEM_LABEL);

    const struct {
        const char *path;
        bool dir;
        const char *content;
    } expected[] = {
        {"/.fseventsd", true, nullptr},
        {"/.fseventsd/no_log", false, ""},
        {"/.metadata_never_index", false, ""},
        {"/.Trashes", false, ""},
        {"/.Trash-1000", false, ""},
        {"/sd", true, nullptr},
        {"/sd/placeholder.txt", false, "SD cards mounted at /sd will hide this file from Python.\n"},
        {"/settings.toml", false, ""},
        {"/code.py", false, "print(\"Hello World!\")\n"},
        {"/lib", true, nullptr},
    };
    for (const auto &e : expected) {
        FILINFO info;
        ASSERT_EQ(f_stat(fs(), e.path, &info), FR_OK) << e.path;
        EXPECT_EQ((info.fattrib & AM_DIR) != 0, e.dir) << e.path;
        EXPECT_EQ(info.fdate, FILESYSTEM_DEFAULT_FATTIME >> 16) << e.path;
        if (!e.dir) {
            EXPECT_EQ(read_file(e.path), e.content) << e.path;
        }
    }
    EXPECT_EQ(strlen(expected[6].content), 57u);
    EXPECT_EQ(strlen(expected[8].content), 22u);
}

TEST_F(Drive, LaterBootsMountWhatIsThereAndNeverCreate) {
    ASSERT_EQ(write_file("/keep.txt", "kept"), FR_OK);
    filesystem_flush();
    reset_board();
    ASSERT_TRUE(filesystem_init(false, false));
    EXPECT_EQ(read_file("/keep.txt"), "kept");

    // An erased chip without permission to create stays absent.
    supervisor_flash_deinit();
    memset(drive_bytes(), 0xFF, kDriveBlocks * kBlock);
    EXPECT_FALSE(filesystem_init(false, false));
    EXPECT_FALSE(filesystem_present());
    EXPECT_EQ(filesystem_lumoradrv(), nullptr);
    // Garbage is no file system either: created when allowed. A drive that cannot be read
    // is not replaced.
    fill_flash(77);
    EXPECT_TRUE(filesystem_init(true, false));
    EXPECT_EQ(read_file("/code.py"), "print(\"Hello World!\")\n");
    filesystem_flush();
    reset_board();
    sim_flash_fail(SIM_FLASH_FAIL_READ);
    EXPECT_FALSE(filesystem_init(true, false));
    sim_flash_fail(0);
    EXPECT_TRUE(filesystem_init(false, false));
}

TEST_F(Drive, BlockZeroIsAPartitionTableOverTheFlashBlocks) {
    ox_obj_t self = OX_OBJ_FROM_PTR(drive());
    std::vector<uint8_t> two(2 * kBlock);
    ASSERT_EQ(flash_read_blocks(self, two.data(), 0, 2), 0);
    std::vector<uint8_t> expected(kBlock, 0);
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xF0, 0x03, 0, 0};
    memcpy(expected.data() + 446, entry, sizeof entry);
    expected[510] = 0x55;
    expected[511] = 0xAA;
    EXPECT_EQ(std::vector<uint8_t>(two.begin(), two.begin() + kBlock), expected);
    filesystem_flush();
    EXPECT_EQ(std::vector<uint8_t>(two.begin() + kBlock, two.end()), flash_block(0)) << "block 1 is flash block 0";

    ox_int_t out = -1;
    EXPECT_TRUE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_BLOCK_COUNT, 0, &out));
    EXPECT_EQ(out, static_cast<ox_int_t>(kDriveBlocks + 1));
    EXPECT_TRUE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_BLOCK_SIZE, 0, &out));
    EXPECT_EQ(out, 512);
    EXPECT_TRUE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_SYNC, 0, &out));
    EXPECT_EQ(out, 0);
    EXPECT_FALSE(flash_ioctl(self, OX_BLOCKDEV_IOCTL_BLOCK_ERASE, 0, &out));

    // Writing block 0 alone is accepted and changes nothing; blocks 0-1 are refused whole.
    Block junk = block_of(3);
    std::vector<uint8_t> junk2(2 * kBlock, 0x5A);
    Block flash0 = flash_block(0);
    EXPECT_EQ(flash_write_blocks(self, junk.data(), 0, 1), 0);
    EXPECT_EQ(flash_write_blocks(self, junk2.data(), 0, 2), 1);
    filesystem_flush();
    EXPECT_EQ(flash_block(0), flash0);
    ASSERT_EQ(flash_read_blocks(self, two.data(), 0, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(two.begin(), two.begin() + kBlock), expected);
}

// Sectors of a file still open (so nothing syncs) reach flash through the real 1 ms tick and
// the background tick, after the quiet second.
TEST_F(Drive, OpenFileReachesFlashAfterTheQuietSecond) {
    FIL f;
    ASSERT_EQ(f_open(fs(), &f, "/log.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string first;
    for (int round = 0; round < 2; round++) {
        // The second round rewrites the same sectors, which now sit in a non-erased page.
        ASSERT_EQ(f_lseek(&f, 0), FR_OK);
        Block sector = block_of(1234 + round);
        for (int i = 0; i < 4; i++) {
            UINT n = 0;
            ASSERT_EQ(f_write(&f, sector.data(), kBlock, &n), FR_OK);
        }
        EXPECT_TRUE(filesystem_dirty);
        for (int i = 0; i < 5000 && filesystem_dirty; i++) {
            k_msleep(1);
            background_callback_run_all();
        }
        EXPECT_FALSE(filesystem_dirty);
        std::string all(reinterpret_cast<const char *>(drive_bytes()), kDriveBlocks * kBlock);
        EXPECT_NE(all.find(std::string(sector.begin(), sector.end())), std::string::npos) << "round " << round;
    }
    EXPECT_EQ(f_close(&f), FR_OK);
}

TEST_F(Drive, PathsLeadToTheDrive) {
    const struct {
        const char *path, *rest;
    } cases[] = {{"/code.py", "/code.py"}, {"/", "/"}, {"/lib/x/y.py", "/lib/x/y.py"}, {"lib", "lib"}};
    for (const auto &c : cases) {
        const char *rest = nullptr;
        EXPECT_EQ(filesystem_for_path(c.path, &rest), drive()) << c.path;
        EXPECT_STREQ(rest, c.rest) << c.path;
    }
    EXPECT_TRUE(filesystem_native_fatfs(OX_OBJ_FROM_PTR(drive())));
    EXPECT_FALSE(filesystem_native_fatfs(ox_const_none));
}

TEST_F(Drive, WhoMayWrite) {
    fs_user_mount_t *vfs = drive();
    usb_owns_drive();
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_usb(vfs));
    EXPECT_EQ(write_file("/x.txt", "x"), FR_WRITE_PROTECTED);
    python_remounts_writable();
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    EXPECT_FALSE(filesystem_is_writable_by_usb(vfs));
    EXPECT_EQ(write_file("/x.txt", "x"), FR_OK);

    // Workflow locks nest; the first takes the writer lock and lifts the protection.
    usb_owns_drive();
    ASSERT_TRUE(filesystem_lock(vfs));
    ASSERT_TRUE(filesystem_lock(vfs));
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    EXPECT_FALSE(blockdev_lock(vfs)) << "one writer at a time";
    filesystem_unlock(vfs);
    EXPECT_TRUE(vfs->blockdev.flags & OX_BLOCKDEV_FLAG_LOCKED);
    filesystem_unlock(vfs);
    EXPECT_FALSE(vfs->blockdev.flags & (OX_BLOCKDEV_FLAG_LOCKED | OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION));
    EXPECT_FALSE(filesystem_is_writable_by_python(vfs));
}

// ---------------------------------------------------------------------------------------------
// The USB disk bridge

class UsbDisk : public Drive {};

TEST_F(UsbDisk, StatusTakesTheLockOnlyWhenTheHostMayWrite) {
    usb_owns_drive();
    EXPECT_EQ(disk_access_init(DISK), 0);
    EXPECT_EQ(disk_access_status(DISK), DISK_STATUS_OK);
    EXPECT_TRUE(filesystem_usb_holds_lock(drive()));
    EXPECT_EQ(disk_access_status(DISK), DISK_STATUS_OK) << "the host keeps its lock";
    EXPECT_FALSE(filesystem_lock(drive())) << "a workflow cannot write under the host";

    python_remounts_writable();
    std::string log_path = std::string(::testing::TempDir()) + "usb-disk-log-" + std::to_string(getpid());
    ASSERT_EQ(sim_log_open(log_path.c_str()), 0);
    EXPECT_EQ(disk_access_status(DISK), DISK_STATUS_WR_PROTECT) << "read-only for the host";
    sim_log_open("/dev/stderr");
    std::ifstream in(log_path);
    std::stringstream logged;
    logged << in.rdbuf();
    unlink(log_path.c_str());
    EXPECT_EQ(logged.str(), "Status: Read-only\n");
    EXPECT_FALSE(filesystem_usb_holds_lock(drive()));
}

// The host writes through the bridge on its own thread while the main thread's tick and
// flushes run: every block ends on flash as last written, and no byte is programmed twice.
TEST_F(UsbDisk, HostWritesRaceTheFlushesWithoutLoss) {
    usb_owns_drive();
    ASSERT_EQ(disk_access_status(DISK), DISK_STATUS_OK);
    const uint32_t first = fs()->database;
    std::map<uint32_t, Block> written;
    std::atomic<bool> done{false};
    std::thread host([&] {
        struct finished {
            std::atomic<bool> &done;
            ~finished() { done = true; }
        } at_exit{done};
        std::mt19937 rng(77);
        for (int i = 0; i < 600; i++) {
            uint32_t sector = first + rng() % (6 * kBlocksPerPage);
            Block data = block_of(rng());
            ASSERT_EQ(disk_access_write(DISK, data.data(), sector, 1), 0);
            written[sector] = data;
            if (i % 50 == 49) {
                ASSERT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
            }
        }
    });
    // Whenever the drive counts as clean, what reads back must be what flash holds.
    auto clean_means_on_flash = [&] {
        int64_t only_in_ram = -1;
        supervisor_flash_lock();
        for (uint32_t b = first - 1; !filesystem_dirty && b < first - 1 + 6 * kBlocksPerPage; b++) {
            Block through_cache(kBlock);
            if (supervisor_flash_read_blocks(through_cache.data(), b, 1) != 0 || through_cache != flash_block(b)) {
                only_in_ram = b;
                break;
            }
        }
        supervisor_flash_unlock();
        ASSERT_EQ(only_in_ram, -1) << "the drive counts as clean, yet this block is only in RAM";
    };
    while (!done && !HasFatalFailure()) {
        for (int i = 0; i < 50; i++) {
            filesystem_tick();
        }
        filesystem_background();
        supervisor_flash_flush();
        clean_means_on_flash();
    }
    host.join();
    for (int i = 0; i < 5000 && filesystem_dirty; i++) {
        filesystem_tick();
        filesystem_background();
    }
    EXPECT_FALSE(filesystem_dirty);
    for (const auto &[sector, data] : written) {
        ASSERT_EQ(flash_block(sector - 1), data) << "sector " << sector;
    }
}

// Python gives the drive back to the host while a workflow holds the writer lock: the
// host's old hold is gone with the remount and must not count.
TEST_F(UsbDisk, RemountForgetsTheHostsLock) {
    usb_owns_drive();
    ASSERT_EQ(disk_access_status(DISK), DISK_STATUS_OK);
    python_remounts_writable();
    filesystem_set_writable_by_usb(drive(), true);
    ASSERT_TRUE(filesystem_lock(drive()));
    EXPECT_EQ(disk_access_status(DISK), DISK_STATUS_WR_PROTECT) << "locked by the workflow";
    Block data = block_of(1);
    EXPECT_NE(disk_access_write(DISK, data.data(), 200, 1), 0);
    filesystem_unlock(drive());
    EXPECT_EQ(disk_access_status(DISK), DISK_STATUS_OK);
    EXPECT_EQ(disk_access_write(DISK, data.data(), 200, 1), 0);
}

TEST_F(UsbDisk, WritesNeedPermissionAndTheLockAndReportFailures) {
    Block data = block_of(2);
    usb_owns_drive();
    EXPECT_NE(disk_access_write(DISK, data.data(), 300, 1), 0) << "no status query yet: no lock";
    ASSERT_EQ(disk_access_status(DISK), DISK_STATUS_OK);
    EXPECT_EQ(disk_access_write(DISK, data.data(), 300, 1), 0);
    std::vector<uint8_t> back(kBlock);
    EXPECT_EQ(disk_access_read(DISK, back.data(), 300, 1), 0);
    EXPECT_EQ(back, data);

    sim_flash_fail(SIM_FLASH_FAIL_PROGRAM | SIM_FLASH_FAIL_READ);
    EXPECT_NE(disk_access_write(DISK, data.data(), 301, 1), 0) << "a failed device is not a success";
    EXPECT_NE(disk_access_read(DISK, back.data(), 301, 1), 0);
    sim_flash_fail(0);

    python_remounts_writable();
    EXPECT_NE(disk_access_write(DISK, data.data(), 302, 1), 0) << "Python owns the drive";
}

TEST_F(UsbDisk, SectorRangesAreOverflowSafe) {
    usb_owns_drive();
    ASSERT_EQ(disk_access_status(DISK), DISK_STATUS_OK);
    uint32_t count = 0, size = 0;
    EXPECT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_GET_SECTOR_COUNT, &count), 0);
    EXPECT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_GET_SECTOR_SIZE, &size), 0);
    EXPECT_EQ(count, kDriveBlocks + 1);
    EXPECT_EQ(size, 512u);
    std::vector<uint8_t> buf(2 * kBlock);
    EXPECT_EQ(disk_access_read(DISK, buf.data(), count - 1, 1), 0);
    const struct {
        uint32_t sector, n;
    } bad[] = {{count, 1}, {count - 1, 2}, {1, UINT32_MAX}, {UINT32_MAX, 2}};
    for (const auto &r : bad) {
        EXPECT_EQ(disk_access_read(DISK, buf.data(), r.sector, r.n), -EIO) << r.sector << "+" << r.n;
        EXPECT_NE(disk_access_write(DISK, buf.data(), r.sector, r.n), 0) << r.sector << "+" << r.n;
    }
    EXPECT_EQ(disk_access_ioctl(DISK, 0x42, nullptr), -ENOTSUP);
}

// The host rewrites code.py sector by sector; after its sync, flash holds it and the
// firmware's view of the volume (the engine's window) is not stale.
TEST_F(UsbDisk, HostWritesAreSeenByTheFirmware) {
    usb_owns_drive();
    ASSERT_EQ(disk_access_status(DISK), DISK_STATUS_OK);
    // Let the firmware read the directory, so the engine's window holds its sector.
    EXPECT_EQ(read_file("/code.py"), "print(\"Hello World!\")\n");
    FILINFO info;
    ASSERT_EQ(f_stat(fs(), "/code.py", &info), FR_OK);
    uint32_t dir_sector = fs()->winsect;
    std::vector<uint8_t> sector(kBlock);
    ASSERT_EQ(disk_access_read(DISK, sector.data(), dir_sector, 1), 0);
    // Rename CODE.PY's short entry in place to XODE.PY and drop its long-name entries.
    bool found = false;
    for (uint32_t at = 0; at < kBlock; at += 32) {
        if (memcmp(sector.data() + at, "CODE    PY ", 11) == 0) {
            sector[at] = 'X';
            found = true;
            for (uint32_t lfn = at; lfn >= 32 && sector[lfn - 32 + 11] == AM_LFN; lfn -= 32) {
                sector[lfn - 32] = 0xE5;
            }
        }
    }
    ASSERT_TRUE(found);
    ASSERT_EQ(disk_access_write(DISK, sector.data(), dir_sector, 1), 0);
    ASSERT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_FALSE(filesystem_dirty) << "sync wrote the cache out";
    EXPECT_EQ(f_stat(fs(), "/code.py", &info), FR_NO_FILE);
    EXPECT_EQ(f_stat(fs(), "/xode.py", &info), FR_OK);
}

// Host writes hold auto-reload off until the host syncs; a sync after a write to the file
// system's sectors (from the first FAT sector on) reloads, one after boot-sector writes only
// does not.
TEST_F(UsbDisk, SyncAfterAFileChangeTriggersAutoReload) {
    usb_owns_drive();
    ASSERT_EQ(disk_access_status(DISK), DISK_STATUS_OK);
    ASSERT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_CTRL_SYNC, nullptr), 0);  // what earlier tests wrote
    autoreload_enable();
    std::vector<uint8_t> sector(kBlock);
    const uint32_t boot = fs()->volbase;
    const uint32_t data = fs()->database + 100;
    const struct {
        uint32_t sector;
        bool reloads;
    } cases[] = {{boot, false}, {data, true}, {fs()->fatbase, true}};
    for (const auto &c : cases) {
        ASSERT_EQ(disk_access_read(DISK, sector.data(), c.sector, 1), 0);
        ASSERT_EQ(disk_access_write(DISK, sector.data(), c.sector, 1), 0);
        autoreload_trigger();
        EXPECT_FALSE(autoreload_pending()) << "suspended while the host writes";
        ASSERT_EQ(disk_access_ioctl(DISK, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
        EXPECT_EQ(autoreload_pending(), c.reloads) << "sector " << c.sector;
        autoreload_reset();
        OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    }
    autoreload_disable();
}

// ---------------------------------------------------------------------------------------------
// Resets under a FAT workload

// Random file operations; at a random moment the board resets (what sat in RAM is lost).
// The volume must mount again, and every file not changed since the last flush must be
// intact; files changed later may hold their old or new content, or be missing.
class DriveReset : public Drive {
protected:
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const char *dir : {"", "/lib", "/sd"}) {
            for (int i = 0; i < 8; i++) {
                out.push_back(std::string(dir) + "/file" + std::to_string(i) + ".txt");
            }
        }
        return out;
    }
    std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> files;
        for (const std::string &name : names()) {
            std::string content = read_file(name.c_str());
            if (content != "<missing>") {
                files[name] = content;
            }
        }
        return files;
    }
    static std::string content_of(uint32_t seed, size_t size) {
        std::string text(size, ' ');
        std::mt19937 rng(seed);
        for (char &c : text) {
            c = static_cast<char>('a' + rng() % 26);
        }
        return text;
    }

    // Random file operations; at a random moment the board resets and what sat in RAM is
    // lost. The volume must mount again, and every file not changed since the last flush
    // must be intact (files changed later may hold anything, or be missing).
    void run(uint32_t seed, bool starved) {
        std::mt19937 rng(seed);
        std::vector<std::string> all = names();
        for (int round = 0; round < 25; round++) {
            std::map<std::string, std::string> durable = snapshot();
            std::map<std::string, std::string> current = durable;
            std::set<std::string> touched;
            MemoryHog *hog = starved ? new MemoryHog : nullptr;
            int steps = 1 + static_cast<int>(rng() % 40);
            for (int step = 0; step < steps; step++) {
                const std::string &path = all[rng() % all.size()];
                int op = static_cast<int>(rng() % 10);
                if (op < 5) {
                    std::string text = content_of(rng(), rng() % 3000);
                    bool append = op == 4 && current.count(path);
                    ASSERT_EQ(write_file(path.c_str(), text, append ? FA_OPEN_APPEND : FA_CREATE_ALWAYS), FR_OK) << path;
                    current[path] = append ? current[path] + text : text;
                    touched.insert(path);
                } else if (op == 5 && current.count(path)) {
                    ASSERT_EQ(f_unlink(fs(), path.c_str()), FR_OK) << path;
                    current.erase(path);
                    touched.insert(path);
                } else if (op == 6) {
                    filesystem_flush();
                    durable = current;
                    touched.clear();
                } else if (current.count(path)) {
                    ASSERT_EQ(read_file(path.c_str()), current[path]) << path;
                }
            }
            delete hog;
            reset_board();
            ASSERT_TRUE(filesystem_init(false, false)) << "round " << round << ": the volume must still mount";
            for (const auto &[path, content] : durable) {
                if (!touched.count(path)) {
                    ASSERT_EQ(read_file(path.c_str()), content) << "round " << round << ": " << path;
                }
            }
        }
    }
};

TEST_F(DriveReset, UntouchedFilesSurviveResetsWithRamCache) {
    run(11, false);
}

TEST_F(DriveReset, UntouchedFilesSurviveResetsWithScratchPage) {
    run(12, true);
}

// ---------------------------------------------------------------------------------------------
// Power cuts during a save

// fsck.fat's read-only verdict on the drive area as it is now: its remarks, except the one the
// engine's label placement always earns and clusters a cut save had allocated but not yet
// linked (lost space, no lost data); empty when the volume is sound.
std::string fsck_remarks() {
    char path[] = "/tmp/lumora-fsck-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return "<no temporary file>";
    }
    size_t size = 0;
    const uint8_t *bytes = sim_flash_area_data(FLASH_AREA_ID_LUMORADRV, &size);
    bool written = write(fd, bytes, size) == static_cast<ssize_t>(size);
    close(fd);
    std::string remarks = written ? "" : "<short write>";
    if (FILE *p = popen(("fsck.fat -n " + std::string(path) + " 2>&1").c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, p) != nullptr) {
            std::string l = line;
            bool banner = l.rfind("fsck.fat ", 0) == 0 || l.find(" files, ") != std::string::npos ||
                          l.find("label") != std::string::npos || l.find("Label") != std::string::npos ||
                          l.find("unused clusters") != std::string::npos ||
                          l.rfind("Leaving filesystem unchanged", 0) == 0 ||
                          l.find_first_not_of(" \n") == std::string::npos;
            if (!banner) {
                remarks += l;
            }
        }
        pclose(p);
    } else {
        remarks += "<fsck.fat did not run>";
    }
    unlink(path);
    return remarks;
}

class DrivePowerCut : public Drive {
protected:
    struct Image {
        std::vector<uint8_t> drive, journal;
    };
    static std::vector<uint8_t> area(uint8_t id) {
        size_t size = 0;
        const uint8_t *p = sim_flash_area_data(id, &size);
        return std::vector<uint8_t>(p, p + size);
    }
    static Image take() { return {area(FLASH_AREA_ID_LUMORADRV), area(FLASH_AREA_ID_LUMORADRV_JOURNAL)}; }
    static void put(const Image &image) {
        size_t size = 0;
        memcpy(sim_flash_area_data(FLASH_AREA_ID_LUMORADRV, &size), image.drive.data(), image.drive.size());
        memcpy(sim_flash_area_data(FLASH_AREA_ID_LUMORADRV_JOURNAL, &size), image.journal.data(), image.journal.size());
    }
    static uint32_t flash_changes() {
        sim_flash_stats stats;
        sim_flash_stats_get(&stats);
        return stats.programs + stats.erases;
    }
    // Files other than the one being saved, with their content.
    std::map<std::string, std::string> others() {
        std::map<std::string, std::string> files;
        for (const char *path : {"/code.py", "/lib/helper.py", "/notes.txt", "/sd/placeholder.txt", "/settings.toml"}) {
            files[path] = read_file(path);
        }
        return files;
    }
    // A board with a few files, flushed; then one small save, cut after every flash change it
    // makes in turn. After the next start the other files must be intact and the volume clean;
    // the saved file may be missing, emptied (the save had truncated it), old or new.
    void cut_after_each_change(bool starved) {
        ASSERT_EQ(write_file("/lib/helper.py", std::string(1500, 'h')), FR_OK);
        ASSERT_EQ(write_file("/notes.txt", "notes\n"), FR_OK);
        ASSERT_EQ(write_file("/save.txt", std::string(900, 'o')), FR_OK);
        filesystem_flush();
        const std::map<std::string, std::string> before = others();
        const std::string old_text(900, 'o'), new_text(600, 'n');
        const Image image = take();

        sim_flash_stats_reset();
        {
            MemoryHog *hog = starved ? new MemoryHog : nullptr;
            ASSERT_EQ(write_file("/save.txt", new_text), FR_OK);
            filesystem_flush();
            delete hog;
        }
        uint32_t changes = flash_changes();
        ASSERT_GT(changes, 2u);
        for (uint32_t cut = 0; cut <= changes; cut++) {
            put(image);
            reset_board();
            ASSERT_TRUE(filesystem_init(false, false));
            MemoryHog *hog = starved ? new MemoryHog : nullptr;
            sim_flash_cut_power_after(cut);
            write_file("/save.txt", new_text);
            filesystem_flush();
            delete hog;
            reset_board();
            ASSERT_TRUE(filesystem_init(false, false)) << "cut after change " << cut << " of " << changes;
            EXPECT_EQ(others(), before) << "cut after change " << cut << " of " << changes;
            std::string saved = read_file("/save.txt");
            EXPECT_TRUE(saved == "<missing>" || saved.empty() || saved == old_text || saved == new_text)
                << "cut after change " << cut << ": " << saved.size() << " bytes";
            EXPECT_EQ(fsck_remarks(), "") << "cut after change " << cut << " of " << changes;
        }
        // Without a cut the save is whole.
        EXPECT_EQ(read_file("/save.txt"), new_text);
    }
};

TEST_F(DrivePowerCut, ACutAfterAnyFlashChangeOfASaveKeepsEveryOtherFile) {
    cut_after_each_change(false);
}

TEST_F(DrivePowerCut, ACutAfterAnyFlashChangeOfASaveThroughTheScratchPage) {
    cut_after_each_change(true);
}

}  // namespace
