# struct: the format walk, repeat counts, s and x, and the errors of sizes, counts and buffers.
import struct


def attempt(label, f, *args):
    try:
        print(label, repr(f(*args)))
    except Exception as e:
        print(label, type(e).__name__, e)


for fmt in ["<bi", "bi", "ib", "3s", "0i", "<0i", "@hq", "<hq", "!Q", "2x3s2h", "s", ""]:
    attempt("calcsize " + fmt, struct.calcsize, fmt)
attempt("pack <hb", struct.pack, "<hb", 1, 2)
attempt("pack >H", struct.pack, ">H", 1)
attempt("pack !H", struct.pack, "!H", 1)
attempt("pack 4s", struct.pack, "4s", b"ab")
attempt("pack 2s", struct.pack, "2s", b"abc")
attempt("pack 0s", struct.pack, "0s", b"abc")
attempt("pack <2x", struct.pack, "<2x")
attempt("pack bi", struct.pack, "bi", 1, -1)
attempt("pack <e", struct.pack, "<e", 1.5)
attempt("pack s memoryview", struct.pack, "<3s", memoryview(b"xyzw"))
attempt("unpack <bxb", struct.unpack, "<bxb", b"\x01\x00\x02")
attempt("unpack 2s h", struct.unpack, "<2sh", b"ab\x01\x00")
attempt("unpack third arg", struct.unpack, "<h", b"\x01\x00", 99)

print("-- errors")
attempt("too many values", struct.pack, "<h", 1, 2)
attempt("too few values", struct.pack, "<hh", 1)
attempt("too few 3h", struct.pack, "<3hs", 1)
attempt("short data", struct.unpack, "<h", b"\x01")
attempt("long data", struct.unpack, "<h", b"\x01\x00\x00")
attempt("unpack_from longer", struct.unpack_from, "<h", b"\x01\x00\x00")
attempt("unpack_from negative", struct.unpack_from, "<h", b"\x00\x01\x02", -2)
attempt("unpack_from keywords", lambda: struct.unpack_from(format="<b", buffer=b"\x05\x06", offset=1))
attempt("unpack_from before start", struct.unpack_from, "<h", b"\x00\x01\x02", -4)
attempt("unpack_from past end", struct.unpack_from, "<h", b"\x00\x01\x02", 2)
attempt("unpack_from far past end", struct.unpack_from, "<h", b"\x00\x01\x02", 100)
buf = bytearray(4)
attempt("pack_into -3", struct.pack_into, "<h", bytearray(2), -3, 1)
attempt("pack_into -2", struct.pack_into, "<h", buf, -2, 0x0102)
print(buf)
attempt("pack_into past end", struct.pack_into, "<h", buf, 3, 1)
attempt("pack_into far past end", struct.pack_into, "<h", buf, 1000, 1)
attempt("pack_into bytes", struct.pack_into, "<h", b"xx", 0, 1)
attempt("pack =i", struct.pack, "=i", 1)
attempt("bad code", struct.calcsize, "<z")
attempt("count without code", struct.calcsize, "<12")
attempt("range", struct.pack, "<b", 200)
attempt("type", struct.pack, "<i", "x")
attempt("s type", struct.pack, "<2s", 5)

print("-- sizes beyond the address space")
attempt("huge count", struct.calcsize, "<99999999999999999999b")
attempt("huge product", struct.calcsize, "<1073741824i")
attempt("huge sum", struct.calcsize, "<4294967295s1s")
attempt("huge unpack", struct.unpack, "<1073741824q", b"")
attempt("huge pack_into", struct.pack_into, "<2147483647s", bytearray(4), 0, b"")
attempt("pack beyond memory", struct.pack, "<400000000x")
