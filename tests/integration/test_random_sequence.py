"""random: the generator's sequence from known seeds against a model of it written here, and
the properties of the range and float draws (bounds, steps, uniformity, wide spans)."""
import os
import struct
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD, "lumora")
M = 0xFFFFFFFF


class Yasmarang:
    def __init__(self, seed):
        self.pad, self.n, self.d, self.dat = seed & M, 69, 233, 0

    def draw(self):
        t = (self.pad + self.dat + self.d * self.n) & M
        self.pad = ((t << 3) | (t >> 29)) & M
        self.n = self.pad | 2
        self.d ^= ((t << 2) | (t >> 30)) & M
        self.dat = (self.dat ^ (self.d >> 8) ^ self.pad ^ 1) & 0xFF
        return (self.pad ^ (self.pad >> 18) ^ (self.d << 5) ^ (self.dat << 1)) & M

    def randrange(self, start, stop, step=1):
        n = (stop - start + step - 1) // step if step > 0 else -((stop - start + step + 1) // -step)
        mask = 1
        while (n & mask) < n:
            mask = (mask << 1) | 1
        while True:
            v = self.draw()
            if mask > M:
                v = (v << 32) | self.draw()
            v &= mask
            if v < n:
                return start + step * v

    def random(self):
        f = struct.unpack("<f", struct.pack("<I", (self.draw() & 0x7FFFFF) | 0x3F800000))[0] - 1.0
        return struct.unpack("<f", struct.pack("<f", f))[0]


def run(tmp_path, program):
    (tmp_path / "prog.py").write_text(program)
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode().splitlines()


def test_sequence_from_known_seeds(tmp_path):
    lines = run(tmp_path, """
import random, struct
for seed in (1, 2**32 + 1, -5, 3986995897):
    random.seed(seed)
    print([random.getrandbits(32) for _ in range(8)], [random.getrandbits(k) for k in (0, 1, 7, 31)])
    print([random.randrange(10) for _ in range(10)], [random.randrange(-3, 1000, 7) for _ in range(5)],
          [random.randint(-2, 2) for _ in range(10)], random.choice("abcdef"), random.choice([4, 5, 6]))
    print([random.randrange(2**31) for _ in range(3)], [random.randrange(-2**40, 2**40) for _ in range(3)],
          random.randrange(10, 0, -3), random.randrange(2**61 - 1))
    print([struct.unpack("<I", struct.pack("<f", random.random()))[0] for _ in range(4)])
""")
    want = []
    for seed in (1, 2**32 + 1, -5, 3986995897):
        g = Yasmarang(seed)
        bits = [g.draw() for _ in range(8)]
        small = [0] + [g.draw() & ((1 << k) - 1) for k in (1, 7, 31)]
        want.append("%r %r" % (bits, small))
        want.append("%r %r %r %s %r" % ([g.randrange(0, 10) for _ in range(10)],
                                         [g.randrange(-3, 1000, 7) for _ in range(5)],
                                         [g.randrange(-2, 3) for _ in range(10)], "abcdef"[g.randrange(0, 6)],
                                         [4, 5, 6][g.randrange(0, 3)]))
        want.append("%r %r %r %r" % ([g.randrange(0, 2**31) for _ in range(3)],
                                      [g.randrange(-2**40, 2**40) for _ in range(3)], g.randrange(10, 0, -3),
                                      g.randrange(0, 2**61 - 1)))
        floats = [g.random() for _ in range(4)]
        # A boxed float keeps 30 significant bits: the two lowest repeat the two above them.
        want.append("%r" % [(b & ~3) | ((b >> 2) & 3) for b in (struct.unpack("<I", struct.pack("<f", f))[0]
                                                                  for f in floats)])
    assert lines == want


def test_ranges_and_uniformity(tmp_path):
    lines = run(tmp_path, """
import random
random.seed(12345)
counts = [0] * 10
for _ in range(20000):
    counts[random.randrange(10)] += 1
print(min(counts), max(counts))
print(sorted(set(random.randrange(10, 0, -3) for _ in range(300))))
print(sorted(set(random.randint(3, 3) for _ in range(20))))
r = [random.random() for _ in range(2000)]
print(min(r) >= 0.0, max(r) < 1.0, sum(r) / len(r))
u = [random.uniform(2, 1) for _ in range(1000)]
print(all(1 < x <= 2 for x in u))
w = [random.randrange(-2**40, 2**40) for _ in range(1000)]
print(all(-2**40 <= x < 2**40 for x in w), sum(1 for x in w if x < 0), len(set(w)))
big = [random.randrange(2**31, 2**33) for _ in range(500)]
print(all(2**31 <= x < 2**33 for x in big), max(big) > 2**32 + 2**31)
print(random.getrandbits(32) >= 0, max(random.getrandbits(32) for _ in range(100)) > 2**31)
def err(f, *a):
    try:
        f(*a)
        print("no error")
    except Exception as e:
        print(type(e).__name__, e)
err(random.randrange, 5, 5)
err(random.randrange, 0, 10, 0)
err(random.randrange, 0, 10, -1)
err(random.randint, 4, 3)
err(random.choice, [])
err(random.choice, "")
err(random.getrandbits, 33)
err(random.getrandbits, -1)
err(random.randrange, 2**70)
""")
    lo, hi = map(int, lines[0].split())
    assert 1800 < lo and hi < 2200
    assert lines[1] == "[1, 4, 7, 10]"
    assert lines[2] == "[3]"
    ok_min, ok_max, mean = lines[3].split()
    assert ok_min == ok_max == "True" and abs(float(mean) - 0.5) < 0.03
    assert lines[4] == "True"
    ok, negatives, distinct = lines[5].split()
    assert ok == "True" and 400 < int(negatives) < 600 and int(distinct) == 1000
    assert lines[6] == "True True"
    assert lines[7] == "True True"
    assert lines[8:] == [
        "ValueError stop not reachable from start",
        "ValueError randrange step cannot be zero",
        "ValueError invalid step",
        "ValueError ",
        "IndexError empty sequence",
        "IndexError empty sequence",
        "ValueError ",
        "ValueError ",
        "OverflowError range too large",
    ]
