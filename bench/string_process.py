# String building and processing: a CSV-like report built and parsed again, text
# normalised, tokenised, formatted with f-strings and format specifications.
CITIES = ["Oslo", "Lima", "Pune", "Kyiv", "Baku"]

def report(seed):
    rows = []
    for i in range(700):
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
    text = " ".join(rows[:300]).replace(",", " ; ")
    words = [w.strip(";").lower() for w in text.split() if w.isalpha() or w.isdigit()]
    caps = "".join(w[0].upper() + w[1:] for w in words[:300] if w)
    out = []
    for i, w in enumerate(words[:800]):
        out.append("{:>8}|{:<6}|{:^5}".format(w[:8], i % 97, w[-1:]))
    table = "\n".join(out)
    return (len(csv), sorted((k, round(v)) for k, v in totals.items()), longest, len(words),
            len(caps), caps[:30], len(table), table.count("|"), csv.count("Pune"))

results = [report(seed) for seed in range(16)]
builder = []
for i in range(4000):
    builder.append(str(i))
    if i % 10 == 9:
        builder.append("\n")
joined = "".join(builder)
numbers = [int(t) for t in joined.split() if t.startswith("1")]
rev = joined[::-1]
print(results[0], results[15][:4], len(numbers), rev.find("9991"))
