# Text methods and formatting at the edges of their ranges; output matches CPython.

def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__)

# A search window that starts beyond the text holds no position, not even for the empty text;
# one that starts at the end still holds one.
for s in ["abc", "", "a\u00e9\u20ac", b"abc", bytearray(b"ab")]:
    e = s[:0]
    n = len(s)
    for start in [n - 1, n, n + 1, n + 5, -1, -100, None, True]:
        attempt(lambda: (s.find(e, start), s.rfind(e, start), s.count(e, start), s.count(s[:1], start),
                         s.startswith(e, start), s.endswith(e, start), s.find(e, start, 1)))
    attempt(lambda: s.index(e, n + 1))
    attempt(lambda: s.rindex(e, n))
    attempt(lambda: s.startswith((s[:1], e), n + 1))

# Widths and precisions from the arguments: a negative width left-adjusts, a negative
# precision counts as none; written counts too large for a word do not wrap around.
attempt(lambda: "%*d|%-*d|%0*d|" % (-5, 1, -5, 2, -5, 3))
attempt(lambda: "%*s|%*s|" % (-4, "ab", 4, "ab"))
attempt(lambda: "%.*s|%.*s|%.*d|" % (-1, "abc", -7, "abc", -2, 15))
attempt(lambda: "%99999999999d" % 1)
attempt(lambda: "{:99999999999}".format(1))

# The right operand of % may be a subclass of tuple (its items are the arguments) or of dict
# (its keys name the fields), as well as a named tuple or an OrderedDict.
from collections import OrderedDict, namedtuple

class Pair(tuple):
    pass

class Fields(dict):
    pass

Point = namedtuple("Point", "x y")
print("%s-%s" % Pair((1, 2)), "%s" % Pair((5,)), "%s" % (Pair((1, 2)),), "%s+%s" % Point(3, 4))
print("%(a)s %(b)r" % Fields(a=1, b="x"), "%(a)s" % OrderedDict(a=2), "%s" % Fields(a=1))
attempt(lambda: "%s %s" % Pair((1,)))
attempt(lambda: "%s" % Pair((1, 2)))

# Format options (type letters, widths) apply to the value inside an instance of a subclass of int,
# float or str.
class Count(int):
    pass

class Ratio(float):
    pass

class Name(str):
    pass

print("{:x} {:>5} {:+d} {:,}".format(Count(255), Count(7), Count(3), Count(1234567)))
print("{:.2f} {:>6} {:e}".format(Ratio(1.5), Ratio(0.25), Ratio(2.0)))
print("{:>4}|{:^5}|{:.1}".format(Name("ab"), Name("c"), Name("xyz")))
print(bin(Count(5)), hex(Count(255)), oct(Count(8)))
