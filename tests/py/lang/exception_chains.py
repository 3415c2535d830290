# Chained exceptions keep their Python classes: __context__, __cause__, a hand-made cycle, and
# the RuntimeError a generator turns its StopIteration into.
class AppError(Exception):
    pass
class Other(Exception):
    pass
try:
    try:
        raise AppError("first")
    except AppError:
        raise Other("second")
except Other as e:
    print(type(e.__context__).__name__, e.__context__.args)
try:
    try:
        raise AppError("x")
    except AppError as a:
        raise Other("y") from a
except Other as e:
    print(type(e.__cause__).__name__, e.__cause__ is not None)
a = AppError("a"); b = Other("b")
a.__context__ = b; b.__context__ = a
try:
    try:
        raise a
    except AppError:
        raise Other("c")
except Other as e:
    print("cycle ok", type(e.__context__).__name__)
def gen():
    yield 1
    raise StopIteration
try:
    list(gen())
except RuntimeError as e:
    print(type(e.__cause__).__name__)
