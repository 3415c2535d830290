# Big integers as users meet them: pi by Machin's formula to 1,000 digits, a large
# factorial and Fibonacci number printed in decimal, modular powers of 300-digit numbers, decimal
# text parsed back.
def arctan_inv(x, unity):
    total = term = unity // x
    x2 = x * x
    n = 1
    sign = -1
    while term:
        term //= x2
        total += sign * (term // (2 * n + 1))
        sign = -sign
        n += 1
    return total

def pi_digits(digits):
    unity = 10 ** (digits + 10)
    pi = 4 * (4 * arctan_inv(5, unity) - arctan_inv(239, unity))
    return pi // 10 ** 10

def fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a

def fact(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r

for digits in (800, 1600, 2400, 3200):
    p = str(pi_digits(digits))
for n in (400, 700, 1000, 1400):
    f = str(fact(n))
for n in (4000, 8000, 12000, 16000, 18000):
    g = str(fib(n))
m = 10 ** 300 + 7
def modpow(b, e, m):
    r = 1
    b %= m
    while e:
        if e & 1:
            r = r * b % m
        b = b * b % m
        e >>= 1
    return r
acc = 0
base = 3 ** 600
for k in range(100):
    acc ^= modpow(base + k, 65537, m)
sq = int(g[:1900]) * int(g[-1900:])
print(p[:12], p[-12:], len(f), f[:10], len(g), g[-10:], acc % 10 ** 12, len(str(sq)))
