# Class-heavy simulation: a grid world with entities of several kinds, properties,
# super() calls, isinstance dispatch and a dictionary keyed by (x, y) tuples.
class Entity:
    count = 0
    def __init__(self, x, y):
        self.x = x
        self.y = y
        self.energy = 10
        Entity.count += 1
    @property
    def pos(self):
        return (self.x, self.y)
    def move(self, dx, dy, size):
        self.x = (self.x + dx) % size
        self.y = (self.y + dy) % size
        self.energy -= 1
    def alive(self):
        return self.energy > 0

class Plant(Entity):
    def __init__(self, x, y):
        super().__init__(x, y)
        self.growth = 0
    def move(self, dx, dy, size):
        self.growth += 1
        self.energy += 1 if self.growth % 3 == 0 else 0

class Animal(Entity):
    def __init__(self, x, y, speed):
        super().__init__(x, y)
        self.speed = speed
    @property
    def hungry(self):
        return self.energy < 8
    def eat(self, other):
        self.energy += other.energy
        other.energy = 0

class Wolf(Animal):
    def __init__(self, x, y):
        super().__init__(x, y, 2)
    def move(self, dx, dy, size):
        super().move(dx * self.speed, dy * self.speed, size)

SIZE = 16
DIRS = [(1, 0), (0, 1), (-1, 0), (0, -1), (1, 1), (-1, -1)]
world = []
for i in range(60):
    x, y = (i * 7) % SIZE, (i * 11) % SIZE
    if i % 3 == 0:
        world.append(Plant(x, y))
    elif i % 3 == 1:
        world.append(Animal(x, y, 1))
    else:
        world.append(Wolf(x, y))

eaten = 0
visits = {}
for step in range(900):
    grid = {}
    for k, e in enumerate(world):
        dx, dy = DIRS[(k + step) % 6]
        e.move(dx, dy, SIZE)
        p = e.pos
        visits[p] = visits.get(p, 0) + 1
        if p in grid:
            other = grid[p]
            if isinstance(e, Wolf) and isinstance(other, Animal) and not isinstance(other, Wolf):
                e.eat(other)
                eaten += 1
            elif isinstance(e, Animal) and isinstance(other, Plant) and e.hungry:
                e.eat(other)
                eaten += 1
        else:
            grid[p] = e
    for k, e in enumerate(world):
        if not e.alive():
            world[k] = Plant((k * 5 + step) % SIZE, (k * 3) % SIZE) if k % 2 else Animal(k % SIZE, step % SIZE, 1)

kinds = {}
for e in world:
    name = type(e).__name__
    kinds[name] = kinds.get(name, 0) + 1
print(eaten, Entity.count, sorted(kinds.items()), len(visits), max(visits.values()),
      sum(e.energy for e in world))
