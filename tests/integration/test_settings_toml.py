"""The settings reader against Python's tomllib.

Documents in the supported subset of TOML (top-level keys, basic strings with escapes,
integers, booleans, floats, comments, blank lines, a table at the end) are generated with a
fixed seed; every key must read back as tomllib reads it, and keys that only stand after the
table header must not be found. INTENDED lists where the reader deliberately differs from
TOML, with what it answers instead.
"""

import datetime
import math
import os
import random
import struct
import subprocess
import tomllib

import pytest

BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
DRIVER = os.path.join(BUILD_DIR, "tests", "settings_dump")

OK, ERR_UNICODE, ERR_LENGTH, ERR_NOT_FOUND, ERR_BAD_VALUE = 0, 2, 3, 4, 5


def lookup(tmp_path, document, keys):
    path = tmp_path / "settings.toml"
    path.write_bytes(document.encode("utf-8"))
    out = subprocess.run([DRIVER, str(path), *keys], capture_output=True, check=True, timeout=60).stdout
    results = {}
    for line in out.decode("utf-8", "replace").splitlines():
        if not line.startswith("R "):
            continue
        _, key, err, quoted, *rest = line.split(" ")
        text_hex, ierr, ival, ferr, fbits, berr, bval = rest
        results[key] = {
            "err": int(err), "quoted": quoted == "1", "text": bytes.fromhex(text_hex),
            "int": (int(ierr), int(ival)),
            "float": (int(ferr), struct.unpack("<f", bytes.fromhex(fbits)[::-1])[0]),
            "bool": (int(berr), bval == "1"),
        }
    return results


def float32_close(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    if math.isinf(b):
        return a == b
    want = struct.unpack("<f", struct.pack("<f", b))[0]
    if a == want:
        return True
    # one unit in the last place of single precision
    return abs(a - want) <= abs(want) * 2.0 ** -23


def gen_string(rng):
    parts = []
    for _ in range(rng.randrange(0, 12)):
        kind = rng.randrange(6)
        if kind == 0:
            parts.append(rng.choice(["\\n", "\\t", "\\\"", "\\\\", "\\b", "\\f", "\\r"]))
        elif kind == 1:
            c = rng.choice([rng.randrange(0x20, 0xD800), rng.randrange(0xE000, 0x10000)])
            parts.append("\\u%04x" % c if rng.random() < 0.5 else "\\u%04X" % c)
        elif kind == 2:
            parts.append("\\U%08x" % rng.choice([rng.randrange(0x20, 0xD800), rng.randrange(0x10000, 0x110000)]))
        elif kind == 3:
            parts.append(rng.choice("éß漢字🙂"))
        else:
            parts.append(rng.choice("abcXYZ019 _-.,;:!?'#[]="))
    return '"%s"' % "".join(parts)


def gen_int(rng):
    v = rng.choice([rng.randrange(0, 10), rng.randrange(0, 2 ** 31), rng.randrange(-2 ** 31, 0)])
    if v >= 0 and rng.random() < 0.3:
        return ("0x%x" if rng.random() < 0.5 else "0x%X") % v
    if v > 0 and rng.random() < 0.2:
        return "+%d" % v
    return "%d" % v


def gen_float(rng):
    form = rng.randrange(5)
    if form == 0:
        return rng.choice(["inf", "+inf", "-inf", "nan", "+nan", "-nan"])
    mantissa = "%d.%d" % (rng.randrange(0, 100000), rng.randrange(0, 1000))
    if form == 1:
        return rng.choice(["", "-", "+"]) + mantissa
    exp = rng.randrange(-30, 30)
    if form == 2:
        return "%s%de%d" % (rng.choice(["", "-"]), rng.randrange(1, 1000), exp)
    return "%s%sE%+d" % (rng.choice(["", "-"]), mantissa, exp)


def gen_document(rng):
    lines, keys = [], []
    for i in range(rng.randrange(5, 25)):
        r = rng.random()
        if r < 0.1:
            lines.append(rng.choice(["", "   ", "# comment = 1", "\t# another"]))
            continue
        key = rng.choice(["k", "KEY_", "x-y", "Lumora_", "a"]) + str(i)
        value = rng.choice([gen_string, gen_int, gen_float, lambda r: r.choice(["true", "false"])])(rng)
        lead = rng.choice(["", " ", "\t  "])
        eq = rng.choice(["=", " = ", "\t=  ", "=   "])
        tail = rng.choice(["", "  ", " # trailing comment", "\t#x"])
        lines.append(lead + key + eq + value + tail)
        keys.append(key)
    hidden = ["after%d" % i for i in range(rng.randrange(1, 3))]
    lines.append("[table]")
    lines.extend("%s = 1" % k for k in hidden)
    newline = rng.choice(["\n", "\r\n"])
    return newline.join(lines) + rng.choice(["", newline]), keys, hidden


@pytest.mark.parametrize("seed", range(40))
def test_generated_documents_read_as_tomllib_reads_them(tmp_path, seed):
    rng = random.Random(20261220 + seed)
    document, keys, hidden = gen_document(rng)
    expected = tomllib.loads(document)
    got = lookup(tmp_path, document, keys + hidden + ["missing"])
    for key in hidden + ["missing"]:
        assert got[key]["err"] == ERR_NOT_FOUND, key
    for key in keys:
        want, r = expected[key], got[key]
        if isinstance(want, str):
            assert (r["err"], r["quoted"], r["text"]) == (OK, True, want.encode("utf-8")), (key, document)
        elif isinstance(want, bool):
            assert r["bool"] == (OK, want), (key, document)
        elif isinstance(want, int):
            assert r["int"] == (OK, want), (key, document)
        else:
            assert r["float"][0] == OK and float32_close(r["float"][1], want), (key, document, r["float"])


# (line, what tomllib reads or None for a TOML error, what the reader answers: (err, quoted, text) or
# a typed reader's result).
INTENDED = [
    ("k = 010", None, {"int": (OK, 8)}),                   # a leading 0 is octal, TOML forbids it
    ("k = 1_000", 1000, {"int": (ERR_BAD_VALUE, 0)}),      # no digit separators in integers
    ("k = 0b101", 5, {"int": (ERR_BAD_VALUE, 0)}),         # no binary integers
    ("k = 0o17", 15, {"int": (ERR_BAD_VALUE, 0)}),         # no 0o octal integers
    ("k = -0x10", None, {"int": (OK, -16)}),               # a sign before hexadecimal is taken
    ("k = 'lit'", "lit", {"raw": (OK, False, b"'lit'")}),  # literal strings are bare text
    ("k = [1, 2]", [1, 2], {"raw": (OK, False, b"[1, 2]")}),
    ("k = 1979-05-27", datetime.date(1979, 5, 27), {"raw": (OK, False, b"1979-05-27")}),
    ("k = hello world", None, {"raw": (OK, False, b"hello world")}),  # bare words are text
    ("k = \"a\" \"b\"", None, {"raw": (ERR_BAD_VALUE, True, b"")}),
    ("k = \"\"\"multi\"\"\"", "multi", {"raw": (ERR_BAD_VALUE, True, b"")}),  # no multi-line strings
    ("k = \"\\ud800\"", None, {"raw": (OK, True, b"\xed\xa0\x80")}),  # surrogates are encoded as they are
    ("k = 1.", None, {"float": (OK, 1.0)}),                # digits after the point are optional
    ("k = .5", None, {"float": (OK, 0.5)}),
    ("k = 1_0.5", 10.5, {"float": (OK, 10.5)}),            # the float parser skips separators anywhere
]


@pytest.mark.parametrize("line, toml_value, answer", INTENDED)
def test_intended_divergences(tmp_path, line, toml_value, answer):
    try:
        assert tomllib.loads(line)["k"] == toml_value
    except tomllib.TOMLDecodeError:
        assert toml_value is None
    r = lookup(tmp_path, line + "\n", ["k"])["k"]
    for kind, want in answer.items():
        if kind == "raw":
            assert (r["err"], r["quoted"], r["text"]) == want
        elif kind == "float":
            assert r["float"][0] == want[0] and float32_close(r["float"][1], want[1])
        else:
            assert r[kind] == want
