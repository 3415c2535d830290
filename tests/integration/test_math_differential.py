"""math against CPython's math on a generated table of arguments.

Every argument is a value the board's floats hold exactly (single precision whose two lowest
mantissa bits repeat the two above them, as a boxed float keeps them). CPython computes in
double precision; its result rounded to single precision and boxed is the reference, and the
board's result must lie within one unit of the 30 significant bits a boxed float keeps (the
boxing alone can move a value by three units in the last place of single precision). Integer
results (ceil, floor, trunc, frexp's exponent) and booleans must be equal, and the domain
errors of sqrt and log must be raised where CPython raises them. Other functions give NaN or
an infinity where CPython raises; those arguments are checked for NaN or infinity only.
"""
import math
import os
import random
import struct
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD, "lumora")
SEED = 20270103
F32_MAX = 3.4028234663852886e38

PROGRAM = r"""
import math
import struct
for line in open("cases.txt"):
    name, arg_bits = eval(line)
    args = [struct.unpack("<f", struct.pack("<I", b))[0] for b in arg_bits]
    try:
        r = getattr(math, name)(*args)
    except ValueError as e:
        r = "ValueError " + str(e)
    except OverflowError:
        r = "OverflowError"
    print(repr(r))
"""

ONE = ["sqrt", "exp", "log", "cos", "sin", "tan", "acos", "asin", "atan", "fabs", "ceil", "floor", "trunc",
       "frexp", "modf", "isfinite", "isinf", "isnan", "radians", "degrees"]
TWO = ["pow", "atan2", "copysign", "fmod", "log", "ldexp"]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def boxed(x):
    """x rounded to single precision and boxed as the board keeps it."""
    try:
        b = bits(x)
    except OverflowError:
        return math.copysign(math.inf, x)
    if (b & 0x7FFFFFFF) > 0x7F800000:
        return math.nan
    return from_bits((b & ~3) | ((b >> 2) & 3))


def line(x):
    b = bits(x)
    k = (b & 0x7FFFFFFF) >> 2
    return -k if b & 0x80000000 else k


def argument(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return boxed(rng.uniform(-1, 1))
    if kind == 1:
        return boxed(rng.uniform(-10, 10))
    if kind == 2:
        return boxed(math.copysign(10 ** rng.uniform(-30, 30), rng.choice([-1, 1])))
    if kind == 3:
        return float(rng.randrange(-20, 20))
    if kind == 4:
        return rng.choice([0.0, -0.0, 1.0, -1.0, 0.5, math.inf, -math.inf, 2.0, 100.0])
    return boxed(rng.uniform(0, 4))


def reference(name, args):
    if name == "ldexp":
        args = (args[0], int(args[1]))
    try:
        return getattr(math, name)(*args)
    except ValueError:
        return "ValueError"
    except OverflowError:
        return "OverflowError"


def close(ours, ref):
    if isinstance(ref, float):
        ref = boxed(ref)
        if math.isnan(ref):
            return isinstance(ours, float) and math.isnan(ours)
        if math.isinf(ref) or math.isinf(ours):
            return ours == ref
        return isinstance(ours, float) and abs(line(ours) - line(ref)) <= 1
    if isinstance(ref, tuple):
        return len(ours) == len(ref) and all(close(a, b) for a, b in zip(ours, ref))
    return type(ours) is type(ref) and ours == ref


def test_table_matches_cpython(tmp_path):
    rng = random.Random(SEED)
    cases = []
    for _ in range(3000):
        name = rng.choice(ONE + TWO)
        n = 2 if name in TWO and (name != "log" or rng.random() < 0.5) else 1
        args = tuple(argument(rng) for _ in range(n))
        if name == "ldexp":
            args = (args[0], float(rng.randrange(-140, 140)))
        cases.append((name, args))
    (tmp_path / "cases.txt").write_text("".join(repr((n, [bits(a) for a in args])) + "\n" for n, args in cases))
    (tmp_path / "prog.py").write_text(PROGRAM)
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, timeout=300)
    assert result.returncode == 0, result.stderr.decode()
    lines = result.stdout.decode().splitlines()
    assert len(lines) == len(cases)
    checked = 0
    for (name, args), text in zip(cases, lines):
        ours = eval(text, {"nan": math.nan, "inf": math.inf})
        ref = reference(name, args)
        if ref == "ValueError":
            if name in ("sqrt", "log"):
                assert ours == "ValueError math domain error", (name, args)
            else:
                assert isinstance(ours, float) and (math.isnan(ours) or math.isinf(ours)), (name, args, ours)
            continue
        if ref == "OverflowError":
            if name in ("ceil", "floor", "trunc"):
                assert ours == "OverflowError", (name, args)
            else:
                assert isinstance(ours, float) and math.isinf(ours), (name, args, ours)
            continue
        if name in ("ceil", "floor", "trunc") and abs(args[0]) > 2**24:
            ref = getattr(math, name)(boxed(args[0]))  # already integral in single precision
        assert close(ours, ref), (name, args, ours, ref)
        checked += 1
    assert checked > 2000
