# Big integers to and from text in every base, with separators, around the chunk sizes the
# conversions work in; floor division and remainder by single digits of either sign.
xs = [0, 1, 9, 10, 9999, 10000, 10001, 65535, 65536, 2**31, -2**31, 10**20, 10**20 - 1, -(10**37) + 12345, 3**200, -7**90, 10**100]
for x in xs:
    print(str(x), "{:,}".format(x), hex(x), oct(x), bin(x)[:40], "{:_}".format(x))
    assert int(str(x)) == x and int(hex(x), 16) == x and int(oct(x), 8) == x and int(bin(x), 2) == x
    for d in (1, 2, 7, 10, 255, 65535, -3, -65535):
        print(x // d, x % d, divmod(x, d))
print(int("1_000_000_000_000_000_000_007"), int("z" * 30, 36), int("-" + "9" * 50))
