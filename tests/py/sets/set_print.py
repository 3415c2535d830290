# Printing sets: the empty forms, and single members (whose order cannot vary).
print(set(), frozenset())
print({1}, {"a"}, frozenset({(1, 2)}), {frozenset()})
print(repr({"q"}), str(frozenset(["q"])))
print([set(), {None}])
s = {3, 1, 2}
text = str(s)
print(text[0], text[-1], sorted(int(x) for x in text[1:-1].split(", ")))
f = frozenset([3, 1, 2])
text = repr(f)
print(text[:11], text[-2:], sorted(int(x) for x in text[11:-2].split(", ")))
