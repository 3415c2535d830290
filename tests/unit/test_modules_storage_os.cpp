// The storage, os and supervisor modules over the internal drive: who may write after a
// remount (and that the USB host's hold on the writer lock is forgotten), the next-code record
// as the run cycle reads it, settings through getenv and get_setting, os.sync, and the
// wrapping millisecond clock.
#include <string>

#include "lib/oofatfs/ff.h"
#include "os/flash_map.h"
#include "ports/zephyr-lm/supervisor/internal_flash.h"
#include "shared-module/supervisor/__init__.h"
#include "sim/flash.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/tick.h"
#include "vm_fixture.h"

namespace {

// Builds a fresh drive on simulated flash for each test and puts it in the state a board starts
// in. Tests then act as Python through outcome() and as the host through the filesystem calls.
class ModulesOnDrive : public VmTestBase<96 * 1024> {
protected:
    void SetUp() override {
        VmTestBase::SetUp();
        port_init();
        port_heap_set_ram_region(nullptr, 0);
        port_heap_init();
        // The flash layer is shut down before the simulated device is attached and started again
        // afterwards, so that it picks up the new device and keeps nothing from the one before.
        supervisor_flash_deinit();
        ASSERT_EQ(sim_flash_attach(nullptr), 0);
        supervisor_flash_init();
        // The record lives in the port heap, which was just set up anew, so a pointer left from
        // before would refer to memory that is no longer its own.
        next_code_configuration = nullptr;
        // An ASSERT, because no test here means anything without a mounted drive.
        ASSERT_TRUE(filesystem_init(true, false));
        // The start-up state: the host may write the drive, Python code may not.
        filesystem_set_internal_concurrent_write_protection(true);
        // With concurrent-write protection on, only one side may write. Giving the drive to USB is
        // what makes it read-only for Python.
        filesystem_set_internal_writable_by_usb(true);
    }
    void TearDown() override {
        // Global pointers into the port heap and to the mounts are dropped before the layers
        // beneath them are shut down.
        next_code_configuration = nullptr;
        OX_STATE_VM(vfs_mount_table) = nullptr;
        OX_STATE_VM(vfs_cur) = nullptr;
        supervisor_flash_deinit();
        // A drive left dirty is paired with an enabled tick. Both are undone together, so the next
        // test starts with a matching flag and tick.
        if (filesystem_dirty) {
            filesystem_dirty = false;
            supervisor_disable_tick();
        }
        port_heap_init();
        VmTestBase::TearDown();
    }
    fs_user_mount_t *drive() { return filesystem_lumoradrv(); }
    // Writes through the engine, as the host or the firmware would (not through Python).
    void put(const char *path, const std::string &text) {
        // In the start-up state the drive refuses writes from this side, so protection is lifted
        // just for this write and put back at the end. Otherwise later checks of what Python may
        // write would prove nothing.
        filesystem_set_ignore_write_protection(drive(), true);
        FIL f;
        ASSERT_EQ(f_open(&drive()->fatfs, &f, path, FA_WRITE | FA_CREATE_ALWAYS), FR_OK) << path;
        UINT n;
        ASSERT_EQ(f_write(&f, text.data(), static_cast<UINT>(text.size()), &n), FR_OK);
        // Closing is what writes out buffered data and the directory entry, so the file is
        // complete before Python looks for it.
        ASSERT_EQ(f_close(&f), FR_OK);
        filesystem_set_ignore_write_protection(drive(), false);
    }
    // Tries a real write instead of reading a flag. Any exception counts as no, and on success
    // /p.txt stays on the drive.
    bool python_can_write() { return outcome("open('/p.txt', 'w').close()") == "OK"; }
};

TEST_F(ModulesOnDrive, RemountHandsTheDriveBetweenPythonAndTheHost) {
    ASSERT_TRUE(filesystem_usb_lock(drive()));  // the host's first status query
    // While the host may write, even opening a file for writing fails, before any data is
    // involved.
    EXPECT_EQ(outcome("open('/p.txt', 'w')"), "OSError: [Errno 30] Read-only filesystem");

    // The second argument is readonly as Python sees it, so False gives the drive to Python and
    // takes it from the host.
    EXPECT_EQ(outcome("import storage\nstorage.remount('/', False)"), "OK");
    EXPECT_TRUE(python_can_write());
    EXPECT_FALSE(filesystem_is_writable_by_usb(drive()));
    // The host's old hold is forgotten: it must win the lock again, and it cannot while
    // Python owns the drive.
    EXPECT_FALSE(filesystem_usb_holds_lock(drive()));

    EXPECT_EQ(outcome("storage.remount('/', readonly=True)"), "OK");
    EXPECT_TRUE(filesystem_is_writable_by_usb(drive()));
    // With the drive handed back, the host can win the lock again. This hold is the one the last
    // check of the test expects to be gone.
    EXPECT_TRUE(filesystem_usb_lock(drive()));
    EXPECT_FALSE(python_can_write());

    // Without concurrent-write protection both may write.
    EXPECT_EQ(outcome("storage.remount('/', True, disable_concurrent_write_protection=True)"), "OK");
    EXPECT_TRUE(filesystem_is_writable_by_usb(drive()));
    EXPECT_TRUE(python_can_write());
    // This remount also drops the host's hold, although the host may still write: it has to take
    // the lock anew after any of the remounts tried here.
    EXPECT_FALSE(filesystem_usb_holds_lock(drive()));
}

TEST_F(ModulesOnDrive, RemountNeedsExactlyAMountPoint) {
    // Pairs of a statement and its outcome. The path is resolved before it is compared, so
    // 'lib/..' passes as the root, while '/lib' is an ordinary directory inside the mount and is
    // refused.
    const char *const cases[][2] = {
        {"storage.remount('/lib', False)", "OSError: [Errno 22] Invalid argument"},
        {"storage.remount('lib/..', False)", "OK"},  // that is "/"
        {"storage.remount(b'/', False)", "TypeError: mount_path must be of type str, not bytes"},
        {"storage.remount('/', False, True)", "TypeError: extra positional arguments given"},
    };
    run("import storage");
    for (const auto &c : cases) {
        EXPECT_EQ(outcome(c[0]), c[1]) << c[0];
    }
}

TEST_F(ModulesOnDrive, NextCodeRecordIsOnePortHeapBlockAsTheRunCycleReadsIt) {
    // Opening a file does not create directories in FatFs, so this relies on filesystem_init()
    // having made /lib.
    put("/lib/job.py", "print('job')\n");
    run("import supervisor");
    ASSERT_EQ(outcome("supervisor.set_next_code_file('job.py', working_directory='lib', reload_on_success=True,"
                      " sticky_on_error=True)"),
              "OK");
    supervisor_next_code_info_t *info = next_code_configuration;
    ASSERT_NE(info, nullptr);
    // NEWLY_SET is added by the call itself, on top of the options the caller asked for.
    EXPECT_EQ(info->options, SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS |
                                 SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR);
    // The strings sit in the same block as the record, starting right behind the struct, so
    // freeing the record frees them as well.
    EXPECT_EQ(info->filename, reinterpret_cast<const char *>(info + 1));
    EXPECT_STREQ(info->filename, "job.py");
    // sizeof "job.py" is 7 with the closing zero, so the directory starts 7 bytes after the file
    // name. Code that sizes or copies the block must count both zeros.
    EXPECT_EQ(info->working_directory, info->filename + sizeof "job.py");
    EXPECT_STREQ(info->working_directory, "lib");

    // Options alone: an empty name, no directory.
    ASSERT_EQ(outcome("supervisor.set_next_code_file(None, sticky_on_reload=True)"), "OK");
    ASSERT_NE(next_code_configuration, nullptr);
    // The options are set anew, not merged: RELOAD_ON_SUCCESS and STICKY_ON_ERROR from the first
    // call are gone.
    EXPECT_EQ(next_code_configuration->options,
              SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD);
    // A missing name is an empty string but a missing directory is a null pointer, so readers of
    // the record must test the two differently.
    EXPECT_STREQ(next_code_configuration->filename, "");
    EXPECT_EQ(next_code_configuration->working_directory, nullptr);

    // Nothing to record: the record goes.
    ASSERT_EQ(outcome("supervisor.set_next_code_file(None)"), "OK");
    EXPECT_EQ(next_code_configuration, nullptr);
}

TEST_F(ModulesOnDrive, NextCodeFileIsCheckedWhereTheNextRunLooksForIt) {
    // An empty file is enough, because the call checks that the file exists and does not run it.
    put("/lib/job.py", "");
    run("import supervisor, os\nsupervisor.set_next_code_file('/code.py')");
    // Held to show below that a refused call leaves this very block in place.
    supervisor_next_code_info_t *kept = next_code_configuration;
    ASSERT_NE(kept, nullptr);
    // The cases run in order in one VM, so the os.chdir('/lib') of the second one stays in force
    // for those after it.
    const char *const cases[][2] = {
        {"supervisor.set_next_code_file('missing.py')", "ValueError: File not found"},
        // The next run starts in "/", not in this run's directory.
        {"os.chdir('/lib')\nsupervisor.set_next_code_file('job.py')", "ValueError: File not found"},
        {"supervisor.set_next_code_file('code.py', working_directory='/lib')", "ValueError: File not found"},
        {"supervisor.set_next_code_file('lib')", "ValueError: File not found"},
        {"supervisor.set_next_code_file('job.py', working_directory='/nowhere')",
         "ValueError: Invalid working_directory"},
        {"supervisor.set_next_code_file('job.py', working_directory='/code.py')",
         "ValueError: Invalid working_directory"},
        {"supervisor.set_next_code_file(5)", "TypeError: filename must be of type str or None, not int"},
        {"supervisor.set_next_code_file('code.py', working_directory=b'/')",
         "TypeError: working_directory must be of type str or None, not bytes"},
        {"supervisor.set_next_code_file('code.py', 'lib')", "TypeError: extra positional arguments given"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcome(c[0]), c[1]) << c[0];
        // Comparing the pointer shows that the arguments are checked before the old record is
        // given up.
        EXPECT_EQ(next_code_configuration, kept) << "a refused call keeps the old record: " << c[0];
    }
    EXPECT_EQ(outcome("supervisor.set_next_code_file('job.py', working_directory='/lib')"), "OK");
    // The current directory is still /lib from the case above, where job.py exists, yet the call
    // fails: only working_directory decides where the name is looked up.
    EXPECT_EQ(outcome("supervisor.set_next_code_file('job.py', working_directory='/')"), "ValueError: File not found");
}

TEST_F(ModulesOnDrive, SettingsAsTextAndAsTypedValues) {
    put("/settings.toml",
        "QUOTED = \"five\"\n"
        "NUMBER = 010\n"
        "QUOTED_NUMBER = \"5\"\n"
        "BARE = hello world   # comment\n"
        "FLAG = true\n"
        "BROKEN = \"no end\n"
        "[table]\n"
        "LATER = 1\n");
    // The second column is the repr of the result, which tells the text '5' from the number 5.
    // NUMBER shows the difference between the calls: getenv gives the text '010', get_setting
    // reads it as octal, 8. LATER stands below a table heading, so it is not found and its default
    // comes back.
    const char *const cases[][2] = {
        {"os.getenv('QUOTED')", "'five'"},
        {"supervisor.get_setting('QUOTED')", "'five'"},
        {"os.getenv('NUMBER')", "'010'"},
        {"supervisor.get_setting('NUMBER')", "8"},
        {"os.getenv('QUOTED_NUMBER')", "'5'"},
        {"supervisor.get_setting('QUOTED_NUMBER')", "'5'"},
        {"os.getenv('BARE')", "'hello world'"},
        {"supervisor.get_setting('FLAG')", "True"},
        {"os.getenv('MISSING', 5)", "5"},
        {"os.getenv('MISSING')", "None"},
        {"supervisor.get_setting('MISSING')", "None"},
        {"supervisor.get_setting('LATER', default=-1)", "-1"},
        {"os.getenv('BROKEN', 'fallback')", "'fallback'"},
    };
    run("import os, supervisor");
    for (const auto &c : cases) {
        // A new list for each case, so the output holds just this result.
        define("_out", ox_obj_new_list(0, nullptr));
        ASSERT_EQ(outcome(std::string("emit(") + c[0] + ")"), "OK") << c[0];
        // emit() collects into _out, so a single value appears inside brackets, for example [8].
        EXPECT_EQ(repr(global("_out")), std::string("[") + c[1] + "]") << c[0];
    }
    // For the unterminated string getenv falls back to the default, as shown above, but
    // get_setting raises, so a typed reader learns that the value is malformed.
    EXPECT_EQ(outcome("supervisor.get_setting('BROKEN')"), "ValueError: Invalid value");
    EXPECT_EQ(outcome("os.getenv(5)"), "TypeError: key must be of type str, not int");
}

TEST_F(ModulesOnDrive, MissingSettingsFileGivesTheDefaults) {
    FATFS *fs = &drive()->fatfs;
    filesystem_set_ignore_write_protection(drive(), true);
    // The unlink has to succeed, which also shows that a new drive comes with a settings file.
    ASSERT_EQ(f_unlink(fs, "/settings.toml"), FR_OK);
    filesystem_set_ignore_write_protection(drive(), false);
    // With no file at all both calls behave as for a missing key and do not raise.
    EXPECT_EQ(run_out("import os, supervisor\nemit(os.getenv('A', 1), supervisor.get_setting('A', 2))"), "[(1, 2)]");
}

TEST_F(ModulesOnDrive, SyncWritesThroughToFlash) {
    // A file still open: its first full sector has reached the device, whose page cache holds it.
    ASSERT_EQ(outcome("import storage, os\nstorage.remount('/', False)\n"
                      "f = open('/data.txt', 'w')\nf.write('x' * 600)"),
              "OK");
    // Of the 600 bytes, the first 512 fill a sector and reach the device, which marks it dirty.
    // The other 88 are still in the file's own buffer.
    EXPECT_TRUE(filesystem_dirty);
    EXPECT_EQ(outcome("os.sync()"), "OK");
    EXPECT_FALSE(filesystem_dirty);
    // Closing after the sync still has those 88 bytes to write and must work as usual.
    EXPECT_EQ(outcome("f.close()"), "OK");
}

// The conversion is a pure function of the uptime, so this test needs neither the drive nor a VM.
TEST(SupervisorTicksMs, StartsBelowTheWrapAndWrapsAt29Bits) {
    // 1 << 29 is 536870912, so the tick values run from 0 to 536870911.
    constexpr uint32_t period = 1u << 29;
    const struct {
        uint64_t uptime_ms;
        uint32_t ticks;
    } cases[] = {
        {0, period - 65536},
        {1000, period - 65536 + 1000},
        {65535, period - 1},
        {65536, 0},
        {65536 + 5, 5},
        {65536ull + period, 0},
        {(1ull << 40) + 65536 + 7, 7},
    };
    // The result is the uptime plus period - 65536, reduced to 29 bits. Uptime 65535 gives period
    // - 1, the last value, and 65536 wraps to 0, so a program meets the wrap about a minute after
    // start. 1 << 40 is a whole number of periods and drops out, which leaves 7.
    for (const auto &c : cases) {
        EXPECT_EQ(supervisor_ticks_ms_from_uptime(c.uptime_ms), c.ticks) << c.uptime_ms;
    }
}

}  // namespace
