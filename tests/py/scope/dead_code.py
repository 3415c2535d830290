# Code under a constant condition that is never run still counts for scope analysis.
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
