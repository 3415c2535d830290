# displayio pixel stores and colour sources: bitmap depth, layout, indexing and its errors,
# palette entries from ints, tuples and buffers, transparency, and ColorConverter basics.
import displayio
b = displayio.Bitmap(10, 10, 2)
print(b.width, b.height, b.bits_per_value, len(memoryview(b)))
print(displayio.Bitmap(33, 1, 2).bits_per_value, len(bytes(displayio.Bitmap(33, 1, 2))))
print(displayio.Bitmap(4, 4, 256).bits_per_value, displayio.Bitmap(4, 4, 257).bits_per_value)
try:
    displayio.Bitmap(1, 1, 0)
except ValueError as e:
    print("ValueError", e)
b[0] = 1
print(bytes(b)[0])
b[3, 2] = 1
print(b[23], b[(3, 2)], b[24])
for bad in (100, (10, 0), (0, 10), -1):
    try:
        b[bad]
    except IndexError as e:
        print("IndexError", e)
try:
    b[1] = 2
except ValueError as e:
    print("ValueError", e)
try:
    b[1] = None
except AttributeError as e:
    print("AttributeError", e)
try:
    b[1:2]
except NotImplementedError as e:
    print("NotImplementedError", e)
b.fill(1)
print(bytes(b)[:4])
b16 = displayio.Bitmap(3, 2, 65536)
b16[2, 1] = 0xABCD
print(b16.bits_per_value, bytes(b16))
p = displayio.Palette(3)
p[0] = (255, 0, 0)
p[1] = b"\x00\xff\x00"
p[2] = 0x0000FF
print([hex(c) for c in (p[0], p[1], p[2], p[-1])], len(p), bool(p))
for bad in (0x1000000, b"\x01\x02", "red", [1, 2, 3, 4, 5]):
    try:
        p[0] = bad
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
p.make_transparent(1)
print(p.is_transparent(1), p.is_transparent(0))
try:
    p.is_transparent(3)
except ValueError as e:
    print("ValueError", e)
c = displayio.ColorConverter()
print(hex(c.convert(0xFFFFFF)), hex(c.convert(0x0000FF)))
c2 = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)
print(hex(c2.convert(0xF800)), displayio.Colorspace.RGB565)
c.make_transparent(0)
try:
    c.make_transparent(1)
except RuntimeError as e:
    print("RuntimeError", e)
c.make_opaque(5)
c.make_transparent(1)
try:
    c.convert("x")
except TypeError as e:
    print("TypeError", e)
b.deinit()
try:
    b.width
except ValueError as e:
    print("ValueError", e)
# Dirty marking is visible only to the refresh; here it must accept every argument shape.
b2 = displayio.Bitmap(5, 5, 4)
b2.dirty()
b2.dirty(1, 1, 2, 2)
b2.dirty(x1=4, y1=4, x2=0, y2=0)
print(b2.bits_per_value, b2[4, 4])
b2.fill(3)
print(b2[0], b2[4, 4], b2[12])
