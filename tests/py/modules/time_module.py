# The time module on a board without a real-time clock: calendar conversions from 2000 on,
# struct_time, sleep's argument rules and the monotonic clocks.
import time


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


print(time.localtime(946684800))
print(tuple(time.localtime(946684800)))
for secs in (951782400, 978307199, 1700000000, 2**31, 2**32 - 1, float(2**30), True):
    attempt("localtime(%r)" % (secs,), lambda: tuple(time.localtime(secs)))
for secs in (946684799, 0, -1, 2**32, 2**64):
    attempt("localtime(%r)" % (secs,), lambda: time.localtime(secs))
attempt("localtime()", lambda: time.localtime())
attempt("localtime(None)", lambda: time.localtime(None))
attempt("localtime('x')", lambda: time.localtime("x"))
attempt("time()", lambda: time.time())

for t in ((2000, 1, 1, 0, 0, 0, 0, 0, 0), (2000, 13, 1, 0, 0, 0, 0, 0, 0), (2001, 1, 1, 0, 0, 0, 0, 0, 0),
          (2000, 3, 0, 0, 0, 0, 0, 0, 0), (2000, 2, 29, 0, 0, 0, 0, 0, 0), (2000, 3, -1, 0, 0, 0, 0, 0, 0),
          (2000, 1, 1, 0, 0, -1, 0, 0, 0), (2000, 1, 1, 25, 61, 61, 0, 0, 0), (2000, 0, 1, 0, 0, 0, 0, 0, 0),
          (2000, -11, 1, 0, 0, 0, 0, 0, 0), (2023, 11, 14, 22, 13, 20, 9, 9, 9), (2106, 2, 7, 6, 28, 15, 0, 0, 0),
          (2100, 2, 29, 0, 0, 0, 0, 0, 0), (2000, 1, 100000, 0, 0, 0, 0, 0, 0), (2000, 1, -100000, 0, 0, 0, 0, 0, 0),
          (1999, 12, 31, 0, 0, 0, 0, 0, 0), (2000, 1, 1, 0, 0, 0, 0, 0), (2106, 2, 7, 6, 28, 16, 0, 0, 0),
          (2200, 1, 1, 0, 0, 0, 0, 0, 0), (2000, 1, 1, 0, 0, -10**9, 0, 0, 0), [2000, 1, 1, 0, 0, 0, 0, 0, 0],
          (2000, "1", 1, 0, 0, 0, 0, 0, 0), 5):
    attempt("mktime(%r)" % (t,), lambda: time.mktime(t))
print(time.mktime(time.localtime(1234567890)) == 1234567890)

t = time.struct_time((2000, 1, 1, 0, 0, 0, 5, 1, -1))
print(t, t.tm_year, t.tm_wday, t.tm_isdst, t[0], t[-1], len(t), isinstance(t, tuple))
print(t == (2000, 1, 1, 0, 0, 0, 5, 1, -1), t[1:3], list(t)[:2], time.mktime(t))
print(time.struct_time([1, 2, 3, 4, 5, 6, 7, 8, "x"]))
attempt("struct_time((1, 2, 3))", lambda: time.struct_time((1, 2, 3)))
attempt("struct_time(5)", lambda: time.struct_time(5))
attempt("struct_time()", lambda: time.struct_time())
attempt("struct_time(t, t)", lambda: time.struct_time(t, t))
attempt("tm_year =", lambda: setattr(t, "tm_year", 1))

for s in (0, -0.001, 0.0004, False, 0.001):
    attempt("sleep(%r)" % (s,), lambda: time.sleep(s))
for s in (-0.002, -1, float("nan"), "1", None):
    attempt("sleep(%r)" % (s,), lambda: time.sleep(s))

a = time.monotonic_ns()
b = time.monotonic_ns()
time.sleep(0.01)
c = time.monotonic_ns()
print(type(a), a <= b < c)
m = time.monotonic()
time.sleep(0.01)
print(type(m), m < time.monotonic())
