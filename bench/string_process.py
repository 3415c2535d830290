# String building and processing: a CSV-like report built and parsed again, text
# normalised, tokenised, formatted with f-strings and format specifications.
CITIES = ["Oslo", "Lima", "Pune", "Kyiv", "Baku"]

def report(seed):
    rows = []
    for i in range(120):
        name = "user%04d" % ((i + seed) * 37 % 10000)
        rows.append(f"{i},{name},{CITIES[i % 5]},{(i * 7919 + seed) % 1000 / 10:.1f}")
    csv = "\n".join(rows)
    totals = {}
    longest = ""
    for line in csv.split("\n"):
        fields = line.split(",")
        city = fields[2].lower()
        totals[city] = totals.get(city, 0.0) + float(fields[3])
        label = fields[1].upper().replace("USER", "U-")
        if len(label) >= len(longest):
            longest = label
    text = " ".join(rows[:100]).replace(",", " ; ")
    words = [w.strip(";").lower() for w in text.split() if w.isalpha() or w.isdigit()]
    caps = "".join(w[0].upper() + w[1:] for w in words[:300] if w)
    out = []
    for i, w in enumerate(words[:120]):
        out.append("{:>8}|{:<6}|{:^5}".format(w[:8], i % 97, w[-1:]))
    table = "\n".join(out)
    return (len(csv), sorted((k, round(v)) for k, v in totals.items()), longest, len(words),
            len(caps), caps[:30], len(table), table.count("|"), csv.count("Pune"))

first = report(0)
size = 0
for seed in range(1, 90):
    last = report(seed)
    size += len(str(last))
builder = []
for i in range(1200):
    builder.append(str(i))
    if i % 10 == 9:
        builder.append("\n")
joined = "".join(builder)
numbers = [int(t) for t in joined.split() if t.startswith("1")]
print(first, last[:4], size, len(numbers), joined.rfind("991"))
