// The host-directory volume: confinement beneath its directory (dot-dot, absolute and
// relative symbolic links, links in the middle of a path), files and their modes, listings,
// names, and the source reader over its files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vfs_fixture.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/reader.h"

using namespace vfs_test;

namespace {

class HostDirTest : public SizedHeapTest<64 * 1024> {
protected:
    HostDir outside;  // must stay untouched
    HostDir host;     // the volume's directory
    ox_obj_t vol = OX_OBJ_NULL;

    void SetUp() override {
        SizedHeapTest::SetUp();
        // Mounted, so that the collector reaches it (the fixture's members are no roots).
        ASSERT_EQ(catch_raise([&] {
                      vol = sim_hostdir_new(host.path.c_str(), false);
                      ox_vfs_mount(vol, S("/"), false);
                  }),
                  OX_OBJ_NULL);
    }

    // path read through the volume, or the errno it fails with (as "errno N").
    std::string read(const char *path, const char *mode = "r") {
        std::string out;
        ox_obj_t exc = catch_raise([&] {
            ox_obj_t f = call(vol, OX_QSTR_open, {S(path), S(mode)});
            out = str_of(call(f, OX_QSTR_read));
            call(f, OX_QSTR_close);
        });
        return exc == OX_OBJ_NULL ? out : "errno " + std::to_string(os_errno(exc));
    }
    int fails(const std::function<void()> &f) {
        return os_errno(catch_raise(f));
    }
    // A link leading out of the volume is refused as crossing out of it (or, without
    // openat2, as a link).
    // A link leading out is refused as a permission (ELOOP where links cannot be followed
    // safely at all).
    static bool escape_refused(int err) {
        return err == EACCES || err == ELOOP;
    }
};

TEST_F(HostDirTest, EscapesAreRefused) {
    outside.write("secret", "SECRET");
    mkdir(host.at("sub").c_str(), 0777);
    host.write("sub/file", "inside");
    ASSERT_EQ(symlink(outside.at("secret").c_str(), host.at("abs").c_str()), 0);
    std::string up = "../" + outside.path.substr(outside.path.rfind('/') + 1);
    ASSERT_EQ(symlink((up + "/secret").c_str(), host.at("rel").c_str()), 0);
    ASSERT_EQ(symlink(up.c_str(), host.at("dirlink").c_str()), 0);
    ASSERT_EQ(symlink("/", host.at("rootlink").c_str()), 0);
    ASSERT_EQ(symlink("sub/file", host.at("ok").c_str()), 0);

    // Dot-dot is resolved by name and stops at the volume's root.
    std::string dotdot = "/../../.." + outside.path + "/secret";
    EXPECT_EQ(read(dotdot.c_str()), "errno 2");
    EXPECT_EQ(read((up + "/secret").c_str()), "errno 2");
    EXPECT_EQ(read("sub/../../../etc/passwd"), "errno 2");
    // Links leading out fail whatever the operation; a link that stays inside works.
    for (const char *path : {"abs", "rel", "dirlink/secret", "rootlink/etc/passwd", "sub/../abs"}) {
        std::string got = read(path);
        EXPECT_TRUE(got == "errno 13" || got == "errno 40") << path << ": " << got;
        EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_stat, {S(path)}); }))) << path;
    }
    EXPECT_EQ(read("ok"), "inside");
    EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_ilistdir, {S("dirlink")}); })));
    EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_open, {S("abs"), S("w")}); })));
    EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_open, {S("dirlink/planted"), S("w")}); })));
    EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_mkdir, {S("dirlink/made")}); })));
    EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_remove, {S("dirlink/secret")}); })));
    EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_rename, {S("dirlink/secret"), S("stolen")}); })));
    EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_rename, {S("sub/file"), S("dirlink/planted")}); })));
    EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_chdir, {S("dirlink")}); })));
    ox_obj_t zeros[2] = {OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_SMALL_INT(0)};
    EXPECT_TRUE(escape_refused(fails([&] { call(vol, OX_QSTR_utime, {S("abs"), ox_obj_new_tuple(2, zeros)}); })));
    EXPECT_EQ(outside.read("secret"), "SECRET");
    EXPECT_FALSE(outside.exists("planted"));
    EXPECT_FALSE(outside.exists("made"));
    EXPECT_TRUE(host.exists("sub/file"));
    // Removing a link removes the link, never its target.
    ASSERT_EQ(fails([&] { call(vol, OX_QSTR_remove, {S("abs")}); }), 0);
    EXPECT_FALSE(host.exists("abs"));
    EXPECT_EQ(outside.read("secret"), "SECRET");
    // The listing shows links without following them.
    ox_obj_t entries = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] {
                  entries = ox_obj_new_list(0, nullptr);
                  ox_obj_list_extend(entries, call(vol, OX_QSTR_ilistdir, {S("/")}));
              }),
              OX_OBJ_NULL);
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(entries, &n, &items);
    for (size_t i = 0; i < n; ++i) {
        if (str_of(item(items[i], 0)) == "dirlink") {
            EXPECT_EQ(int_item(items[i], 1), 0x8000);
            EXPECT_EQ(int_item(items[i], 3), 0);
        }
    }
}

TEST_F(HostDirTest, OpenModes) {
    host.write("f", "abc");
    EXPECT_EQ(read("f"), "abc");
    EXPECT_EQ(read("missing"), "errno 2");
    EXPECT_EQ(read("/"), "errno 21");
    // w truncates, a appends, x refuses an existing file, r+ reads and writes in place.
    auto write = [&](const char *path, const char *mode, const char *data) {
        ox_obj_t f = call(vol, OX_QSTR_open, {S(path), S(mode)});
        call(f, OX_QSTR_write, {S(data)});
        call(f, OX_QSTR_close);
    };
    ASSERT_EQ(fails([&] { write("f", "a", "def"); }), 0);
    EXPECT_EQ(host.read("f"), "abcdef");
    // An appending file starts at its end: tell() says so and a+ reads nothing there.
    ASSERT_EQ(catch_raise([&] {
                  for (const char *mode : {"a", "a+"}) {
                      ox_obj_t f = call(vol, OX_QSTR_open, {S("f"), S(mode)});
                      EXPECT_EQ(ox_obj_get_int(call(f, OX_QSTR_tell)), 6) << mode;
                      call(f, OX_QSTR_close);
                  }
                  ox_obj_t f = call(vol, OX_QSTR_open, {S("f"), S("a+")});
                  EXPECT_EQ(repr(call(f, OX_QSTR_read)), "''");
                  call(f, OX_QSTR_close);
              }),
              OX_OBJ_NULL);
    ASSERT_EQ(fails([&] { write("f", "w", "X"); }), 0);
    EXPECT_EQ(host.read("f"), "X");
    EXPECT_EQ(fails([&] { write("f", "x", "Y"); }), 17);
    ASSERT_EQ(fails([&] { write("g", "x", "new"); }), 0);
    EXPECT_EQ(host.read("g"), "new");
    ASSERT_EQ(fails([&] { write("g", "r+", "N"); }), 0);
    EXPECT_EQ(host.read("g"), "New");
    EXPECT_EQ(fails([&] { write("g", "r", "Z"); }), 9);  // not open for writing
    EXPECT_EQ(fails([&] { write("nodir/h", "w", "Z"); }), 2);
    // The failing name travels with the error.
    ox_obj_t exc = catch_raise([&] { call(vol, OX_QSTR_open, {S("missing"), S("r")}); });
    EXPECT_EQ(exception_text(exc), "[Errno 2] No such file/directory: missing");
    // A FIFO would block the board: refused without waiting.
    ASSERT_EQ(mkfifo(host.at("fifo").c_str(), 0666), 0);
    EXPECT_EQ(read("fifo"), "errno 13");
    // A volume mounted read-only refuses every write.
    ox_obj_t ro = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] { ro = sim_hostdir_new(host.path.c_str(), true); }), OX_OBJ_NULL);
    for (const char *mode : {"w", "a", "x", "r+", "wb"}) {
        EXPECT_EQ(fails([&] { call(ro, OX_QSTR_open, {S("f"), S(mode)}); }), 30) << mode;
    }
    EXPECT_EQ(fails([&] { call(ro, OX_QSTR_mkdir, {S("d")}); }), 30);
    EXPECT_EQ(fails([&] { call(ro, OX_QSTR_remove, {S("f")}); }), 30);
    EXPECT_EQ(fails([&] { call(ro, OX_QSTR_rename, {S("f"), S("q")}); }), 30);
    EXPECT_EQ(host.read("f"), "X");
    EXPECT_EQ(ox_load_attr(ro, OX_QSTR_readonly), ox_const_true);
    EXPECT_EQ(ox_load_attr(vol, OX_QSTR_readonly), ox_const_false);
}

TEST_F(HostDirTest, Streams) {
    host.write("t.txt", "one\ntwo\nthree");
    ox_obj_t exc = catch_raise([&] {
        ox_obj_t f = call(vol, OX_QSTR_open, {S("t.txt"), S("r")});
        EXPECT_EQ(repr(call(f, OX_QSTR_readline)), "'one\\n'");
        EXPECT_EQ(repr(call(f, OX_QSTR_read, {OX_OBJ_NEW_SMALL_INT(2)})), "'tw'");
        EXPECT_EQ(ox_obj_get_int(call(f, OX_QSTR_tell)), 6);
        EXPECT_EQ(ox_obj_get_int(call(f, OX_QSTR_seek, {OX_OBJ_NEW_SMALL_INT(-5), OX_OBJ_NEW_SMALL_INT(2)})), 8);
        EXPECT_EQ(repr(call(f, OX_QSTR_read)), "'three'");
        EXPECT_EQ(repr(call(f, OX_QSTR_read)), "''");
        EXPECT_EQ(ox_obj_get_int(call(f, OX_QSTR_seek, {OX_OBJ_NEW_SMALL_INT(0)})), 0);
        EXPECT_EQ(repr(call(f, OX_QSTR_readlines)), "['one\\n', 'two\\n', 'three']");
        EXPECT_EQ(os_errno(catch_raise([&] { call(f, OX_QSTR_seek, {OX_OBJ_NEW_SMALL_INT(-1)}); })), 22);
        call(f, OX_QSTR_close);
        call(f, OX_QSTR_close);  // closing twice is fine
        EXPECT_EQ(os_errno(catch_raise([&] { call(f, OX_QSTR_read); })), 22);
        // Binary mode gives bytes and prints as FileIO.
        ox_obj_t b = call(vol, OX_QSTR_open, {S("t.txt"), S("rb")});
        EXPECT_EQ(repr(call(b, OX_QSTR_read, {OX_OBJ_NEW_SMALL_INT(3)})), "b'one'");
        EXPECT_EQ(print_to_string(b).substr(0, 12), "<io.FileIO 0");
        EXPECT_EQ(call(b, OX_QSTR___enter__), b);
        ox_obj_t none = ox_const_none;
        call(b, OX_QSTR___exit__, {none, none, none});
        EXPECT_EQ(os_errno(catch_raise([&] { call(b, OX_QSTR_read); })), 22);
        EXPECT_EQ(print_to_string(call(vol, OX_QSTR_open, {S("t.txt"), S("r")})).substr(0, 19), "<io.TextIOWrapper 0");
    });
    ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
}

TEST_F(HostDirTest, NamesAndListings) {
    mkdir(host.at("d").c_str(), 0777);
    host.write("d/a", "12345");
    host.write("old", "O");
    host.write("new", "N");
    // rename replaces an existing file; onto a directory it fails.
    ASSERT_EQ(fails([&] { call(vol, OX_QSTR_rename, {S("old"), S("new")}); }), 0);
    EXPECT_EQ(host.read("new"), "O");
    EXPECT_FALSE(host.exists("old"));
    EXPECT_EQ(fails([&] { call(vol, OX_QSTR_rename, {S("new"), S("d")}); }), 21);
    EXPECT_EQ(fails([&] { call(vol, OX_QSTR_remove, {S("d")}); }), 21);
    EXPECT_EQ(fails([&] { call(vol, OX_QSTR_rmdir, {S("new")}); }), 20);
    EXPECT_EQ(fails([&] { call(vol, OX_QSTR_rmdir, {S("d")}); }), 39);
    EXPECT_EQ(fails([&] { call(vol, OX_QSTR_rmdir, {S("/")}); }), 16);
    EXPECT_EQ(fails([&] { call(vol, OX_QSTR_mkdir, {S("/")}); }), 17);
    EXPECT_EQ(fails([&] { call(vol, OX_QSTR_mkdir, {S("d")}); }), 17);
    ASSERT_EQ(fails([&] { call(vol, OX_QSTR_mkdir, {S("d/e")}); }), 0);

    struct stat host_st;
    ASSERT_EQ(::stat(host.at("d/a").c_str(), &host_st), 0);
    ox_obj_t listing = OX_OBJ_NULL;
    ox_obj_t exc = catch_raise([&] {
        ox_obj_t st = call(vol, OX_QSTR_stat, {S("d/a")});
        EXPECT_EQ(int_item(st, 0), 0x8000);
        EXPECT_EQ(int_item(st, 6), 5);
        EXPECT_EQ(int_item(st, 8), host_st.st_mtime);
        EXPECT_EQ(int_item(call(vol, OX_QSTR_stat, {S("d")}), 0), 0x4000);
        EXPECT_EQ(int_item(call(vol, OX_QSTR_stat, {S("/")}), 0), 0x4000);
        // utime sets the modification time; the times must be a tuple.
        ox_obj_t times[2] = {OX_OBJ_NEW_SMALL_INT(1000000000), ox_obj_new_int(1234567890)};
        call(vol, OX_QSTR_utime, {S("d/a"), ox_obj_new_tuple(2, times)});
        EXPECT_EQ(int_item(call(vol, OX_QSTR_stat, {S("d/a")}), 8), 1234567890);
        EXPECT_TRUE(raises(&ox_type_TypeError, [&] { call(vol, OX_QSTR_utime, {S("d/a"), ox_obj_new_list(2, times)}); }));
        // Entries: (name, type, 0, size); a bytes directory gives bytes names.
        listing = ox_obj_new_list(0, nullptr);
        ox_obj_list_extend(listing, call(vol, OX_QSTR_ilistdir, {S("d")}));
        size_t n;
        ox_obj_t *items;
        ox_obj_t blist = ox_obj_new_list(0, nullptr);
        ox_obj_list_extend(blist, call(vol, OX_QSTR_ilistdir, {B("d/e/..")}));
        ox_obj_list_get(blist, &n, &items);
        ASSERT_EQ(n, 2u);
        EXPECT_TRUE(ox_obj_is_type(item(items[0], 0), &ox_type_bytes));
        // chdir/getcwd of the volume itself.
        call(vol, OX_QSTR_chdir, {S("d/e")});
        EXPECT_EQ(str_of(call(vol, OX_QSTR_getcwd)), "/d/e");
        EXPECT_EQ(int_item(call(vol, OX_QSTR_stat, {S("../a")}), 6), 5);
        ox_obj_t sv = call(vol, OX_QSTR_statvfs, {S("/")});
        EXPECT_GT(ox_obj_int_sign(item(sv, 0)), 0);  // host figures may exceed a small int
        EXPECT_GT(ox_obj_int_sign(item(sv, 9)), 0);
    });
    ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(listing, &n, &items);
    ASSERT_EQ(n, 2u);
    std::string a = repr(items[0]), b = repr(items[1]);
    if (a > b) {
        std::swap(a, b);
    }
    EXPECT_EQ(a, "('a', 32768, 0, 5)");
    EXPECT_EQ(b, "('e', 16384, 0, 0)");
}

TEST_F(HostDirTest, SourceReaderReadsEveryByte) {
    // Sizes around the reader's buffer length.
    for (size_t size : {0u, 1u, 24u, 25u, 26u, 49u, 50u, 51u, 1000u}) {
        std::string data;
        for (size_t i = 0; i < size; ++i) {
            data += static_cast<char>('a' + i % 26);
        }
        host.write("src.py", data);
        std::string got;
        ox_obj_t exc = catch_raise([&] {
            ox_reader_t reader;
            ox_reader_new_file(&reader, qstr_from_str("/src.py"));
            for (uintptr_t c; (c = reader.readbyte(reader.data)) != OX_READER_EOF;) {
                got += static_cast<char>(c);
            }
            EXPECT_EQ(reader.readbyte(reader.data), OX_READER_EOF);
            reader.close(reader.data);
        });
        ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
        EXPECT_EQ(got, data) << size;
    }
    EXPECT_EQ(os_errno(catch_raise([] {
                  ox_reader_t reader;
                  ox_reader_new_file(&reader, qstr_from_str("/missing.py"));
              })),
              2);
}

}  // namespace
