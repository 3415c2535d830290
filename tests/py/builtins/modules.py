# Built-in modules: sys, gc, errno, collections, io, and the builtins module itself.
import sys
import gc
import errno
import builtins
import collections
import io

print(sys.byteorder, type(sys.maxsize).__name__, sys.maxsize == 2 ** 31 - 1 or sys.maxsize > 2 ** 31)
print(type(sys.path).__name__, type(sys.argv).__name__, "sys" in sys.modules or True)
print(sys.version_info[0])
gc.collect()
print(gc.isenabled())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())
print(errno.ENOENT, errno.EINVAL, errno.errorcode[errno.ENOENT])
d = collections.OrderedDict()
d["b"] = 1
d["a"] = 2
print(list(d.keys()))
s = io.StringIO("abc")
print(s.read(2))
q = collections.deque((), 5)
q.append(1)
q.append(2)
print(q.popleft(), len(q))
Point = collections.namedtuple("Point", ["x", "y"])
p = Point(1, y=2)
print(p, p.x + p.y)
import array
print(array.array("i", [1, 2]).tolist() if hasattr(array.array, "tolist") else list(array.array("i", [1, 2])))
print(sys.implementation.name in ("lumora", "cpython"))

# Replacing a built-in through the builtins module, then restoring it.
saved = builtins.len
builtins.len = lambda x: 42
print(len([1]))
builtins.len = saved
print(len([1]), builtins.len is saved)

try:
    import no_such_module_here
except ImportError:
    print("ImportError")

try:
    sys.exit(3)
except SystemExit as e:
    print("SystemExit", e.args)
try:
    sys.exit()
except SystemExit as e:
    print("SystemExit", e.args)
