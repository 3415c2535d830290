# An __eq__ may answer any object: its truth decides equality wherever containers compare
# items, and `==` itself gives that object back unchanged.
class E:
    def __init__(self, answer):
        self.answer = answer
    def __eq__(self, other):
        return self.answer
    def __hash__(self):
        return 7

for answer in (1, "yes", [0], 0, "", None, True, False):
    e = E(answer)
    print(repr(answer), e == 5, [e] == [5], (e,) == (5,), e in [5], 5 in [e], [3, 4].count(e),
          {1: e} == {1: 2}, {1: 2} == {1: e}, [e, 1] != [2, 1])
    try:
        print([9, 5].index(e))
    except ValueError:
        print("not found")
print(E(1) != 1, E(0) != 1, E("x") != 1)
