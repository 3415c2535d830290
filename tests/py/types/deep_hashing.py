# Hashing values nested deeper than the board's machine stack allows raises RuntimeError
# instead of overflowing the stack (CPython, with its larger stack, hashes them).
import gc

def nest(depth, make):
    x = make(None)
    for i in range(depth):
        x = make(x)
    return x

for name, make in [("tuple", lambda x: (x,)), ("frozenset", lambda x: frozenset([x]))]:
    shallow = nest(20, make)
    print(name, hash(shallow) == hash(nest(20, make)))
    try:
        deep = nest(1100, make)
        print(name, hash(deep) == hash(deep))
    except RuntimeError:
        print(name, "RuntimeError")
    deep = None
    gc.collect()
