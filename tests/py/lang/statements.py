# Every kind of statement, with the values it leaves behind.

# if / elif / else
for n in range(-1, 3):
    if n < 0:
        print("negative", n)
    elif n == 0:
        print("zero")
    else:
        print("positive", n)

# while with else, break and continue
i = 0
while i < 10:
    i += 1
    if i % 2:
        continue
    if i > 6:
        break
    print("even", i)
else:
    print("not reached")
i = 0
while i < 3:
    i += 1
else:
    print("while ended normally at", i)

# for with else, nested loops, break out of the inner one only
for a in range(3):
    for b in range(3):
        if b > a:
            break
        print("pair", a, b)
else:
    print("for ended normally")
for x in []:
    print("never")
else:
    print("empty loop else")

# assignment forms
a = b = c = 7
print(a, b, c)
x, y = 1, 2
x, y = y, x
print(x, y)
(p, q), r = (3, 4), 5
print(p, q, r)
first, *middle, last = range(6)
print(first, middle, last)
*init, tail = "abc"
print(init, tail)
head, *rest = [1]
print(head, rest)
lst = [0, 1, 2, 3, 4, 5]
lst[1:3] = ["a", "b", "c"]
print(lst)
del lst[0], lst[-1]
print(lst)
n = 5
n += 3; n -= 1; n *= 2; n //= 3; n **= 2; n %= 7; n <<= 3; n >>= 1; n |= 1; n &= 0xFF; n ^= 2
print(n)
s = "ab"
s *= 3
print(s)

# global and nonlocal
counter = 0
def bump():
    global counter
    counter += 1
bump(); bump()
print("counter", counter)
def outer():
    v = 1
    def inner():
        nonlocal v
        v += 10
    inner()
    return v
print("nonlocal", outer())

# del of names and attributes
z = 1
del z
try:
    z
except NameError:
    print("z deleted")
class Box:
    pass
box = Box()
box.item = 3
del box.item
print(hasattr(box, "item"))

# assert
assert True, "fine"
try:
    assert 1 == 2, "one is not two"
except AssertionError as e:
    print("assert:", e)

# expressions: chained comparisons, conditional, walrus, boolean operators
print(1 < 2 < 3, 1 < 3 < 2, 3 > 2 == 2)
print("yes" if [] else "no", 0 or "default", 5 and 6, None or 0 or [])
if (m := len("hello")) > 3:
    print("walrus", m)
print([y2 for x2 in range(5) if (y2 := x2 * x2) % 2])
print(not 0, not "a", -(-3), +4, ~5)

# comprehensions
print([i * i for i in range(5)])
print([(i, j) for i in range(3) for j in range(i)])
print(sorted({i % 3 for i in range(10)}))
print(sorted({k: k * 2 for k in "abc"}.items()))
print(list(i for i in range(3)))
print([[j for j in range(i)] for i in range(4)])

# lambda and conditional lambda
add = lambda a, b=10: a + b
print(add(1), add(1, 2), (lambda *a: a)(1, 2))

# pass, empty bodies, semicolons
def nothing():
    pass
print(nothing())
class Empty: pass
print(type(Empty()).__name__)

# string and bytes literals, implicit concatenation, f-strings
name = "world"
print(f"hello {name}!", f"{3 + 4:>4}", f"{'x'!r}", "con" "cat", b"by" b"tes")
print("""triple
quoted""", r"\n raw", "\x41\u00e9")
