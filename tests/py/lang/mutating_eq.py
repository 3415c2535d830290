# Keys whose __eq__ changes the very table they are looked up in: the lookup goes on over the
# table as it is afterwards (and never reads one that was freed).

class Clearing:
    def __init__(self, table):
        self.table = table
    def __hash__(self):
        return 1
    def __eq__(self, other):
        self.table.clear()
        return False

s = set()
s.add(Clearing(s))
s.add(Clearing(s))
print("set", len(s))

d = {}
d[Clearing(d)] = 1
d[Clearing(d)] = 2
print("dict", len(d), list(d.values()))
