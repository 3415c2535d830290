"""struct against CPython's struct on a generated table of formats for '<', '>', '!' and '@'.

CPython generates formats (repeat counts, s and x items, every element code the board has)
with values that fit them, and records calcsize, pack's bytes and unpack's values; the board
must give the same. In '@' mode the codes l and L are left out: CPython on a 64-bit host makes
them 8 bytes, the board 4, and zero counts of
elements are left out there. Floats are multiples of 1/4 that half precision holds exactly.
"""
import os
import random
import struct
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD, "lumora")
SEED = 20270103

RANGES = {"b": (-128, 127), "B": (0, 255), "h": (-2**15, 2**15 - 1), "H": (0, 2**16 - 1),
          "i": (-2**31, 2**31 - 1), "I": (0, 2**32 - 1), "l": (-2**31, 2**31 - 1), "L": (0, 2**32 - 1),
          "q": (-2**63, 2**63 - 1), "Q": (0, 2**64 - 1)}

PROGRAM = r"""
import struct
for line in open("cases.txt"):
    fmt, values = eval(line)
    packed = struct.pack(fmt, *values)
    buf = bytearray(len(packed) + 3)
    struct.pack_into(fmt, buf, 2, *values)
    print(struct.calcsize(fmt), packed.hex(), bytes(buf[2:2 + len(packed)]) == packed,
          struct.unpack(fmt, packed), struct.unpack_from(fmt, b"\xaa" + packed + b"\xbb", 1))
"""


def value_for(rng, code):
    if code in RANGES:
        lo, hi = RANGES[code]
        return rng.choice([lo, hi, 0, rng.randrange(lo, hi + 1)])
    return rng.randrange(-400, 400) / 4


def case(rng):
    mode = rng.choice("<>!@")
    codes = "bBhHiIqQefdx" + ("" if mode == "@" else "lL")
    fmt, values = mode, []
    for _ in range(rng.randrange(1, 6)):
        code = rng.choice(codes + "s")
        # A zero count aligns in CPython's native mode ("0q" as padding); the board's repeat
        # of nothing adds nothing, alignment included.
        count = rng.choice([None, 1, 2, 3] + ([0] if mode != "@" or code == "s" else []))
        fmt += ("" if count is None else str(count)) + code
        n = 1 if count is None else count
        if code == "s":
            values.append(bytes(rng.randrange(256) for _ in range(rng.randrange(0, 5))))
        elif code != "x":
            values.extend(value_for(rng, code) for _ in range(n))
    return fmt, values


def test_table_matches_cpython(tmp_path):
    rng = random.Random(SEED)
    cases = [case(rng) for _ in range(600)]
    (tmp_path / "cases.txt").write_text("".join(repr(c) + "\n" for c in cases))
    (tmp_path / "prog.py").write_text(PROGRAM)
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, timeout=300)
    assert result.returncode == 0, result.stderr.decode()
    lines = result.stdout.decode().splitlines()
    assert len(lines) == len(cases)
    for (fmt, values), line in zip(cases, lines):
        packed = struct.pack(fmt, *values)
        unpacked = struct.unpack(fmt, packed)
        want = "%d %s True %r %r" % (struct.calcsize(fmt), packed.hex(), unpacked, unpacked)
        assert line == want, (fmt, values)
