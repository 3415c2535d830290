# The storage and os modules over FAT volumes in RAM. The program's own directory, mounted at
# "/" by `lumora run`, is unmounted first, so nothing here touches the host.
import os
import storage


class RAMBlockDevice:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)

    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]

    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512
        return 0


def new_volume(blocks=32):
    dev = RAMBlockDevice(blocks)
    storage.VfsFat.mkfs(dev)
    return storage.VfsFat(dev)


def attempt(label, f):
    try:
        result = f()
    except OSError as e:
        print(label, "-> OSError", e.errno)
    except Exception as e:
        print(label, "->", type(e).__name__, e)
    else:
        print(label, "=", result)


print(os.uname())
print(os.uname().machine, os.sep)
attempt("urandom", lambda: os.urandom(4))
print("getenv without a drive:", os.getenv("MISSING", 5), os.getenv("MISSING"))

storage.umount("/")
print("-- nothing mounted")
attempt("getcwd", os.getcwd)
attempt("listdir /", lambda: os.listdir("/"))
attempt("stat /", lambda: os.stat("/"))
attempt("statvfs /", lambda: os.statvfs("/"))
attempt("listdir /x", lambda: os.listdir("/x"))
attempt("mkdir /x", lambda: os.mkdir("/x"))
attempt("mkdir /", lambda: os.mkdir("/"))
attempt("remove /", lambda: os.remove("/"))
attempt("getmount /", lambda: storage.getmount("/"))
attempt("umount /nothing", lambda: storage.umount("/nothing"))
attempt("mount int", lambda: storage.mount(3, "/"))
spare = new_volume()  # never mounted: the errors come first
attempt("mount path int", lambda: storage.mount(spare, 7))

print("-- a volume at /")
root = new_volume()
storage.mount(root, "/")
print(storage.getmount("/") is root, storage.getmount("/lib") is root)
os.mkdir("lib")
os.mkdir("/b")
os.chdir("lib")
print(os.getcwd())
with open("a.txt", "w") as f:
    f.write("hello")
print(os.listdir(), os.listdir("/"), os.listdir("/lib/"))
print(os.stat("a.txt")[0] == 0x8000, os.stat("a.txt")[6], os.stat("/lib")[0] == 0x4000)
os.chdir("/")
attempt("a/../b relative", lambda: os.listdir("lib/../b"))
os.chdir("/lib/../lib/")
print(os.getcwd())
os.chdir("..")
print(os.getcwd())
os.rename("/lib/a.txt", "/lib/c.txt")
print(os.listdir("lib"))
os.unlink("lib/c.txt")
print(os.listdir("lib"), os.unlink is os.remove)
open("/b/keep.txt", "w").close()
attempt("rmdir a directory with a file", lambda: os.rmdir("/b"))
attempt("rmdir a file", lambda: os.rmdir("/b/keep.txt"))
attempt("remove a directory", lambda: os.remove("/b"))
attempt("mkdir /lib again", lambda: os.mkdir("/lib"))
attempt("mount over /", lambda: storage.mount(spare, "/"))
attempt("mount without a directory", lambda: storage.mount(spare, "/sd"))
attempt("mount on a file", lambda: storage.mount(spare, "/b/keep.txt"))
attempt("mount readonly keyword only", lambda: storage.mount(spare, "/b", True))
st = os.statvfs("/")
print(len(st), st[0], st[9])

print("-- a second volume at /sd")
os.mkdir("/sd")
sd = spare
storage.mount(sd, "/sd")
open("/sd/x.txt", "w").close()
print(os.listdir("/"), os.listdir("/sd"))
attempt("mkdir /sd", lambda: os.mkdir("/sd"))
attempt("rename across mounts", lambda: os.rename("/sd/x.txt", "/x.txt"))
os.mkdir("/sd/inner")
attempt("mount inside /sd", lambda: storage.mount(root, "/sd/inner"))
attempt("remount /sd/x.txt", lambda: storage.remount("/sd/x.txt"))
storage.remount("/sd", True)
attempt("write after remount read-only", lambda: open("/sd/y.txt", "w"))
storage.remount("/sd", readonly=False)
open("/sd/y.txt", "w").close()
print(os.listdir("/sd"))
storage.umount(sd)
print("after umount:", os.listdir("/sd"))
attempt("umount again", lambda: storage.umount(sd))
storage.mount(sd, "/sd", readonly=True)
attempt("write on a read-only mount", lambda: open("/sd/z.txt", "w"))
print(os.listdir("/sd"))
storage.umount("/sd")
os.sync()
os.utime("/b", (1700000000, 0))
print("utime set", os.stat("/b")[8] // 2 * 2 == 1700000000 // 2 * 2)

print("-- USB drive switches and erase")
for name in ("disable_usb_drive", "enable_usb_drive", "unsafe_disable_usb_drive"):
    attempt(name, getattr(storage, name))
attempt("erase extended", lambda: storage.erase_filesystem(extended=True))
