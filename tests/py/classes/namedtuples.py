# Named tuples: construction by position and keyword, field access, tuple behaviour, errors.
from collections import namedtuple

Point = namedtuple("Point", "x y")
Color = namedtuple("Color", ["r", "g", "b"])
Pair = namedtuple("Pair", "left, right")

p = Point(1, 2)
q = Point(y=5, x=4)
print(p, q, p.x + q.y, p[1], tuple(q), len(p))
print(p == (1, 2), p == Point(1, 2), p != q, isinstance(p, tuple), hash(p) == hash((1, 2)))
x, y = q
print(x, y, list(Color(1, 2, 3)), Color(0, 128, 255).g, Pair("a", "b"))
print(sorted([Point(2, 1), Point(1, 5), Point(1, 2)]))
print({Point(0, 0): "origin"}[Point(0, 0)], Point(1, 2) + (3,), p[-1], p[0:1])

for make in (lambda: Point(1), lambda: Point(1, 2, 3), lambda: Point(1, z=2), lambda: Point(1, x=2)):
    try:
        make()
        print("made")
    except TypeError:
        print("TypeError")
try:
    p.x = 10
except AttributeError:
    print("AttributeError")
