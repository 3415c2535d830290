// FAT engine on an in-memory device: formatting, files, names, directories, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/oofatfs/ff.h"
#include "lib/oofatfs/ff_internal.h"
#include "tests/support/fat_disk.h"

namespace {

struct VolumeKind {
    const char *name;
    uint32_t sectors;
    BYTE opt;
    BYTE expect_type;
};
const VolumeKind kinds[] = {
    {"fat12", 2048, FM_FAT | FM_SFD, FS_FAT12},
    {"fat16", 20000, FM_FAT | FM_SFD, FS_FAT16},
    {"fat32", 70000, FM_FAT32 | FM_SFD, FS_FAT32},
    {"exfat", 8192, FM_EXFAT | FM_SFD, FS_EXFAT},
};

std::unique_ptr<FatDisk> formatted(const VolumeKind &k) {
    auto d = std::make_unique<FatDisk>(k.sectors);
    BYTE work[512];
    EXPECT_EQ(f_mkfs(d->fs(), k.opt, 0, work, sizeof work), FR_OK);
    EXPECT_EQ(f_mount(d->fs()), FR_OK);
    EXPECT_EQ(d->fs()->fs_type, k.expect_type);
    return d;
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto &c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

class FatEachType : public ::testing::TestWithParam<VolumeKind> {};

TEST_P(FatEachType, FilesRoundTripAcrossClustersAndRemount) {
    auto d = formatted(GetParam());
    FATFS *fs = d->fs();
    const std::string big = pattern(3 * 4096 + 123, 1);
    ASSERT_EQ(fat_put(fs, "/big.bin", big), FR_OK);
    ASSERT_EQ(fat_put(fs, "empty", ""), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/sub"), FR_OK);
    ASSERT_EQ(fat_put(fs, "/sub/A file with a long name.txt", "hello"), FR_OK);
    ASSERT_EQ(f_mount(fs), FR_OK); // a fresh look at what reached the device
    std::string back;
    ASSERT_EQ(fat_get(fs, "/big.bin", &back), FR_OK);
    EXPECT_EQ(back, big);
    ASSERT_EQ(fat_get(fs, "/empty", &back), FR_OK);
    EXPECT_EQ(back, "");
    ASSERT_EQ(fat_get(fs, "/SUB/a FILE with a long NAME.TXT", &back), FR_OK); // names ignore case
    EXPECT_EQ(back, "hello");
    std::vector<std::string> names;
    ASSERT_EQ(fat_list(fs, "/sub", &names), FR_OK);
    EXPECT_EQ(names, std::vector<std::string>{"A file with a long name.txt"});
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "/big.bin", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, big.size());
    EXPECT_EQ(fi.fattrib & AM_DIR, 0);
    ASSERT_EQ(f_stat(fs, "/sub", &fi), FR_OK);
    EXPECT_NE(fi.fattrib & AM_DIR, 0);
}

TEST_P(FatEachType, SeekTruncateAppendAndFreeSpace) {
    auto d = formatted(GetParam());
    FATFS *fs = d->fs();
    DWORD free0;
    ASSERT_EQ(f_getfree(fs, &free0), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "f", FA_READ | FA_WRITE | FA_CREATE_NEW), FR_OK);
    const std::string data = pattern(10000, 2);
    UINT n;
    ASSERT_EQ(f_write(&f, data.data(), UINT(data.size()), &n), FR_OK);
    ASSERT_EQ(n, data.size());
    // Overwrite in the middle, read back around the change.
    ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
    ASSERT_EQ(f_write(&f, "XYZ", 3, &n), FR_OK);
    ASSERT_EQ(f_lseek(&f, 4998), FR_OK);
    char buf[8] = {};
    ASSERT_EQ(f_read(&f, buf, 7, &n), FR_OK);
    EXPECT_EQ(std::string(buf, 7), data.substr(4998, 2) + "XYZ" + data.substr(5003, 2));
    // Seeking past the end of a writable file grows it.
    ASSERT_EQ(f_lseek(&f, 20000), FR_OK);
    EXPECT_EQ(f_size(&f), 20000u);
    ASSERT_EQ(f_lseek(&f, 700), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), 700u);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(fat_put(fs, "f", "++", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    std::string back;
    ASSERT_EQ(fat_get(fs, "f", &back), FR_OK);
    EXPECT_EQ(back, data.substr(0, 700) + "++");
    DWORD free1;
    ASSERT_EQ(f_getfree(fs, &free1), FR_OK);
    const DWORD csz = fs->csize * 512;
    EXPECT_EQ(free1, free0 - (702 + csz - 1) / csz);
    ASSERT_EQ(f_unlink(fs, "f"), FR_OK);
    ASSERT_EQ(f_mount(fs), FR_OK);
    ASSERT_EQ(f_getfree(fs, &free1), FR_OK);
    EXPECT_EQ(free1, free0);
}

TEST_P(FatEachType, RenameMkdirUnlinkAndCurrentDirectory) {
    auto d = formatted(GetParam());
    FATFS *fs = d->fs();
    ASSERT_EQ(f_mkdir(fs, "a"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "a/b"), FR_OK);
    ASSERT_EQ(fat_put(fs, "a/b/x.txt", "x"), FR_OK);
    ASSERT_EQ(fat_put(fs, "y.txt", "y"), FR_OK);
    EXPECT_EQ(f_mkdir(fs, "a"), FR_EXIST);
    EXPECT_EQ(f_rename(fs, "y.txt", "a/b/x.txt"), FR_EXIST);
    EXPECT_EQ(f_rename(fs, "a", "a/b/c"), FR_INVALID_NAME); // below itself
    ASSERT_EQ(f_rename(fs, "y.txt", "a/z.txt"), FR_OK);
    ASSERT_EQ(f_rename(fs, "a/z.txt", "a/Z.TXT"), FR_OK); // case only
    std::vector<std::string> names;
    ASSERT_EQ(fat_list(fs, "a", &names), FR_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "Z.TXT"}));
    EXPECT_EQ(f_unlink(fs, "a/b"), FR_DENIED); // not empty
    ASSERT_EQ(f_chdir(fs, "a/b"), FR_OK);
    char cwd[97];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a/b");
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a");
    ASSERT_EQ(f_stat(fs, "../a/./b/x.txt", nullptr), FR_OK);
    ASSERT_EQ(f_chdir(fs, "b"), FR_OK);
    std::string back;
    ASSERT_EQ(fat_get(fs, "x.txt", &back), FR_OK);
    EXPECT_EQ(back, "x");
    EXPECT_EQ(f_unlink(fs, "/a/b"), FR_DENIED); // the current directory
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_rename(fs, "a/b", "b2"), FR_OK); // a directory moves with its contents
    ASSERT_EQ(fat_get(fs, "b2/x.txt", &back), FR_OK);
    ASSERT_EQ(f_chdir(fs, "b2"), FR_OK);
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK); // the moved directory's parent link was updated
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    ASSERT_EQ(f_unlink(fs, "b2/x.txt"), FR_OK);
    ASSERT_EQ(f_unlink(fs, "b2"), FR_OK);
    EXPECT_EQ(f_stat(fs, "b2", nullptr), FR_NO_FILE);
}

TEST_P(FatEachType, AFileOpenForWritingIsNotRemovedRenamedOrOpenedTwice) {
    auto d = formatted(GetParam());
    FATFS *fs = d->fs();
    ASSERT_EQ(f_mkdir(fs, "dir"), FR_OK);
    DWORD free_before;
    ASSERT_EQ(f_getfree(fs, &free_before), FR_OK);
    const std::string data = pattern(5000, 3);
    for (const char *path : {"dir/open file.bin", "top.bin"}) {
        FIL f;
        ASSERT_EQ(f_open(fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        UINT n;
        ASSERT_EQ(f_write(&f, data.data(), 3000, &n), FR_OK);
        // Each of these would let the open file write its entry back over a changed one.
        FIL g;
        EXPECT_EQ(f_open(fs, &g, path, FA_WRITE | FA_CREATE_ALWAYS), FR_LOCKED) << path;
        EXPECT_EQ(f_open(fs, &g, path, FA_WRITE | FA_OPEN_APPEND), FR_LOCKED) << path;
        EXPECT_EQ(f_unlink(fs, path), FR_LOCKED) << path;
        EXPECT_EQ(f_rename(fs, path, "renamed.bin"), FR_LOCKED) << path;
        ASSERT_EQ(f_open(fs, &g, path, FA_READ), FR_OK);  // reading is fine
        ASSERT_EQ(f_close(&g), FR_OK);
        ASSERT_EQ(f_write(&f, data.data() + 3000, 2000, &n), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        std::string back;
        ASSERT_EQ(fat_get(fs, path, &back), FR_OK);
        EXPECT_EQ(back, data);
        ASSERT_EQ(f_rename(fs, path, "renamed.bin"), FR_OK);
        ASSERT_EQ(f_unlink(fs, "renamed.bin"), FR_OK);
    }
    DWORD free_after;
    ASSERT_EQ(f_getfree(fs, &free_after), FR_OK);
    EXPECT_EQ(free_after, free_before);
    // A remount invalidates the open file and gives its entry up.
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "stale.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_sync(&f), FR_OK);
    ASSERT_EQ(f_mount(fs), FR_OK);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    EXPECT_EQ(f_unlink(fs, "stale.bin"), FR_OK);
    // The writers have a fixed number of slots; closing one frees it.
    FIL files[FF_MAX_WRITERS + 1];
    for (int i = 0; i < FF_MAX_WRITERS; i++) {
        ASSERT_EQ(f_open(fs, &files[i], ("w" + std::to_string(i)).c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    }
    EXPECT_EQ(f_open(fs, &files[FF_MAX_WRITERS], "one more", FA_WRITE | FA_CREATE_ALWAYS), FR_TOO_MANY_OPEN_FILES);
    ASSERT_EQ(f_close(&files[0]), FR_OK);
    ASSERT_EQ(f_open(fs, &files[FF_MAX_WRITERS], "one more", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    for (int i = 1; i <= FF_MAX_WRITERS; i++) {
        ASSERT_EQ(f_close(&files[i]), FR_OK);
    }
}

TEST_P(FatEachType, AReaderLosesARemovedOrTruncatedFileAndWritersStopOnAProtectedDevice) {
    auto d = formatted(GetParam());
    FATFS *fs = d->fs();
    const std::string old_data = pattern(3000, 5), new_data = pattern(3000, 6);
    ASSERT_EQ(fat_put(fs, "a.bin", old_data), FR_OK);
    // A removal or a truncating rewrite gives the reader's clusters to the next file: the
    // reader is told, and never reads that file's data.
    for (bool truncate : {false, true}) {
        FIL r;
        ASSERT_EQ(f_open(fs, &r, "a.bin", FA_READ), FR_OK);
        char buf[3000];
        UINT n;
        ASSERT_EQ(f_read(&r, buf, 100, &n), FR_OK);
        if (truncate) {
            ASSERT_EQ(fat_put(fs, "a.bin", new_data), FR_OK);
        } else {
            ASSERT_EQ(f_unlink(fs, "a.bin"), FR_OK);
            ASSERT_EQ(fat_put(fs, "b.bin", new_data), FR_OK);
        }
        EXPECT_EQ(f_read(&r, buf, sizeof buf, &n), FR_NO_FILE) << truncate;
        EXPECT_EQ(f_lseek(&r, 0), FR_NO_FILE) << truncate;
        EXPECT_EQ(f_close(&r), FR_OK);  // a reader's error ends with it
        ASSERT_EQ(fat_put(fs, "a.bin", old_data), FR_OK);
    }
    // A rename moves no data: the reader goes on.
    FIL r;
    ASSERT_EQ(f_open(fs, &r, "a.bin", FA_READ), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "dir"), FR_OK);
    ASSERT_EQ(f_rename(fs, "a.bin", "dir/c.bin"), FR_OK);
    std::string back(old_data.size(), '\0');
    UINT n;
    ASSERT_EQ(f_read(&r, back.data(), UINT(back.size()), &n), FR_OK);
    EXPECT_EQ(back, old_data);
    ASSERT_EQ(f_close(&r), FR_OK);
    // Readers have their own slots; opening a file again without closing it frees its slot.
    FIL readers[FF_MAX_READERS + 1];
    for (int i = 0; i < FF_MAX_READERS; i++) ASSERT_EQ(f_open(fs, &readers[i], "dir/c.bin", FA_READ), FR_OK);
    EXPECT_EQ(f_open(fs, &readers[FF_MAX_READERS], "dir/c.bin", FA_READ), FR_TOO_MANY_OPEN_FILES);
    ASSERT_EQ(f_open(fs, &readers[0], "dir/c.bin", FA_READ), FR_OK);
    for (int i = 0; i < FF_MAX_READERS; i++) ASSERT_EQ(f_close(&readers[i]), FR_OK);
    // With every writer slot taken an existing file is refused before it is truncated.
    FIL writers[FF_MAX_WRITERS];
    for (int i = 0; i < FF_MAX_WRITERS; i++) {
        ASSERT_EQ(f_open(fs, &writers[i], ("w" + std::to_string(i)).c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    }
    FIL g;
    EXPECT_EQ(f_open(fs, &g, "dir/c.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_TOO_MANY_OPEN_FILES);
    for (FIL &w : writers) ASSERT_EQ(f_close(&w), FR_OK);
    ASSERT_EQ(fat_get(fs, "dir/c.bin", &back), FR_OK);
    EXPECT_EQ(back, old_data);
    // A file opened for writing before the device became write-protected changes nothing on it.
    FIL w;
    ASSERT_EQ(f_open(fs, &w, "dir/c.bin", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    ASSERT_EQ(f_write(&w, "x", 1, &n), FR_OK);
    std::vector<uint8_t> before = d->data;
    d->set_write_protected(true);
    EXPECT_EQ(f_write(&w, "y", 1, &n), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_truncate(&w), FR_OK);  // at the end: nothing to give up
    EXPECT_EQ(f_lseek(&w, 0), FR_OK);
    EXPECT_EQ(f_truncate(&w), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_close(&w), FR_WRITE_PROTECTED);
    EXPECT_EQ(d->data, before);
    d->set_write_protected(false);
    ASSERT_EQ(fat_get(fs, "dir/c.bin", &back), FR_OK);
    EXPECT_EQ(back.size(), old_data.size());  // the entry was never written
}

TEST_P(FatEachType, LabelsAndTimes) {
    auto d = formatted(GetParam());
    FATFS *fs = d->fs();
    char label[FF_LABEL_BUF];
    ASSERT_EQ(f_setlabel(fs, "lumoradrv"), FR_OK);
    ASSERT_EQ(f_mount(fs), FR_OK);
    DWORD vsn = 0;
    ASSERT_EQ(f_getlabel(fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, fs->fs_type == FS_EXFAT ? "lumoradrv" : "LUMORADRV");
    EXPECT_EQ(f_setlabel(fs, "bad*label"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel(fs, "twelve chars"), FR_INVALID_NAME);
    ASSERT_EQ(f_setlabel(fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    // The label is not a file.
    std::vector<std::string> names;
    ASSERT_EQ(f_setlabel(fs, "VOL"), FR_OK);
    ASSERT_EQ(fat_list(fs, "/", &names), FR_OK);
    EXPECT_TRUE(names.empty());

    ASSERT_EQ(fat_put(fs, "t", "1"), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "t", &fi), FR_OK);
    EXPECT_EQ((DWORD)fi.fdate << 16 | fi.ftime, get_fattime());
    fi.fdate = (2024 - 1980) << 9 | 2 << 5 | 29;
    fi.ftime = 23 << 11 | 59 << 5 | 29;
    ASSERT_EQ(f_utime(fs, "t", &fi), FR_OK);
    FILINFO fi2;
    ASSERT_EQ(f_stat(fs, "t", &fi2), FR_OK);
    EXPECT_EQ(fi2.fdate, fi.fdate);
    EXPECT_EQ(fi2.ftime, fi.ftime);
}

TEST_P(FatEachType, DiskFullWritesShortAndRecovers) {
    auto d = formatted(GetParam());
    FATFS *fs = d->fs();
    DWORD nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "fill", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    const std::string chunk = pattern(64 * 1024, 3);
    UINT n = 0;
    uint64_t total = 0;
    do {
        ASSERT_EQ(f_write(&f, chunk.data(), UINT(chunk.size()), &n), FR_OK);
        total += n;
    } while (n == chunk.size());
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(total, uint64_t(nfree) * fs->csize * 512);
    DWORD now;
    ASSERT_EQ(f_getfree(fs, &now), FR_OK);
    EXPECT_EQ(now, 0u);
    // A directory needs a cluster too.
    EXPECT_EQ(f_mkdir(fs, "d"), FR_DENIED);
    ASSERT_EQ(f_unlink(fs, "fill"), FR_OK);
    ASSERT_EQ(f_getfree(fs, &now), FR_OK);
    EXPECT_EQ(now, nfree);
    ASSERT_EQ(f_mkdir(fs, "d"), FR_OK);
}

TEST_P(FatEachType, FastSeekTable) {
    auto d = formatted(GetParam());
    FATFS *fs = d->fs();
    // Two files written in turns, so each is fragmented.
    const std::string a = pattern(40 * 512, 4), b = pattern(40 * 512, 5);
    FIL fa, fb;
    ASSERT_EQ(f_open(fs, &fa, "a", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(fs, &fb, "b", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    UINT n;
    const UINT step = fs->csize * 512;
    for (size_t i = 0; i < a.size(); i += step) {
        ASSERT_EQ(f_write(&fa, a.data() + i, step, &n), FR_OK);
        ASSERT_EQ(f_write(&fb, b.data() + i, step, &n), FR_OK);
    }
    ASSERT_EQ(f_close(&fa), FR_OK);
    ASSERT_EQ(f_close(&fb), FR_OK);
    ASSERT_EQ(f_open(fs, &fa, "a", FA_READ), FR_OK);
    DWORD probe[2] = {2, 0};
    fa.cltbl = probe;
    EXPECT_EQ(f_lseek(&fa, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    std::vector<DWORD> tbl(probe[0]);
    tbl[0] = probe[0];
    fa.cltbl = tbl.data();
    ASSERT_EQ(f_lseek(&fa, CREATE_LINKMAP), FR_OK);
    for (FSIZE_t ofs : {FSIZE_t(0), FSIZE_t(5000), FSIZE_t(20000), FSIZE_t(511), FSIZE_t(512 * 39 + 7)}) {
        ASSERT_EQ(f_lseek(&fa, ofs), FR_OK);
        char buf[300];
        ASSERT_EQ(f_read(&fa, buf, sizeof buf, &n), FR_OK);
        EXPECT_EQ(std::string(buf, n), a.substr(size_t(ofs), 300)) << ofs;
    }
    f_close(&fa);
}

// Random operations checked against a plain model of the files, with remounts in between.
TEST_P(FatEachType, RandomOperationsMatchAModel) {
    auto d = formatted(GetParam());
    FATFS *fs = d->fs();
    std::map<std::string, std::string> model;
    const char *names[] = {"a.txt", "B.TXT", "a long name number one", "a long name number two", "d/x",
                           "d/Another long one.bin", "d/e/f", "caf\xc3\xa9"};
    ASSERT_EQ(f_mkdir(fs, "d"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "d/e"), FR_OK);
    std::mt19937 rng(GetParam().sectors);
    for (int step = 0; step < 300; step++) {
        std::string name = names[rng() % 8];
        SCOPED_TRACE(testing::Message() << "step " << step << " on " << name);
        bool exists = model.count(name) != 0;
        switch (rng() % 6) {
        case 0: { // replace
            std::string data = pattern(rng() % 9000, step);
            ASSERT_EQ(fat_put(fs, name.c_str(), data), FR_OK);
            model[name] = data;
            break;
        }
        case 1: { // write at an offset, possibly past the end
            FIL f;
            ASSERT_EQ(f_open(fs, &f, name.c_str(), FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
            std::string &m = model[name];
            size_t ofs = rng() % (m.size() + 2000);
            std::string data = pattern(1 + rng() % 3000, step);
            ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
            UINT n;
            ASSERT_EQ(f_write(&f, data.data(), UINT(data.size()), &n), FR_OK);
            ASSERT_EQ(f_close(&f), FR_OK);
            if (m.size() < ofs) {
                // The gap's bytes are whatever the clusters held: take them from the file.
                std::string now;
                ASSERT_EQ(fat_get(fs, name.c_str(), &now), FR_OK);
                m.append(now.substr(m.size(), ofs - m.size()));
            }
            m.replace(ofs, std::min(data.size(), m.size() - ofs), data);
            break;
        }
        case 2: { // truncate
            FIL f;
            if (!exists) break;
            ASSERT_EQ(f_open(fs, &f, name.c_str(), FA_WRITE), FR_OK);
            size_t len = rng() % (model[name].size() + 1);
            ASSERT_EQ(f_lseek(&f, len), FR_OK);
            ASSERT_EQ(f_truncate(&f), FR_OK);
            ASSERT_EQ(f_close(&f), FR_OK);
            model[name].resize(len);
            break;
        }
        case 3:
            EXPECT_EQ(f_unlink(fs, name.c_str()), exists ? FR_OK : FR_NO_FILE);
            model.erase(name);
            break;
        case 4: { // rename
            std::string to = names[rng() % 8];
            FRESULT want = !exists ? FR_NO_FILE : (model.count(to) && to != name) ? FR_EXIST : FR_OK;
            EXPECT_EQ(f_rename(fs, name.c_str(), to.c_str()), want);
            if (want == FR_OK) {
                std::string data = model[name];
                model.erase(name);
                model[to] = data;
            }
            break;
        }
        default:
            ASSERT_EQ(f_mount(fs), FR_OK);
            break;
        }
    }
    ASSERT_EQ(f_mount(fs), FR_OK);
    for (const auto &[name, data] : model) {
        std::string back;
        ASSERT_EQ(fat_get(fs, name.c_str(), &back), FR_OK) << name;
        EXPECT_EQ(back, data) << name;
    }
    // Every cluster not in a file is free again: delete everything and compare with a fresh volume.
    for (const auto &[name, data] : model) ASSERT_EQ(f_unlink(fs, name.c_str()), FR_OK);
    ASSERT_EQ(f_unlink(fs, "d/e"), FR_OK);
    ASSERT_EQ(f_unlink(fs, "d"), FR_OK);
    DWORD nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    auto fresh = formatted(GetParam());
    DWORD want;
    ASSERT_EQ(f_getfree(fresh->fs(), &want), FR_OK);
    EXPECT_EQ(nfree, want);
}

INSTANTIATE_TEST_SUITE_P(Fat, FatEachType, ::testing::ValuesIn(kinds),
                         [](const auto &info) { return std::string(info.param.name); });

// The format ladder: type, cluster size, root entries for a given size and options.
TEST(FatMkfs, ParameterLadder) {
    struct Case {
        uint32_t sectors;
        BYTE opt;
        DWORD au;
        FRESULT res;
        BYTE type;
        WORD csize;
        WORD n_root;
    } cases[] = {
        {200, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT12, 1, 128},
        {2048, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT12, 1, 512},
        {20000, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT16, 4, 512},
        {140000, FM_ANY | FM_SFD, 0, FR_OK, FS_FAT16, 8, 512},
        {70000, FM_FAT32 | FM_SFD, 0, FR_OK, FS_FAT32, 1, 0},
        {300000, FM_FAT32 | FM_SFD, 0, FR_OK, FS_FAT32, 4, 0},
        {8192, FM_EXFAT | FM_SFD, 0, FR_OK, FS_EXFAT, 8, 0},
        {20000, FM_ANY | FM_SFD, 2048, FR_OK, FS_FAT16, 4, 512},
        {21, FM_ANY | FM_SFD, 0, FR_MKFS_ABORTED, 0, 0, 0},
        {20000, FM_FAT32 | FM_SFD, 0, FR_MKFS_ABORTED, 0, 0, 0}, // too few clusters for FAT32
        {2048, FM_FAT | FM_SFD, 4096, FR_OK, FS_FAT12, 8, 512},
        {100000, FM_FAT32 | FM_SFD, 32768, FR_MKFS_ABORTED, 0, 0, 0}, // a fixed size is not adjusted
        {2048, FM_ANY | FM_SFD, 1000, FR_INVALID_PARAMETER, 0, 0, 0},
    };
    for (const Case &c : cases) {
        FatDisk d(c.sectors);
        BYTE work[512];
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors, options " << int(c.opt) << ", au " << c.au);
        ASSERT_EQ(f_mkfs(d.fs(), c.opt, c.au, work, sizeof work), c.res);
        if (c.res != FR_OK) continue;
        ASSERT_EQ(f_mount(d.fs()), FR_OK);
        EXPECT_EQ(d.fs()->fs_type, c.type);
        EXPECT_EQ(d.fs()->csize, c.csize);
        EXPECT_EQ(d.fs()->n_rootdir, c.n_root);
        EXPECT_EQ(d.fs()->n_fats, 1);
    }
}

// The drive's layout: a partition at sector 1 of 1008 sectors, formatted in place.
TEST(FatMkfs, DrivePartitionIsFat12WithTypeByteSet) {
    FatDisk d(1009, 1);
    d.write_mbr(0, 0x06, 1, 1008);
    BYTE work[512];
    ASSERT_EQ(f_mkfs(d.fs(), FM_ANY, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(d.fs()), FR_OK);
    EXPECT_EQ(d.fs()->fs_type, FS_FAT12);
    EXPECT_EQ(d.fs()->csize, 1);
    EXPECT_EQ(d.fs()->n_fats, 1);
    EXPECT_EQ(d.fs()->n_rootdir, 512);
    EXPECT_EQ(d.fs()->volbase, 1u);
    const uint8_t *b = d.sector(1);
    EXPECT_EQ(std::string((const char *)b + 3, 8), "MSDOS5.0");
    EXPECT_EQ(b[0], 0xEB);
    EXPECT_EQ(b[1], 0xFE);
    EXPECT_EQ(b[21], 0xF8);
    EXPECT_EQ(std::string((const char *)b + 43, 19), "NO NAME    FAT     ");
    EXPECT_EQ(b[28], 1); // hidden sectors: the partition's start
    EXPECT_EQ(d.sector(0)[446 + 4], 0x01); // only the type byte changed
    EXPECT_EQ(d.sector(0)[446 + 8], 1);
}

TEST(FatMount, FindsTheVolume) {
    BYTE work[512];
    {   // A boot sector at sector 0 is the volume for part 0; part 1 reads its "partition table".
        FatDisk d(2048);
        ASSERT_EQ(f_mkfs(d.fs(), FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
        EXPECT_EQ(f_mount(d.fs()), FR_OK);
        EXPECT_EQ(d.fs()->volbase, 0u);
        d.fs()->part = 1;
        EXPECT_EQ(f_mount(d.fs()), FR_NO_FILESYSTEM);
    }
    {   // Without a partition table option, a table is written and part 0 finds the volume in it.
        FatDisk d(4096);
        ASSERT_EQ(f_mkfs(d.fs(), FM_FAT, 0, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(d.fs()), FR_OK);
        EXPECT_EQ(d.fs()->volbase, 63u);
    }
    {   // The second partition holds the volume: part 0 tries entries in turn.
        FatDisk d(3000, 2);
        d.write_mbr(0, 0x83, 1, 100);
        d.write_mbr(1, 0x06, 200, 2800);
        ASSERT_EQ(f_mkfs(d.fs(), FM_FAT, 0, work, sizeof work), FR_OK);
        d.fs()->part = 0;
        ASSERT_EQ(f_mount(d.fs()), FR_OK);
        EXPECT_EQ(d.fs()->volbase, 200u);
        d.fs()->part = 1;
        EXPECT_EQ(f_mount(d.fs()), FR_NO_FILESYSTEM);
        d.fs()->part = 3; // an empty entry
        EXPECT_EQ(f_mount(d.fs()), FR_NO_FILESYSTEM);
    }
    {   // No signature: no file system, and the partition entries are not consulted.
        FatDisk d(3000);
        d.write_mbr(0, 0x06, 200, 2800);
        d.sector(0)[510] = 0;
        EXPECT_EQ(f_mount(d.fs()), FR_NO_FILESYSTEM);
        EXPECT_EQ(d.reads, 1u);
    }
}

// Every result the engine can give, each from the situation that causes it.
TEST(FatResults, EachReachableResult) {
    BYTE work[512];
    FatDisk d(2048);
    FATFS *fs = d.fs();
    EXPECT_EQ(f_mount(fs), FR_NO_FILESYSTEM);
    EXPECT_EQ(f_mount(nullptr), FR_INVALID_DRIVE);
    EXPECT_EQ(f_mkfs(fs, FM_ANY, 0, work, 100), FR_NOT_ENOUGH_CORE);
    ASSERT_EQ(f_mkfs(fs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "dir"), FR_OK);
    ASSERT_EQ(fat_put(fs, "dir/f", "data"), FR_OK);
    FIL f;
    FILINFO fi;
    EXPECT_EQ(f_open(fs, &f, "nope", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(fs, &f, "nodir/f", FA_READ), FR_NO_PATH);
    EXPECT_EQ(f_open(fs, &f, "dir/f/g", FA_READ), FR_NO_PATH); // a file is not a directory
    EXPECT_EQ(f_open(fs, &f, "dir", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(fs, &f, "dir", FA_WRITE | FA_OPEN_ALWAYS), FR_DENIED);
    for (const char *bad : {"a*b", "a?", "x:y", "q\"", "<>", "a|b", "..."}) {
        EXPECT_EQ(f_open(fs, &f, bad, FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << bad;
    }
    EXPECT_EQ(f_open(fs, &f, std::string(256, 'n').c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    EXPECT_EQ(f_open(fs, &f, "\xff\xfe", FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME); // bad UTF-8
    EXPECT_EQ(f_open(fs, &f, "dir/f", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    EXPECT_EQ(f_stat(fs, "/", &fi), FR_INVALID_NAME);
    ASSERT_EQ(f_chmod(fs, "dir/f", AM_RDO, AM_RDO), FR_OK);
    EXPECT_EQ(f_open(fs, &f, "dir/f", FA_WRITE), FR_DENIED);
    EXPECT_EQ(f_unlink(fs, "dir/f"), FR_DENIED);
    ASSERT_EQ(f_chmod(fs, "dir/f", 0, AM_RDO), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "dir/f", FA_READ), FR_OK);
    UINT n;
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    // A remount makes old objects stale.
    ASSERT_EQ(f_mount(fs), FR_OK);
    char buf[4];
    EXPECT_EQ(f_read(&f, buf, 4, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    EXPECT_EQ(f_getcwd(fs, buf, 1), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_getcwd(fs, buf, 0), FR_INVALID_PARAMETER);
    // The device: write-protected, not ready, failing.
    d.set_write_protected(true);
    EXPECT_EQ(f_open(fs, &f, "new", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkfs(fs, FM_ANY, 0, work, sizeof work), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_stat(fs, "dir/f", &fi), FR_OK); // reading still works
    d.set_write_protected(false);
    d.not_ready = true;
    EXPECT_EQ(f_mount(fs), FR_NOT_READY);
    d.not_ready = false;
    ASSERT_EQ(f_mount(fs), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "dir/f", FA_READ), FR_OK);
    d.fail_reads = true;
    fs->winsect = 0xFFFFFFFF; // nothing cached
    EXPECT_EQ(f_read(&f, buf, 4, &n), FR_DISK_ERR);
    d.fail_reads = false;
    EXPECT_EQ(f_read(&f, buf, 4, &n), FR_DISK_ERR); // the error sticks to the file
    f_close(&f);
    d.fail_reads = true;
    EXPECT_EQ(f_mount(fs), FR_DISK_ERR);
    d.fail_reads = false;
    // A chain that ends early is a broken structure.
    ASSERT_EQ(f_mount(fs), FR_OK);
    ASSERT_EQ(fat_put(fs, "long", pattern(5000, 6)), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "long", FA_READ), FR_OK);
    ASSERT_EQ(fat_set_entry(fs, f.obj.sclust, 0), FR_OK);
    char big[2000];
    EXPECT_EQ(f_read(&f, big, sizeof big, &n), FR_INT_ERR);
    f_close(&f);
}

}  // namespace

namespace {

// A USB host writes raw sectors underneath a mounted volume. Without being told, the engine
// would keep serving its window and free count from before; f_sectors_written brings both up
// to date for the whole range written.
TEST(FatHostWrites, WindowAndFreeCountFollowTheWrittenRange) {
    FatDisk d(2048);
    BYTE work[512];
    ASSERT_EQ(f_mkfs(d.fs(), FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    FATFS *fs = d.fs();
    ASSERT_EQ(fat_put(fs, "a.txt", "12345"), FR_OK);
    DWORD free_before;
    ASSERT_EQ(f_getfree(fs, &free_before), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "a.txt", &fi), FR_OK); // the window now holds the root directory
    const LBA_t root = fs->dirbase;
    ASSERT_EQ(fs->winsect, root);

    // The "host": a second engine on the same device, writing a file of 20 clusters.
    fs_user_mount_t host = d.vfs;
    std::memset(&host.fatfs, 0, sizeof host.fatfs);
    host.fatfs.drv = &host;
    std::vector<uint8_t> before = d.data;
    ASSERT_EQ(fat_put(&host.fatfs, "b.txt", std::string(20 * 512, 'b')), FR_OK);
    ASSERT_EQ(f_umount(&host.fatfs), FR_OK);
    // The range the host wrote, as the bridge sees it: first to last changed sector.
    LBA_t first = 0, last = 0;
    for (LBA_t s = 0; s < d.sectors(); s++) {
        if (std::memcmp(&before[size_t(s) * 512], d.sector(s), 512) != 0) {
            if (!last) first = s;
            last = s + 1;
        }
    }
    ASSERT_LT(first, root); // the FAT changed before the directory
    ASSERT_GT(last, root);

    // The fault: the engine still sees its old window and old free count.
    EXPECT_EQ(f_stat(fs, "b.txt", &fi), FR_NO_FILE);
    DWORD n;
    ASSERT_EQ(f_getfree(fs, &n), FR_OK);
    EXPECT_EQ(n, free_before);

    f_sectors_written(fs, first, UINT(last - first));
    ASSERT_EQ(f_stat(fs, "b.txt", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, 20u * 512);
    ASSERT_EQ(f_getfree(fs, &n), FR_OK);
    EXPECT_EQ(n, free_before - 20);
    // A write of the boot sector may describe another volume: the engine finds it again.
    f_sectors_written(fs, 0, 1);
    EXPECT_EQ(fs->fs_type, 0);
    ASSERT_EQ(f_stat(fs, "a.txt", &fi), FR_OK);
}

}  // namespace

namespace {

TEST(FatDirectories, FixedRootFillsAndSubdirectoriesGrow) {
    FatDisk d(200);
    BYTE work[512];
    ASSERT_EQ(f_mkfs(d.fs(), FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    FATFS *fs = d.fs();
    ASSERT_EQ(f_mount(fs), FR_OK);
    ASSERT_EQ(fs->n_rootdir, 128);
    ASSERT_EQ(f_mkdir(fs, "SUB"), FR_OK);
    for (int i = 1; i < 128; i++) {
        ASSERT_EQ(fat_put(fs, ("F" + std::to_string(i)).c_str(), ""), FR_OK) << i;
    }
    EXPECT_EQ(fat_put(fs, "ONEMORE", ""), FR_DENIED); // the root has no room left
    // A name needing long-name entries does not fit in a freed single slot either.
    ASSERT_EQ(f_unlink(fs, "F5"), FR_OK);
    EXPECT_EQ(fat_put(fs, "a much longer name", ""), FR_DENIED);
    ASSERT_EQ(fat_put(fs, "F5", ""), FR_OK);
    // A subdirectory takes clusters as it fills (one 512-byte cluster holds 16 entries).
    std::vector<std::string> want;
    for (int i = 0; i < 30; i++) {
        std::string name = "Long entry name number " + std::to_string(i);
        ASSERT_EQ(fat_put(fs, ("SUB/" + name).c_str(), ""), FR_OK) << i;
        want.push_back(name);
    }
    ASSERT_EQ(f_mount(fs), FR_OK);
    std::vector<std::string> names;
    ASSERT_EQ(fat_list(fs, "SUB", &names), FR_OK);
    EXPECT_EQ(names, want);
}

// Short names: which names need long-name entries and which numbered tails.
TEST(FatNames, ShortNameForms) {
    FatDisk d(2048);
    BYTE work[512];
    ASSERT_EQ(f_mkfs(d.fs(), FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    FATFS *fs = d.fs();
    struct Case {
        const char *name;
        const char *altname;
    } cases[] = {
        {"README.TXT", "README.TXT"},
        {"readme2.txt", "README2.TXT"},  // lower case only: kept by case flags, no long name
        {"Mixed.Txt", "MIXED.TXT"},
        {"a long name.txt", "ALONGN~1.TXT"},
        {"a long name 2.txt", "ALONGN~2.TXT"},
        {"x+y=z", "X_Y_Z~1"},
        {".hidden", "HIDDEN~1"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"\xc3\xa9t\xc3\xa9.txt", "\xc3\x89T\xc3\x89.TXT"}, // é is in code page 437
        {"abcdefghijklm", "ABCDEF~1"},                   // exactly one long-name entry
        {"abcdefghijklmnopqrstuvwxyz", "ABCDEF~2"},      // exactly two
    };
    for (const Case &c : cases) {
        ASSERT_EQ(fat_put(fs, c.name, "x"), FR_OK) << c.name;
        FILINFO fi;
        ASSERT_EQ(f_stat(fs, c.name, &fi), FR_OK) << c.name;
        EXPECT_STREQ(fi.fname, c.name);
        EXPECT_STREQ(fi.altname, c.altname) << c.name;
        // Looked up by its short name, or in another case, the entry reports its own name.
        ASSERT_EQ(f_stat(fs, c.altname, &fi), FR_OK) << c.name;
        EXPECT_STREQ(fi.fname, c.name);
    }
    const std::string longest(255, 'L');
    ASSERT_EQ(fat_put(fs, longest.c_str(), "x"), FR_OK);
    FILINFO lf;
    ASSERT_EQ(f_stat(fs, longest.c_str(), &lf), FR_OK);
    EXPECT_EQ(std::string(lf.fname), longest);
    // Entries that need no long name take one slot: a name stored by its short form alone.
    FF_DIR dj;
    ASSERT_EQ(f_opendir(fs, &dj, "/"), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_readdir(&dj, &fi), FR_OK);
    ASSERT_EQ(f_readdir(&dj, &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "readme2.txt");
    EXPECT_EQ(dj.dptr, 2u * 32); // README.TXT, readme2.txt: one entry each
    f_closedir(&dj);
}

}  // namespace

namespace {

// The type follows from the cluster count as hosts decide it: 4084 clusters are FAT12,
// 4085 are FAT16.
TEST(FatMount, TypeBoundaryMatchesHosts) {
    FatDisk d(20000);
    BYTE work[512];
    ASSERT_EQ(f_mkfs(d.fs(), FM_FAT | FM_SFD, 512, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(d.fs()), FR_OK);
    const DWORD sysect = d.fs()->database - d.fs()->volbase;
    for (auto [clusters, type] : {std::pair<DWORD, BYTE>{4084, FS_FAT12}, {4085, FS_FAT16}}) {
        const DWORD total = sysect + clusters;
        d.sector(0)[19] = uint8_t(total);
        d.sector(0)[20] = uint8_t(total >> 8);
        ASSERT_EQ(f_mount(d.fs()), FR_OK);
        EXPECT_EQ(d.fs()->n_fatent - 2, clusters);
        EXPECT_EQ(d.fs()->fs_type, type) << clusters;
    }
}

}  // namespace
