# Large objects become collectable as soon as the program drops its last reference: the
# interpreter's own stale copies (value-stack slots, saved registers) keep nothing alive.
import gc

a = bytearray(60000)
a = None
gc.collect()
b = bytearray(60000)
print("module level", len(b))
b = None
gc.collect()

print("argument", len(bytearray(60000)))
gc.collect()
c = bytearray(60000)
print("after a call", len(c))
c = None
gc.collect()

def f():
    x = bytearray(60000)
    x = None
    gc.collect()
    y = bytearray(60000)
    return len(y)

print("function", f())
gc.collect()
for i in range(3):
    d = bytearray(60000)
    d = None
    gc.collect()
print("loop", i)
