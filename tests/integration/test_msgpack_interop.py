"""msgpack against Debian's python3-msgpack, both ways, on a generated corpus.

python3-msgpack packs each value (every integer width, str and bin of every length class,
arrays and maps of the fix, 16- and 32-bit forms, floats as doubles or singles, extension
types of every fixed and variable length); the board unpacks it and packs it again, and
python3-msgpack must unpack the board's bytes to the same value. Integers beyond the board's
31-bit small integers have no packed form on the board: its default hook turns them into a
tagged list, mapped back here. Floats are compared as the board keeps them (single
precision, 30 significant bits).
"""
import math
import os
import random
import struct
import subprocess

import msgpack

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD, "lumora")
SEED = 20270103

PROGRAM = r"""
import msgpack
src = open("in.bin", "rb")
out = open("out.bin", "wb")
n = 0
while True:
    try:
        v = msgpack.unpack(src)
    except EOFError:
        break
    msgpack.pack(v, out, default=lambda o: ["bigint", str(o)])
    n += 1
out.close()
print(n)
"""


# Lengths that need the 32-bit forms, at the top level only (the board's heap is small).
BIG = [70000]


def value(rng, depth):
    kind = rng.randrange(12 if depth < 4 else 8)
    if kind == 0:
        return rng.choice([None, True, False])
    if kind == 1:
        return rng.choice([0, 1, 127, 128, 255, 256, -1, -31, -32, -33, -128, -129, 32767, 32768, -32768,
                           -32769, 65535, 65536, 2**30 - 1, -2**30])
    if kind == 2:
        return rng.choice([2**31 - 1, 2**31, 2**32 - 1, 2**32, -2**31, -2**31 - 1, 2**63 - 1, 2**64 - 1, -2**63,
                           rng.randrange(-2**63, 2**64)])
    if kind == 3:
        return rng.uniform(-1e6, 1e6) if rng.random() < 0.8 else rng.choice([0.0, -0.0, math.inf, 1e-30])
    if kind == 4:
        n = rng.choice([0, 5, 31, 32, 255, 256, 300] + BIG[depth:])
        start = rng.randrange(4)
        return ("ab\u00e9\u20ac\U0001f600" * n)[start:start + n]
    if kind == 5:
        return rng.randbytes(rng.choice([0, 1, 255, 256] + BIG[depth:]))
    if kind == 6:
        return msgpack.ExtType(rng.randrange(128), rng.randbytes(rng.choice([0, 1, 2, 3, 4, 8, 16, 17, 255, 256]
                                                                            + BIG[depth:])))
    if kind == 7:
        return rng.randrange(-2**30, 2**30)
    if kind in (8, 9):
        return [value(rng, depth + 1) for _ in range(rng.choice([0, 1, 15, 16, 20]))]
    return {rng.choice(["k%d" % i, i]): value(rng, depth + 1) for i in range(rng.choice([0, 1, 15, 16, 20]))}


def restore(v):
    if isinstance(v, list):
        if len(v) == 2 and v[0] == "bigint" and isinstance(v[1], str):
            return int(v[1])
        return [restore(x) for x in v]
    if isinstance(v, dict):
        return {k: restore(x) for k, x in v.items()}
    return v


def line(x):
    b = struct.unpack("<I", struct.pack("<f", x))[0]
    k = (b & 0x7FFFFFFF) >> 2
    return -k if b & 0x80000000 else k


def same(ours, want):
    if isinstance(want, float):
        try:
            f32 = struct.unpack("<f", struct.pack("<f", want))[0]
        except OverflowError:
            f32 = math.copysign(math.inf, want)
        if math.isinf(f32):
            return ours == f32
        return isinstance(ours, float) and abs(line(ours) - line(f32)) <= 1
    if isinstance(want, list):
        return isinstance(ours, list) and len(ours) == len(want) and all(map(same, ours, want))
    if isinstance(want, dict):
        return isinstance(ours, dict) and ours.keys() == want.keys() and all(same(ours[k], want[k]) for k in want)
    return type(ours) is type(want) and ours == want


def test_corpus_round_trips(tmp_path):
    rng = random.Random(SEED)
    values = [value(rng, 0) for _ in range(300)]
    with open(tmp_path / "in.bin", "wb") as f:
        for v in values:
            f.write(msgpack.packb(v, use_single_float=rng.random() < 0.3))
    (tmp_path / "prog.py").write_text(PROGRAM)
    result = subprocess.run([LUMORA, "run", "--ram", str(9 << 20), "--heap", str(4 << 20), "prog.py"], cwd=tmp_path,
                            capture_output=True, timeout=300)
    assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
    assert result.stdout.decode().split() == [str(len(values))]
    back = list(msgpack.Unpacker(open(tmp_path / "out.bin", "rb"), strict_map_key=False, raw=False))
    assert len(back) == len(values)
    for ours, want in zip(back, values):
        assert same(restore(ours), want), want


def test_board_values_read_by_python_msgpack(tmp_path):
    # The board's own choices of encoding, read by the other implementation.
    (tmp_path / "prog.py").write_text(r'''
import msgpack
out = open("out.bin", "wb")
for v in [127, -31, -32, 128, -129, 70000, -70000, 2**30 - 1, "", "x" * 31, "x" * 32, "y" * 300, "z" * 70000,
          b"", b"\x00" * 256, bytearray(b"ab"), memoryview(b"cd"), (1, 2), [[]] * 16, {"a": 1, 2: [3]},
          {str(i): i for i in range(20)}, 1.5, -0.0, None, True, False,
          msgpack.ExtType(5, b"ab"), msgpack.ExtType(127, b""), msgpack.ExtType(0, b"q" * 300)]:
    msgpack.pack(v, out)
out.close()
''')
    result = subprocess.run([LUMORA, "run", "--ram", str(9 << 20), "--heap", str(4 << 20), "prog.py"], cwd=tmp_path,
                            capture_output=True, timeout=120)
    assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
    back = list(msgpack.Unpacker(open(tmp_path / "out.bin", "rb"), strict_map_key=False, use_list=False))
    assert back == [127, -31, -32, 128, -129, 70000, -70000, 2**30 - 1, "", "x" * 31, "x" * 32, "y" * 300,
                    "z" * 70000, b"", b"\x00" * 256, b"ab", b"cd", (1, 2), ((),) * 16, {"a": 1, 2: (3,)},
                    {str(i): i for i in range(20)}, 1.5, -0.0, None, True, False,
                    msgpack.ExtType(5, b"ab"), msgpack.ExtType(127, b""), msgpack.ExtType(0, b"q" * 300)]
