# Dictionaries: counting, lookup, update, deletion.
counts = {}
for i in range(200000):
    k = (i * 31) % 997
    counts[k] = counts.get(k, 0) + 1
total = 0
for rep in range(120):
    for k in range(0, 997, 3):
        if k in counts:
            total += counts[k]
    d = {}
    for k in range(300):
        d[k] = k * rep
    for k in range(0, 300, 2):
        del d[k]
    total += len(d)
names = {}
for i in range(2000):
    names["key%d" % (i % 500)] = i
print(total, len(counts), len(names), names["key7"])
