# Operators the interpreter runs inline, at their edges: small integers near the ends of their
# range (big results, signs, zero divisors), floats with floats and integers, list items.
LIMIT = 2 ** 30
edges = [0, 1, -1, 2, -2, 7, -7, 46340, -46340, 46341, 32768, -32768, LIMIT - 1, -LIMIT, LIMIT, -LIMIT - 1,
         12345678, -98765432]
rows = []
for a in edges:
    for b in edges:
        row = [a * b, a + b, a - b]
        if b:
            row += [a // b, a % b, divmod(a, b)]
        if 0 <= b < 70:
            row += [a << b, a >> b]
        rows.append(row)
print(len(rows), rows[:3], rows[-3:])
print(sum(x for row in rows for x in row if isinstance(x, int)) % 1000000007)
for a, b in ((7, 0), (-LIMIT, 0), (5, -1), (-LIMIT, -1), (3, -3)):
    for f in (lambda: a // b, lambda: a % b, lambda: a << b, lambda: a >> b):
        try:
            print(f())
        except (ZeroDivisionError, ValueError) as e:
            print(type(e).__name__)
# Floats with floats and with integers, in both orders (values whose results single and
# double precision agree on); comparisons with NaN and with integers a float cannot hold.
nan = float("nan")
big = 2 ** 24 + 1
print(16777216.0 < big, big == 16777216.0, 16777216.0 >= big)
for a, b in ((1.5, 2), (3, 1.5), (0.5, -0.25), (-3, 0.5), (6.0, 4), (7.0, 0)):
    vals = [a + b, a - b, a * b, a < b, a <= b, a > b, a >= b, a == b]
    try:
        vals.append(a / b)
    except ZeroDivisionError:
        vals.append("ZeroDivisionError")
    print(vals)
print(nan < 1.0, nan > 1.0, nan <= nan, nan >= nan, nan == nan, 1.0 < nan)
x = 0.0
i = 0
while i < 1000:
    x += i * 0.5
    x -= 0.25 * i
    i += 1
print(x, 16777217 == 16777216.0, 16777216.0 == 16777217)
# List items by small integer: both ends, outside the list, deletion, and a subclass whose own
# subscription must be used.
lst = [10, 20, 30]
lst[-1] = 33
lst[0] += 1
print(lst[0], lst[-3], lst[2], lst)
for i in (3, -4, 2 ** 29):
    try:
        print(lst[i])
    except IndexError:
        print("IndexError")
    try:
        lst[i] = 0
    except IndexError:
        print("IndexError")
del lst[1]
print(lst, lst[True])
class Logged(list):
    def __getitem__(self, i):
        return ("item", i)
    def __setitem__(self, i, v):
        seen.append((i, v))
seen = []
s = Logged([1, 2, 3])
s[1] = 5
print(s[1], s[3], list(s), seen)
# Tuple keys: equal tuples whose items differ in kind (1 and 1.0, a name and a made string),
# lengths that differ, nested tuples, and a NaN item (never equal to another NaN).
made = "".join(["ce", "ll"])
grid = {(x, y): x * 16 + y for x in range(16) for y in range(16)}
grid[(1, 2.5)] = "float"
grid[("cell", 3)] = "name"
grid[((1, 2), (3,))] = "nested"
grid[(float("nan"), 1)] = "nan"
probes = [(1, 2), (1.0, 2), (True, 2.0), (1, 2.5), (made, 3), ((1, 2), (3,)), ((1.0, 2), (3.0,)),
          (1, 2, 3), (1,), (16, 0), (float("nan"), 1)]
print([grid.get(p, "missing") for p in probes], len(grid))
