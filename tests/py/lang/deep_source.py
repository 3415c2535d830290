# Source nested deeper than the compiler recurses on the board's machine stack: each case
# either compiles and runs, or ends in RuntimeError, never in a crash. Either way it prints
# "ok" (CPython, with its larger stack, runs them all). Blocks nest at most 99 deep, as in
# CPython.

import gc

def f(x):
    return x

class C:
    def __enter__(self):
        return self
    def __exit__(self, *a):
        return False

def nested(n, make, x):
    for i in range(n):
        x = make(x)
    return x

cases = [
    ("calls", lambda n: "x = " + "f(" * n + "1" + ")" * n, lambda n: 1, (70, 80, 150)),
    ("subscripts", lambda n: "x = " + "a[" * n + "0" + "]" * n, lambda n: 0, (90, 150)),
    ("parentheses", lambda n: "x = " + "(" * n + "1" + ")" * n, lambda n: 1, (150, 190)),
    ("lists", lambda n: "x = " + "[" * n + "]" * n, lambda n: nested(n - 1, lambda x: [x], []), (150, 190)),
    ("conditionals", lambda n: "x = 1" + " if 1 else 1" * n, lambda n: 1, (300, 600)),
    ("chained tests", lambda n: "x = z" + " if y else z" * n, lambda n: 1, (300, 600)),
    ("negations", lambda n: "x = " + "not " * n + "y", lambda n: n % 2 == 0, (301, 600)),
    ("and-or", lambda n: "x = " + "(y or " * n + "z" + ")" * n, lambda n: True, (150, 190)),
    ("if conditions", lambda n: "x = 1\nif " + "not (z and " * n + "y" + ")" * n + ": x = 2", lambda n: 2 - n % 2, (90, 121)),
    ("lambdas", lambda n: "x = (" + "lambda: " * n + "1)" + "()" * n, lambda n: 1, (100, 300)),
    ("comprehensions", lambda n: "x = " + "[x for x in " * n + "[1]" + "]" * n, lambda n: [1], (60, 100)),
    ("targets", lambda n: "(" * n + "x" + ",)" * n + " = " + "(" * n + "1" + ",)" * n, lambda n: 1, (80, 120)),
    ("constant tuples", lambda n: "x = " + "(" * n + "1" + ",)" * n + " == " + "(" * n + "1" + ",)" * n,
     lambda n: True, (90, 120)),
    ("with items", lambda n: "with " + "c, " * n + "c: x = 2", lambda n: 2, (19,)),
]

def outcome(src, env, expect):
    try:
        exec(src, env)
        return "ok" if env["x"] == expect else "wrong: " + repr(env["x"])[:30]
    except RuntimeError:
        return "ok"
    except (SyntaxError, MemoryError) as e:
        return "%s: %s" % (type(e).__name__, e.args[0])

for name, make, expect, depths in cases:
    for n in depths:
        env = {"f": f, "a": [0], "y": True, "z": 1, "c": C()}
        gc.collect()  # the board's heap is small: start each case on a clean one
        print(name, n, outcome(make(n), env, expect(n)))

def blocks(n, body):
    return "".join(" " * i + "if y:\n" for i in range(n)) + " " * n + body + "\n"

for n in (50, 99, 100):
    print("blocks", n, outcome(blocks(n, "x = %d" % n), {"y": True}, n))
print("defs", outcome("".join(" " * i + "def g():\n" for i in range(60)) + " " * 60 + "yield\nx = 1", {}, 1))
print("still running")
