# Locals captured by inner functions, pass-through scopes and parameters as cells.
def outer(a, b):
    x = 1
    def mid():
        def inner():
            return x + a
        return inner
    def other(c):
        return b + c
    return mid, other


def counter():
    n = 0
    def bump():
        nonlocal n
        n += 1
        return n
    return bump


def shadow(x):
    def g(x):
        return x
    return g


def late():
    def g():
        return y
    y = 2
    return g
