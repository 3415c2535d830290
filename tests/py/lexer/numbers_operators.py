ints = [0, 1, 00, 123, 1_000_000, 0x1F, 0XaB, 0o17, 0O7, 0b1010, 0B1, 0x_1f, 1073741824, 99999999999999999999]
floats = [1.5, .5, 5., 1e5, 1E5, 1e-5, 2.5E+3, 1_0.0_1, 0e0]
imags = [1j, 1.5J, 1e3j, .5j]
a = b = 1
a += 1; a -= 1; a *= 2; a /= 2; a //= 1; a %= 3; a **= 2; a @= b
a &= 1; a |= 1; a ^= 1; a <<= 1; a >>= 1
c = (a + b - a * b / b // b % b ** b) @ b
d = a & b | a ^ ~b << 1 >> 1
e = a < b > a == b <= a >= b != a
if (n := 10) > 5:
    pass
def f(x) -> int:
    return ...
g = x.y.z
h = [1:2] if False else a[::2]
