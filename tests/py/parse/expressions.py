a = [*b, *c]
x = y if z else w if v else u
if not x in y and x not in z or not (a is not b):
    pass
f = lambda *a, **k: 0
g = lambda a, b=1, *, c: a
h = lambda: (yield)
class A(B, *c, **d):
    pass
def k(*, a, b=1, **rest):
    global p, q
    return a
v = a[b:c:d], a[::], a[b:], a[:c], a[::d]
w = f(a)(b)[c].d(e=1)[::2]
t = ((1, 2), (3, (4, 5)), x)
u = -(-1), +(+1.5), ~~3, not not x
z = 2 ** -1, (-2) ** 2, 10 % 3, -7 // 2, 1 if 0 else 2
e = x[1:2, ..., None]
n = None; tr = True; fa = False
q = "a" "b" 'c' """d"""
r = b"a" b'b'
fs = f"{x}{y!r}{z:>{w}}{{literal}}" f'{a["k"]}'
