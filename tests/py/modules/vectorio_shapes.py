# vectorio shapes: construction checks, members, which display pixels each shape covers
# (contains), position through a scaled group, one parent per shape and per group.
import displayio
import vectorio

pal = displayio.Palette(3)


def pixels(shape, x0, y0, x1, y1):
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1) if shape.contains(x, y)]


c = vectorio.Circle(pixel_shader=pal, radius=1)
print(pixels(c, -3, -3, 4, 4))
c.radius = 2
print(len(pixels(c, -4, -4, 5, 5)), c.contains(1, 1), c.contains(2, 1))
c.radius = -7
print(c.radius)
c.color_index = 2
print(c.color_index)
c.radius = 65537  # cut to 16 signed bits
print(c.radius)

r = vectorio.Rectangle(pixel_shader=pal, width=3, height=2, x=5, y=5)
print(pixels(r, 0, 0, 12, 12), r.contains(8, 5))
print(r.width, r.height, r.x, r.y, r.location, r.hidden, r.color_index, r.pixel_shader is pal)
r.location = (1, -2)
print(r.location, r.x, r.y)
for bad in ((1,), (1, 2, 3), (1.5, 2), [1, 2], (40000, 0)):
    try:
        r.location = bad
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
for name in ("x", "y"):
    try:
        setattr(r, name, -32769)
    except ValueError as e:
        print("ValueError", e)
r.width = -4
print(r.width)

square = [(0, 0), (4, 0), (4, 4), (0, 4)]
p = vectorio.Polygon(pixel_shader=pal, points=square)
forward = pixels(p, -2, -2, 7, 7)
p.points = list(reversed(square))
print(forward == pixels(p, -2, -2, 7, 7), forward == [(x, y) for y in range(4) for x in range(4)])
print(p.points)
# A five-pointed star drawn in one stroke overlaps itself: the non-zero rule fills the centre.
star = vectorio.Polygon(pixel_shader=pal, points=[(10, 0), (16, 19), (0, 7), (20, 7), (4, 19)])
print(star.contains(10, 10), star.contains(10, 1), star.contains(1, 1))
for bad in ([(0, 0), (1, 1)], ((0, 0), (1, 0), (0, 1)), [(0, 0), (1, 0), 5], [(0, 0), (1, 0), (1, 2, 3)],
            [(0, 0), (1, 0), (0, 40000)], [(0, 0), (1, 0), (0, 1.5)]):
    try:
        p.points = bad
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
print(p.points)  # a failed update leaves the polygon empty

for make in (lambda: vectorio.Circle(pixel_shader=pal, radius=0),
             lambda: vectorio.Rectangle(pixel_shader=pal, width=0, height=2),
             lambda: vectorio.Rectangle(pixel_shader=pal, width=2, height=-1),
             lambda: vectorio.Circle(pixel_shader=3, radius=2),
             lambda: vectorio.Polygon(pixel_shader=pal, points=[(0, 0), (1, 1)])):
    try:
        make()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
try:
    r.pixel_shader = displayio.Bitmap(2, 2, 2)
except TypeError as e:
    print("TypeError", e)

# In a group of scale 2, a rectangle at x = 3 starts at display x 6 and keeps 1:1 pixels.
g = displayio.Group(scale=2)
r2 = vectorio.Rectangle(pixel_shader=pal, width=3, height=1, x=3)
g.append(r2)
print(pixels(r2, 0, -1, 16, 2))
try:
    displayio.Group().append(r2)
except ValueError as e:
    print("ValueError", e)
g.remove(r2)
displayio.Group().append(r2)
print(pixels(r2, 0, -1, 16, 2))
print(vectorio.__name__, sorted(k for k in dir(vectorio) if not k.startswith("_")))
