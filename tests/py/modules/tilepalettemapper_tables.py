# tilepalettemapper: tables per tile position, binding once, bounds before and after binding,
# the checks on assigned tables (length, type, range for a palette and for a converter).
import displayio
import tilepalettemapper

pal = displayio.Palette(4)
m = tilepalettemapper.TilePaletteMapper(pal, 4)
print(m.width, m.height, m.tilegrid, m.pixel_shader is pal)
# Unbound: there are no tiles yet.
for index in (0, (0, 0)):
    try:
        m[index]
    except IndexError as e:
        print("IndexError", e)
try:
    m[0] = [1]
except IndexError as e:
    print("IndexError", e)

bmp = displayio.Bitmap(8, 8, 4)
grid = displayio.TileGrid(bmp, pixel_shader=m, width=2, height=2, tile_width=4, tile_height=4)
print(m.width, m.height, m.tilegrid is grid, grid.pixel_shader is m)
print([m[i] for i in range(4)])
m[1, 0] = [3, 2, 1, 0]
print(m[1], m[0, 0], m[0, 1])
m[3] = [2]
print(m[1, 1])
m[2] = ()
print(m[0, 1])
for index in ((2, 0), (0, 2), 4, -1, (4, 0)):
    try:
        m[index]
    except IndexError as e:
        print("IndexError", e)
try:
    m[0:1]
except NotImplementedError as e:
    print("NotImplementedError", e)
for bad in ([0, 1, 2, 3, 0], [4], [-1], [1, "2"], [1.5]):
    try:
        m[0] = bad
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
print(m[0])  # unchanged by the refused lists

# Bound once only: by construction, and by the pixel_shader setter.
try:
    displayio.TileGrid(bmp, pixel_shader=m, width=2, height=2, tile_width=4, tile_height=4)
except RuntimeError as e:
    print("RuntimeError", e)
other = displayio.TileGrid(bmp, pixel_shader=pal)
try:
    other.pixel_shader = m
except RuntimeError as e:
    print("RuntimeError", e)
print(other.pixel_shader is pal)
grid.pixel_shader = m  # the same shader again binds nothing

# A converter: tables start at zero and take any 24-bit colour.
cc = displayio.ColorConverter()
m2 = tilepalettemapper.TilePaletteMapper(cc, 2)
g2 = displayio.TileGrid(bmp, pixel_shader=cc, width=3, height=1, tile_width=4, tile_height=8)
g2.pixel_shader = m2
print(m2.width, m2.height, m2[2])
m2[2] = [0xFFFFFF, 0x123456]
print([hex(v) for v in m2[2]])
try:
    m2[0] = [0x1000000]
except ValueError as e:
    print("ValueError", e)

for bad in ((bmp, 2), (pal, 0)):
    try:
        tilepalettemapper.TilePaletteMapper(*bad)
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
