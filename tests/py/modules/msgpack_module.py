# msgpack: the encodings the packer chooses, every unpacker path's errors, hooks, ExtType, and
# hostile lengths and nesting.
import msgpack, io
def packed(v, **kw):
    b = io.BytesIO(); msgpack.pack(v, b, **kw); return b.getvalue()
for v in [127, -31, -32, 128, 70000, "a"*31, "a"*32, (1, 2), [1, 2], msgpack.ExtType(5, b"ab"), None, True, False, 1.5, b"", b"xyz", {"a": 1}]:
    print(repr(v), packed(v).hex())
e = msgpack.unpack(io.BytesIO(bytes([0xd5, 5, 0x61, 0x62])))
print(e, e.code, e.data, e == msgpack.ExtType(5, b"ab"))
print(msgpack.unpack(io.BytesIO(bytes([0x92, 1, 2])), use_list=False))
try: packed({1, 2})
except ValueError as x: print(x)
print(packed({1, 2}, default=lambda s: sorted(s)).hex())
try: msgpack.ExtType(128, b"")
except ValueError as x: print(x)
try: e.code = 200
except AttributeError as x: print(x)
# Truncated values, lengths beyond memory, the unused code, a length that lies.
for bad in [b"\x92\x01", b"\xc4\x05ab", b"\xdd\xff\xff\xff\xff", b"\xdb\xff\xff\xff\xff", b"\xc1", b"\xc6\xff\xff\xff\xffab"]:
    try: print(msgpack.unpack(io.BytesIO(bad)))
    except Exception as x: print(type(x).__name__, x)
deep = b"\x91" * 8000 + b"\x00"
try: msgpack.unpack(io.BytesIO(deep))
except Exception as x: print(type(x).__name__, x)
l = []; l.append(l)
try: packed(l)
except Exception as x: print(type(x).__name__, x)
print(msgpack.unpack(io.BytesIO(bytes([0xcb]) + bytes.fromhex("400921fb54442d18"))))
print(msgpack.unpack(io.BytesIO(bytes.fromhex("cfffffffffffffffff"))), msgpack.unpack(io.BytesIO(bytes.fromhex("d38000000000000000"))))
try: msgpack.pack(1, io.BytesIO(), default=5)
except ValueError as x: print(x)
print(msgpack.unpack(io.BytesIO(bytes([0xd4, 0xff, 0x01])), ext_hook=lambda c, d: (c, d)))
for bad in [lambda: msgpack.unpack(io.BytesIO(b"\x00"), ext_hook=5), lambda: msgpack.pack(1, 5),
            lambda: msgpack.unpack(5), lambda: msgpack.ExtType(-1, b""), lambda: msgpack.ExtType(1)]:
    try:
        bad()
    except Exception as x:
        print(type(x).__name__, x)
e = msgpack.ExtType(3, "not bytes")
e.data = b"zz"
e.code = 127
print(e, packed(e).hex(), packed(msgpack.ExtType(1, b"abc")).hex(), packed(msgpack.ExtType(1, b"q" * 300))[:4].hex())
print(packed(bytearray(b"ab")).hex(), packed(memoryview(b"cd")).hex(), packed("é").hex(), packed([0] * 16)[:3].hex())
print(packed({str(i): i for i in range(16)})[:3].hex(), packed(-129).hex(), packed(-70000).hex())
s = io.BytesIO(packed([1, "two", {"3": [4.5, None]}, b"\x05", msgpack.ExtType(6, b"\x07")]))
print(msgpack.unpack(s), msgpack.unpack(io.BytesIO(s.getvalue()), use_list=False))
for code in range(0xc4, 0xe0):
    data = bytes([code]) + b"\x00" * 20
    try:
        print(hex(code), msgpack.unpack(io.BytesIO(data)))
    except Exception as x:
        print(hex(code), type(x).__name__, x)
# Equal extension values hash alike, so one finds the other as a dict key, unpacked maps included.
keys = {msgpack.ExtType(1, bytes([i])): i for i in range(20)}
d = msgpack.unpack(io.BytesIO(packed(keys)))
print(d == keys, [keys.get(msgpack.ExtType(1, bytes([i]))) for i in (0, 7, 19)], d.get(msgpack.ExtType(1, b"\x05")))
print(hash(msgpack.ExtType(2, b"xy")) == hash(msgpack.ExtType(2, b"xy")))
