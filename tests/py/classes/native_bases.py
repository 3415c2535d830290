# Classes derived from built-in types: the built-in part does the built-in work, the class
# adds behaviour on top, and super() reaches the built-in constructor.

class Stack(list):
    def push(self, x):
        self.append(x)
        return self
    def peek(self):
        return self[-1]

s = Stack([1, 2])
s.push(3).push(4)
print(len(s), s.peek(), s[0], list(s), 3 in s, isinstance(s, list))
s[0] = 10
del s[1]
s.sort(reverse=True)
print(list(s), sum(s), sorted(s))
list.append(s, 5)
Stack.append(s, 6)
print(list(s), [x * 2 for x in s])

class Other:
    def __radd__(self, other):
        return "Other.__radd__ with %r" % (other,)
print(Stack([1]) + Other(), Stack([1]) + [2], Stack([3]) == [3], Stack([3]) < [4])

class Tags(set):
    def tag(self, *names):
        for n in names:
            self.add(n)
t = Tags()
t.tag("b", "a", "b")
print(len(t), sorted(t), "a" in t)

class Registry(dict):
    def __init__(self, owner, **entries):
        super().__init__(**entries)
        self.owner = owner
    def names(self):
        return sorted(self.keys())
r = Registry("me", x=1, y=2)
r["z"] = 3
print(r.owner, r.names(), r["x"], r.get("q", "none"), len(r), "y" in r)

class Point(tuple):
    def __new__(cls, x, y):
        return super().__new__(cls, (x, y))
    def __init__(self, x, y):
        self.label = "p%d%d" % (x, y)
    def norm1(self):
        return abs(self[0]) + abs(self[1])
pt = Point(3, -4)
print(pt.norm1(), tuple(pt), pt.label, len(pt), pt[1], isinstance(pt, Point))

class Text(str):
    def shout(self):
        return self.upper() + "!"
print(Text("hi").shout(), len(Text("abc")), Text("abc")[1])

class Count(int):
    def twice(self):
        return self * 2
print(Count(21).twice(), Count(3) + 4)

# exceptions derived from built-in exceptions keep their arguments and class
class AppError(Exception):
    def __init__(self, msg, code):
        super().__init__(msg)
        self.code = code
class NotFound(AppError, LookupError):
    pass
try:
    raise NotFound("missing", 404)
except LookupError as e:
    print(type(e).__name__, e.code, e.args, str(e), isinstance(e, AppError))
try:
    try:
        raise AppError("inner", 1)
    except AppError as e:
        raise ValueError("outer") from e
except ValueError as e:
    print(e.__cause__.args, e.__cause__ is not None)

# Instances of native subclasses as operands: both sides take part by their native values,
# on either side of the operator, unless the class defines the operator itself.
class Num(int):
    pass
class Real(float):
    pass
class Text(str):
    pass
class Seq(list):
    pass
class Loud(int):
    def __radd__(self, other):
        return "Loud.__radd__"
cases = [
    "Num(2) * Num(3)", "2 * Num(3)", "Num(2) * 3", "Num(7) - Num(2)", "7 - Num(2)", "7 // Num(2)",
    "Num(7) % Num(4)", "divmod(Num(7), Num(2))", "Num(2) ** Num(5)", "Num(6) & Num(3)", "1 << Num(3)",
    "Num(3) < Num(4)", "Num(3) >= 4", "sorted([Num(3), Num(1), Num(2)])", "max(Num(1), Num(5))",
    "Num(2) + Num(2 ** 40)", "2 ** 40 - Num(1)", "Real(1.5) + Real(2.0)", "1.0 - Real(0.25)",
    "Text('a') + Text('b')", "Text('a') < Text('b')", "Text('ab') * Num(2)", "[1, 2] * Num(2)",
    "Seq([1]) + Seq([2])", "3 in Seq([1, 3])", "Num(1) + Loud(2)", "1 + Loud(2)", "Loud(2) + 1",
]
for case in cases:
    print(case, "->", eval(case))
n = Num(5)
n += Num(1)
n -= 2
print(n, type(n).__name__)
try:
    Num(1) + "x"
except TypeError:
    print("TypeError")
