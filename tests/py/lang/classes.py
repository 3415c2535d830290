# Classes: inheritance, lookup order, special methods, properties and descriptors, super.

class Animal:
    kind = "animal"
    def __init__(self, name):
        self.name = name
    def speak(self):
        return "%s makes a sound" % self.name
    def describe(self):
        return "%s is a %s: %s" % (self.name, self.kind, self.speak())

class Dog(Animal):
    kind = "dog"
    def speak(self):
        return "%s barks" % self.name

class Puppy(Dog):
    def __init__(self, name, age):
        super().__init__(name)
        self.age = age
    def speak(self):
        return super().speak() + " softly"

for a in (Animal("generic"), Dog("rex"), Puppy("bit", 1)):
    print(a.describe())
p = Puppy("bit", 1)
print(isinstance(p, Animal), isinstance(p, Dog), isinstance(Dog("x"), Puppy), issubclass(Puppy, Animal))
print(type(p).__name__, Puppy.kind, p.age, [b.__name__ for b in Puppy.__bases__])

# multiple inheritance: left base first, then the right one
class A:
    def m(self):
        return "A.m"
    def only_a(self):
        return "only A"
class B:
    def m(self):
        return "B.m"
    def only_b(self):
        return "only B"
class C(A, B):
    pass
c = C()
print(c.m(), c.only_a(), c.only_b(), isinstance(c, B))

# class and instance attributes
class Config:
    items = []
    def add(self, x):
        self.items.append(x)
a1, a2 = Config(), Config()
a1.add(1); a2.add(2)
print(Config.items, a1.items is a2.items)
a1.items = ["own"]
print(a1.items, a2.items)

# operators
class Vec:
    def __init__(self, x, y):
        self.x, self.y = x, y
    def __repr__(self):
        return "Vec(%r, %r)" % (self.x, self.y)
    def __add__(self, o):
        return Vec(self.x + o.x, self.y + o.y)
    def __sub__(self, o):
        return Vec(self.x - o.x, self.y - o.y)
    def __mul__(self, k):
        if not isinstance(k, int):
            return NotImplemented
        return Vec(self.x * k, self.y * k)
    def __rmul__(self, k):
        return self * k
    def __neg__(self):
        return Vec(-self.x, -self.y)
    def __eq__(self, o):
        return isinstance(o, Vec) and (self.x, self.y) == (o.x, o.y)
    def __lt__(self, o):
        return (self.x, self.y) < (o.x, o.y)
    def __hash__(self):
        return hash((self.x, self.y))
    def __len__(self):
        return 2
    def __getitem__(self, i):
        return (self.x, self.y)[i]
    def __iter__(self):
        yield self.x
        yield self.y
    def __contains__(self, v):
        return v in (self.x, self.y)
    def __bool__(self):
        return bool(self.x or self.y)
v = Vec(1, 2)
w = Vec(3, 4)
print(v + w, w - v, v * 3, 2 * v, -v, v == Vec(1, 2), v != w, v < w, sorted([w, v]))
print(len(v), v[0], v[-1], list(v), 2 in v, 5 in v, bool(Vec(0, 0)), bool(v))
print(len({v, Vec(1, 2), w}), str(v), "%s" % [v])
try:
    v * "x"
except TypeError:
    print("TypeError for Vec * str")

class Str:
    def __str__(self):
        return "str form"
    def __repr__(self):
        return "repr form"
print(Str(), str(Str()), repr(Str()), [Str()], "%s %r" % (Str(), Str()))

class Item:
    def __init__(self):
        self.store = {}
    def __setitem__(self, k, v):
        self.store[k] = v
    def __getitem__(self, k):
        return self.store[k]
    def __delitem__(self, k):
        del self.store[k]
it = Item()
it["a"] = 1
it[2] = "b"
del it["a"]
print(sorted(it.store.items(), key=str), it[2])

# hashing: without __eq__ by identity; with __eq__ and no __hash__ unhashable
class Plain:
    pass
class EqOnly:
    def __eq__(self, o):
        return True
pl = Plain()
print(hash(pl) == hash(pl), len({Plain(), Plain()}))
try:
    hash(EqOnly())
except TypeError:
    print("EqOnly is unhashable")

# properties
class Temp:
    def __init__(self):
        self._c = 0
    @property
    def celsius(self):
        return self._c
    @celsius.setter
    def celsius(self, v):
        if v < -273:
            raise ValueError("too cold")
        self._c = v
    @celsius.deleter
    def celsius(self):
        print("deleting")
        self._c = None
    @property
    def read_only(self):
        return "fixed"
t = Temp()
t.celsius = 25
print(t.celsius)
try:
    t.celsius = -300
except ValueError as e:
    print("ValueError", e)
del t.celsius
print(t.celsius)
try:
    t.read_only = 1
except AttributeError:
    print("AttributeError on read-only property")

# descriptors
class Typed:
    def __set_name__(self, owner, name):
        self.name = "_" + name
    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        return getattr(obj, self.name, "unset")
    def __set__(self, obj, value):
        setattr(obj, self.name, int(value))
class Rec:
    size = Typed()
r = Rec()
print(r.size)
r.size = "42"
print(r.size, r._size, type(Rec.size).__name__)

# __getattr__ only for missing names, __setattr__ for every store
class Proxy:
    def __init__(self):
        object.__setattr__(self, "log", [])
    def __getattr__(self, name):
        return "virtual " + name
    def __setattr__(self, name, value):
        self.log.append(name)
        object.__setattr__(self, name, value)
px = Proxy()
px.real = 1
print(px.real, px.missing, px.log)

# __call__, __enter__/__exit__ and class-level counters
class Tracker:
    count = 0
    def __init__(self):
        Tracker.count += 1
    def __enter__(self):
        return "entered"
    def __exit__(self, t, v, tb):
        print("exit with", t.__name__ if t else None)
        return t is KeyError
with Tracker() as what:
    print(what)
with Tracker():
    raise KeyError("swallowed")
print("count", Tracker.count)

# __new__ and __init__
class Singleton:
    _inst = None
    def __new__(cls, *a):
        if cls._inst is None:
            cls._inst = super().__new__(cls)
        return cls._inst
    def __init__(self, v):
        self.v = v
s1 = Singleton(1)
s2 = Singleton(2)
print(s1 is s2, s1.v)
class Bad:
    def __init__(self):
        return 0
try:
    Bad()
except TypeError:
    print("TypeError: __init__ returned a value")

# subclasses of built-in types
class MyList(list):
    def total(self):
        return sum(self)
ml = MyList([1, 2, 3])
ml.append(4)
print(ml.total(), len(ml), ml[1:3], isinstance(ml, list))
class MyDict(dict):
    def get_or(self, k):
        return self[k] if k in self else "missing"
md = MyDict(a=1)
print(md["a"], md.get_or("b"), sorted(md.keys()))
class MyInt(int):
    pass
print(MyInt(5) + 3, isinstance(MyInt(5), int))
class MyErr(ValueError):
    def __init__(self, code):
        super().__init__("code %d" % code)
        self.code = code
try:
    raise MyErr(7)
except ValueError as e:
    print(type(e).__name__, e.code, e.args)

# classmethods and staticmethods through inheritance
class Base:
    @classmethod
    def create(cls):
        return cls.__name__
    @staticmethod
    def helper():
        return "static"
class Derived(Base):
    pass
print(Base.create(), Derived.create(), Derived().create(), Derived.helper())

# dynamic attributes and class creation with type()
Dyn = type("Dyn", (Base,), {"x": 5, "get": lambda self: self.x * 2})
d = Dyn()
print(Dyn.__name__, d.get(), d.create(), getattr(d, "nope", "dflt"))
setattr(d, "y", 9)
print(d.y, hasattr(d, "y"), sorted(k for k in d.__dict__))
