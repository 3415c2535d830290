# bool is a subclass of int: isinstance and issubclass say so, int's methods apply, and the
# bitwise operators of two bools give bools (with an int on either side, ints). bool itself
# cannot be subclassed.
class I(int):
    pass

print(isinstance(True, int), issubclass(bool, int), issubclass(bool, object), isinstance(False, (str, int)))
for a in (False, True):
    for b in (False, True):
        print(a, b, a | b, a & b, a ^ b, type(a | b).__name__)
print(True | 2, 3 & True, 2 ^ True, True + True, -True, ~True, True << 3, type(True | 0).__name__)
print(True.bit_length(), False.bit_length(), True.to_bytes(2, "little"), bool.from_bytes(b"\x01", "big"))
print(int.from_bytes(b"\x01", "big"), I(5).bit_length(), I(5).to_bytes(2, "little"))
print(int(True), float(True), hash(True), {True: 1}[1], {1: 2}[True], True == 1)
x = True
x |= False
print(x, type(x).__name__)
x &= 5
print(x, type(x).__name__)
print(divmod(True, 2), pow(True, 5), True / 2, round(True), abs(True))
print(sorted([True, False, 2, 0]), max(True, 0), sum([True, True]), "%d %s %x" % (True, True, True), f"{True:d}")
print(True in [1], 1 in [True], [True].index(1), str(True), repr(False))
try:
    class B(bool):
        pass
except TypeError:
    print("bool is final")
