# raise ... from, and storing __cause__, set __suppress_context__, for built-in exceptions and
# for classes derived from them alike; the links are the ones raising and printing use.
class MyErr(Exception):
    pass
try:
    try:
        raise KeyError("k")
    except KeyError:
        raise MyErr("m") from ValueError("v")
except MyErr as e:
    print(e.__suppress_context__, e.__cause__.args, e.__context__.args)
class Other(Exception):
    def __init__(self, x):
        super().__init__(x)
def t(exc, cause):
    try:
        raise exc from cause
    except BaseException as e:
        return e.__suppress_context__, e.__cause__ is not None
print(t(MyErr(), KeyError()), t(MyErr, Other(1)), t(Other(1), MyErr()), t(KeyError(), None), t(MyErr(), MyErr))
e = MyErr()
e.__cause__ = KeyError()
print(e.__suppress_context__)
e.__suppress_context__ = False
print(e.__suppress_context__)
import sys
def g():
    yield 1
gen = g()
next(gen)
try:
    gen.throw(ValueError)
except ValueError as x:
    print(x.__suppress_context__)
def a():
    try:
        raise ValueError from KeyError
    except ValueError as e:
        return e.__suppress_context__, type(e.__cause__).__name__
def b():
    try:
        try:
            raise KeyError
        except KeyError:
            raise ValueError(1) from TypeError(2)
    except ValueError as e:
        return e.__suppress_context__, type(e.__cause__).__name__, type(e.__context__).__name__
def c():
    e = ValueError()
    e.__cause__ = KeyError()
    return e.__suppress_context__
def d():
    e = ValueError()
    print(e.__suppress_context__)
    try:
        raise e from None
    except ValueError as x:
        return x.__suppress_context__, x.__cause__
def f():
    try:
        raise ValueError(3) from ValueError(4)
    except ValueError as e:
        return e.__suppress_context__
print(a(), b(), c(), d(), f())
