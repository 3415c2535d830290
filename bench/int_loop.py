# Integer arithmetic in loops.
total = 0
i = 0
while i < 1500000:
    total = (total + i * 7) % 1000003
    if i & 1:
        total ^= i
    i += 1
print(total)
