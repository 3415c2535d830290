# Renames that would lose a file, time stamps FAT cannot hold, and files read while another
# name takes their clusters, on a FAT volume in RAM.
import os
import storage

from _fat_support import RAMBlockDevice, attempt


def put(path, text):
    with open(path, "w") as f:
        f.write(text)


def get(path):
    with open(path) as f:
        return f.read()


storage.umount("/")
dev = RAMBlockDevice(48)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/")

print("-- rename")
os.mkdir("/d")
os.mkdir("/d/sub")
put("/d/f.txt", "file")
attempt("directory onto a file", lambda: os.rename("/d/sub", "/d/f.txt"))
attempt("directory onto a directory", lambda: os.rename("/d/sub", "/d"))
attempt("file onto a directory", lambda: os.rename("/d/f.txt", "/d/sub"))
print(sorted(os.listdir("/d")), get("/d/f.txt"))
put("/g.txt", "other")
os.rename("/g.txt", "/d/F.TXT")  # replaces f.txt: names differ only in case
print(sorted(os.listdir("/d")), get("/d/f.txt"))
os.rename("/d/F.TXT", "/d/f.txt")  # a change of case only
print(sorted(os.listdir("/d")), get("/d/f.txt"))

print("-- utime")
for t in (315532799, 315532800, 1700000000, 2 ** 32 - 2, 2 ** 32, 2 ** 40, -1, True):
    attempt("utime %r" % t, lambda: os.utime("/d/f.txt", (t, 0)))
    print(" mtime", os.stat("/d/f.txt")[8])
attempt("utime float", lambda: os.utime("/d/f.txt", (1.5, 0)))

print("-- a file read while its clusters are given away")
put("/a.txt", "A" * 2000)
r = open("/a.txt")
print(r.read(3))
os.remove("/a.txt")
put("/b.txt", "B" * 2000)
attempt("read after remove", lambda: r.read(3))
r.close()
put("/a.txt", "A" * 2000)
r = open("/a.txt")
put("/a.txt", "C" * 2000)
attempt("read after a rewrite", lambda: r.read(3))
r.close()
r = open("/a.txt")
os.rename("/a.txt", "/d/moved.txt")
attempt("read after a rename", lambda: r.read(3))
r.close()
for i in range(40):
    text = open("/d/moved.txt").read()  # never closed: collected
os.remove("/d/moved.txt")
print(len(text), sorted(os.listdir("/")))
