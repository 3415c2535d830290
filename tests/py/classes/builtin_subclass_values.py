# Instances of classes derived from str, bytes, int, float, tuple, list and dict are accepted
# wherever their base type is: as dict and set keys equal to base values, as right-hand
# operands, and by the argument accessors of built-in functions and methods.
import json
import struct

class S(str): pass
class B(bytes): pass
class I(int): pass
class F(float): pass
class T(tuple): pass
class L(list): pass
class D(dict): pass

def t(name, fn):
    try:
        print(name, repr(fn()))
    except Exception as e:
        print(name, "raised", type(e).__name__)

d = {"a": 1, 5: "five", (1, 2): "pair", b"x": "bytes"}
d[S("a")] = 2
d[I(5)] = "FIVE"
d[T((1, 2))] = "PAIR"
d[B(b"x")] = "BYTES"
t("dict keys merge", lambda: sorted(map(repr, d.values())))
t("len", lambda: len(d))
t("in", lambda: (S("a") in d, I(5) in d, T((1, 2)) in d, B(b"x") in d))
t("get", lambda: (d.get(S("a")), d.get(I(5)), d[T((1, 2))], d.pop(B(b"x"))))
t("kwargs", lambda: (lambda **k: k)(**{S("a"): 1}))
t("dict()", lambda: dict([(S("k"), 1), ("k", 2)]))
t("set", lambda: (len({"a", S("a"), 1, I(1)}), S("a") in {"a"}, I(7) in frozenset([7])))
g = globals()
g[S("dynamic")] = 42
t("globals", lambda: dynamic)
class Holder:
    pass
h = Holder()
t("setattr", lambda: (setattr(h, S("attr"), 3), getattr(h, S("attr")), hasattr(h, S("attr")), h.attr)[1:])
t("str +", lambda: ("a" + S("b"), S("a") + "b", "x" * I(3), I(2) * "y"))
t("str methods", lambda: ("abc".find(S("b")), "abc".index(S("c")), "a,b".split(S(",")), "abc".startswith(S("ab")),
                         "abc".replace(S("b"), S("B")), "abc".count(S("c")), "x".center(I(5)), "abc"[I(1)],
                         "-".join([S("a"), "b", S("c")]), "abc".strip(S("ac")), "%s-%d" % (S("s"), I(4))))
t("in str", lambda: (S("a") in "cab", B(b"a") in b"cab", "a" in S("cab")))
t("format", lambda: ("{}{}".format(S("x"), I(9)), "{:>4}".format(S("x")), f"{I(5):03d}"))
t("int ops", lambda: (5 < I(3), I(3) < 5, 1 + I(2), I(2) + 1, 7 // I(2), 2 ** I(3), I(6) & 3, -I(4), abs(I(-4))))
t("float ops", lambda: (1.5 + F(1.0), F(2.0) * 2, 3 < F(3.5), F(0.5) == 0.5))
t("builtins", lambda: (max(I(1), 2), min(F(1.5), 2), int(F(3.5)), int(S("12")), float(S("1.5")), float(I(3)),
                      round(I(17)), round(F(2.5)), abs(F(-1.0)), divmod(I(7), 2), pow(I(2), I(5)), hex(I(255)),
                      bin(I(5)), chr(I(65)), ord(S("A")), hash(S("h")) == hash("h"), bool(S("")), len(S("abc"))))
t("bytes", lambda: (bytes(S("ab"), "utf-8"), str(B(b"hi"), "utf-8"), b"a" + B(b"b"), B(b"abc").decode(),
                   bytearray(B(b"xy")), b"-".join([B(b"a"), b"b"]), b"abc".find(B(b"c"))))
t("sequences", lambda: ([1] + L([2]), (1,) + T((2,)), list(T((1, 2))), tuple(L([3])), [0, 1, 2][I(1)],
                       (0, 1, 2)[I(2)], list(range(I(3))), [1, 2][I(0):I(1)], sorted(T((3, 1, 2))), sum(L([1, 2]))))
t("dict args", lambda: (dict(D(a=1)), {}.update(D(a=1)), dict(**D(b=2)), sorted(({"x": 0} | D(y=1)).items())))
t("str()", lambda: (str(S("v")), repr(S("v")), str(I(3)), str(F(0.25)), int(I(8)), isinstance(S("a"), str)))
t("enumerate", lambda: list(enumerate("ab", I(1))))
t("range", lambda: (range(I(2), I(8), I(2))[I(1)], list(range(10))[slice(I(1), I(3))]))

# Writers and converters of other modules take them as their values too.
t("json dict", lambda: json.dumps({S("k"): L([1])}))
t("struct", lambda: struct.pack("<iH", I(5), I(7)))
t("print sep", lambda: print("a", "b", sep=S("-"), end=S("!\n")))
t("fromhex", lambda: bytes.fromhex(S("ab01")))
t("sorted key", lambda: sorted([S("b"), "a", S("c")]))
t("str cmp", lambda: ("a" < S("b"), S("b") > "a", S("a") <= "a"))
t("split", lambda: S("a b").split())
t("encode", lambda: S("hé").encode())
t("tuple cmp", lambda: (1, 2) < tuple(L([1, 3])))
t("list ==", lambda: [1, 2] == L([1, 2]))
t("isinstance", lambda: (isinstance(I(1), int), isinstance(S(), str), issubclass(D, dict)))
t("int of str sub", lambda: int(S("  42 ")))
t("float of int sub", lambda: float(I(7)))
t("complex", lambda: complex(F(1.5), I(2)))
t("mod fmt", lambda: "%5.1f|%x|%s" % (F(2.5), I(255), S("s")))
t("min key", lambda: min([I(5), I(2)], key=lambda v: -v))
t("bool", lambda: (bool(I(0)), bool(F(0.0)), bool(L()), bool(D(a=1))))
