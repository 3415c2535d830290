# displayio tile grids and groups: construction and its errors, tile indexing, contains, flips,
# membership rules (one group per layer, subclasses, insert/index/pop/remove/sort, deletion).
import displayio
bmp = displayio.Bitmap(16, 16, 4)
pal = displayio.Palette(4)
try:
    displayio.TileGrid(bmp, pixel_shader=pal, tile_width=5)
except ValueError as e:
    print("ValueError", e)
try:
    displayio.TileGrid(bmp, pixel_shader=pal, tile_height=5)
except ValueError as e:
    print("ValueError", e)
for bad in ((1, pal), (bmp, 3)):
    try:
        displayio.TileGrid(bad[0], pixel_shader=bad[1])
    except TypeError as e:
        print("TypeError", e)
tg = displayio.TileGrid(bmp, pixel_shader=pal, width=2, height=2, tile_width=8, tile_height=8, x=3, y=4)
print(tg.width, tg.height, tg.tile_width, tg.tile_height, tg.x, tg.y, tg[0], tg[1, 1])
tg[3] = 3
tg[1, 0] = 2
print([tg[i] for i in range(4)])
for bad in ((2, 0), 4, -1):
    try:
        tg[bad]
    except IndexError as e:
        print("IndexError", e)
try:
    tg[0] = 4
except ValueError as e:
    print("ValueError", e)
try:
    tg[0:1]
except NotImplementedError as e:
    print("NotImplementedError", e)
print(tg.contains((3, 4, 0)), tg.contains((18, 19, 0)), tg.contains((19, 4, 0)), tg.contains((2, 4, 0)))
tg.flip_x = True
tg.transpose_xy = True
print(tg.flip_x, tg.flip_y, tg.transpose_xy, tg.pixel_shader is pal, tg.bitmap is bmp)
try:
    tg.bitmap = displayio.Bitmap(8, 8, 2)
except ValueError as e:
    print("ValueError", e)
tg.bitmap = displayio.Bitmap(16, 16, 2)
try:
    displayio.Group(scale=0)
except ValueError as e:
    print("ValueError", e)
g = displayio.Group(scale=2, x=1, y=-1)
print(g.scale, g.x, g.y, g.hidden, len(g), bool(g))
g.append(tg)
try:
    displayio.Group().append(tg)
except ValueError as e:
    print("ValueError", e)
try:
    g.append(5)
except ValueError as e:
    print("ValueError", e)
inner = displayio.Group()
g.insert(0, inner)
g.insert(2, displayio.Group())
print(len(g), g.index(tg), g[0] is inner, g[-2] is tg)
try:
    g.index(displayio.Group())
except ValueError as e:
    print("ValueError", e)
print(g.pop() is not tg, len(g))
g.remove(tg)
displayio.Group().append(tg)  # free again once removed
del g[0]
print(len(g), bool(g))
try:
    g[0:1]
except NotImplementedError as e:
    print("NotImplementedError", e)
class Sub(displayio.Group):
    pass
s = Sub(x=5)
g.append(s)
s.append(displayio.TileGrid(bmp, pixel_shader=pal))
print(len(s), s.x, len(g))
a, b, c = (displayio.Group(x=i) for i in (3, 1, 2))
for m in (a, b, c):
    g.append(m)
g.sort(key=lambda m: m.x)
print([m.x for m in g])
big = displayio.Bitmap(300, 1, 2)
many = displayio.TileGrid(big, pixel_shader=pal, tile_width=1, tile_height=1, width=3)
many[2] = 299
print(many[2])
g.hidden = True
print(g.hidden)
