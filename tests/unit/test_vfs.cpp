// The virtual file system: path lookup over the mount table, absolute paths, the open-mode
// grammar, the operations on the virtual root, mounting rules, the current directory, and
// import stat, over host-directory volumes.
#include <string>

#include "vfs_fixture.h"
#include "py/objlist.h"
#include "py/oxstate.h"

using namespace vfs_test;

namespace {

// Neither directory is mounted when a test starts: mount_root() puts host at "/", and mount_sd()
// puts second at "/sd". Calls that may raise go through catch_raise, which gives back the
// exception object, or OX_OBJ_NULL when nothing was raised.
class VfsTest : public SizedHeapTest<64 * 1024> {
protected:
    HostDir host;
    HostDir second;


    void mount_root() {
        ASSERT_EQ(catch_raise([&] { sim_hostdir_mount_root(host.path.c_str()); }), OX_OBJ_NULL);
    }
    // Needs host already serving "/", since a mount point has to exist as a directory in the tree.
    // That is why sd is first made inside host, below the volume system.
    void mount_sd() {
        mkdir(host.at("sd").c_str(), 0777);
        ASSERT_EQ(catch_raise([&] {
                      ox_vfs_mount(sim_hostdir_new(second.path.c_str(), false), S("/sd"), false);
                  }),
                  OX_OBJ_NULL);
    }
    // Reads in text mode. If anything raises, the test is marked failed and the text read so far
    // is returned, which is empty when the open itself failed.
    std::string read_file(const char *path) {
        std::string out;
        ox_obj_t exc = catch_raise([&] {
            ox_obj_t f = ox_vfs_open(S(path), S("r"));
            out = str_of(call(f, OX_QSTR_read));
            call(f, OX_QSTR_close);
        });
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning std::string cannot do.
        EXPECT_EQ(exc, OX_OBJ_NULL) << path << ": " << (exc ? exception_text(exc) : "");
        return out;
    }
};

TEST_F(VfsTest, LookupFollowsTheTableOrder) {
    // Records are built by hand with small integers as their objects, because the lookup is only
    // compared by record address and never calls into a volume. The second field is the length of
    // the path: 1 for "/", 3 for "/sd".
    ox_vfs_mount_t root = {"/", 1, OX_OBJ_NEW_SMALL_INT(1), nullptr};
    ox_vfs_mount_t sd = {"/sd", 3, OX_OBJ_NEW_SMALL_INT(2), nullptr};
    ox_vfs_mount_static(&root);
    ox_vfs_mount_static(&sd);  // later mounts are found first
    // A prefix counts only at a component boundary: "/sd/x" leaves "/x" for the sd record, while
    // "/sdx" stays whole and goes to the root record. "/sd" and "/sd/" both leave "/". A null rest
    // means that the remainder is not checked.
    struct Case {
        const char *path;
        ox_vfs_mount_t *mount;
        const char *rest;
    } cases[] = {
        {"/sd/x", &sd, "/x"},   {"/sd", &sd, "/"},         {"/sd/", &sd, "/"},   {"/sdx", &root, "/sdx"},
        {"/s", &root, "/s"},    {"/lib/a.py", &root, "/lib/a.py"}, {"/", OX_VFS_ROOT, nullptr},
        {"", OX_VFS_ROOT, nullptr}, {"rel/x", &root, "rel/x"},
    };
    for (const Case &c : cases) {
        const char *rest = nullptr;
        EXPECT_EQ(ox_vfs_lookup_path(c.path, &rest), c.mount) << c.path;
        if (c.rest != nullptr) {
            EXPECT_STREQ(rest, c.rest) << c.path;
        }
    }
    // Relative paths go to the current mount unchanged.
    OX_STATE_VM(vfs_cur) = &sd;
    const char *rest = nullptr;
    EXPECT_EQ(ox_vfs_lookup_path("a/b", &rest), &sd);
    EXPECT_STREQ(rest, "a/b");
    // Without "/" mounted, anything else is nothing.
    OX_STATE_VM(vfs_cur) = OX_VFS_ROOT;
    // Makes sd the only record in the table: the head points at it and its next link is cut, so no
    // "/" record is left to catch "/other".
    OX_STATE_VM(vfs_mount_table) = &sd;
    sd.next = nullptr;
    EXPECT_EQ(ox_vfs_lookup_path("/other", &rest), OX_VFS_NONE);
}

TEST_F(VfsTest, AbsolutePathsResolveDotsAndSlashes) {
    // Each path is joined to cwd and then reduced: "/a/b" with "../c/./d" drops b, skips the dot
    // and gives "/a/c/d". A ".." at the top stays at "/", and "..." is an ordinary name.
    struct Case {
        const char *cwd;
        const char *path;
        const char *abs;
    } cases[] = {
        {"/", "a/../b", "/b"},       {"/", "/a/./b/", "/a/b"},  {"/", "../../x", "/x"},     {"/lib", "", "/lib"},
        {"/lib", "x.py", "/lib/x.py"}, {"/lib", "..", "/"},       {"/", "//a//b//", "/a/b"}, {"/a/b", "../c/./d", "/a/c/d"},
        {"/", "/..", "/"},           {"/", ".", "/"},           {"/", "...", "/..."},
    };
    for (const Case &c : cases) {
        // The current directory is set directly in the VM state. No mount is needed, because
        // resolving works on the text alone.
        OX_STATE_VM(cwd_path) = S(c.cwd);
        std::string got;
        ASSERT_EQ(catch_raise([&] { got = str_of(ox_vfs_abspath(S(c.path))); }), OX_OBJ_NULL);
        EXPECT_EQ(got, c.abs) << c.cwd << " + " << c.path;
    }
    // A null cwd_path stands for "/", so the relative "x/../y" below still becomes "/y".
    OX_STATE_VM(cwd_path) = OX_OBJ_NULL;
    ox_obj_t b = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] { b = ox_vfs_abspath(B("x/../y")); }), OX_OBJ_NULL);
    // The result has the type of the argument: bytes in, bytes out.
    EXPECT_TRUE(ox_obj_is_type(b, &ox_type_bytes));
    EXPECT_EQ(str_of(b), "/y");
    // A NUL would cut the path short for the volume: refused.
    ox_obj_t exc = catch_raise([&] { ox_vfs_abspath(ox_obj_new_str("ok\0/../../x", 11)); });
    // The explicit length 11 counts the NUL, so the text after it reaches the function too. The
    // null test comes first so that a missing exception fails here instead of being passed to the
    // match.
    ASSERT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_ValueError));
}

TEST_F(VfsTest, OpenModeGrammar) {
    // A valid mode has one of r, w, x, a, at most one "+", and at most one of b and t, in any
    // order: "+r" passes, "wbt" and "rw" do not. Rows marked invalid leave the other flags out, as
    // these are not compared.
    struct Case {
        const char *mode;
        bool valid, read, write, binary;
    } cases[] = {
        {"r", true, true, false, false},  {"rb", true, true, false, true},  {"rt", true, true, false, false},
        {"w", true, false, true, false},  {"wb", true, false, true, true},  {"x", true, false, true, false},
        {"a", true, false, true, false},  {"r+", true, true, true, false},  {"+r", true, true, true, false},
        {"rb+", true, true, true, true},  {"w+b", true, true, true, true},  {"", false},
        {"rw", false},                    {"wbt", false},                   {"r++", false},
        {"rbb", false},                   {"q", false},                     {"b", false},
        {"r+t+", false},                  {"ra", false},                    {"U", false},
    };
    for (const Case &c : cases) {
        // Zeroed first, so that m holds defined values even when the parser raises before the
        // assignment.
        ox_vfs_open_mode_t m = {};
        ox_obj_t exc = catch_raise([&] { m = ox_vfs_parse_mode(c.mode); });
        if (!c.valid) {
            ASSERT_NE(exc, OX_OBJ_NULL) << c.mode;
            EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_ValueError)) << c.mode;
            EXPECT_EQ(exception_text(exc), "Invalid mode");
            continue;
        }
        ASSERT_EQ(exc, OX_OBJ_NULL) << c.mode;
        EXPECT_EQ(m.read, c.read) << c.mode;
        EXPECT_EQ(m.write, c.write) << c.mode;
        EXPECT_EQ(m.binary, c.binary) << c.mode;
    }
    ox_vfs_open_mode_t w = ox_vfs_parse_mode("w"), x = ox_vfs_parse_mode("x"), a = ox_vfs_parse_mode("a");
    // The loop above cannot tell w, x and a apart, since all three give write without read. These
    // flags do: w truncates, x insists on a new file, a keeps the content and appends.
    EXPECT_TRUE(w.create && w.truncate && !w.exclusive && !w.append);
    EXPECT_TRUE(x.create && x.exclusive && !x.truncate);
    EXPECT_TRUE(a.create && a.append && !a.truncate);
}

TEST_F(VfsTest, TheBareRootAboveNoMounts) {
    // Two different failures with an empty table: the virtual root refuses the operation with
    // errno 1 (EPERM), while a path that belongs to no mount gives 19 (ENODEV).
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_proxy_call(OX_VFS_ROOT, OX_QSTR_stat, 0, nullptr); })), 1);
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_proxy_call(OX_VFS_NONE, OX_QSTR_stat, 0, nullptr); })), 19);
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_stat(S("/x")); })), 19);
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_open(S("/x"), S("r")); })), 19);
    // "/" exists even with nothing mounted, so creating it gives 17 (EEXIST).
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_mkdir(S("/")); })), 17);
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_remove(S("/")); })), 1);
    ox_obj_t st = OX_OBJ_NULL, sv = OX_OBJ_NULL, ls = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] {
                  st = ox_vfs_stat(S("/"));
                  sv = ox_vfs_statvfs(S("/"));
                  ls = ox_vfs_listdir(S("/"));
              }),
              OX_OBJ_NULL);
    // The virtual root answers as an empty directory. 16384 is 0x4000, the directory bit of the
    // mode.
    EXPECT_EQ(repr(st), "(16384, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
    EXPECT_EQ(repr(sv), "(0, 0, 0, 0, 0, 0, 0, 0, 0, 96)");
    EXPECT_EQ(repr(ls), "[]");
}

TEST_F(VfsTest, FilesThroughTheRootMount) {
    mount_root();
    host.write("hello.txt", "hi there\n");
    EXPECT_EQ(read_file("/hello.txt"), "hi there\n");
    EXPECT_EQ(read_file("hello.txt"), "hi there\n");
    // open() itself, with keywords.
    ox_obj_t exc = catch_raise([&] {
        // The calling convention puts positional arguments first, then key and value pairs: one
        // path, then mode="wb", which matches the counts 1 and 1 in the call.
        ox_obj_t args[] = {S("/new.bin"), OX_OBJ_NEW_QSTR(OX_QSTR_mode), S("wb")};
        ox_obj_t f = ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_builtin_open_obj), 1, 1, args);
        call(f, OX_QSTR_write, {B("\x01\x02")});
        call(f, OX_QSTR_close);
    });
    ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
    // Read back through the host directory and not through the volume, so a write that never
    // reached the real file would show. The stream was closed first for the same reason.
    EXPECT_EQ(host.read("new.bin"), "\x01\x02");
    ox_obj_t ls = OX_OBJ_NULL;
    ASSERT_EQ(catch_raise([&] { ls = ox_vfs_listdir(S("/")); }), OX_OBJ_NULL);
    size_t n;
    ox_obj_t *items;
    ox_obj_list_get(ls, &n, &items);
    // hello.txt, written from the host side, and new.bin, written through open().
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_mkdir(S("/")); })), 17);
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_open(S("/missing"), S("r")); })), 2);
    // The error names the path as given, not as the volume saw it.
    EXPECT_EQ(exception_text(catch_raise([] { ox_vfs_open(S("nodir/../../missing"), S("r")); })),
              "[Errno 2] No such file/directory: nodir/../../missing");
}

TEST_F(VfsTest, CurrentDirectory) {
    mount_root();
    mkdir(host.at("lib").c_str(), 0777);
    host.write("lib/m.py", "x = 1\n");
    host.write("b", "B");
    EXPECT_EQ(str_of(ox_vfs_getcwd()), "/");
    ASSERT_EQ(catch_raise([] { ox_vfs_chdir(S("lib")); }), OX_OBJ_NULL);
    EXPECT_EQ(str_of(ox_vfs_getcwd()), "/lib");
    EXPECT_EQ(read_file("m.py"), "x = 1\n");
    // Resolved against "/lib" to "/b", so a relative path may climb out of the current directory.
    EXPECT_EQ(read_file("../b"), "B");
    EXPECT_EQ(ox_import_stat("m.py"), OX_IMPORT_STAT_FILE);
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_chdir(S("/nowhere")); })), 2);
    EXPECT_EQ(str_of(ox_vfs_getcwd()), "/lib");  // unchanged by the failure
    ASSERT_EQ(catch_raise([] { ox_vfs_chdir(S("..")); }), OX_OBJ_NULL);
    EXPECT_EQ(str_of(ox_vfs_getcwd()), "/");
    // Going back to "/" makes the virtual root current, not the record mounted at "/". The
    // relative read below must still find its way to that mount.
    EXPECT_EQ(OX_STATE_VM(vfs_cur), OX_VFS_ROOT);
    EXPECT_EQ(read_file("b"), "B");
}

TEST_F(VfsTest, MountRules) {
    mount_root();
    // The mount point must be an existing directory.
    ox_obj_t exc = catch_raise([&] { ox_vfs_mount(sim_hostdir_new(second.path.c_str(), false), S("/sd"), false); });
    ASSERT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_RuntimeError));
    EXPECT_EQ(exception_text(exc), "Mount point directory missing");
    mount_sd();
    second.write("x", "second");
    // The name shares its first letters with the mount point "/sd" but lies beside it, so it must
    // keep coming from host.
    host.write("sdx", "first");
    // "/sd/inner" has to exist, so that the refusal below is due to nesting and not to a missing
    // directory.
    mkdir(second.at("inner").c_str(), 0777);
    EXPECT_EQ(read_file("/sd/x"), "second");
    EXPECT_EQ(read_file("/sdx"), "first");
    // No mount over a mount, inside one, or a second one at "/".
    for (const char *path : {"/sd", "/sd/", "/sd/inner", "/"}) {
        // A new volume object is made for each attempt, so the refusal with errno 1 depends on the
        // path and not on an object that is already mounted.
        EXPECT_EQ(os_errno(catch_raise([&] {
                      ox_vfs_mount(sim_hostdir_new(second.path.c_str(), false), S(path), false);
                  })),
                  1)
            << path;
    }
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_mkdir(S("/sd")); })), 17);
    // The two paths lie on different volumes, and a rename across them is refused with errno 1.
    // The check below shows that the source was left in place.
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_rename(S("/sdx"), S("/sd/y")); })), 1);
    EXPECT_TRUE(host.exists("sdx"));
    // chdir into the mount, then unmount it: the current mount falls back to the root.
    ASSERT_EQ(catch_raise([] { ox_vfs_chdir(S("/sd")); }), OX_OBJ_NULL);
    EXPECT_EQ(read_file("x"), "second");
    // Kept because unmounting takes the volume object as well as a path. After a successful
    // unmount the same object gives errno 22 (EINVAL).
    ox_obj_t sd_obj = ox_vfs_getmount(S("/sd"));
    ASSERT_NE(sd_obj, OX_OBJ_NULL);
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_umount(S("/nothing")); })), 22);
    ASSERT_EQ(catch_raise([&] { ox_vfs_umount(sd_obj); }), OX_OBJ_NULL);
    EXPECT_EQ(OX_STATE_VM(vfs_cur), OX_VFS_ROOT);
    EXPECT_EQ(os_errno(catch_raise([] { ox_vfs_open(S("/sd/x"), S("r")); })), 2);  // the directory below
    EXPECT_EQ(os_errno(catch_raise([&] { ox_vfs_umount(sd_obj); })), 22);
}

TEST_F(VfsTest, TeardownUnmountsHeapRecordsOnly) {
    NoAutoCollect no_collect;  // the static record's object is reachable from no root
    // The record lives on the C++ stack and gets its object on the next line, inside catch_raise,
    // because creating the volume may raise.
    ox_vfs_mount_t drive = {"/", 1, OX_OBJ_NULL, nullptr};
    ASSERT_EQ(catch_raise([&] { drive.obj = sim_hostdir_new(host.path.c_str(), false); }), OX_OBJ_NULL);
    ox_vfs_mount_static(&drive);
    // Works here because drive already serves host at "/", where the helper creates the mount
    // point.
    mount_sd();
    ASSERT_EQ(catch_raise([] { ox_vfs_chdir(S("/sd")); }), OX_OBJ_NULL);
    ox_vfs_deinit();
    // Only the /sd record goes. The static one stays as the whole list, while the current mount
    // and directory return to the root.
    EXPECT_EQ(OX_STATE_VM(vfs_mount_table), &drive);
    EXPECT_EQ(drive.next, nullptr);
    EXPECT_EQ(OX_STATE_VM(vfs_cur), OX_VFS_ROOT);
    EXPECT_EQ(str_of(ox_vfs_getcwd()), "/");
}

TEST_F(VfsTest, ImportStat) {
    EXPECT_EQ(ox_import_stat("/anything"), OX_IMPORT_STAT_NO_EXIST);
    mount_root();
    mkdir(host.at("pkg").c_str(), 0777);
    host.write("pkg/__init__.py", "");
    host.write("mod.py", "");
    struct Case {
        const char *path;
        // No suffix is tried, so "/mod" is missing although mod.py exists. "/" is missing too,
        // because the lookup ends at the virtual root, which has no volume to ask.
        ox_import_stat_t want;
    } cases[] = {
        {"/pkg", OX_IMPORT_STAT_DIR},   {"pkg", OX_IMPORT_STAT_DIR},        {"/pkg/__init__.py", OX_IMPORT_STAT_FILE},
        {"mod.py", OX_IMPORT_STAT_FILE}, {"/mod", OX_IMPORT_STAT_NO_EXIST}, {"/", OX_IMPORT_STAT_NO_EXIST},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ox_import_stat(c.path), c.want) << c.path;
    }
}

}  // namespace
