# collections.deque with a maximum length: dropping at the far end, indexing, iteration.
from collections import deque

d = deque([1, 2, 3], 2)
print(list(d), len(d), bool(d))
d.appendleft(0)
print(list(d))
d.append(9)
print(list(d))
print(d.pop(), d.popleft(), list(d), len(d), bool(d))
for method in ("pop", "popleft"):
    try:
        getattr(d, method)()
    except IndexError:
        print(method, "on empty: IndexError")

z = deque((), 0)
for i in range(3):
    z.append(i)
    z.appendleft(i)
print(list(z), len(z))

r = deque([], 4)
for i in range(10):
    r.append(i)
print(list(r), [r[i] for i in range(-4, 4)])
r[0] = "first"
r[-1] = "last"
print(list(r))
for bad in (4, -5, 100):
    try:
        r[bad]
    except IndexError:
        print("index", bad, "IndexError")

r.extend(range(100, 103))
print(list(r))
for x in r:
    print("item", x)
e = deque([1, 2], 5)
e.extend(e)
print(list(e))

# Alternating ends around the ring.
w = deque([], 3)
for i in range(8):
    (w.append if i % 3 else w.appendleft)(i)
    print(list(w))
while w:
    print(w.popleft() if len(w) % 2 else w.pop(), end=" ")
print()
try:
    deque([], -1)
except ValueError:
    print("negative maxlen: ValueError")
