# Lists changed by the Python code their own operations call (keys, __eq__, __lt__); output
# matches CPython.
import gc

# The list is empty while it is sorted; a change made meanwhile is reported and dropped, and
# the sorted items are put back.
grown = list(range(30, 0, -1))

def grow(x):
    grown.append(x)
    gc.collect()
    junk = [[i] * 4 for i in range(20)]
    return x

try:
    grown.sort(key=grow)
except ValueError as e:
    print("ValueError", e)
print(grown)

cleared = [str(i) for i in range(20, 0, -1)]

class Item:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        cleared.clear()
        gc.collect()
        junk = [str(i) * 3 for i in range(20)]
        return self.v < other.v

items = [Item(i) for i in range(25, 0, -1)]
cleared = items
try:
    items.sort()
except ValueError as e:
    print("ValueError", e)
print([i.v for i in items])

# A key that only looks sees an empty list; one that raises leaves every item in place.
seen = [5, 4, 3, 2, 1]

def peek(x):
    return (len(seen), x)

seen.sort(key=peek)
print(seen)

def fail(x):
    if x == 2:
        raise KeyError(x)
    return x

kept = [3, 2, 1, 4]
try:
    kept.sort(key=fail)
except KeyError:
    print("KeyError", sorted(kept))
kept.sort(reverse=True)
print(kept)

# Searches and comparisons read the list afresh after every test of an item.
def churn():
    gc.collect()
    return [[i] * 8 for i in range(30)]

class Clears:
    def __eq__(self, other):
        target.clear()
        churn()
        return False
    __hash__ = None

class Grows:
    def __eq__(self, other):
        if len(target) < 40:
            target.extend(range(10))
        churn()
        return False
    __hash__ = None

class Shrinks:
    def __eq__(self, other):
        del target[1:]
        churn()
        return True
    __hash__ = None

cases = [
    ("index", lambda v: target.index(v)),
    ("index range", lambda v: target.index(v, 1, 3)),
    ("count", lambda v: target.count(v)),
    ("remove", lambda v: target.remove(v)),
    ("in", lambda v: v in target),
    ("==", lambda v: target == [v] * len(target)),
    ("<", lambda v: [v] * 20 < target),
    (">=", lambda v: target >= [v] * 3),
]
for cls in (Clears, Grows, Shrinks):
    for name, op in cases:
        target = list(range(5))
        try:
            print(cls.__name__, name, op(cls()), target)
        except ValueError:
            print(cls.__name__, name, "ValueError", target)
        except TypeError:
            print(cls.__name__, name, "TypeError", target)
