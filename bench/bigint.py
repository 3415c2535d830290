# Big integers: factorials, powers and divisions.
def fact(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r
acc = 0
for rep in range(60):
    f = fact(250)
    acc += f % 1000000007
    p = 3 ** 500
    acc += (p // f) % 1000
    acc += (p * p) % 999983
x = 1
for i in range(20000):
    x = (x * 1234567891 + i) % (2 ** 127 - 1)
print(acc, x % 1000000)
