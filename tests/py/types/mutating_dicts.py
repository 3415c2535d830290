# Dicts changed by the __repr__ and __eq__ that printing and comparing them call; output
# matches CPython. (One entry per dict: plain dicts here keep no insertion order.)
import gc

keep = []

def churn():
    gc.collect()
    keep.append([[i] * 2 for i in range(40)])

class Key:
    def __init__(self, n):
        self.n = n

    def __repr__(self):
        target.clear()
        churn()
        return "Key%d" % self.n

    def __hash__(self):
        return self.n

    def __eq__(self, other):
        return isinstance(other, Key) and other.n == self.n

# The entry is read before its key is printed.
target = {Key(1): "one"}
print(target, target)
target = {Key(2): "two"}
print(target.items(), target)
target = {Key(3): ["three"]}
print(target.values(), target.keys(), target)

class ClearingValue:
    def __eq__(self, other):
        target.clear()
        churn()
        return True
    __hash__ = None

class ClearingKey:
    def __init__(self, n):
        self.n = n

    def __hash__(self):
        return self.n

    def __eq__(self, other):
        target.clear()
        churn()
        return isinstance(other, ClearingKey) and other.n == self.n

# Comparing: the value is read before the key lookup or the first __eq__ runs.
target = {1: ClearingValue()}
other = {1: ClearingValue()}
print(target == other, len(target), len(other))
target = {ClearingKey(1): "x"}
other = {ClearingKey(1): "x"}
print(target == other, target, len(other))
