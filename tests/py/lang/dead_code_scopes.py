# Code under a constant condition that is never run still counts for scope analysis: a yield
# makes a generator, an assignment a local, a global statement a global. Assignment
# expressions in nested comprehensions bind in the nearest scope that is not a comprehension.
def empty():
    if False:
        yield
def empty2():
    while 0:
        yield 1
def empty3():
    return
    yield
def elif_gen(x):
    if x:
        return 1
    elif 0:
        yield 2
def after_true():
    if True:
        return 5
    else:
        yield 6
for g in (empty, empty2, empty3, after_true):
    r = g()
    print(g.__name__, type(r).__name__, list(r))
print(type(elif_gen(1)).__name__)
gx = 5
def unbound():
    if False:
        gx = 1
    return gx
try:
    unbound()
except NameError as e:
    print("NameError raised")
def declares():
    if False:
        global gy
    gy = 7
declares()
print(gy)
def closure():
    if 0:
        v = 1
    def inner():
        return v
    return inner
try:
    closure()()
except NameError as e:
    print("NameError raised")
def dead_def():
    if False:
        def never():
            return 1
    return "fine"
print(dead_def())
while False:
    never_bound = 1
try:
    never_bound
except NameError:
    print("module name unbound")
x = [1 if False else 2, 3 if True else 4]
print(x)

z = 0
r = [[(z := i * j) for i in range(3)] for j in range(3)]
print(z, r)
def f():
    last = None
    rows = [[(last := (i, j)) for i in range(2)] for j in range(3)]
    deep = [[[(w := i + j + k) for i in range(2)] for j in range(2)] for k in range(2)]
    return last, rows, w, deep
print(f())
def g():
    total = 0
    def inner():
        return [[(total := total + i) for i in range(3)] for _ in range(2)]
    return inner(), total
try:
    print(g())
except Exception as e:
    print(type(e).__name__)
print([y := 5, y ** 2], y)
gen = ((q := n) for n in range(4) for m in range(2))
print(list(gen), q)
def h():
    nonlocal_check = [[(a := i) for i in range(2)] for j in range(2)]
    def inner():
        return a
    return inner()
print(h())
