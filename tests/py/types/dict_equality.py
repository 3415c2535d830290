# A dict and an OrderedDict with the same items are equal (two OrderedDicts also need the same
# order); other operands, dict subclasses and classes with __eq__, get their own say.
from collections import OrderedDict
class D(dict): pass
class X:
    def __eq__(self, o): return "x-eq"
a, b = OrderedDict(a=1, b=2), OrderedDict(b=2, a=1)
print(a == {"a": 1, "b": 2}, {"b": 2, "a": 1} == a, a == b, a != b, a == dict(a), {} == OrderedDict())
print({"a": 1} == D(a=1), D(a=1) == {"a": 1}, OrderedDict(a=1) == D(a=1), {"a": 1} != D(a=2))
print({} == X(), X() == {}, {} == 5, {} == [], {1: 2} == {1: 2.0}, {} != None)
