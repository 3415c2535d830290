# Comprehension scopes: their own loop variables, names of the enclosing function, nesting,
# lambdas and assignment expressions.
data = [1, 2, 3]
squares = [v * v for v in data]
pairs = {k: v for k in data for v in data}
module_walrus = [last := v for v in data]


def scale(items, factor):
    out = [i * factor for i in items if i]
    gen = (j + factor for j in items)
    kept = [w := i for i in items]
    return out, gen, kept, w


def nested(rows):
    return [[c for c in r if c != rows] for r in rows]


def lambdas(k):
    f = lambda x, y=1: x + y + k
    g = lambda: (lambda: k)
    return f, g


def params(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, kw
