# Exceptions: handlers, else, finally, chaining, re-raising and custom types.

def classify(x):
    try:
        r = 10 // x
    except ZeroDivisionError:
        return "zero"
    except (TypeError, ValueError) as e:
        return "bad " + type(e).__name__
    else:
        return "ok %d" % r
    finally:
        print("finally for", repr(x))
for x in (2, 0, "s"):
    print(classify(x))

# finally runs on every way out; its return replaces the pending one
def fin_return():
    try:
        return "try"
    finally:
        print("in finally")
def fin_override():
    try:
        return "try"
    finally:
        return "finally"
def fin_swallow():
    try:
        raise ValueError
    finally:
        return "swallowed"
print(fin_return(), fin_override(), fin_swallow())

# nested handlers; the inner one does not match
try:
    try:
        {}["k"]
    except IndexError:
        print("not here")
    finally:
        print("inner finally")
except KeyError as e:
    print("outer caught KeyError", e.args)

# implicit chaining (__context__) and explicit (__cause__)
try:
    try:
        1 / 0
    except ZeroDivisionError:
        raise ValueError("while handling")
except ValueError as e:
    print(type(e.__context__).__name__, e.__cause__, e.__suppress_context__)
try:
    try:
        1 / 0
    except ZeroDivisionError as z:
        raise KeyError("k") from z
except KeyError as e:
    print(type(e.__cause__).__name__, e.__suppress_context__)
try:
    raise ValueError("v") from None
except ValueError as e:
    print(e.__cause__, e.__suppress_context__)

# bare raise re-raises the handled exception; outside any handler it is a RuntimeError
def reraise():
    try:
        raise OSError("io")
    except OSError:
        print("handling, then re-raising")
        raise
try:
    reraise()
except OSError as e:
    print("re-raised", e.args)
try:
    raise
except RuntimeError:
    print("RuntimeError: nothing to re-raise")

# the handled exception is cleared after the handler; the name is deleted
try:
    raise ValueError
except ValueError as err:
    pass
try:
    err
except NameError:
    print("handler name deleted")

# custom hierarchy, matching by base class and by tuple
class AppError(Exception):
    pass
class DbError(AppError):
    def __init__(self, table, msg):
        super().__init__(msg)
        self.table = table
    def __str__(self):
        return "%s: %s" % (self.table, self.args[0])
for exc in (DbError("users", "locked"), AppError("generic"), KeyError("x")):
    try:
        raise exc
    except DbError as e:
        print("db", e, e.table)
    except AppError as e:
        print("app", e)
    except (LookupError, TypeError) as e:
        print("lookup", type(e).__name__, e.args)

# exception objects: args, str, repr, raising a class, isinstance chain
e = ValueError("a", 2)
print(e.args, str(e), str(ValueError()), KeyError("k").args)
try:
    raise IndexError
except LookupError as e:
    print(type(e).__name__, e.args, isinstance(e, Exception), isinstance(e, BaseException))
try:
    raise 5
except TypeError:
    print("TypeError: raising a non-exception")

# exceptions in finally replace the one in flight
try:
    try:
        raise ValueError("first")
    finally:
        raise KeyError("second")
except KeyError as e:
    print("got", e.args, "context", type(e.__context__).__name__)

# with: __exit__ sees the exception and may swallow it
class Suppress:
    def __init__(self, *types):
        self.types = types
    def __enter__(self):
        return self
    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None)
        return t is not None and issubclass(t, self.types)
with Suppress(ValueError):
    raise ValueError("hidden")
try:
    with Suppress(ValueError):
        raise KeyError("shown")
except KeyError:
    print("KeyError passed through with")
with Suppress() as s:
    print("body of with")

# exceptions raised in nested calls unwind every frame
def level(n):
    if n == 0:
        raise RuntimeError("bottom")
    try:
        level(n - 1)
    finally:
        print("unwinding", n)
try:
    level(3)
except RuntimeError as e:
    print("caught", e)

# StopIteration from the loop's iterator ends the loop; from the body it propagates
def body_raises():
    for i in range(3):
        if i == 1:
            raise StopIteration
    return "no"
try:
    body_raises()
except StopIteration:
    print("StopIteration from the body propagated")

# KeyboardInterrupt and SystemExit are not Exceptions
print(issubclass(KeyboardInterrupt, Exception), issubclass(SystemExit, BaseException))
try:
    raise SystemExit(3)
except SystemExit as e:
    print("SystemExit code", e.code if hasattr(e, "code") else e.args[0])
