# Comparing containers nested deeper than the interpreter recurses: a RuntimeError, never a
# crash; output matches CPython (whose RecursionError is a RuntimeError).
import gc

def nest(depth, make):
    x = make(None)
    for i in range(depth):
        x = make(x)
    return x

# Each level of the last one nests twice; 550 of them (70 KB, as the others) leave the heap
# room to spare.
for name, make, depth in [("list", lambda x: [x], 1100), ("tuple", lambda x: (x,), 1100),
                          ("dict in list", lambda x: [{1: x}], 550)]:
    a = nest(depth, make)
    b = nest(depth, make)
    for op, compare in [("==", lambda: a == b), ("<", lambda: a < b), (">=", lambda: [a] >= [b])]:
        try:
            print(name, op, compare())
        except RuntimeError:
            print(name, op, "RuntimeError")
    a = b = None
    gc.collect()
