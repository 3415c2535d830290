# Harder cases: names passed through several levels, class bodies between functions, deletion,
# defaults evaluated outside, globals declared in nested functions, imports and handlers.
def deep():
    v = 0
    def one():
        def two():
            def three():
                nonlocal v
                v = 3
            return three
        return two
    return one


def through_class():
    hidden = 1
    class Inner:
        seen = hidden
        def method(self):
            return hidden
    return Inner


def deleted():
    x = 1
    del x
    y = 2
    def g():
        return y
    del y
    return g


def defaults(a):
    def g(b=a, *, c=a):
        return b, c
    return g


def nested_global():
    def g():
        global late_name
        late_name = 1
        return late_name
    return g


def binds(items):
    import os.path
    from os import sep as separator
    try:
        pass
    except Exception as err:
        pass
    for i, (j, k) in items:
        pass
    with open("f") as (fa, fb):
        pass
    return os, separator, i, j, k, fa, fb
