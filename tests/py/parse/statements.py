import a
import a.b.c
import a as b, c.d as e
from a import b
from a.b import (c, d as e)
from .a import b
from .. import c
from ... import d
from .... import e
x = 1; y = 2; z = 3
del x
del (y), [z]
assert x
assert x, y
raise
raise E
raise E from F
for x, in y:
    pass
for (a, b), c in d:
    pass
while 1:
    break
with a:
    pass
with a as (b, c):
    pass
with a as b.c, d as e[0]:
    pass
try:
    pass
except E as e:
    pass
finally:
    pass
if a: pass
elif b: pass
elif c: pass
else: pass
@d
class C: pass
@d1
@d2(x)
async def f(): pass
async def g():
    async for x in y: pass
    async with a: pass
    return await x
x: int
x.y: str = "s"
x[0]: int = 0
