# A class at the end of a chain of bases longer than the interpreter could recurse over on
# the board's machine stack, and exception chains that loop.

class M:
    pass

class K(M):
    pass

def chain(n):
    k = K
    for i in range(n):
        k = type("K%d" % i, (k, M), {"level": i})
    return k

for n in (50, 450):
    try:
        obj = chain(n)()
        print(n, "ok" if isinstance(obj, M) and obj.level == n - 1 and issubclass(type(obj), K) else "wrong")
    except RuntimeError:
        print(n, "ok")  # deeper than the board's stack: refused, not a crash

# A context chain that loops back on itself still prints and compares.
try:
    try:
        raise KeyError("inner")
    except KeyError as inner:
        try:
            raise ValueError("outer")
        except ValueError as outer:
            inner.__context__ = outer
            raise inner
except KeyError as e:
    print("cycle", type(e.__context__).__name__, type(e.__context__.__context__).__name__)
print("done")
