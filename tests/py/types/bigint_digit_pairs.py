# Sums, differences, products and long division of big integers whose lengths in 16-bit digits are odd and
# even, with every carry and borrow set (all-ones values, powers of two) and mixed signs; the
# arithmetic takes digits two at a time and finishes odd lengths one by one.
vals = []
for k in (1, 2, 3, 4, 5, 8, 9):
    vals += [2 ** (16 * k) - 1, 2 ** (16 * k), 2 ** (16 * k - 1) + 12345, 0x9E3779B97F4A7C15 ** k % 2 ** (16 * k) | 1]
for a in vals:
    for b in vals[::3]:
        print(a + b, a - b, b - a, a * b, (-a) * b, -a + b, a - (-b))
        p = a * b + a // 3
        print(divmod(p, b), divmod(-p, b), divmod(p, -b), p // (b + 1), p % (b - 1) if b > 1 else 0)
x = 3 ** 400  # 40 digits of 16 bits
for _ in range(4):
    x = x * x + x
    x -= x // 3
print(x % (10 ** 40), len(str(x)))
y = 2 ** 1000 - 1
print(y * y == 2 ** 2000 - 2 ** 1001 + 1, (y + 1) * (y - 1), y * (y + 2))
f = 1
for i in range(2, 300):
    f *= i
print(f, f - (f - 1), f * f % (2 ** 127 - 1))
# Many divisions of pseudo-random operands with runs of 0xFFFF and 0x0000 digits, which make
# the quotient digit's first estimate too large and need the divisor added back.
seed = 12345
def digits(n):
    global seed
    v = 0
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) % 2 ** 31
        v = (v << 16) | (0xFFFF, 0, 0x8000, seed & 0xFFFF)[seed >> 29]
    return v
total = 0
for k in range(400):
    n = digits(2 + k % 11 + k % 7)
    d = digits(2 + k % 5) | 1
    q, r = divmod(n, d)
    total += q % 1000003 + r % 1000033
    if k % 40 == 0:
        print(n, d, q, r)
print(total)
