# Many mixed updates on one set and one frozenset chain, driven by a fixed pseudo-random
# sequence, so tables grow, fill with deleted slots and rehash; a checksum and the contents
# are printed at intervals.
state = 12345


def rand(n):
    global state
    state = (state * 1103515245 + 12345) % 2147483648
    return (state >> 8) % n


s = set()
f = frozenset()
for step in range(3000):
    k = rand(8)
    items = [rand(64) for _ in range(rand(6))]
    if k == 0:
        s.update(items)
    elif k == 1:
        s.difference_update(items)
    elif k == 2:
        s.symmetric_difference_update(items)
    elif k == 3:
        s.intersection_update(items + list(range(rand(64))))
    elif k == 4:
        for x in items:
            s.add(x)
    elif k == 5:
        for x in items:
            s.discard(x)
    elif k == 6:
        s |= set(items)
        f = f ^ frozenset(items)
    else:
        s -= frozenset(items)
        f = f | (s & frozenset(items))
    if step % 250 == 0:
        print(step, len(s), sum(s), sorted(s)[:8], len(f), sum(f))
print(sorted(s))
print(sorted(f))
print(s == set(sorted(s)), f == frozenset(list(f)), s <= s | f, (s - f).isdisjoint(f))
