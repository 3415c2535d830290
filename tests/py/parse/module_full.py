"""A module that uses most of the grammar."""
import os, sys as system
import a.b.c as d
from . import x
from ..pkg.mod import (y as z, w,)
from ... import q
from m import *

X = 1; Y = 2;
a = b = c = 3
a, *rest = [1, 2, 3]
(p, q), r = (1, 2), 3
t = 1,
t += 2
t -= 1; t *= 2; t @= m; t /= 2; t %= 3; t &= 1; t |= 2; t ^= 3; t <<= 1; t >>= 1; t **= 2; t //= 2
n: int = 5
m: "list[int]"
del a, b[0], c.d


@decorator
@decorator.attr(1, k=2)
def f(a, b: int = 1, *args, c, d=2, **kwargs) -> "ret":
    global X
    x = yield
    y = yield 1, 2
    z = yield from g()
    if a: return
    elif b:
        pass
    else:
        return a, b
    while x:
        break
    else:
        continue
    for i, j in enumerate(y):
        assert i, "message"
    else:
        raise ValueError("v") from None
    try:
        pass
    except ValueError as e:
        raise
    except (TypeError, KeyError):
        pass
    except:
        pass
    else:
        pass
    finally:
        pass
    try:
        pass
    finally:
        pass
    with open(a) as fh, lock:
        pass
    def inner():
        nonlocal x
        return lambda q, *r, s=1, **t: (q, r, s, t)
    return inner


class C(Base, metaclass=Meta):
    attr = 1

    async def run(self):
        await self.x
        async with a as b:
            pass
        async for i in aiter():
            pass

class D:
    pass

class E():
    pass

comprehensions = [x for x in range(10) if x % 2 if x > 3 for y in x]
gen = (x * 2 for x in y)
dc = {k: v for k, v in d.items()}
sc = {x for x in y}
dd = {1: 2, 3: 4,}
ss = {1, 2, 3}
empty = {}, [], ()
sliced = a[1:2], a[::2], a[:], a[1:], a[:2:3], a[1, 2:3], a[...]
calls = f(*a, **k), f(a, *b, c=1, **d), f(x for x in y), f(a,)
cond = a if b else c
lam = lambda: 0
walrus = (n := 10)
if (m := len(a)) > 10:
    pass
ops = -a + ~b - +c * d / e // f % g ** h @ i << j >> k & l | m ^ n
cmp = a < b <= c > d >= e == f != g in h not in i is j is not k
logic = not a and b or c
nums = 0, 1_000, 0x1F, 0o17, 0b101, 1.5, .5, 1e10, 1.5e-3, 3j, 00
strs = 'a', "b", '''c''', """d""", r'\n', b'e', rb'\x00', u'f', 'g' 'h', f'{a!r:>{w}} {b=}'
el = ...
multi = (1 +
         2)
cont = 1 + \
    2
star = *a, *b
print(*a, sep='')
x = [
    1,
    2,
]
