# Set and frozenset methods with any iterable as argument, and their errors.


def show(label, value):
    if type(value) in (set, frozenset):
        print(label, type(value).__name__, sorted(value))
    else:
        print(label, value)


s = {1, 2, 3}
show("union", s.union([3, 4, 4]))
show("union str", frozenset("ab").union("bc"))
show("intersection", s.intersection(range(2, 10)))
show("intersection frozen", frozenset(s).intersection([3, 1]))
show("intersection self", s.intersection(s))
show("difference", s.difference())
show("difference 2", s.difference([1], (3, 7)))
show("difference frozen", frozenset(s).difference({2}))
show("symmetric_difference", s.symmetric_difference([3, 4, 4, 4]))
show("symmetric_difference frozen", frozenset({1}).symmetric_difference((1, 1, 2)))
print("isdisjoint", s.isdisjoint([4, 5]), s.isdisjoint(iter([5, 3])), set().isdisjoint([]))
print("issubset", s.issubset(range(5)), s.issubset([1, 2]), set().issubset([]), s.issubset(s))
print("issuperset", s.issuperset([1, 1, 2]), s.issuperset([0]), s.issuperset(()), s.issuperset(s))
print("contains", s.__contains__(2), frozenset().__contains__(2))
c = s.copy()
c.add(9)
print("copy", sorted(s), sorted(c), type(frozenset(s).copy()).__name__)

u = {1}
print(u.update([2], (3, 1), "")); show("update", u)
u.difference_update([1], {2}); show("difference_update", u)
u = {1, 2, 3}
u.difference_update(u); show("difference_update self", u)
u = {1, 2, 3}
u.intersection_update([3, 2, 7]); show("intersection_update", u)
u.symmetric_difference_update([3, 3, 4, 4]); show("symmetric_difference_update", u)
u.symmetric_difference_update(u); show("symmetric_difference_update self", u)
u = {5}
u.add(5); u.add(6); u.discard(5); u.discard(7); show("add discard", u)
u.clear(); show("clear", u)
u.add("again"); show("after clear", u)

# Removal and its errors.
r = {1, 2}
r.remove(1)
try:
    r.remove(1)
except KeyError as e:
    print("remove missing:", e.args)
popped = sorted([r.pop() for _ in range(len(r))])
print("popped", popped, r)
try:
    r.pop()
except KeyError:
    print("pop empty: KeyError")

# frozenset has no mutating methods.
for name in ("add", "clear", "discard", "difference_update", "intersection_update", "pop",
             "remove", "symmetric_difference_update", "update"):
    print(name, hasattr(set(), name), hasattr(frozenset(), name))

# Construction: at most one iterable; members must be hashable.
show("from dict", set({"k": 1, "j": 2}))
show("from str", frozenset("abca"))
show("from gen", set(x * x for x in range(-3, 4)))
for args in ([1, 2], [[1], [2]]):
    try:
        set(*args)
    except TypeError:
        print("TypeError for", args)
try:
    set([[]])
except TypeError:
    print("unhashable member: TypeError")
try:
    hash(set())
except TypeError:
    print("hash(set()): TypeError")
print(hash(frozenset({1, 2})) == hash(frozenset({2, 1})), hash(frozenset()) == hash(frozenset([])))
inner = {frozenset({1, 2}), frozenset({2, 1}), frozenset()}
print(len(inner), frozenset([2, 1]) in inner)
