# map, filter, zip, enumerate and reversed.
print(list(zip()), list(zip([1, 2], "abc")), list(zip("ab")), list(zip([], [1])))
print(list(zip(range(3), (4, 5, 6), [7, 8, 9, 10])))
print(list(map(pow, [2, 3], [1, 2, 3])), list(map(str, range(3))), list(map(len, [])))
print(list(map(lambda *a: sum(a), [1, 2], [10, 20], [100])))
print(list(filter(None, [0, 1, "", "x", [], [0], None, False, True])))
print(list(filter(lambda v: v % 2, range(10))), list(filter(bool, [])))
print(list(enumerate("ab", start=5)), list(enumerate("ab", -2)), list(enumerate([])))
print(list(enumerate(iterable=[7], start=True)), list(enumerate([5, 6], 2**30 - 1)))
print(list(enumerate("xy", 2**31 - 1)), list(enumerate("xy", -2**40)))
print(list(reversed([1, 2, 3])), list(reversed("xyz")), list(reversed(())), list(reversed(range(4))))

# Each is its own iterator and stays exhausted.
def next_or(it, default):
    try:
        return next(it)
    except StopIteration:
        return default
for it in (zip([1]), map(abs, [-1]), filter(None, [1]), enumerate([1]), reversed([1])):
    print(iter(it) is it, next(it), next_or(it, "done"), next_or(it, "done"))


# __reversed__ takes over; a sequence with only __len__ and __getitem__ is walked backwards.
class Own:
    def __reversed__(self):
        return "own result"


class Seq:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        return i * 10


print(reversed(Own()), list(reversed(Seq())))


class NegativeLen:
    def __len__(self):
        return -1

    def __getitem__(self, i):
        return i


try:
    reversed(NegativeLen())
except ValueError:
    print("negative length: ValueError")

bad_calls = [
    ("map(abs)", lambda: map(abs)),
    ("filter(None)", lambda: filter(None)),
    ("zip(1)", lambda: zip(1)),
    ("enumerate()", lambda: enumerate()),
    ("enumerate([], 'a')", lambda: enumerate([], "a")),
    ("reversed(5)", lambda: reversed(5)),
    ("reversed()", lambda: reversed()),
    ("map(abs, 3)", lambda: map(abs, 3)),
]
for text, call in bad_calls:
    try:
        call()
        print(text, "accepted")
    except TypeError:
        print(text, "TypeError")

# A function that raises ends the loop with its exception.
try:
    list(map(lambda v: 1 // v, [1, 0]))
except ZeroDivisionError:
    print("ZeroDivisionError from map")
