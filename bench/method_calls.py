# Method calls and attribute access on objects.
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def add(self, other):
        return Point(self.x + other.x, self.y + other.y)
    def norm1(self):
        return abs(self.x) + abs(self.y)
class Walker:
    def __init__(self):
        self.pos = Point(0, 0)
        self.steps = 0
    def step(self, d):
        self.pos = self.pos.add(d)
        self.steps += 1
        return self.pos.norm1()
w = Walker()
dirs = [Point(1, 0), Point(0, 1), Point(-1, 0), Point(0, -1), Point(1, 1)]
s = 0
for i in range(250000):
    s += w.step(dirs[i % 5])
print(s, w.steps, w.pos.x, w.pos.y)
