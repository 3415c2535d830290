# fontio and the built-in font: module tables, glyph records for present and missing
# codepoints, the codepoint type check, the glyph bitmap layout, and Glyph as a named tuple.
import fontio
import terminalio

print([k for k in dir(fontio) if not k.startswith("__")], [k for k in dir(terminalio) if not k.startswith("__")])
f = terminalio.FONT
print(type(f) is fontio.BuiltinFont, f.get_bounding_box())
b = f.bitmap
print(b.width, b.height, f.bitmap is b)
g = f.get_glyph(65)
print(g)
print(g.bitmap is b, g.tile_index, g.width, g.height, g.dx, g.dy, g.shift_x, g.shift_y, len(g), g[1])
# First and last printable characters; below, above, far above and negative are absent.
print(f.get_glyph(32).tile_index, f.get_glyph(126).tile_index)
print([f.get_glyph(c) for c in (0, 31, 127, 300, 0x1F40D, -1)])
for bad in ("A", 6.5, None):
    try:
        f.get_glyph(bad)
    except TypeError as e:
        print("TypeError", e)
try:
    fontio.BuiltinFont()
except TypeError as e:
    print("TypeError", e)
# The space is blank; every other printable character has ink, inside its own 6 x 12 cell
# and never in the spacing column or the top two rows.
def ink(index):
    return [(x, y) for y in range(12) for x in range(6) if b[index * 6 + x, y]]
print(ink(0), all(ink(i) for i in range(1, 95)))
print(all(x < 5 and 2 <= y <= 10 for i in range(95) for (x, y) in ink(i)))
for y in range(12):
    print("".join("#" if b[33 * 6 + x, y] else "." for x in range(6)))
try:
    b[0, 0] = 1
except RuntimeError as e:
    print("RuntimeError", e)
G = fontio.Glyph(b, 1, 2, 3, dx=4, dy=5, shift_x=6, shift_y=7)
print(G == (b, 1, 2, 3, 4, 5, 6, 7), isinstance(G, tuple), G.shift_y)
for args, kw in (((b, 1, 2), {}), ((b, 1, 2, 3, 4, 5, 6, 7), {"dx": 0})):
    try:
        fontio.Glyph(*args, **kw)
    except TypeError as e:
        print("TypeError")
try:
    G.width = 3
except AttributeError as e:
    print("AttributeError", e)
