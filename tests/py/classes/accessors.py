# Attribute access with properties, descriptors, __getattr__, __setattr__ and __delattr__,
# and members that are static or class methods.

class Temperature:
    def __init__(self, celsius):
        self._c = celsius
    @property
    def celsius(self):
        return self._c
    @celsius.setter
    def celsius(self, value):
        if value < -273:
            raise ValueError("too cold")
        self._c = value
    @celsius.deleter
    def celsius(self):
        print("deleting")
        self._c = 0
    @property
    def fahrenheit(self):
        return self._c * 9 // 5 + 32

t = Temperature(100)
print(t.celsius, t.fahrenheit)
t.celsius = 37
print(t.celsius, t.fahrenheit)
try:
    t.celsius = -300
except ValueError as e:
    print("ValueError", e)
del t.celsius
print(t.celsius)
try:
    t.fahrenheit = 1
except AttributeError:
    print("read-only")

class Typed:
    def __init__(self, kind):
        self.kind = kind
    def __set_name__(self, owner, name):
        self.name = "_" + name
    def __get__(self, obj, objtype):
        if obj is None:
            return self
        return getattr(obj, self.name, None)
    def __set__(self, obj, value):
        if not isinstance(value, self.kind):
            raise TypeError("bad type for " + self.name)
        setattr(obj, self.name, value)

class Record:
    n = Typed(int)
    s = Typed(str)
r = Record()
print(r.n, r.s)
r.n = 5
r.s = "x"
print(r.n, r.s, sorted(r.__dict__.items()))
try:
    r.n = "five"
except TypeError as e:
    print("TypeError", e)

class Proxy:
    def __init__(self, target):
        object.__setattr__(self, "target", target)
        object.__setattr__(self, "log", [])
    def __getattr__(self, name):
        self.log.append(name)
        return getattr(self.target, name)
    def __setattr__(self, name, value):
        self.log.append("set " + name)
        setattr(self.target, name, value)
    def __delattr__(self, name):
        self.log.append("del " + name)
        delattr(self.target, name)

class Plain:
    pass
inner = Plain()
p = Proxy(inner)
p.a = 1
print(p.a, inner.a, hasattr(inner, "a"))
del p.a
print(hasattr(inner, "a"), p.log)
try:
    p.missing
except AttributeError:
    print("missing", p.log[-1])

class Shapes:
    sides = 0
    made = []
    def __init__(self, label):
        self.label = label
    @classmethod
    def make(cls, label):
        cls.made.append(cls.__name__)
        return cls(label)
    @staticmethod
    def describe(n):
        return "%d sides" % n
class Square(Shapes):
    sides = 4
sq = Square.make("sq")
print(type(sq).__name__, sq.label, Shapes.describe(sq.sides), sq.describe(3), Shapes.made)

class Counter:
    count = 0
    def __init__(self):
        Counter.count += 1
        self.id = Counter.count
a, b = Counter(), Counter()
print(a.id, b.id, Counter.count, a.count)
Counter.extra = lambda self: "extra %d" % self.id
print(b.extra())
