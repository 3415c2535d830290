# Operators, conversions, containers, iteration and calls answered by special methods.

class Vec:
    def __init__(self, x, y):
        self.x, self.y = x, y
    def __repr__(self):
        return "Vec(%d, %d)" % (self.x, self.y)
    def __add__(self, other):
        if not isinstance(other, Vec):
            return NotImplemented
        return Vec(self.x + other.x, self.y + other.y)
    def __radd__(self, other):
        if other == 0:
            return self
        return NotImplemented
    def __sub__(self, other):
        return Vec(self.x - other.x, self.y - other.y)
    def __mul__(self, k):
        return Vec(self.x * k, self.y * k)
    def __rmul__(self, k):
        return self * k
    def __neg__(self):
        return Vec(-self.x, -self.y)
    def __abs__(self):
        return abs(self.x) + abs(self.y)
    def __eq__(self, other):
        return isinstance(other, Vec) and (self.x, self.y) == (other.x, other.y)
    def __hash__(self):
        return hash((self.x, self.y))
    def __lt__(self, other):
        return abs(self) < abs(other)
    def __bool__(self):
        return self.x != 0 or self.y != 0
    def __iadd__(self, other):
        self.x += other.x
        self.y += other.y
        return self

a, b = Vec(1, 2), Vec(3, -4)
print(a + b, a - b, a * 3, 2 * a, -a, abs(b))
print(sum([a, b, Vec(1, 1)]), a == Vec(1, 2), a != b, a < b, sorted([b, a]))
print(bool(Vec(0, 0)), bool(a), len({a, Vec(1, 2), b}))
c = a
c += b
print(c is a, a)
try:
    a + 1
except TypeError:
    print("TypeError for Vec + int")

class Money:
    def __init__(self, cents):
        self.cents = cents
    def __int__(self):
        return self.cents // 100
    def __float__(self):
        return self.cents / 100
    def __str__(self):
        return "$%d.%02d" % (self.cents // 100, self.cents % 100)
m = Money(1250)
print(int(m), float(m), str(m), "%s" % m)

class Grid:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.cells = {}
    def __len__(self):
        return self.w * self.h
    def __getitem__(self, pos):
        if pos not in self.cells:
            raise KeyError(pos)
        return self.cells[pos]
    def __setitem__(self, pos, value):
        self.cells[pos] = value
    def __delitem__(self, pos):
        del self.cells[pos]
    def __contains__(self, pos):
        return pos in self.cells
    def __iter__(self):
        for pos in sorted(self.cells):
            yield pos, self.cells[pos]
g = Grid(3, 2)
g[0, 1] = "a"
g[2, 0] = "b"
print(len(g), g[0, 1], (2, 0) in g, (1, 1) in g, list(g))
del g[0, 1]
print(list(g), bool(Grid(0, 5)))
try:
    g[9, 9]
except KeyError:
    print("KeyError")

class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n + 1
print(list(Countdown(3)), [x * x for x in Countdown(4)], max(Countdown(5)))

class Squares:
    def __getitem__(self, i):
        if i >= 4:
            raise IndexError
        return i * i
print(list(Squares()), 9 in Squares(), 5 in Squares())

class Adder:
    def __init__(self, base):
        self.base = base
    def __call__(self, *args, **kwargs):
        return self.base + sum(args) + sum(kwargs.values())
add = Adder(10)
print(add(1, 2), add(x=5), callable(add), callable(Vec))

class Unhashable:
    def __eq__(self, other):
        return True
try:
    hash(Unhashable())
except TypeError:
    print("unhashable")
class Declared:
    __hash__ = None
try:
    hash(Declared())
except TypeError:
    print("unhashable by declaration")
class ByIdentity:
    pass
o = ByIdentity()
print(hash(o) == hash(o), o == o, o == ByIdentity(), {o: 1}[o])

class Ctx:
    def __enter__(self):
        print("enter")
        return self
    def __exit__(self, *exc):
        print("exit", exc[0].__name__ if exc[0] else None)
        return True
with Ctx():
    raise ValueError("swallowed")
print("after")
