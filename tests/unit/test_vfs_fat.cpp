// VfsFat over RAM disks (one with native block functions, one answering the Python method
// protocol): formatting, files and their streams, names, errors and their errno numbers,
// write protection, a full volume, and the image checked by fsck.fat and mtools.
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"
#include "vfs_fixture.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objfun.h"

using namespace vfs_test;

namespace {

// A disk of 512-byte blocks as a runtime object, with the object header first as the casts need.
// The same struct serves both disk types: one reaches it through native functions, the other
// through Python methods.
struct ramdisk_t {
    ox_obj_base_t base;
    // Points into the fixture's images vector, which owns the bytes, so the object must not be
    // used after the fixture is gone.
    uint8_t *data;
    uint32_t blocks;
    int fail_reads;  // non-zero: readblocks fails with this result
};

// Returns 0 on success or a negative errno. The fail_reads value is passed on as it is, so a test
// sets -EIO to imitate a broken device.
int ram_read(ox_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    auto *d = OX_OBJ_TO_PTR<ramdisk_t>(self);
    if (d->fail_reads != 0) {
        return d->fail_reads;
    }
    // The end of the request is checked, not just its start: on 256 blocks, block 255 with count 2
    // gives 257 and fails.
    if (block + count > d->blocks) {
        return -EIO;
    }
    // Block 3 with count 2 copies 1024 bytes from offset 1536.
    std::memcpy(buf, d->data + block * 512, count * 512);
    return 0;
}

// Here buf is the source, although the shared signature leaves it non-const. fail_reads is not
// consulted, so a disk with failing reads still accepts writes.
int ram_write(ox_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    auto *d = OX_OBJ_TO_PTR<ramdisk_t>(self);
    if (block + count > d->blocks) {
        return -EIO;
    }
    std::memcpy(d->data + block * 512, buf, count * 512);
    return 0;
}

// True means that the request is known and its answer is in *out. False leaves *out untouched,
// which py_ioctl reports as None.
bool ram_ioctl(ox_obj_t self, uint32_t op, uint32_t, ox_int_t *out) {
    auto *d = OX_OBJ_TO_PTR<ramdisk_t>(self);
    switch (op) {
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = d->blocks;
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = 512;
            return true;
        // Writes land in memory at once, so there is nothing to set up, flush or shut down, and 0
        // reports success.
        case OX_BLOCKDEV_IOCTL_INIT:
        case OX_BLOCKDEV_IOCTL_SYNC:
        case OX_BLOCKDEV_IOCTL_DEINIT:
            *out = 0;
            return true;
        default:
            return false;
    }
}

const ox_blockdev_native_p_t ram_native_p = {OX_QSTR_readblocks, ram_read, ram_write, ram_ioctl};
OX_DEFINE_CONST_OBJ_TYPE(ramdisk_native_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (protocol, &ram_native_p));

// The same disk through the Python protocol: readblocks(block, buf), writeblocks(block, buf),
// ioctl(op, arg). fail_reads makes readblocks raise.
ox_obj_t py_readblocks(ox_obj_t self, ox_obj_t block, ox_obj_t buf) {
    auto *d = OX_OBJ_TO_PTR<ramdisk_t>(self);
    if (d->fail_reads != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("embedded null byte"));  // any exception will do
    }
    ox_buffer_info_t info;
    // Asks for a writable buffer, because a block read fills it. The write method below asks for a
    // readable one.
    ox_get_buffer_raise(buf, &info, OX_BUFFER_WRITE);
    // The length comes from the buffer, as no count is passed: a 1024-byte buffer at block 2
    // receives two blocks, from offset 1024.
    std::memcpy(info.buf, d->data + ox_obj_get_int(block) * 512, info.len);
    return ox_const_none;
}
ox_obj_t py_writeblocks(ox_obj_t self, ox_obj_t block, ox_obj_t buf) {
    auto *d = OX_OBJ_TO_PTR<ramdisk_t>(self);
    ox_buffer_info_t info;
    ox_get_buffer_raise(buf, &info, OX_BUFFER_READ);
    std::memcpy(d->data + ox_obj_get_int(block) * 512, info.buf, info.len);
    // Writing returns True where reading returns None. PythonBlockDevice needs the volume to
    // accept both as success.
    return ox_const_true;
}
// Shares ram_ioctl with the native type, so both disks report the same geometry.
ox_obj_t py_ioctl(ox_obj_t self, ox_obj_t op, ox_obj_t) {
    auto *d = OX_OBJ_TO_PTR<ramdisk_t>(self);
    ox_int_t out = 0;
    if (!ram_ioctl(self, ox_obj_get_int(op), 0, &out)) {
        return ox_const_none;
    }
    (void)d;
    return OX_OBJ_NEW_SMALL_INT(out);
}
OX_DEFINE_CONST_FUN_OBJ_3(py_readblocks_obj, py_readblocks);
OX_DEFINE_CONST_FUN_OBJ_3(py_writeblocks_obj, py_writeblocks);
OX_DEFINE_CONST_FUN_OBJ_3(py_ioctl_obj, py_ioctl);
const ox_map_elem_t py_disk_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_readblocks), OX_ROM_PTR(&py_readblocks_obj)},
    {OX_ROM_QSTR(OX_QSTR_writeblocks), OX_ROM_PTR(&py_writeblocks_obj)},
    {OX_ROM_QSTR(OX_QSTR_ioctl), OX_ROM_PTR(&py_ioctl_obj)},
};
OX_DEFINE_CONST_DICT(py_disk_locals_dict, py_disk_locals_table);
// This type has no protocol slot, only a method table, so the volume has to call the methods by
// name. The const_cast is there because the slot takes a non-const dictionary pointer.
OX_DEFINE_CONST_OBJ_TYPE(ramdisk_py_type, OX_QSTR_object, OX_TYPE_FLAG_NONE,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&py_disk_locals_dict)));

class VfsFatTest : public SizedHeapTest<96 * 1024, 4096> {
protected:
    ox_obj_t disk = OX_OBJ_NULL;
    ox_obj_t vfs = OX_OBJ_NULL;
    std::vector<std::vector<uint8_t>> images;  // reserved up front: never moves

    void SetUp() override {
        SizedHeapTest::SetUp();
        // The tests here create at most two disks each, so four places are enough for the vector
        // never to reallocate.
        images.reserve(4);
    }
    // The image starts as zeros, which means no file system until mkfs runs. 1008 blocks make
    // 516096 bytes.
    ox_obj_t new_disk(uint32_t blocks, const ox_obj_type_t *type = &ramdisk_native_type) {
        images.emplace_back(blocks * 512, 0);
        auto *d = ox_obj_malloc<ramdisk_t>(type);
        d->data = images.back().data();
        d->blocks = blocks;
        return OX_OBJ_FROM_PTR(d);
    }
    // Calls the type's constructor slot with one positional argument. A blank disk does not raise,
    // it only leaves a flag on the volume, but a disk that cannot be read does raise.
    ox_obj_t make_vfs(ox_obj_t dev) {
        return OX_OBJ_TYPE_GET_SLOT(&ox_fat_vfs_type, make_new)(&ox_fat_vfs_type, 1, 0, &dev);
    }
    // A formatted volume of the given size, mounted at "/" (which also keeps it, and its disk,
    // reachable for the collector: the fixture's members are no roots).
    void format(uint32_t blocks, const ox_obj_type_t *type = &ramdisk_native_type) {
        ox_obj_t exc = catch_raise([&] {
            disk = new_disk(blocks, type);
            // mkfs comes before the volume object, since a volume made over a blank disk is marked
            // as having no file system.
            call(OX_OBJ_FROM_PTR(&ox_fat_vfs_type), OX_QSTR_mkfs, {disk});
            vfs = make_vfs(disk);
            ox_vfs_mount(vfs, S("/"), false);
        });
        ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
    }
    // A formatted volume on a new disk, not mounted.
    ox_obj_t formatted_volume(uint32_t blocks) {
        // Exceptions pass through to the caller, so calls belong inside catch_raise.
        ox_obj_t dev = new_disk(blocks);
        call(OX_OBJ_FROM_PTR(&ox_fat_vfs_type), OX_QSTR_mkfs, {dev});
        return make_vfs(dev);
    }
    // The volume object seen as its C struct, for tests that read or change its flags. Valid once
    // vfs is set.
    fs_user_mount_t *mount() {
        return OX_OBJ_TO_PTR<fs_user_mount_t>(vfs);
    }
    // Talks to the volume directly and not through the mount table, so it also works on a volume
    // that is not mounted. The default mode creates the file or replaces its content.
    void put(const char *path, const std::string &data, const char *mode = "wb") {
        ox_obj_t exc = catch_raise([&] {
            ox_obj_t f = call(vfs, OX_QSTR_open, {S(path), S(mode)});
            // The size is passed along, so data containing NUL bytes is written in full.
            call(f, OX_QSTR_write, {ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(data.data()), data.size())});
            call(f, OX_QSTR_close);
        });
        ASSERT_EQ(exc, OX_OBJ_NULL) << path << ": " << exception_text(exc);
    }
    // A failure comes back as text such as "errno 2", so one comparison can check either the
    // content or the error.
    std::string get(const char *path) {
        std::string out;
        ox_obj_t exc = catch_raise([&] {
            ox_obj_t f = call(vfs, OX_QSTR_open, {S(path), S("rb")});
            out = str_of(call(f, OX_QSTR_read));
            call(f, OX_QSTR_close);
        });
        return exc == OX_OBJ_NULL ? out : "errno " + std::to_string(os_errno(exc));
    }
    // Gives the errno of the OSError raised by f, or 0 when nothing was raised.
    int fails(const std::function<void()> &f) {
        return os_errno(catch_raise(f));
    }
    // Runs a host tool on the first disk's image, named by IMG in cmd; its exit status and
    // output.
    int run_tool(std::string cmd, std::string *output) {
        // An array and not a pointer to a literal, because mkstemp writes the final name into it.
        char path[] = "/tmp/lumora_fat_XXXXXX";
        int fd = mkstemp(path);
        const std::vector<uint8_t> &image = images.front();
        EXPECT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
        close(fd);
        // The command must contain IMG, and only its first occurrence is replaced.
        cmd.replace(cmd.find("IMG"), 3, path);
        // Error output is merged in, so that a failed check can show it. It also means that a
        // comparison of the whole output fails on any warning.
        std::string full = cmd + " 2>&1";
        output->clear();
        FILE *p = popen(full.c_str(), "r");
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
            output->append(buf, n);
        }
        int status = pclose(p);
        unlink(path);
        // A shell exits with 127 when the command is not found, which callers use to detect a
        // missing tool. A command ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(VfsFatTest, ErrnoOfEveryEngineResult) {
    // FR_OK .. FR_INVALID_PARAMETER, in order.
    const uint8_t expected[20] = {0, 5, 5, 16, 2, 2, 22, 13, 17, 22, 30, 19, 19, 19, 5, 5, 5, 12, 24, 22};
    // The table is indexed by the engine's result code. Index 4, no such file, gives 2, index 10,
    // write protected, gives 30, and index 13, no file system, gives 19. The tests below expect
    // these numbers.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(fresult_to_errno_table[i], expected[i]) << "result " << i;
    }
}

TEST_F(VfsFatTest, FormatWriteReadAndCheckWithHostTools) {
    format(1008);
    put("/hello.txt", "Hello, FAT!\n");
    ASSERT_EQ(fails([&] { call(vfs, OX_QSTR_mkdir, {S("/lib")}); }), 0);
    std::string big(5000, 'x');
    for (size_t i = 0; i < big.size(); ++i) {
        // The pattern repeats every 23 bytes, which does not divide 512: each sector starts 6
        // letters further on than the one before, so swapped or repeated neighbouring sectors
        // would show.
        big[i] = static_cast<char>('a' + i % 23);
    }
    // The spaces and the length do not fit a short 8.3 name, so this needs long-name entries.
    put("/lib/long file name.py", big);
    EXPECT_EQ(get("/hello.txt"), "Hello, FAT!\n");
    EXPECT_EQ(get("/lib/long file name.py"), big);
    EXPECT_EQ(get("/nothing"), "errno 2");

    ox_obj_t listing = OX_OBJ_NULL, st = OX_OBJ_NULL, sv = OX_OBJ_NULL, root = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] {
                  listing = ox_obj_new_list(0, nullptr);
                  // ilistdir returns an iterator, and extending an empty list drains it so that it
                  // can be printed.
                  ox_obj_list_extend(listing, call(vfs, OX_QSTR_ilistdir, {S("/lib")}));
                  st = call(vfs, OX_QSTR_stat, {S("/lib/long file name.py")});
                  sv = call(vfs, OX_QSTR_statvfs, {S("/")});
                  root = call(vfs, OX_QSTR_stat, {S("/")});
              }),
              OX_OBJ_NULL);
    // 32768 is 0x8000, the regular-file bit of the mode, and 5000 is the size in bytes.
    EXPECT_EQ(repr(listing), "[('long file name.py', 32768, 0, 5000)]");
    EXPECT_EQ(int_item(st, 0), 0x8000);
    EXPECT_EQ(int_item(st, 6), 5000);
    EXPECT_EQ(int_item(sv, 0), mount()->fatfs.csize * 512);
    // The first two entries of a FAT are reserved, so the number of data clusters is the number of
    // entries less 2.
    EXPECT_EQ(int_item(sv, 2), static_cast<ox_int_t>(mount()->fatfs.n_fatent - 2));
    EXPECT_EQ(int_item(sv, 3), int_item(sv, 4));
    EXPECT_EQ(int_item(sv, 9), 255);
    // The root has no entry: a directory dated 2000-01-01.
    EXPECT_EQ(repr(root), "(16384, 0, 0, 0, 0, 0, 0, 946684800, 946684800, 946684800)");

    std::string out;
    // A first run only finds out whether the tool exists. Without it, the mtools checks are
    // skipped as well.
    if (run_tool("fsck.fat -n IMG", &out) == 127) {
        GTEST_SKIP() << "fsck.fat not installed";
    }
    // With -n the tool only checks and changes nothing. It sees a copy of the raw image, so the
    // files must be closed by now for their data to be there.
    EXPECT_EQ(run_tool("fsck.fat -n IMG", &out), 0) << out;
    EXPECT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 mdir -b -i IMG ::/", &out), 0) << out;
    EXPECT_NE(out.find("::/hello.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("::/lib/"), std::string::npos) << out;
    ASSERT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 mtype -i IMG '::/lib/long file name.py'", &out), 0) << out;
    EXPECT_EQ(out, big);
}

TEST_F(VfsFatTest, NoFileSystemUntilMkfsAtMount) {
    NoAutoCollect no_collect;  // the unmounted volume is reachable from no root
    ox_obj_t exc = catch_raise([&] {
        disk = new_disk(256);
        vfs = make_vfs(disk);
    });
    ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
    // Creating the volume over zeros succeeds and sets this flag, and the error is put off until
    // the mount.
    EXPECT_TRUE(mount()->blockdev.flags & OX_BLOCKDEV_FLAG_NO_FILESYSTEM);
    // The second argument allows formatting. With false the mount fails with 19 (ENODEV), with
    // true it formats the disk and clears the flag.
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_mount, {ox_const_false, ox_const_false}); }), 19);
    ASSERT_EQ(fails([&] { call(vfs, OX_QSTR_mount, {ox_const_false, ox_const_true}); }), 0);
    EXPECT_FALSE(mount()->blockdev.flags & OX_BLOCKDEV_FLAG_NO_FILESYSTEM);
    put("/a", "A");
    EXPECT_EQ(get("/a"), "A");
}

TEST_F(VfsFatTest, NamesAndTheirErrors) {
    format(512);
    put("/a", "first");
    put("/b", "second");
    ASSERT_EQ(fails([&] { call(vfs, OX_QSTR_mkdir, {S("/d")}); }), 0);
    put("/d/inner", "x");
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_mkdir, {S("/d")}); }), 17);
    // Each call checks the kind of its target: removing a directory as a file gives 21 (EISDIR),
    // and removing a file as a directory gives 20 (ENOTDIR).
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_remove, {S("/d")}); }), 21);
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_rmdir, {S("/a")}); }), 20);
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_rmdir, {S("/d")}); }), 13);  // not empty: denied
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_remove, {S("/missing")}); }), 2);
    // The parent directory is missing, and opening for writing does not create it.
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_open, {S("/nodir/f"), S("w")}); }), 2);
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_open, {S("/a"), S("x")}); }), 17);
    // rename over a file replaces it; over a directory it fails and changes nothing.
    ASSERT_EQ(fails([&] { call(vfs, OX_QSTR_rename, {S("/a"), S("/b")}); }), 0);
    EXPECT_EQ(get("/b"), "first");
    EXPECT_EQ(get("/a"), "errno 2");
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_rename, {S("/b"), S("/d")}); }), 21);
    EXPECT_EQ(get("/b"), "first");
    // chdir and getcwd of the engine.
    ASSERT_EQ(fails([&] { call(vfs, OX_QSTR_chdir, {S("/d")}); }), 0);
    // A relative name is resolved by the volume's own current directory, /d, without the current
    // directory of the VM. The later steps use absolute paths and do not depend on it.
    EXPECT_EQ(get("inner"), "x");
    std::string cwd;
    ASSERT_EQ(catch_raise([&] { cwd = str_of(call(vfs, OX_QSTR_getcwd)); }), OX_OBJ_NULL);
    EXPECT_EQ(cwd, "/d");
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_chdir, {S("/b")}); }), 2);
    // utime: a tuple, stored at FAT's two-second resolution; a list is refused.
    ox_obj_t times[2] = {ox_obj_new_int_from_uint(1700000001), OX_OBJ_NEW_SMALL_INT(0)};
    ASSERT_EQ(fails([&] { call(vfs, OX_QSTR_utime, {S("/b"), ox_obj_new_tuple(2, times)}); }), 0);
    ox_obj_t st = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] { st = call(vfs, OX_QSTR_stat, {S("/b")}); }), OX_OBJ_NULL);
    // The first tuple item is what is stored here: 1700000001 falls on an odd second and comes
    // back as 1700000000.
    EXPECT_EQ(int_item(st, 8), 1700000000);
    EXPECT_TRUE(raises(&ox_type_TypeError, [&] { call(vfs, OX_QSTR_utime, {S("/b"), ox_obj_new_list(2, times)}); }));
    // Times past 2038 fit FAT's calendar (to 2107); negative ones fit nothing.
    times[0] = ox_obj_new_int_from_uint(3000000000u);
    ASSERT_EQ(fails([&] { call(vfs, OX_QSTR_utime, {S("/b"), ox_obj_new_tuple(2, times)}); }), 0);
    ox_obj_t mtime = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] { mtime = item(call(vfs, OX_QSTR_stat, {S("/b")}), 8); }), OX_OBJ_NULL);
    // Compared as text because 3000000000 is above 2147483647, the largest signed 32-bit value.
    EXPECT_EQ(repr(mtime), "3000000000");
    times[0] = OX_OBJ_NEW_SMALL_INT(-1);
    EXPECT_TRUE(raises(&ox_type_OverflowError, [&] { call(vfs, OX_QSTR_utime, {S("/b"), ox_obj_new_tuple(2, times)}); }));
    // Label: read and written.
    std::string label;
    ASSERT_EQ(catch_raise([&] {
                  ox_store_attr(vfs, OX_QSTR_label, S("LUMORA"));
                  label = str_of(ox_load_attr(vfs, OX_QSTR_label));
              }),
              OX_OBJ_NULL);
    EXPECT_EQ(label, "LUMORA");
    // Import stat through the protocol.
    auto *proto = static_cast<const ox_vfs_proto_t *>(ox_proto_get(OX_QSTR_ilistdir, vfs));
    ASSERT_NE(proto, nullptr);
    // Called on the volume itself, past the mount table, so "/" is a directory here, whereas
    // ox_import_stat("/") reports that it does not exist.
    EXPECT_EQ(proto->import_stat(mount(), "/b"), OX_IMPORT_STAT_FILE);
    EXPECT_EQ(proto->import_stat(mount(), "/d"), OX_IMPORT_STAT_DIR);
    EXPECT_EQ(proto->import_stat(mount(), "/"), OX_IMPORT_STAT_DIR);
    EXPECT_EQ(proto->import_stat(mount(), "/zzz"), OX_IMPORT_STAT_NO_EXIST);
}

TEST_F(VfsFatTest, Streams) {
    format(512);
    put("/t.txt", "one\ntwo\nthree");
    ox_obj_t exc = catch_raise([&] {
        ox_obj_t f = call(vfs, OX_QSTR_open, {S("/t.txt"), S("r")});
        EXPECT_EQ(repr(call(f, OX_QSTR_readline)), "'one\\n'");
        // The text is 13 bytes long, so 5 back from the end is 8, the start of "three".
        EXPECT_EQ(ox_obj_get_int(call(f, OX_QSTR_seek, {OX_OBJ_NEW_SMALL_INT(-5), OX_OBJ_NEW_SMALL_INT(2)})), 8);
        EXPECT_EQ(repr(call(f, OX_QSTR_read)), "'three'");
        // The read above stopped at 13, and 9 back from there is 4, the start of "two".
        EXPECT_EQ(ox_obj_get_int(call(f, OX_QSTR_seek, {OX_OBJ_NEW_SMALL_INT(-9), OX_OBJ_NEW_SMALL_INT(1)})), 4);
        EXPECT_EQ(repr(call(f, OX_QSTR_read, {OX_OBJ_NEW_SMALL_INT(3)})), "'two'");
        // The position is 7 after reading "two", so going back 100 would land before the start.
        // That gives 22 (EINVAL).
        EXPECT_EQ(os_errno(catch_raise([&] {
                      call(f, OX_QSTR_seek, {OX_OBJ_NEW_SMALL_INT(-100), OX_OBJ_NEW_SMALL_INT(1)});
                  })),
                  22);
        // Only the first 19 characters are compared, since the object's address follows.
        EXPECT_EQ(print_to_string(f).substr(0, 19), "<io.TextIOWrapper 0");
        call(f, OX_QSTR_close);
        // A second close is allowed and does nothing, while reading a closed file gives 22.
        call(f, OX_QSTR_close);
        EXPECT_EQ(os_errno(catch_raise([&] { call(f, OX_QSTR_read); })), 22);
        // Append, then read and write in place.
        ox_obj_t a = call(vfs, OX_QSTR_open, {S("/t.txt"), S("a")});
        call(a, OX_QSTR_write, {S("!")});
        call(a, OX_QSTR_close);
        ox_obj_t rw = call(vfs, OX_QSTR_open, {S("/t.txt"), S("r+b")});
        call(rw, OX_QSTR_write, {B("ONE")});
        // Reading and writing share one position, which stands at 3 after "ONE", so the read must
        // first return to the start.
        call(rw, OX_QSTR_seek, {OX_OBJ_NEW_SMALL_INT(0)});
        EXPECT_EQ(repr(call(rw, OX_QSTR_read)), "b'ONE\\ntwo\\nthree!'");
        EXPECT_EQ(print_to_string(rw).substr(0, 12), "<io.FileIO 0");
        call(rw, OX_QSTR_close);
    });
    ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
}

TEST_F(VfsFatTest, SeeksThroughAFragmentedFile) {
    format(1008);
    // Two files written in turns, so that their clusters interleave.
    std::string a, b;
    ox_obj_t exc = catch_raise([&] {
        ox_obj_t fa = call(vfs, OX_QSTR_open, {S("/a"), S("wb")});
        ox_obj_t fb = call(vfs, OX_QSTR_open, {S("/b"), S("wb")});
        // Twenty rounds of 700 and 300 bytes leave 14000 bytes in /a and 6000 in /b.
        for (int round = 0; round < 20; ++round) {
            uint8_t chunk[700];
            for (size_t i = 0; i < sizeof chunk; ++i) {
                chunk[i] = static_cast<uint8_t>(round * 7 + i);
            }
            call(fa, OX_QSTR_write, {ox_obj_new_bytes(chunk, sizeof chunk)});
            call(fb, OX_QSTR_write, {ox_obj_new_bytes(chunk, 300)});
        }
        call(fa, OX_QSTR_close);
        call(fb, OX_QSTR_close);
    });
    ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
    // A read from start to end serves as the reference for the seeks below.
    a = get("/a");
    ASSERT_EQ(a.size(), 14000u);
    std::string got;
    exc = catch_raise([&] {
        ox_obj_t f = call(vfs, OX_QSTR_open, {S("/a"), S("rb")});
        // The order jumps forwards and backwards, so the cluster chain must also be followed again
        // from an earlier point. Ten bytes from 511 cross the first sector boundary, and 512
        // starts right on it.
        for (int pos : {13000, 5, 7001, 0, 12999, 511, 512, 4096}) {
            call(f, OX_QSTR_seek, {OX_OBJ_NEW_SMALL_INT(pos)});
            got += str_of(call(f, OX_QSTR_read, {OX_OBJ_NEW_SMALL_INT(10)}));
        }
        call(f, OX_QSTR_close);
    });
    ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
    std::string want;
    for (int pos : {13000, 5, 7001, 0, 12999, 511, 512, 4096}) {
        want += a.substr(pos, 10);
    }
    EXPECT_EQ(got, want);
}

TEST_F(VfsFatTest, WriteProtectionForPython) {
    format(256);
    put("/f", "data");
    // A file opened while Python had the volume writes nothing once the host has it.
    ox_obj_t open_file = call(vfs, OX_QSTR_open, {S("/g"), S("w")});
    // These bytes are still buffered when the flags change. The later get("/g") returns an empty
    // text: opening created the entry, but "before" never reached the disk.
    call(open_file, OX_QSTR_write, {S("before")});
    // Both flags together mean that the host may write and that concurrent writing is barred,
    // which makes the volume read-only for Python.
    mount()->blockdev.flags |= OX_BLOCKDEV_FLAG_USB_WRITABLE | OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    EXPECT_EQ(fails([&] { call(open_file, OX_QSTR_write, {S("after")}); }), 30);
    EXPECT_EQ(fails([&] { call(open_file, OX_QSTR_flush, {}); }), 30);
    // Closing reports the error too, since it can no longer write out what is pending.
    EXPECT_EQ(fails([&] { call(open_file, OX_QSTR_close, {}); }), 30);
    EXPECT_EQ(get("/g"), "");
    for (const char *mode : {"w", "a", "x", "r+", "wb", "rb+"}) {
        EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_open, {S("/f"), S(mode)}); }), 30) << mode;
    }
    ox_obj_t times[2] = {OX_OBJ_NEW_SMALL_INT(1000000000), OX_OBJ_NEW_SMALL_INT(0)};  // 2001
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_mkdir, {S("/d")}); }), 30);
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_remove, {S("/f")}); }), 30);
    // /f is a file, yet the answer is 30 (EROFS) and not 20: protection is checked before the kind
    // of the target.
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_rmdir, {S("/f")}); }), 30);
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_rename, {S("/f"), S("/g")}); }), 30);
    EXPECT_EQ(fails([&] { call(vfs, OX_QSTR_utime, {S("/f"), ox_obj_new_tuple(2, times)}); }), 30);
    EXPECT_EQ(fails([&] { ox_store_attr(vfs, OX_QSTR_label, S("X")); }), 30);
    EXPECT_EQ(get("/f"), "data");
    EXPECT_EQ(ox_load_attr(vfs, OX_QSTR_readonly), ox_const_true);
    // A workflow holding the lock may write regardless.
    mount()->blockdev.flags |= OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION;
    // The two flags set earlier are still there, and the new one overrides them.
    EXPECT_EQ(ox_load_attr(vfs, OX_QSTR_readonly), ox_const_false);
    put("/f", "new");
    EXPECT_EQ(get("/f"), "new");
}

// Opens /f on a fresh volume that nothing else refers to, and returns the file only.
__attribute__((noinline)) ox_obj_t open_on_unreferenced_volume(ox_obj_t dev, uintptr_t *volume_address) {
    // The volume is held only in this function's frame. noinline keeps that frame apart from the
    // test's own, where a leftover pointer would keep the volume alive.
    ox_obj_t v = OX_OBJ_TYPE_GET_SLOT(&ox_fat_vfs_type, make_new)(&ox_fat_vfs_type, 1, 0, &dev);
    *volume_address = v ^ 0x5A5A5A5A;  // hidden from the collector's scan
    return call(v, OX_QSTR_open, {S("/f"), S("w")});
}

// Overwrites 4096 bytes of stack where finished calls may have left the volume's address, which
// the collector's scan would take for a live reference. volatile stops the compiler from dropping
// the writes.
__attribute__((noinline)) void scrub_stack() {
    volatile uint8_t junk[4096];
    for (auto &b : junk) {
        b = 0;
    }
}

TEST_F(VfsFatTest, AnOpenFileKeepsItsVolumeAlive) {
    format(128);
    uintptr_t hidden = 0;
    ox_obj_t f = OX_OBJ_NULL;
    // The volume mounted by format() keeps the disk reachable. This second volume on the same disk
    // is referred to by its open file alone.
    ASSERT_EQ(catch_raise([&] { f = open_on_unreferenced_volume(disk, &hidden); }), OX_OBJ_NULL);
    vfs = OX_OBJ_NULL;
    scrub_stack();
    gc_collect();
    // A size of 0 would mean that the block had been freed. The XOR with the same constant
    // restores the address.
    EXPECT_NE(gc_nbytes(OX_OBJ_TO_PTR(hidden ^ 0x5A5A5A5A)), 0u) << "the volume was collected under its file";
    ASSERT_EQ(catch_raise([&] {
                  // Writing after the collection uses the volume's state again, so the file must
                  // have kept it intact.
                  call(f, OX_QSTR_write, {S("still here")});
                  call(f, OX_QSTR_close);
              }),
              OX_OBJ_NULL);
}

TEST_F(VfsFatTest, MountedReadOnlyForPythonOrWritable) {
    HostDir host;
    // Both mount points must exist as directories in the root volume before anything is mounted on
    // them.
    mkdir(host.at("ro").c_str(), 0777);
    mkdir(host.at("rw").c_str(), 0777);
    ox_obj_t ro = OX_OBJ_NULL, rw = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] {
                  sim_hostdir_mount_root(host.path.c_str());
                  ro = formatted_volume(128);
                  rw = formatted_volume(128);
                  // The third argument makes the mount read-only for Python, so opening for
                  // writing gives 30 there, while the same call works on the other volume.
                  ox_vfs_mount(ro, S("/ro"), true);
                  ox_vfs_mount(rw, S("/rw"), false);
              }),
              OX_OBJ_NULL);
    EXPECT_EQ(fails([&] { ox_vfs_open(S("/ro/x"), S("w")); }), 30);
    EXPECT_EQ(ox_load_attr(ro, OX_QSTR_readonly), ox_const_true);
    EXPECT_EQ(ox_load_attr(rw, OX_QSTR_readonly), ox_const_false);
    ASSERT_EQ(fails([&] { call(ox_vfs_open(S("/rw/x"), S("w")), OX_QSTR_close); }), 0);
    ox_obj_t names = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] { names = ox_vfs_listdir(S("/rw")); }), OX_OBJ_NULL);
    EXPECT_EQ(repr(names), "['x']");
}

TEST_F(VfsFatTest, AFullVolumeReportsNoSpace) {
    format(128);
    ox_obj_t exc = catch_raise([&] {
        ox_obj_t f = call(vfs, OX_QSTR_open, {S("/big"), S("wb")});
        ox_obj_t chunk = ox_obj_new_bytes_of_zeros(4096);
        // 64 writes of 4096 bytes make 256 KiB, four times the 64 KiB disk, so the loop must end
        // in an exception: 28 (ENOSPC).
        for (int i = 0; i < 64; ++i) {
            call(f, OX_QSTR_write, {chunk});
        }
    });
    EXPECT_EQ(os_errno(exc), 28);
}

TEST_F(VfsFatTest, PythonBlockDevice) {
    format(512, &ramdisk_py_type);
    put("/p.txt", "through methods");
    EXPECT_EQ(get("/p.txt"), "through methods");
    // A device that raises is a disk error for the engine, not a jump through it.
    ox_obj_t exc = catch_raise([&] {
        ox_obj_t other = new_disk(64, &ramdisk_py_type);
        // Set after the disk is made and before the volume, because the constructor already reads
        // from the device.
        OX_OBJ_TO_PTR<ramdisk_t>(other)->fail_reads = 1;
        make_vfs(other);
    });
    // The ValueError raised by readblocks does not come through: the caller sees an OSError with
    // errno 5 (EIO).
    EXPECT_EQ(os_errno(exc), 5);
}

TEST_F(VfsFatTest, NativeDeviceErrors) {
    format(64);
    put("/f", "x");
    // The disk holds a valid file system by now, so the error from a second volume on it can only
    // come from the failed read.
    OX_OBJ_TO_PTR<ramdisk_t>(disk)->fail_reads = -EIO;
    ox_obj_t exc = catch_raise([&] { make_vfs(disk); });
    EXPECT_EQ(os_errno(exc), 5);
}

}  // namespace
