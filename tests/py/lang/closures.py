# Closures, cells and late binding.

def counter():
    n = 0
    def inc():
        nonlocal n
        n += 1
        return n
    def get():
        return n
    return inc, get

inc, get = counter()
inc(); inc()
print(get(), inc(), get())
inc2, get2 = counter()
print(get2(), get())

# an inner function sees the variable as it is when called (shared cell)
def late():
    x = 1
    def read():
        return x
    x = 2
    return read
print(late()())

# closures made in a loop share the loop variable; defaults capture the value
fs = [lambda: i for i in range(3)]
print([f() for f in fs])
fs = [lambda i=i: i for i in range(3)]
print([f() for f in fs])

# three levels deep, the middle one not using the variable itself
def a():
    v = "outer"
    def b():
        def c():
            return v
        return c
    return b()
print(a()())

# a parameter that is closed over keeps its argument value inside the cell
def param_cell(p, q=5):
    def g():
        return p + q
    p += 1
    return g
print(param_cell(1)(), param_cell(1, 1)())

# closures over *args and **kwargs
def capture(*args, **kw):
    return lambda: (args, sorted(kw))
print(capture(1, 2, a=3)())

# a class body does not make a scope for its methods, but a closure over the function does
def make_class(tag):
    class K:
        def who(self):
            return tag
    return K
print(make_class("first")().who(), make_class("second")().who())

# generator expressions and comprehensions close over the enclosing function
def scaled(k):
    return list(x * k for x in range(4)), [x * k for x in range(4)]
print(scaled(3))

# recursion through a closure
def make_fib():
    def fib(n):
        return n if n < 2 else fib(n - 1) + fib(n - 2)
    return fib
print(make_fib()(15))

# nonlocal in a nested function rebinding a variable of the outer one, twice removed
def deep():
    total = 0
    def level1():
        def level2():
            nonlocal total
            total += 5
        level2()
        level2()
    level1()
    return total
print(deep())

# Names bound in a class body live in the class dictionary: methods see the enclosing
# function's variables of the same name, the body itself sees its own names or the globals.
size = "global size"
def shadowed(size, label):
    class K:
        print(size)
        size = "class size"
        def size(self):
            return size
        label = "class label"
        def get(self):
            return label, [size for _ in (1,)]
        class Inner:
            def get(self):
                return size, label
    return K

K = shadowed(3, "lbl")
print(K.label, K().size(), K().get(), K.Inner().get())

def super_and_shadow(m):
    class Base:
        def m(self):
            return "base"
    class Derived(Base):
        def m(self):
            return super().m(), m
    return Derived().m()
print(super_and_shadow("outer m"))
