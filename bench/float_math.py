# Float arithmetic: a numerical integration and a Newton iteration.
def integrate(n):
    h = 1.0 / n
    s = 0.0
    for i in range(n):
        x = (i + 0.5) * h
        s += 4.0 / (1.0 + x * x)
    return s * h
def newton(v):
    x = v
    for _ in range(20):
        x = 0.5 * (x + v / x)
    return x
r = integrate(300000)
t = 0.0
for k in range(1, 6000):
    t += newton(float(k))
print(round(r, 1), round(t / 100000))
