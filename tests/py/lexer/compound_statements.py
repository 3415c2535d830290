import os
from sys import (path,
                 argv)


@decorator
@other(1, 2)
class A(Base, metaclass=M):
    async def run(self):
        await self.step()
        async with lock:
            async for item in source:
                yield item

    @property
    def value(self): return self._v

    def gen(self):
        yield from range(3)
        global g
        nonlocal_name = lambda *a, **k: (a, k)
        del nonlocal_name
        return not None is False and True or __debug__


if x: y = 1
elif z: y = 2
else: y = 3
for i in x: pass
while 0: break
try: pass
except: raise
match = case = _ = 1
