"""zlib.decompress against CPython's zlib and gzip: every level and window size for the three
containers, and corrupt streams, which CPython refuses too, with the error numbers
(-3 malformed, -4 checksum mismatch) and MemoryError when the output outgrows the board."""

import gzip
import hashlib
import os
import random
import subprocess
import zlib

import pytest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")

# Reads the cases (wbits + 100 and length as 4-byte little-endian numbers, then the data) and
# prints the SHA-256 of each output or the error it raised.
PROGRAM = """
import hashlib, zlib
f = open('cases.bin', 'rb')
while True:
    head = f.read(8)
    if not head:
        break
    wbits = int.from_bytes(head[:4], 'little') - 100
    data = f.read(int.from_bytes(head[4:], 'little'))
    try:
        out = zlib.decompress(data, wbits)
        print(type(out).__name__, hashlib.new('sha256', out).hexdigest())
    except ValueError as e:
        print('ValueError', e.args)
    except MemoryError:
        print('MemoryError')
"""


def run_cases(tmp_path, cases, options=("--ram", "4000000")):
    with open(tmp_path / "cases.bin", "wb") as f:
        for wbits, data in cases:
            f.write((wbits + 100).to_bytes(4, "little") + len(data).to_bytes(4, "little") + data)
    (tmp_path / "prog.py").write_text(PROGRAM)
    result = subprocess.run([LUMORA, "run", *options, "prog.py"], cwd=tmp_path, capture_output=True, timeout=300)
    assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
    return result.stdout.decode().splitlines()


def inputs():
    rng = random.Random(1951)
    words = [b"board", b"pin", b"flash", b"drive", b"the ", b"\n", b"value", b"0123"]
    text = b"".join(rng.choice(words) for _ in range(6000))
    return [
        b"",
        b"a",
        rng.randbytes(3000),                       # incompressible: stored blocks
        text,                                      # long matches, dynamic codes
        b"\0" * 70000,                             # a run far longer than the window
        bytes(range(256)) * 40,
        text[:1000] + rng.randbytes(500) + text[:40000],  # distances near the window's size
    ]


def compress(data, level, wbits):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits)
    return c.compress(data) + c.flush()


def digest(data):
    return "bytearray " + hashlib.sha256(data).hexdigest()


def test_every_level_and_window_against_cpython(tmp_path):
    cases, expected = [], []
    for data in inputs():
        for level in range(10):
            for window in range(9, 16):
                for container, wbits in (("zlib", window), ("gzip", 16 + window), ("raw", -window)):
                    packed = compress(data, level, wbits)
                    assert zlib.decompress(packed, wbits) == data
                    ours = {"zlib": 0, "gzip": 16 + window, "raw": -window}[container] if level % 2 else wbits
                    cases.append((ours, packed))
                    expected.append(digest(data))
    # gzip files as the gzip module writes them: a name field, and two members' worth of options.
    for data in inputs()[:4]:
        cases.append((31, gzip.compress(data, mtime=0)))
        expected.append(digest(data))
    named = bytearray(gzip.compress(b"named", mtime=0))
    named[3] |= 8
    named[10:10] = b"file.txt\0"
    cases.append((31, bytes(named)))
    expected.append(digest(gzip.decompress(bytes(named))))
    assert run_cases(tmp_path, cases) == expected


def flip(data, at, bit=1):
    out = bytearray(data)
    out[at] ^= bit
    return bytes(out)


CORRUPT = [
    # (what, wbits, stream, error number)
    ("adler-32 changed", 0, flip(zlib.compress(b"checked data" * 20), -1), -4),
    ("crc-32 changed", 31, flip(gzip.compress(b"checked data" * 20, mtime=0), -6), -4),
    ("zlib header check", 0, flip(zlib.compress(b"x"), 1), -3),
    ("method not deflate", 0, bytes([0x79, 0x9C - 0x1D]) + zlib.compress(b"x")[2:], -3),
    ("window above 32K", 0, bytes([0x88, 0x1D]) + zlib.compress(b"x")[2:], -3),
    ("preset dictionary", 0, bytes([0x78, 0xBB]) + zlib.compress(b"x")[2:], -3),
    ("gzip magic", 31, flip(gzip.compress(b"x", mtime=0), 0), -3),
    ("gzip reserved flag", 31, flip(gzip.compress(b"x", mtime=0), 3, 0x20), -3),
    ("truncated zlib", 0, zlib.compress(b"some text to cut" * 10)[:-7], -3),
    ("truncated checksum", 0, zlib.compress(b"some text")[:-2], -3),
    ("truncated gzip trailer", 31, gzip.compress(b"some text", mtime=0)[:-3], -3),
    ("empty zlib", 0, b"", -3),
    ("empty raw", -15, b"", -3),
    ("block type 3", -15, bytes([0x07]), -3),
    ("stored length check", -15, bytes([0x01, 0x05, 0x00, 0x00, 0x00]) + b"hello", -3),
    ("stored block cut", -15, bytes([0x01, 0x05, 0x00, 0xFA, 0xFF]) + b"hel", -3),
    # A fixed-code block whose first symbol is a match: distance 1 before any output.
    ("distance before the start", -15, bytes([0x03, 0x02, 0x00]), -3),
    ("raw stream with no final block", -15, compress(b"abc", 6, -15)[:-1] + b"", -3),
    ("gzip data as zlib", 0, gzip.compress(b"x", mtime=0), -3),
    ("zlib data as gzip", 31, zlib.compress(b"x"), -3),
]


@pytest.mark.parametrize("what, wbits, stream, code", CORRUPT, ids=[c[0] for c in CORRUPT])
def test_cpython_refuses_the_corrupt_streams(what, wbits, stream, code):
    cpython_wbits = {0: 15}.get(wbits, wbits)
    with pytest.raises(zlib.error):
        zlib.decompress(stream, cpython_wbits)


def test_corrupt_streams_give_their_error_numbers(tmp_path):
    got = run_cases(tmp_path, [(wbits, stream) for _, wbits, stream, _ in CORRUPT])
    assert got == ["ValueError (%d,)" % code for _, _, _, code in CORRUPT]


def test_output_is_bounded_by_the_boards_memory(tmp_path):
    # Under 2 KB of input that inflates to 2 MB: the board has no room for it, and the
    # program goes on after the MemoryError.
    bomb = zlib.compress(b"\0" * 2_000_000, 9)
    small = zlib.compress(b"fits")
    assert run_cases(tmp_path, [(0, bomb), (0, small)], options=()) == ["MemoryError", digest(b"fits")]


def test_damaged_streams_are_judged_as_cpython_judges_them(tmp_path):
    # Bit flips, cut ends and changed bytes in raw and zlib streams: where CPython's zlib
    # decodes a stream we give the same bytes, where it refuses one we refuse it too.
    rng = random.Random(1950)
    sources = [compress(data, level, -15) for data in inputs()[1:5] for level in (1, 6, 9)]
    cases, verdicts = [], []
    for i in range(900):
        stream = bytearray(rng.choice(sources))
        for _ in range(rng.randrange(1, 4)):
            kind = rng.randrange(3)
            at = rng.randrange(len(stream)) if kind != 1 else rng.randrange(min(len(stream), 40))
            if kind == 2:
                stream[at] = rng.randrange(256)
            else:
                stream[at] ^= 1 << rng.randrange(8)
        if rng.random() < 0.2:
            del stream[rng.randrange(len(stream)):]
        wbits = -15
        if i % 3 == 0:  # the same damage inside a zlib container
            body = bytes(stream)
            stream = bytearray(b"\x78\x9c" + body + zlib.adler32(zlib.decompress(body, -15) if _decodes(body) else b"")
                               .to_bytes(4, "big"))
            wbits = 0
        stream = bytes(stream)
        try:
            d = zlib.decompressobj(wbits if wbits else 15)
            out = d.decompress(stream)
            verdicts.append(digest(out) if d.eof else "refused")
        except zlib.error:
            verdicts.append("refused")
        cases.append((wbits, stream))
    got = run_cases(tmp_path, cases)
    normalised = ["refused" if line.startswith("ValueError") else line for line in got]
    mismatches = [(i, verdicts[i], normalised[i]) for i in range(len(cases)) if verdicts[i] != normalised[i]]
    assert not mismatches, mismatches[:5]
    assert 50 < verdicts.count("refused") < len(cases) - 50  # both kinds of verdict are exercised


def _decodes(body):
    try:
        d = zlib.decompressobj(-15)
        d.decompress(body)
        return d.eof
    except zlib.error:
        return False
