# File positions at and past the end of a file, and appending, on a FAT volume. On the board
# the volume is in RAM and mounted at "/" in place of the program's directory; elsewhere the
# program works in a temporary directory. Either way the output must be the same.
import os

try:
    import storage
except ImportError:
    storage = None

if storage:
    # Sectors that held other data before (what a gap must not show): formatting only
    # writes the volume's tables.
    from _fat_support import RAMBlockDevice

    dev = RAMBlockDevice(64, fill=0xAB)
    storage.VfsFat.mkfs(dev)
    storage.umount("/")
    storage.mount(storage.VfsFat(dev), "/")
else:
    import tempfile
    os.chdir(tempfile.mkdtemp())


def contents(name):
    with open(name, "rb") as f:
        return f.read()


def show(label, name):
    d = contents(name)
    print(label, len(d), d[:8], d[-8:], sorted(set(d)))


print("-- seek past the end, then write")
with open("gap.bin", "wb") as f:
    f.write(b"start")
    print(f.seek(3000), f.tell())
    print(f.write(b"end"), f.tell())
show("gap", "gap.bin")
d = contents("gap.bin")
print(d[5:3000] == bytes(2995))

print("-- a seek alone does not change the size")
for mode in ("r+b", "ab", "rb"):
    with open("gap.bin", mode) as f:
        print(mode, f.seek(5000), f.tell(), f.seek(-10, 1), f.tell())
    print(len(contents("gap.bin")))
with open("gap.bin", "rb") as f:
    print(f.seek(4000), f.read(), f.read(3), f.tell())
    print(f.seek(-3, 2), f.read())
with open("gap.bin", "r+b") as f:
    f.seek(4000)
    f.seek(1)
    f.write(b"T")
    f.seek(3500)
    f.seek(200, 1)
    print(f.tell())
    f.write(b"X")
    print(f.tell())
show("after", "gap.bin")

print("-- appending writes at the end wherever the position is")
with open("log.txt", "w") as f:
    f.write("one\n")
with open("log.txt", "a") as f:
    print(f.tell())
    f.seek(0)
    f.write("two\n")
    print(f.tell())
    f.seek(100)
    f.write("three\n")
    print(f.tell())
with open("log.txt", "a+") as f:
    print(f.tell(), repr(f.read()))
    f.seek(0)
    print(repr(f.readline()))
    f.write("four\n")
    print(f.tell())
    f.seek(0)
    print(f.readlines())
with open("log.txt", "ab") as f:
    f.seek(2)
    f.write(b"five\n")
print(contents("log.txt"))

os.remove("gap.bin")
os.remove("log.txt")
print(sorted(os.listdir()))
