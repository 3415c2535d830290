# Generators: iteration, send, throw, close, yield from, return values.

def count(n):
    i = 0
    while i < n:
        yield i
        i += 1
print(list(count(4)), sum(count(5)))

def returns():
    yield 1
    return 5
g = returns()
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("stop value", e.value)
for v in returns():
    print("for got", v)

def echo():
    got = None
    while True:
        got = yield got
        if got == "stop":
            return "stopped"
g = echo()
print(g.send(None), g.send(1), g.send("two"))
try:
    g.send("stop")
except StopIteration as e:
    print("returned", e.value)

# send to a fresh generator
g = echo()
try:
    g.send(1)
except TypeError:
    print("TypeError on fresh send")

# throw, caught inside and not
def catcher():
    while True:
        try:
            yield "ready"
        except ValueError as e:
            yield "caught %s" % e
g = catcher()
print(next(g), g.throw(ValueError("boom")), next(g))
print(g.throw(ValueError, ValueError("again")))
try:
    g.throw(KeyError("k"))
except KeyError:
    print("KeyError propagated")
try:
    next(g)
except StopIteration:
    print("finished after propagating")

# close
def closable():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup")
g = closable()
print(next(g))
g.close()
g.close()
print(list(g))
def ignores():
    try:
        yield 1
    except GeneratorExit:
        yield 2
g = ignores()
next(g)
try:
    g.close()
except RuntimeError:
    print("RuntimeError: ignored GeneratorExit")

# generator running itself
def selfish():
    yield next(me)
me = selfish()
try:
    next(me)
except ValueError:
    print("ValueError: already executing")

# StopIteration raised inside a generator becomes RuntimeError
def leaky():
    yield 1
    raise StopIteration
try:
    list(leaky())
except RuntimeError:
    print("RuntimeError from StopIteration")

# yield from: delegation of values, send, throw and the return value
def inner():
    x = yield "i1"
    print("inner got", x)
    y = yield "i2"
    return x, y
def outer():
    r = yield from inner()
    print("inner returned", r)
    yield from range(2)
    return "done"
g = outer()
print(next(g), g.send("a"), g.send("b"), next(g))
try:
    next(g)
except StopIteration as e:
    print("outer", e.value)

def inner_catch():
    try:
        yield 1
    except KeyError:
        yield "inner caught"
def delegate():
    yield from inner_catch()
    yield "after"
g = delegate()
print(next(g), g.throw(KeyError), next(g))

# generator expressions, lazily evaluated
evaluated = []
ge = (evaluated.append(i) or i * i for i in range(3))
print(evaluated, next(ge), evaluated, list(ge))

# a generator with a try/finally, abandoned half way
def resource():
    try:
        for i in range(3):
            yield i
    finally:
        print("released")
g = resource()
for v in g:
    if v == 1:
        break
print("after loop")
g.close()

# yield inside loops, with, and nested try blocks
class Ctx:
    def __enter__(self):
        print("enter")
        return self
    def __exit__(self, *a):
        print("exit", a[0] is None)
def in_with():
    with Ctx():
        yield "inside"
        yield "still"
print(list(in_with()))
def nested_try():
    try:
        try:
            yield 1
            raise ValueError
        finally:
            yield 2
    except ValueError:
        yield 3
print(list(nested_try()))

# iterators of the protocol written by hand
class Squares:
    def __init__(self, n):
        self.i, self.n = 0, n
    def __iter__(self):
        return self
    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i * self.i
print(list(Squares(4)), [x for x in Squares(2)])

# an exception thrown into a finished generator comes back out; close stays quiet
def short():
    yield 1
for thrown in (ValueError("late"), KeyError, StopIteration):
    g = short()
    list(g)
    try:
        g.throw(thrown)
    except (ValueError, KeyError, StopIteration) as e:
        print("thrown back", type(e).__name__)
    print(g.close(), list(g))
