# memoryview: views that write through, read-only views, slices of slices and casts.

def store(target, index, value):
    target[index] = value

def error(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__
    return "no error"

b = bytearray(b"abcd")
m = memoryview(b)[1:3]
print(len(m), m[0], m[-1], list(m), bytes(m))
m[0] = 120
print(b)
m[0:2] = b"yz"
print(b, error(lambda: store(m, slice(0, 1), b"yz")), error(lambda: m[2]))
mm = m[1:]
mm[0] = 90
print(b, bytes(mm), len(mm), bytes(memoryview(mm)))
print(m == b"yZ", m == b"yz", b"yZ" == m, m.hex())

ro = memoryview(b"abcd")
print(ro[3], bytes(ro[1:3]), error(lambda: store(ro, 0, 1)), error(lambda: memoryview(5)))

w = memoryview(bytearray(8)).cast("I")
print(len(w), list(w))
w[1] = 0x01020304
print(list(w), bytes(w.cast("B")), w.cast("B")[4])
h = w.cast("B")[4:].cast("h")
print(list(h), len(h))
print(error(lambda: memoryview(bytearray(6)).cast("I")))
print(list(memoryview(b"\x01\x00\xff\xff").cast("h")), list(memoryview(b"\x00\x00\x80\x3f").cast("f")))

