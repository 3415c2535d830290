# microcontroller.nvm: the flash-backed byte array, read and written by index and by slice
# (across the whole page), with the errors of each kind of bad access.
import array
import microcontroller
import nvm

n = microcontroller.nvm
print(type(n) is nvm.ByteArray, len(n), bool(n))
print(n[0], n[-1], n[0:4], n[4090:5000])
n[0] = 7
n[1:4] = b"abc"
n[4094:] = bytearray(b"\x01\x02")
n[5:7] = memoryview(b"zz")
n[8:10] = array.array("B", [9, 10])
n[10:10] = b""
print(n[0:11], n[-3:], n[0], n[-1])
n[0:4096] = bytes(4096)
print(n[0:3], n[4093:])


def store(index, value):
    n[index] = value


for label, index, value in (("step 2", slice(0, 4, 2), b"ab"), ("str", slice(0, 2), "ab"),
                            ("list", slice(0, 2), [1, 2]), ("too long", slice(0, 2), b"abc"),
                            ("too short", slice(0, 2), b"a"), ("wide items", slice(0, 2), array.array("h", [1, 2])),
                            ("256", 0, 256), ("-1", 0, -1), ("str item", 0, "a"), ("past the end", 4096, 1)):
    try:
        store(index, value)
        print(label, "stored")
    except Exception as e:
        print(label, type(e).__name__, e)
for label, index in (("read step", slice(0, 4, 2)), ("read past the end", 4096), ("read -4097", -4097)):
    try:
        print(label, n[index])
    except Exception as e:
        print(label, type(e).__name__, e)
try:
    del n[0]
except TypeError as e:
    print("del TypeError")
try:
    nvm.ByteArray()
except TypeError as e:
    print("TypeError", e)
