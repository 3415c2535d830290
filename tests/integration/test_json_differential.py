"""json against CPython's json on a generated corpus, both ways.

CPython writes each document (random values: nesting, unicode and escapes, big integers,
floats compared as the board keeps them, assorted white space and separators); the board
reads it with loads() and with load() from the file, and writes it back with dumps(); CPython
must read the board's text as the value it wrote. Dictionaries are compared as values, since
the board prints them in table order. The reader's intended leniencies are pinned by
tests/py/modules/json_lenient.py.
"""
import json
import os
import random
import struct
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD, "lumora")
SEED = 20270103
SEP = "\x1e"

PROGRAM = r"""
import json
docs = open("docs.txt").read().split("\x1e")
for d in docs:
    print(json.dumps(json.loads(d)))
    print(json.dumps(json.loads(d.encode()), separators=(",", ":")))
f = open("stream.txt")
while True:
    try:
        v = json.load(f)
    except ValueError:
        break
    print(json.dumps(v))
"""


def text(rng):
    pool = "abc xyz \"\\/\n\t\r\x01\x1f\u00e9\u03bb\u20ac\U0001f600\ud7ff\ue000"
    return "".join(rng.choice(pool) for _ in range(rng.randrange(0, 12)))


def value(rng, depth):
    kind = rng.randrange(10 if depth < 6 else 6)
    if kind == 0:
        return rng.choice([None, True, False])
    if kind == 1:
        return rng.randrange(-2**40, 2**40) if rng.random() < 0.3 else rng.randrange(-1000, 1000)
    if kind == 2:
        return rng.randrange(-2**12, 2**12) / rng.choice([1, 2, 4, 8, 16, 1024])
    if kind == 3:
        return rng.randrange(-10**30, 10**30)
    if kind in (4, 5):
        return text(rng)
    if kind in (6, 7):
        return [value(rng, depth + 1) for _ in range(rng.randrange(0, 5))]
    return {text(rng): value(rng, depth + 1) for _ in range(rng.randrange(0, 5))}


def dump(rng, v):
    return json.dumps(v, indent=rng.choice([None, None, 0, 2, "\t"]), ensure_ascii=rng.random() < 0.5,
                      separators=rng.choice([None, (",", ":"), (" ,  ", " :\n")]))


def same(a, b):
    """a equals b, floats within one unit of the 30 significant bits the board keeps (its repr
    is the first text of at most 9 digits that reads back, not always CPython's nearest)."""
    if isinstance(a, float) and isinstance(b, float):
        def line(x):
            bits = struct.unpack("<I", struct.pack("<f", x))[0]
            k = (bits & 0x7FFFFFFF) >> 2
            return -k if bits & 0x80000000 else k
        return abs(line(a) - line(b)) <= 1
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return type(a) is type(b) and a == b


def test_corpus_both_ways(tmp_path):
    rng = random.Random(SEED)
    values = [value(rng, 0) for _ in range(400)]
    docs = [dump(rng, v) for v in values]
    assert not any(SEP in d for d in docs)
    (tmp_path / "docs.txt").write_text(SEP.join(docs), encoding="utf-8")
    # A stream of whole containers, read one value at a time.
    stream_values = [v for v in values if isinstance(v, (list, dict))]
    (tmp_path / "stream.txt").write_text("".join(json.dumps(v) for v in stream_values), encoding="utf-8")
    (tmp_path / "prog.py").write_text(PROGRAM)
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, timeout=300)
    assert result.returncode == 0, result.stderr.decode()
    lines = result.stdout.decode("utf-8").split("\n")
    assert lines[-1] == ""
    lines = lines[:-1]
    assert len(lines) == 2 * len(values) + len(stream_values)
    for i, v in enumerate(values):
        assert same(json.loads(lines[2 * i]), v), docs[i]
        assert same(json.loads(lines[2 * i + 1]), v), docs[i]
    for i, v in enumerate(stream_values):
        assert same(json.loads(lines[2 * len(values) + i]), v)
