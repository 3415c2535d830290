# Set and frozenset operators and comparisons; sets print sorted, since member order is the
# table's own.


def show(label, value):
    if type(value) in (set, frozenset):
        print(label, type(value).__name__, sorted(value))
    else:
        print(label, value)


values = [set(), {1}, {1, 2, 3}, {3, 4}, frozenset(), frozenset({1, 2}), frozenset([2, 3, 3])]
for a in values:
    for b in values:
        show("|", a | b)
        show("&", a & b)
        show("^", a ^ b)
        show("-", a - b)
        print(a < b, a <= b, a == b, a != b, a > b, a >= b)

# Equality across the two types, from either side.
print({1, 2} == frozenset({1, 2}), frozenset({1, 2}) == {1, 2}, {1} == {1.0}, {1} == [1])
print({1} < {1}, {1} <= {1}, set() < {0}, {0} > set())

# In-place forms: a set changes itself, a frozenset binds a new object.
s = {1, 2}
t = s
s |= {3}
print(s is t, sorted(t))
s &= {2, 3, 4}
print(s is t, sorted(t))
s ^= {2, 9}
print(s is t, sorted(t))
s -= {9}
print(s is t, sorted(t))
f = frozenset({1, 2})
g = f
f |= {3}
print(f is g, sorted(f), sorted(g), type(f).__name__)
f &= {3}
print(sorted(f), type(f).__name__)

# Operands that are the same object.
s = {1, 2, 3}
s -= s
print(sorted(s))
s = {1, 2, 3}
s ^= s
print(sorted(s))
s = {1, 2, 3}
s &= s
print(sorted(s))
s |= s
print(sorted(s))

# The operators need a set or frozenset on both sides; membership takes anything hashable.
operators = [
    ("|", lambda a, b: a | b),
    ("&", lambda a, b: a & b),
    ("^", lambda a, b: a ^ b),
    ("-", lambda a, b: a - b),
    ("<", lambda a, b: a < b),
    (">=", lambda a, b: a >= b),
]
for name, op in operators:
    try:
        op({1, 2}, [3])
        print(name, "accepted")
    except TypeError:
        print(name, "TypeError")
print(2 in {1, 2}, 5 in frozenset(), (1, 2) in {(1, 2)}, 1.0 in {1})
try:
    [] in {1}
except TypeError:
    print("unhashable probe: TypeError")

# Truth and length.
print(bool(set()), bool({0}), len({1, 2, 2, 3}), len(frozenset("hello")))
