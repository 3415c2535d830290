# The built-in functions as programs see them; output matches CPython.

def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__)

# Numbers and text.
print(abs(-3), abs(2.5), abs(-1073741824), divmod(7, -2), divmod(-7, 2))
print(pow(2, 10), pow(2, -1), pow(3, 20), pow(7, 0))
print(bin(10), bin(-5), hex(255), hex(-1), oct(8), oct(-64))
print(hex(2 ** 64), bin(2 ** 40))
print(chr(65), chr(233), chr(0x20ac), ord("A"), ord("\u20ac"), ord(b"z"))
attempt(lambda: chr(0x110000))
attempt(lambda: ord("ab"))
print(sum([1, 2, 3]), sum([1, 2], 10), sum([[1], [2]], []), sum(range(101)))
print(sum([0.5, 0.25]))

# round: integers exactly, floats half to even.
print(round(25, -1), round(35, -1), round(-25, -1), round(150, -2), round(250, -2))
print(round(7), round(7, 3), round(2 ** 70, -20), round(5, -30))
print(round(2.5), round(3.5), round(-2.5), round(0.5), round(-0.4))
print(round(1.5, 40), round(1.5, -40), round(-1.5, -400))
attempt(lambda: round(float("inf")))
attempt(lambda: round(float("nan")))

# Iterables.
print(all([]), all([1, 0]), any([]), any([0, 3]))
print(max([3, 1, 2]), max(3, 9, 2), min(3, 9, 2), min("hello"))
print(max(1, 2, key=lambda x: -x), max([], default=0), min([], default=None))
print(max([(1, "a"), (1, "b")], key=lambda p: p[0]), min([(1, "a"), (1, "b")], key=lambda p: p[0]))
attempt(lambda: max([]))
print(sorted([3, 1, 2]), sorted("bca"), sorted((1, 2, 3), reverse=True))
print(sorted(["bb", "a", "ccc"], key=len), sorted({3: 0, 1: 0}))
it = iter([1, 2])
print(next(it), next(it))
attempt(lambda: next(it))
print(len([1, 2]), len("abc"), len({}), len(range(10)))

# Attributes and namespaces.
class Thing:
    pass
t = Thing()
setattr(t, "x", 5)
print(getattr(t, "x"), hasattr(t, "x"), hasattr(t, "y"), getattr(t, "y", "no"))
delattr(t, "x")
print(hasattr(t, "x"))
attempt(lambda: getattr(t, "x"))
m = getattr([1], "append")
print(callable(m), callable(1), callable(len), callable(Thing))
print(repr("a'b"), repr([1, "x"]), repr(None))
print(type(globals()).__name__, globals() is locals())
a = 1
print(id(a) == id(a), hash(12345))
print(sorted(n for n in dir([]) if not n.startswith("_"))[:4])
