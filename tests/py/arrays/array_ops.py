# array.array: every numeric code, construction, growth, slices and operators.
from array import array

def store(target, index, value):
    target[index] = value

def error(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__
    return "no error"

print(array("i"), array("b", [1, -1]), array("h", b"\x01\x00\x02\x00"), array("B", bytearray(b"\x07")))
print(array("H", [65535]), array("I", [4294967295]), array("q", [-2 ** 63, 2 ** 63 - 1]))
print(array("Q", [2 ** 64 - 1]), array("l", [-2 ** 31]), array("L", [2 ** 32 - 1]))
print(array("f", [0.5, -2.25]), array("d", [1024.0, 0.125]), array("h", range(3)))
print(array("h", array("b", [-3, 4])), array("i", (x * x for x in range(4))))
print(error(lambda: array("z")), error(lambda: array("h", b"\x01")), error(lambda: array(1)))
print(error(lambda: array("b", [128])), error(lambda: array("B", [-1])), error(lambda: array("H", [65536])))
print(error(lambda: array("I", [-1])), error(lambda: array("q", [2 ** 63])), error(lambda: array("i", [1.5])))

a = array("i", [10, -20, 30])
a[0] = 7
print(a[0], a[-1], len(a), list(a), a[1:], a[:-1], a[2:1])
print(error(lambda: a[3]), error(lambda: store(a, 0, 2 ** 40)))
a.append(40)
a.extend([50, 60])
a.extend(array("i", [70]))
print(a, error(lambda: a.append("x")), len(a))
a[1:3] = array("i", [1, 2, 3, 4])
print(a)
a[0:5] = array("i")
print(a)
a[len(a):] = a
print(a)

print(array("h", [1, 2]) + array("h", [3]), array("h", [1, -2]) * 2, 3 * array("b", [5]))
print(array("q", [1]) * 0, array("q", [1]) * -5)
m = array("d", [0.5])
same = m
m *= 3
print(m, m is same)
m += array("d", [2.0])
print(m, m is same)

print(array("h", [1, 2]) == array("h", [1, 2]), array("h", [1, 2]) == array("h", [1]))
print(array("H", [256]) > array("H", [1]), array("I", [2 ** 24]) < array("I", [255]))
print(array("B", [1, 2]) < array("B", [1, 2, 0]), array("Q", [2 ** 63]) >= array("Q", [1]))
print(array("b", [1]) == [1], bool(array("f")), bool(array("f", [0])))
total = 0
for v in array("L", [1, 2, 2 ** 31]):
    total += v
print(total)

# A reported length is only a hint: the items are what the iteration yields.
class Liar:
    def __init__(self, reported, items):
        self.reported = reported
        self.items = items
    def __len__(self):
        return self.reported
    def __iter__(self):
        return iter(range(1, self.items + 1))

for reported, items in [(2, 9), (50, 3), (0, 4), (3, 0)]:
    print(array("h", Liar(reported, items)), bytearray(Liar(reported, items)))
