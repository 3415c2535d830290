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
    n = 1 + r % 2
    w = ""
    for _ in range(n):
        r //= 12
        w += syllables[r % 12]
    return w

lines = []
for i in range(120):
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
common = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:5]
spread = sum(len(v) for v in index.values())
firsts = set(line.split()[0] for line in lines)
lookups = 0
for rep in range(90):
    for line in lines:
        for w in line.split():
            if w in firsts:
                lookups += 1
            lookups += len(index[w]) & 1
n_index = len(index)
del index

seen = set()
for line in lines[:40]:
    ws = line.split()
    for a, b in zip(ws, ws[1:]):
        seen.add(a + "-" + b)
again = sum(1 for line in lines[50:] for a, b in zip(line.split(), line.split()[1:]) if a + "-" + b in seen)

attrs = {}
for i in range(600):
    key = "attr_%d_%s" % (i % 200, syllables[i % 200 % 12])
    attrs[key] = attrs.get(key, 0) + i
for i in range(0, 200, 2):
    attrs.pop("attr_%d_%s" % (i, syllables[i % 12]), None)

print(len(counts), n_index, spread, len(seen), again, len(firsts & set(counts)), common, lookups,
      len(attrs), sum(attrs.values()) % 100003)
