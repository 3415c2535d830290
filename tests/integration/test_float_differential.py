"""Float text both ways, the firmware against CPython. The firmware keeps single-precision floats
with 30 significant bits (the two lowest mantissa bits are refilled from the two above them when a
value is unboxed), so the oracle rounds every value to single precision with struct and boxes it
the same way before it asks CPython.

- The documented cases must agree exactly: repr of common values, the %-formats, float() of text.
- A corpus from 1e-38 to 1e38 (subnormals, powers of ten and their neighbours, halfway values
  included): CPython must read the firmware's repr back to within one 30-bit unit of the value,
  and the firmware must read decimal text (halfway texts included) to within one unit of
  CPython's correctly rounded value.
- %e/%f/%g with random precisions: the firmware's digits are a nearest rounding of the value,
  up to one 30-bit unit (texts that read back as the same value are equally good), and up to
  values within a few parts in 10^9 of a tie.

Intended differences: at most 9 significant digits come from a float (a longer request gets
zeros), and repr picks the first text of 6 to 9 digits that reads back, not the shortest.
"""
import math
import os
import random
import struct
import subprocess
from decimal import Decimal, getcontext

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
DRIVER = os.environ.get("FLOAT_CALC", os.path.join(BUILD, "tests", "float_calc"))
SEED = 20261220
getcontext().prec = 80


def box(bits):
    """The single-precision bits a value word gives back for the float with these bits."""
    if (bits & 0x7FFFFFFF) > 0x7F800000:
        return 0x7FC00000
    return (bits & ~3) | ((bits >> 2) & 3)


def f32_bits(x):
    """x rounded to single precision (ties to even), as bits; beyond the range, infinity."""
    try:
        return struct.unpack("<I", struct.pack("<f", x))[0]
    except OverflowError:
        return 0x7F800000 if x > 0 else 0xFF800000


def value(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def boxed(x):
    return box(f32_bits(x))


def units_apart(a, b):
    """Distance in 30-bit units between two boxed values (on one line through zero)."""
    def line(bits):
        k = (bits & 0x7FFFFFFF) >> 2
        return -k if bits & 0x80000000 else k
    return abs(line(a) - line(b))


def run(requests):
    out = subprocess.run([DRIVER], input="".join(r + "\n" for r in requests), capture_output=True,
                         text=True, check=True, timeout=300).stdout.splitlines()
    assert len(out) == len(requests)
    return out


def test_listed_reprs_agree_with_cpython():
    texts = ["0.1", "1.5", "100.0", "1e10", "1e16", "-0.0", "nan", "-inf", "inf", "2.0", "0.0001",
             "1e-05", "1e15", "0.5", "123.25", "-2.75"]
    got = run(["repr %08x" % boxed(float(t)) for t in texts])
    assert got == [repr(float(t)) for t in texts]


def test_listed_formats_agree_with_cpython():
    cases = [(".2f", 3.14159), (".2f", 0.0999), (".6f", 0.001234), ("e", 0.0), ("g", 1e-5),
             ("g", 0.0001), (".3g", 1234.5), (".3G", 1234.5), (".0f", 0.6), (".1f", 9.99),
             ("+.2e", 1.5), ("s.2e", 1.5), (".2e", -1.5), ("f", -0.0), ("E", 0.15625), (".4g", 100000.0),
             ("g", 1e6), ("g", 123456.0), (".2f", 1e-10), ("e", float("inf")), ("G", float("-inf")),
             ("f", float("nan")), ("F", float("nan"))]
    got = run(["fmt %s %08x" % (fmt_text, boxed(x)) for fmt_text, x in cases])
    want = []
    for fmt_text, x in cases:
        py_fmt = ("% " + fmt_text[1:]) if fmt_text.startswith("s") else "%" + fmt_text
        want.append(py_fmt % value(boxed(x)))
    assert got == want


def test_listed_parses_agree_with_cpython():
    texts = ["1_000.5", " -inf ", "Infinity", "-iNfInItY", "nan", "2.5", " 12 ", ".5", "5.", "1e5", "1E-5",
             "-0", "1234567890123", "1234567890000", "3.4028234e38", "1e39", "1e-46", "0.1", "7e-45",
             "1e", "", "abc", "1.5x", "1e+", "--1", "1 2"]
    got = run(["parse " + t for t in texts])
    for text, answer in zip(texts, got):
        try:
            want = "%08x" % boxed(float(text))
        except ValueError:
            want = "error ValueError"
        assert answer == want, text
    assert got[texts.index("1234567890123")] == got[texts.index("1234567890000")]


def corpus_values(rng):
    bits = set()
    for k in range(-45, 39):
        b = f32_bits(10.0 ** k)
        bits.update({b - 4, b, b + 4})
    for k in range(-149, 128):
        bits.add(f32_bits(2.0 ** k))
    # Subnormals, the smallest normals, the largest finite values.
    bits.update(range(4, 64, 4))
    bits.update({0x007FFFFC, 0x00800000, 0x00800004, 0x7F7FFFF8, 0x7F7FFFFC, 0x7F7FFFFF})
    # Random values across the range, then values with short decimal forms (including halfway
    # values like 2.5 and 0.125 whose last digit is a tie).
    while len(bits) < 2500:
        bits.add(rng.randrange(0x00000004, 0x7F800000))
    for _ in range(800):
        digits = rng.randint(1, 7)
        text = "%de%d" % (rng.randrange(10 ** (digits - 1), 10 ** digits), rng.randint(-45, 38 - digits))
        b = f32_bits(float(text))
        if b < 0x7F800000:
            bits.add(b)
    for n in (5, 25, 125, 625, 3125):
        for k in range(-8, 8):
            bits.add(f32_bits(n * 10.0 ** k))
    values = sorted({box(b) for b in bits if 0 < b < 0x7F800000} - {0})
    return values + [v | 0x80000000 for v in values[::7]]


def test_repr_corpus_reads_back_in_cpython():
    rng = random.Random(SEED)
    values = corpus_values(rng)
    got = run(["repr %08x" % b for b in values])
    for b, text in zip(values, got):
        assert text.count(".") + text.count("e") >= 1, text
        digits = text.lstrip("-").split("e")[0].replace(".", "").lstrip("0").rstrip("0")
        assert 1 <= len(digits) <= 9, text
        assert units_apart(boxed(float(text)), b) <= 1, (hex(b), repr(value(b)), text)


def halfway_text(lo_bits):
    """The exact decimal text of the point halfway between a float and the next one up."""
    lo = Decimal(value(lo_bits))
    hi = Decimal(value(lo_bits + 1))
    return format((lo + hi) / 2, "e")


def test_parse_corpus_is_within_one_unit():
    rng = random.Random(SEED + 1)
    texts = []
    for _ in range(1500):
        digits = rng.randint(1, 12)
        mant = str(rng.randrange(10 ** (digits - 1), 10 ** digits))
        point = rng.randint(0, digits)
        text = mant[:point] + "." + mant[point:] if point < digits else mant
        exp = rng.randint(-45, 38) - (digits - point)
        texts.append("%se%d" % (text, exp) if exp else text)
    for _ in range(300):
        texts.append(halfway_text(rng.randrange(0x00000001, 0x7F7FFFFF)))
    for k in range(-45, 39):
        texts.append("1e%d" % k)
        texts.append("0." + "0" * 20 + "1e%d" % (k + 21))
        texts.append("%d" % 10 ** 20 + "e%d" % (k - 20))
    got = run(["parse " + t for t in texts])
    for text, answer in zip(texts, got):
        want = boxed(float(text))
        assert units_apart(int(answer, 16), want) <= 1, (text, answer, "%08x" % want)


def test_formats_round_to_nearest():
    rng = random.Random(SEED + 2)
    cases = []
    for _ in range(1500):
        b = box(rng.randrange(0x00000004, 0x7F800000))
        x = value(b)
        letter = rng.choice("efg")
        prec = rng.randint(0, 5)
        if letter == "f" and x >= 1e20:
            letter = "e"
        cases.append((letter, prec, b))
    got = run(["fmt .%d%s %08x" % (prec, letter, b) for letter, prec, b in cases])
    for (letter, prec, b), text in zip(cases, got):
        x = Decimal(value(b))
        want = ("%." + str(prec) + letter) % value(b)
        if text == want:
            continue
        # Digits that differ from CPython's must still be a nearest rounding, up to a near-tie.
        mant = want.split("e")[0]
        step = Decimal(1).scaleb(-len(mant.split(".")[1]) if "." in mant else 0)
        if "e" in want:
            step = step.scaleb(int(want.split("e")[1]))
        unit = Decimal(value(b + 4)) - x
        err = abs(Decimal(text) - x)
        assert err <= step / 2 + unit + x * Decimal("4e-9"), (letter, prec, repr(value(b)), text, want)
