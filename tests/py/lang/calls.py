# Every kind of call and argument.

def show(*args, **kwargs):
    return "%r %r" % (args, sorted(kwargs.items()))

def f(a, b=2, *c, d, e=5, **g):
    return (a, b, c, d, e, sorted(g.items()))

print(f(1, d=4))
print(f(1, 2, 3, 4, d=0, z=9, y=8))
print(f(*[1, 2, 3], **{"d": 4, "e": 6}))
print(f(1, *(2, 3), *[4], d=1, **{"q": 1}, **{"r": 2}))
print(show())
print(show(1, *"ab", k=1))

def kwonly(*, x, y=1):
    return x + y
print(kwonly(x=1), kwonly(y=5, x=1))

def defaults(a, b=[]):
    b.append(a)
    return b
print(defaults(1), defaults(2), defaults(3, []))

def errors(call):
    try:
        call()
    except TypeError:
        print("TypeError")

def two(a, b):
    return a + b
def one_default(a, b=1):
    return a + b
errors(lambda: two(1, 2, 3))
errors(lambda: one_default())
errors(lambda: two(1, a=2))
errors(lambda: two(1, c=2))
errors(lambda: kwonly())
errors(lambda: kwonly(1))
errors(lambda: f(1))

# methods, bound and unbound; calls through attributes and subscripts
class Counter:
    def __init__(self, start=0):
        self.n = start
    def add(self, k=1):
        self.n += k
        return self
    @staticmethod
    def twice(x):
        return 2 * x
    @classmethod
    def make(cls, n):
        return cls(n)

c = Counter()
c.add().add(5).add(k=10)
print(c.n)
m = c.add
m(100)
print(c.n, Counter.add(c, 1).n)
print(Counter.twice(4), c.twice(5), Counter.make(7).n, c.make(8).n)
table = {"sq": lambda x: x * x, "neg": lambda x: -x}
print(table["sq"](6), table["neg"](6), [g(2) for g in (abs, str, float)])

# recursion and mutual recursion
def fact(n):
    return 1 if n <= 1 else n * fact(n - 1)
def is_even(n):
    return True if n == 0 else is_odd(n - 1)
def is_odd(n):
    return False if n == 0 else is_even(n - 1)
print(fact(20), is_even(10), is_odd(7))

# callables: classes, instances with __call__, builtins, bound builtins
class Adder:
    def __init__(self, k):
        self.k = k
    def __call__(self, x):
        return x + self.k
print(Adder(3)(4), list(map(Adder(1), [1, 2])), "-".join(["a", "b"]), callable([].append))
print(callable(Adder), callable(Adder(1)), callable(1))

# decorators, with and without arguments, stacked
def trace(fn):
    def wrapper(*a, **k):
        print("call", fn.__name__, a)
        return fn(*a, **k)
    return wrapper
def times(n):
    def deco(fn):
        def wrapper(x):
            return fn(x) * n
        return wrapper
    return deco
@trace
@times(3)
def inc(x):
    return x + 1
print(inc(4))

# A starred argument after keyword arguments is still positional: all positional values
# (plain and starred, left to right) are evaluated before the keyword values.
def show(*a, **k):
    return a, sorted(k.items())
def note(tag, v):
    print("eval", tag)
    return v
print(show(b=note("b", 1), *note("star", [2, 3]), c=note("c", 4), **note("dstar", {"d": 5})))
print(show(note("p", 0), b=1, *[2], *note("star2", (3,)), c=2))
class Receiver:
    def m(self, *a, **k):
        return a, sorted(k.items())
print(Receiver().m(1, x=2, *[3, 4], y=5, *(6,), **{"z": 7}))
def two(a, b):
    return a, b
print(two(b=1, *[2]))

# bases given with a star
class Left:
    pass
class Right:
    pass
bases = (Left, Right)
class Both(*bases):
    pass
class Mixed(Left, *[Right]):
    pass
print(Both.__bases__ == bases, Mixed.__bases__ == bases, issubclass(Mixed, Right))

# A starred call of a function that is not bound as a method (found on the instance, on a
# module, or a staticmethod) passes no self.
def pair(a, b):
    return a, b
class Holder:
    def __init__(self, fn):
        self.fn = fn
    def star(self, *a):
        return self.fn(*a)
    def dstar(self, **k):
        return self.fn(**k)
    @staticmethod
    def st(*a, **k):
        return a, sorted(k.items())
h = Holder(pair)
print(h.star(1, 2), h.dstar(a=3, b=4), h.fn(*[5], b=6))
print(Holder.st(*[1]), h.st(*(2,), **{"k": 3}), Holder.st(**{}))
import sys
print(sys.exit.__class__ is type(print), sorted(*[[3, 1, 2]]))
