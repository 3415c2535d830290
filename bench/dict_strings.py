# Dictionaries and sets keyed by strings made at run time: word counts over generated
# text, an index of words to line numbers, set algebra and string-keyed caches.
seed = 12345
def rand():
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return seed

syllables = ["ka", "lo", "mi", "ne", "ru", "ta", "vo", "shi", "an", "el", "or", "ux"]
def word():
    r = rand()
    n = 1 + r % 3
    w = ""
    for _ in range(n):
        r //= 12
        w += syllables[r % 12]
    return w

lines = []
for i in range(600):
    lines.append(" ".join(word() for _ in range(8)))

counts = {}
index = {}
for no, line in enumerate(lines):
    for w in line.split():
        counts[w] = counts.get(w, 0) + 1
        if w in index:
            index[w].append(no)
        else:
            index[w] = [no]

seen = set()
firsts = set()
for line in lines:
    ws = line.split()
    firsts.add(ws[0])
    for a, b in zip(ws, ws[1:]):
        seen.add(a + "-" + b)

common = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:5]
lookups = 0
for rep in range(30):
    for line in lines:
        for w in line.split():
            if w in firsts:
                lookups += 1
            lookups += len(index[w]) & 1

attrs = {}
for i in range(1500):
    key = "attr_%d_%s" % (i % 700, syllables[i % 12])
    attrs[key] = attrs.get(key, 0) + i
for i in range(0, 700, 2):
    attrs.pop("attr_%d_%s" % (i, syllables[i % 12]), None)

print(len(counts), len(index), len(seen), len(firsts & set(counts)), common, lookups,
      len(attrs), sum(attrs.values()) % 100003)
