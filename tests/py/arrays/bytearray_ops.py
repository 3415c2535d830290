# bytearray: construction, indexing, slices, growth, operators and the shared text methods.

def error(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__
    return "no error"

print(bytearray(), bytearray(3), bytearray(b"ab"), bytearray("ab", "utf-8"))
print(bytearray([104, 105]), bytearray(range(65, 70)), bytearray(bytearray(b"xy")))
print(error(lambda: bytearray("ab")), error(lambda: bytearray(3, 1)))
print(error(lambda: bytearray(1.5)), error(lambda: bytearray([1, "a"])))

b = bytearray(b"hello")
print(len(b), b[0], b[-1], list(b))
b[0] = 72
print(b, error(lambda: b[5]), error(lambda: b[-6]))
print(b[1:3], b[:0], b[3:1], b[-2:], type(b[1:2]).__name__)

# Slice stores grow and shrink in place, the source may be the target itself.
for start, stop, value in [(1, 2, b"XYZ"), (0, 0, b"++"), (1, 4, b""), (0, 5, b"whole"),
                           (10, 20, b"end"), (2, 2, None), (0, 1, None)]:
    t = bytearray(b"abcde")
    t[start:stop] = t if value is None else value
    print(start, stop, t)
t = bytearray(b"abc")
t[1:2] = bytearray(b"123")
print(t)

g = bytearray()
for k in range(20):
    g.append(k)
g.extend(b"xyz")
g.extend([1, 2])
g.extend(bytearray(b"!"))
g.extend(g)
print(len(g), g[:4], g[-4:])
print(error(lambda: g.append("a")), len(g))

print(bytearray(b"ab") + b"cd", b"ab" + bytearray(b"cd"), bytearray(b"ab") + bytearray(b"!"))
print(bytearray(b"ab") * 3, 2 * bytearray(b"xy"), bytearray(b"ab") * 0, bytearray(b"ab") * -1)
r = bytearray(b"ab")
same = r
r *= 3
print(r, r is same)
r *= 0
print(r, r is same)
r += b"new"
print(r, r is same)

print(bytearray(b"abc") == b"abc", bytearray(b"abc") == bytearray(b"abd"), bytearray(b"a") != b"b")
print(bytearray(b"ab") < b"abc", bytearray(b"abd") > b"abc", bytearray(b"abc") <= b"abc")
print(b"bc" in bytearray(b"abc"), b"cb" in bytearray(b"abc"), bytearray(b"") in bytearray(b"x"))
print(bool(bytearray()), bool(bytearray(1)))

s = bytearray(b"  one,two  ")
print(s.strip(), s.split(b","), s.find(b"two"), s.count(b"o"), s.upper())
print(s.replace(b"o", b"0"), s.startswith(b"  o"), s.decode(), bytearray(b"\x01\xab").hex())
print(bytearray.fromhex("01 ff"), bytes(bytearray(b"copy")), b"-".join([bytearray(b"a"), b"b"]))
print(str(bytearray(b"a\n'\"")), repr(bytearray(b"\x00\x7f\x80")))

# Results equal to the original are new objects all the same.
u = bytearray(b"same")
for r in (u.strip(), u.replace(b"q", b"r"), u.center(2), bytearray(b"-").join([u])):
    r.append(33)
    print(r, u)
