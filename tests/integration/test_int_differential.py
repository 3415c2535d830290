"""Integer arithmetic of the firmware against CPython: random operands of 1 to 300 decimal digits
with mixed signs, plus values at digit and word boundaries, go through every integer operator,
the parser, the prefixed text forms and the byte conversions. The driver answers all requests in
one run; CPython computes the expected answers in the same run.

Intended differences, kept out of the generated requests or modelled in the oracle:
- true division gives a single-precision float (30 bits kept by the value word's boxing), so the
  oracle rounds the exact rational quotient once to single precision and boxes it; a quotient
  beyond the float range is infinity here where CPython raises OverflowError;
- exception messages differ, so only the exception type is compared;
- the parser skips "_" anywhere, where CPython accepts it only between digits: the requests put
  single underscores between digits only; it knows only ASCII white space and digits;
- a negative exponent gives a float power, and pow() with a modulus rejects a negative exponent:
  exponents here are never negative.
"""
import math
import os
import random
import struct
import subprocess
from fractions import Fraction

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
DRIVER = os.environ.get("INT_CALC", os.path.join(BUILD, "tests", "int_calc"))
SEED = 20261220
PAIRS_PER_OP = 160

BINOPS = {
    "add": lambda a, b: a + b,
    "sub": lambda a, b: a - b,
    "mul": lambda a, b: a * b,
    "floordiv": lambda a, b: a // b,
    "mod": lambda a, b: a % b,
    "divmod": lambda a, b: divmod(a, b),
    "and": lambda a, b: a & b,
    "or": lambda a, b: a | b,
    "xor": lambda a, b: a ^ b,
    "lt": lambda a, b: a < b,
    "le": lambda a, b: a <= b,
    "gt": lambda a, b: a > b,
    "ge": lambda a, b: a >= b,
    "eq": lambda a, b: a == b,
    "ne": lambda a, b: a != b,
}


def boundary_values():
    vals = [0, 1, -1, 2, -2]
    for k in (15, 16, 17, 29, 30, 31, 32, 33, 47, 48, 63, 64, 65, 96, 128, 200):
        for v in (2**k - 1, 2**k, 2**k + 1):
            vals += [v, -v]
    return vals


def rand_int(rng, max_digits=300):
    r = rng.random()
    if r < 0.15:
        return rng.choice(BOUNDARY)
    digits = rng.randint(1, 12) if r < 0.45 else rng.randint(1, max_digits)
    v = rng.randint(10 ** (digits - 1) if digits > 1 else 0, 10**digits - 1)
    return -v if rng.random() < 0.5 else v


BOUNDARY = boundary_values()


def answer(f):
    try:
        r = f()
    except Exception as e:  # the exception type is the answer
        return "error " + type(e).__name__
    return repr(r)


def f32_round_exact(q):
    """The single-precision float nearest to the rational q, ties to even, rounded once."""
    if q == 0:
        return 0.0
    x = abs(q)
    e = x.numerator.bit_length() - x.denominator.bit_length()
    if Fraction(2) ** e > x:
        e -= 1
    if e > 127:
        return math.copysign(math.inf, q)
    scale = 23 - e if e >= -126 else 149
    m = x * Fraction(2) ** scale
    fl = m.numerator // m.denominator
    rest = m - fl
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and fl % 2 == 1):
        fl += 1
    v = math.ldexp(fl, -scale)
    if v > 3.4028234663852886e38:
        v = math.inf
    return math.copysign(v, q)


def boxed_bits(v):
    """Bits of v after the value word's boxing, which refills the two lowest mantissa bits."""
    bits = struct.unpack("<I", struct.pack("<f", v))[0]
    return "%08x" % ((bits & ~3) | ((bits >> 2) & 3))


def truediv_answer(a, b):
    if b == 0:
        return "error ZeroDivisionError"
    q = Fraction(a, b)
    v = f32_round_exact(q)
    if v == 0 and (a < 0) != (b < 0):
        v = -0.0
    return boxed_bits(v)


def parse_request(rng):
    """A text for int(text, base) and the base; about a third are invalid."""
    base = rng.choice([0, 0, 2, 8, 10, 10, 16, 36, rng.randint(2, 36)])
    v = abs(rand_int(rng, 120))
    work = base if base else rng.choice([2, 8, 10, 16])
    digits = ""
    n = v
    while True:
        digits = "0123456789abcdefghijklmnopqrstuvwxyz"[n % work] + digits
        n //= work
        if n == 0:
            break
    if rng.random() < 0.3:
        digits = "".join(c.upper() if rng.random() < 0.5 else c for c in digits)
    if len(digits) > 1 and rng.random() < 0.3:
        i = rng.randint(1, len(digits) - 1)
        digits = digits[:i] + "_" + digits[i:]
    prefix = ""
    if work in (2, 8, 16) and (base == 0 or rng.random() < 0.5):
        prefix = {2: "0b", 8: "0o", 16: "0x"}[work]
        if rng.random() < 0.3:
            prefix = prefix.upper()
    elif base == 0 and work != 10:
        digits = str(v)  # base 0 without a prefix reads decimal
    text = rng.choice(["", "+", "-"]) + prefix + digits
    text = rng.choice(["", " ", "\t "]) + text + rng.choice(["", " ", "\n"])
    bad = rng.random()
    if bad < 0.1:
        text = text.strip() + rng.choice(["g", "!", ".", "z" if work < 36 else "$"])
    elif bad < 0.15:
        text = "0" + text.strip().lstrip("+-") if base == 0 else text + " 1"
    elif bad < 0.18:
        text = rng.choice(["", " ", "-", "0x", "_"])
    return text, base


def build_requests():
    rng = random.Random(SEED)
    reqs = []
    for name, f in BINOPS.items():
        for _ in range(PAIRS_PER_OP):
            a, b = rand_int(rng), rand_int(rng)
            if name in ("floordiv", "mod", "divmod") and rng.random() < 0.05:
                b = 0
            reqs.append((f"{name} {a} {b}", answer(lambda: f(a, b))))
        # Equal operands exercise the equal-magnitude paths.
        a = rand_int(rng)
        reqs.append((f"{name} {a} {a}", answer(lambda: f(a, a))))
        reqs.append((f"{name} {a} {-a}", answer(lambda: f(a, -a))))
    for _ in range(PAIRS_PER_OP):
        a, b = rand_int(rng), rand_int(rng)
        if rng.random() < 0.7:
            # Operands of similar size keep most quotients inside the float range.
            b = rand_int(rng, 40) * 10 ** max(0, len(str(abs(a))) - 45) or 1
        if rng.random() < 0.05:
            b = 0
        reqs.append((f"truediv {a} {b}", truediv_answer(a, b)))
    for _ in range(PAIRS_PER_OP):
        a = rand_int(rng)
        n = rng.choice([0, 1, 15, 16, 17, 31, 32, 48, 64, rng.randint(0, 500)])
        if rng.random() < 0.03:
            n = -n - 1
        reqs.append((f"lshift {a} {n}", answer(lambda: a << n)))
        n2 = rng.choice([0, 1, 16, 32, 64, rng.randint(0, 1100)])
        reqs.append((f"rshift {a} {n2}", answer(lambda: a >> n2)))
    for _ in range(PAIRS_PER_OP):
        a = rand_int(rng)
        b = rng.randint(0, 5) if abs(a) > 10**60 else rng.randint(0, 40)
        if abs(a) < 20:
            b = rng.randint(0, 300)
        reqs.append((f"pow {a} {b}", answer(lambda: a**b)))
        m = rand_int(rng, 60)
        if rng.random() < 0.04:
            m = 0
        e = abs(rand_int(rng, 40))
        reqs.append((f"pow3 {a} {e} {m}", answer(lambda: pow(a, e, m))))
    for _ in range(PAIRS_PER_OP):
        a = rand_int(rng)
        reqs.append((f"invert {a}", answer(lambda: ~a)))
        reqs.append((f"neg {a}", answer(lambda: -a)))
        reqs.append((f"abs {a}", answer(lambda: abs(a))))
        reqs.append((f"hex {a}", hex(a)))
        reqs.append((f"oct {a}", oct(a)))
        reqs.append((f"bin {a}", bin(a)))
    for _ in range(3 * PAIRS_PER_OP):
        text, base = parse_request(rng)
        reqs.append((f"parse x{text.encode().hex()} {base}", answer(lambda: int(text, base))))
    for _ in range(PAIRS_PER_OP):
        a = rand_int(rng, 40)
        length = rng.randint(0, 40)
        order = rng.choice(["big", "little"])
        signed = rng.random() < 0.5
        want = answer(lambda: a.to_bytes(length, order, signed=signed))
        if not want.startswith("error"):
            want = a.to_bytes(length, order, signed=signed).hex()
        reqs.append((f"tobytes {a} {length} {order} {int(signed)}", want))
        data = bytes(rng.randrange(256) for _ in range(rng.randint(1, 40)))
        reqs.append((f"frombytes {data.hex()} {order}", repr(int.from_bytes(data, order))))
    return reqs


def test_integers_match_cpython():
    assert os.path.exists(DRIVER), f"build the driver first: {DRIVER}"
    reqs = build_requests()
    run = subprocess.run([DRIVER], input="".join(r + "\n" for r, _ in reqs), capture_output=True, text=True,
                         check=True)
    got = run.stdout.split("\n")
    assert len(got) >= len(reqs), run.stderr
    mismatches = [(r, want, g) for (r, want), g in zip(reqs, got) if want != g]
    report = "\n".join(f"{r[:160]}\n  want {w[:160]}\n  got  {g[:160]}" for r, w, g in mismatches[:15])
    assert not mismatches, f"{len(mismatches)} of {len(reqs)} answers differ:\n{report}"
