# Strings: formatting, joining, slicing, methods.
parts = []
total = 0
for i in range(80000):
    s = "item-%d" % i
    if s.endswith("777"):
        parts.append(s.upper())
    total += len(s)
text = ",".join(parts)
words = text.split(",")
for w in words[:500]:
    total += w.find("-") + len(w.replace("ITEM", "x"))
line = ""
for i in range(3000):
    line += str(i % 10)
print(total, len(text), len(words), line.count("7"), text[:20])
