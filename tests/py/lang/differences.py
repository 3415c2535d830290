# Where the language here deliberately differs from CPython.

# Assigning to an extended slice (a step other than 1) is not supported.
lst = [0, 1, 2, 3]
try:
    lst[::2] = [9, 9]
except NotImplementedError:
    print("NotImplementedError: extended slice assignment")
print(lst)

# An exception's repr shows its arguments as a tuple; str of a KeyError is its key as text.
print(repr(ValueError("x")), repr(KeyError("k")), str(KeyError("k")))

# A generator abandoned half way is not finalised when the last reference goes (there is no
# reference counting): its finally block runs only when it is closed.
def resource():
    try:
        yield 1
        yield 2
    finally:
        print("released")
for v in resource():
    break
print("after loop")

# Only the True object is true for __bool__; another truthy result counts as false.
class One:
    def __bool__(self):
        return 1
print(bool(One()))
