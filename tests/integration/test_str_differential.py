"""str and bytes methods, operators, printing and formatting compared with CPython.

Every case runs in CPython here and in the firmware's str_calc driver (one process for all
cases); results must be equal, or an exception of the same type must be raised. The cases
where the firmware deliberately differs are listed in INTENDED with the firmware's answer.
"""

import operator
import os
import struct
import subprocess

import pytest

BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
DRIVER = os.path.join(BUILD_DIR, "tests", "str_calc")


def enc(v):
    if v is None:
        return "N"
    if isinstance(v, bool):
        return "B1" if v else "B0"
    if isinstance(v, int):
        return "i%d" % v
    if isinstance(v, float):
        return "f" + struct.pack(">f", v).hex()
    if isinstance(v, str):
        return "s" + v.encode("utf-8").hex()
    if isinstance(v, bytes):
        return "b" + v.hex()
    if isinstance(v, (tuple, list)):
        return " ".join(["%s%d" % ("T" if isinstance(v, tuple) else "L", len(v))] + [enc(x) for x in v])
    if isinstance(v, dict):
        return " ".join(["D%d" % len(v)] + [enc(x) for kv in v.items() for x in kv])
    raise TypeError(v)


def dec(tokens):
    t = tokens.pop(0)
    kind, rest = t[0], t[1:]
    if kind == "N":
        return None
    if kind == "B":
        return rest == "1"
    if kind == "i":
        return int(rest)
    if kind == "s":
        return bytes.fromhex(rest).decode("utf-8")
    if kind == "b":
        return bytes.fromhex(rest)
    if kind in "TL":
        items = [dec(tokens) for _ in range(int(rest))]
        return tuple(items) if kind == "T" else items
    raise ValueError(t)


OPS = {"add": operator.add, "mul": operator.mul, "mod": operator.mod, "lt": operator.lt, "le": operator.le,
       "gt": operator.gt, "ge": operator.ge, "eq": operator.eq, "in": lambda a, b: a in b}


# (command, operands...): call(name, self, *args), op(name, a, b), index, slice, repr, str, len,
# new(type name, *args).
def call(self, name, *args):
    return ("call", name, self) + args


CASES = [
    # Searching, with slice-rule bounds.
    call("hello", "find", "l"), call("hello", "rfind", "l"), call("hello", "find", "z"),
    call("hello", "find", "l", 3), call("hello", "find", "l", -2), call("hello", "find", "", 2),
    call("héllo wörld", "find", "ö"), call("héllo", "rfind", "l", 0, 3), call("abc", "index", "c"),
    call("abc", "index", "d"), call("abc", "rindex", "a", 1), call(b"abcabc", "find", b"c", 3),
    call(b"abc", "find", "c"), call("abc", "find", b"c"), call("abc", "find", None),
    call("aaaa", "count", "aa"), call("aaaa", "count", ""), call("héé", "count", ""), call(b"h\xc3\xa9", "count", b""),
    call("abcabc", "count", "b", 2), call("abcabc", "count", "bc", 0, 5),
    # Splitting.
    call(" a  b ", "split"), call("a,,b", "split", ","), call("a b c", "split", None, 1),
    call("  a b  ", "split", None, 1), call("  a b  ", "split", None, 0), call("a,b,c", "split", ",", 0),
    call("a,b,c", "split", ",", 1), call("", "split"), call("", "split", ","), call("a", "split", ""),
    call("a,b,c", "rsplit", ",", 1), call("a,b,c", "rsplit", ","), call("a  b", "rsplit"), call(",a,", "rsplit", ",", 5),
    call("a\nb\r\nc\rd", "splitlines"), call("a\n\nb\n", "splitlines"), call("a\r\nb", "splitlines", True),
    call("", "splitlines"), call(b"x\ny", "splitlines"), call(b"a b", "split"), call(b"a-b-c", "rsplit", b"-", 1),
    # Stripping.
    call("  x \t\n", "strip"), call("xxaxx", "strip", "x"), call("xxaxx", "lstrip", "x"), call("xxaxx", "rstrip", "x"),
    call("abc", "strip", "abc"), call("éaé", "strip", "é"), call("éè", "strip", "è"), call(b" b ", "strip"),
    call("ab", "strip", None), call("\v\fa", "lstrip"),
    # Join, replace, partition.
    call(",", "join", ["a", "b", "c"]), call("", "join", []), call("-", "join", ("x",)), call("-", "join", "abc"),
    call("", "join", ["a", 1]), call(b".", "join", [b"a", b"b"]), call(b".", "join", ["a"]),
    call("aaa", "replace", "a", "bb"), call("aaa", "replace", "a", "", 2), call("abc", "replace", "", "-"),
    call("abc", "replace", "", "-", 2), call("héé", "replace", "", "|"), call("abc", "replace", "x", "y"),
    call("abc", "replace", "b", "x", 0), call("abab", "replace", "ab", "c", -1), call(b"aXa", "replace", b"X", b"yy"),
    call(b"ab", "replace", b"", b"."),
    call("a=b=c", "partition", "="), call("a=b=c", "rpartition", "="), call("abc", "partition", "x"),
    call("abc", "rpartition", "x"), call("abc", "partition", ""), call(b"k:v", "partition", b":"),
    # Case, classes, prefixes, padding.
    call("aBc1", "lower"), call("aBc1é", "upper"), call(b"aB", "upper"), call("", "isspace"), call(" \t", "isspace"),
    call("abc", "isalpha"), call("ab1", "isalpha"), call("123", "isdigit"), call("12a", "isdigit"),
    call("ABC1", "isupper"), call("AbC", "isupper"), call("123", "isupper"), call("abc!", "islower"),
    call("hello", "startswith", "he"), call("hello", "startswith", ("x", "hel")), call("hello", "endswith", "lo"),
    call("hello", "endswith", "l", 0, 4), call("hello", "startswith", "l", 2), call("hello", "startswith", "l", -3),
    call(b"hello", "endswith", (b"x", b"o")), call("abc", "center", 6), call("abc", "center", 2), call("ab", "center", 6),
    # Conversions.
    call("hé", "encode"), call(b"h\xc3\xa9", "decode"), call(b"\x00\xffab", "hex"), call(b"", "hex"),
    call(b"\x01\x02", "hex", "-"),
    # Constructors.
    ("new", "str"), ("new", "str", 12), ("new", "str", b"ab"), ("new", "str", ("a", 1)), ("new", "str", b"h\xc3\xa9", "utf-8"),
    ("new", "str", b"\xff", "utf-8"), ("new", "bytes"), ("new", "bytes", 3), ("new", "bytes", -1), ("new", "bytes", [1, 255]),
    ("new", "bytes", [256]), ("new", "bytes", "x"), ("new", "bytes", "hé", "utf-8"), ("new", "bytes", b"ab"),
    ("new", "bytes", 3, 4), ("new", "bytes", ("a",)),
    # Operators.
    ("op", "add", "ab", "cd"), ("op", "add", "", "cd"), ("op", "add", b"ab", b"cd"), ("op", "add", "a", b"b"),
    ("op", "mul", "ab", 3), ("op", "mul", "ab", 0), ("op", "mul", "ab", -2), ("op", "mul", b"x", 2),
    ("op", "lt", "ab", "abc"), ("op", "le", "b", "abc"), ("op", "gt", b"b", b"a"), ("op", "ge", "", ""),
    ("op", "eq", "ab", "ab"), ("op", "eq", b"ab", "ab"), ("op", "in", "bc", "abcd"), ("op", "in", "", "x"),
    ("op", "in", b"c", b"abc"), ("op", "in", "a", b"abc"), ("op", "lt", "a", 1),
    # Indexing and slicing by code point.
    ("index", "é", 0), ("index", "aé€", -1), ("index", "aé€", 1), ("index", "abc", 5), ("index", "abc", -4),
    ("index", b"\xc3\xa9", 1), ("index", "abc", "x"), ("slice", "abc", 1, 10), ("slice", "aé€b", 1, 3),
    ("slice", "aé€b", -3, None), ("slice", "abc", 2, 1), ("slice", "abc", None, -1), ("slice", b"abc", 1, None),
    ("slice", "abc", None, None, 2), ("len", "aé€"), ("len", b"\xc3\xa9"),
    # Printing.
    ("repr", "it's"), ("repr", 'a"b'), ("repr", "'\""), ("repr", "\x00é\\\n\r\t\x7f\x9f\xa0\xad"),
    ("repr", "\u2028\u200b\uffff"), ("repr", b"a'\x00\xff\n\\"), ("repr", b'"'), ("str", b"ab"), ("str", "é"),
    ("repr", ("a", b"b")),
    # % formatting.
    ("op", "mod", "%5.2f|%-4d|%x", (3.25, 7, 255)), ("op", "mod", "%s %s", ("a",)), ("op", "mod", "%s", (1, 2)),
    ("op", "mod", "%(a)s-%(b)r", {"a": 1, "b": "x"}), ("op", "mod", "%(a)s", {}), ("op", "mod", "%d%%", 5),
    ("op", "mod", "%05d|%-5d|%+d|% d", (-42, 42, 7, 3)), ("op", "mod", "%#x %#o %X %o", (255, 8, 255, 8)),
    ("op", "mod", "%.3s|%5s|%-5s|", ("abcdef", "ab", "ab")), ("op", "mod", "%c%c", (97, "b")),
    ("op", "mod", "%c", 233), ("op", "mod", "%c", 8364), ("op", "mod", "%c", 0x110000), ("op", "mod", "%c", -1), call("{:c}", "format", 0x110000), ("op", "mod", "%.2s", "é€x"), ("op", "mod", "%r", "a"),
    ("op", "mod", "%*d|%.*f", (5, 3, 2, 1.5)), ("op", "mod", "%d", 3.75), ("op", "mod", "%i %u", (1, 2)),
    ("op", "mod", "%y", 1), ("op", "mod", "abc%", ()), ("op", "mod", "%(a", {"a": 1}), ("op", "mod", "%c", 1.5),
    ("op", "mod", "%s", [1, "a"]), ("op", "mod", "%.3d", 5), ("op", "mod", b"%s-%d", (b"ab", 3)),
    ("op", "mod", b"%c", 233), ("op", "mod", "%e", 1.5), ("op", "mod", "%g|%G", (0.5, 1024.0)),
    ("op", "mod", "%-05d|", 5), ("op", "mod", "%s", ()),
    # str.format.
    call("{:>6}", "format", "ab"), call("{:^6}", "format", "ab"), call("{:<4}|", "format", "ab"),
    call("{:*^7}", "format", "ab"), call("{:06.2f}", "format", -1.5), call("{:,}", "format", 1234567),
    call("{:_}", "format", 1234567), call("{:_x}", "format", 0xABCDEF), call("{0}{}", "format", 1, 2),
    call("{}{0}", "format", 1, 2), call("{1}{0}{1}", "format", "a", "b"), call("{}-{}", "format", "a"),
    call("{2}", "format", "a"), call("{{}}{{{}}}", "format", 5), call("{", "format"), call("}", "format"),
    call("a}b", "format"), call("{!r}", "format", "x"), call("{!s:>3}", "format", 1), call("{!x}", "format", 1),
    call("{0!r:}", "format", "é"), call("{:+d}|{: d}|{:-d}", "format", 5, 5, 5), call("{:x}{:X}{:b}{:o}", "format", 255, 255, 5, 8),
    call("{:#x}|{:#o}|{:#b}", "format", 255, 8, 5), call("{:c}", "format", 65), call("{:c}", "format", 233),
    call("{:08.3f}", "format", 3.5), call("{:e}", "format", 0.25), call("{:.1%}", "format", 0.5),
    call("{:%}", "format", 1), call("{:=+6}", "format", 42), call("{:06}", "format", -42), call("{:<06}", "format", 7),
    call("{:.2}", "format", "abc"), call("{:.1}", "format", "é€"), call("{:5}", "format", True), call("{}", "format", True),
    call("{:+s}", "format", "a"), call("{:+c}", "format", 65), call("{:=5}", "format", "a"), call("{:d}", "format", "a"),
    call("{:s}", "format", 1), call("{:5k}", "format", 1), call("{:{}}", "format", "a", 4), call("{:>{w}}", "format", "a"),
    call("{0.real}", "format", 1), call("{:5}", "format", None), call("{:,d}", "format", -1234),
    call("{:08,}", "format", 1234), call("{:09,}", "format", 1234), call("{:x}", "format", -255), call("{:n}", "format", 12),
]

# Cases where the firmware differs from CPython on purpose, with the firmware's answer ("exc
# Type" for an exception).
INTENDED_DIFFERENCES = [
    # Centring puts the odd space on the right.
    (call("ab", "center", 5), " ab  "),
    # Case conversion is ASCII only.
    (call("aBc1é", "upper"), "ABC1é"),
    # Slices with a step other than 1 are not supported.
    (("slice", "abc", None, None, 2), "exc NotImplementedError"),
    # Attribute and item access in format fields are not supported.
    (call("{0.real}", "format", 1), "exc NotImplementedError"),
    # Without a type letter a float format is `g`: no forced decimal point.
    (call("{:5}", "format", 1.0), "    1"),
    # Invalid UTF-8 raises UnicodeError itself (there is no UnicodeDecodeError).
    (("new", "str", b"\xff", "utf-8"), "exc UnicodeError"),
    # Widths count bytes, not characters.
    (call("{:3}|", "format", "é"), "é |"),
]
CASES += [case for case, _ in INTENDED_DIFFERENCES]


def cpython(case):
    kind = case[0]
    try:
        if kind == "call":
            _, name, self, *args = case
            return getattr(self, name)(*args)
        if kind == "op":
            return OPS[case[1]](case[2], case[3])
        if kind == "index":
            return case[1][case[2]]
        if kind == "slice":
            step = case[4] if len(case) > 4 else None
            return case[1][slice(case[2], case[3], step)]
        if kind == "repr":
            return repr(case[1])
        if kind == "str":
            return str(case[1])
        if kind == "len":
            return len(case[1])
        if kind == "new":
            return {"str": str, "bytes": bytes}[case[1]](*case[2:])
    except Exception as e:  # noqa: BLE001 - the exception type is the answer
        return "exc " + type(e).__name__
    raise ValueError(kind)


def line_of(case):
    kind = case[0]
    if kind == "call":
        return " ".join(["call", case[1], enc(case[2])] + [enc(a) for a in case[3:]])
    if kind in ("op", "new"):
        return " ".join([kind, case[1]] + [enc(a) for a in case[2:]])
    return " ".join([kind] + [enc(a) for a in case[1:]])


def driver_value(out):
    if out.startswith("exc "):
        return "exc " + out.split()[1]
    assert out.startswith("ok "), out
    return dec(out[3:].split())


@pytest.fixture(scope="module")
def results():
    if not os.path.exists(DRIVER):
        pytest.skip("str_calc is not built")
    lines = [line_of(c) for c in CASES]
    proc = subprocess.run([DRIVER], input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    outs = proc.stdout.splitlines()
    assert len(outs) == len(CASES), proc.stderr
    return list(zip(CASES, outs))


def floats_of(v):
    if isinstance(v, (tuple, list)):
        for x in v:
            yield from floats_of(x)
    elif isinstance(v, dict):
        for kv in v.items():
            yield from floats_of(kv)
    elif isinstance(v, float):
        yield v


def test_float_operands_are_exact_in_single_precision():
    # Floats are single precision with two mantissa bits lost to boxing: the cases use values
    # that survive both, so CPython's double answers are the firmware's.
    for case in CASES:
        for x in floats_of(case):
            bits = struct.unpack(">I", struct.pack(">f", x))[0]
            assert struct.unpack(">f", struct.pack(">f", x))[0] == x and bits & 3 == 0, case


def test_cases_agree_with_cpython(results):
    intended = {line_of(c): want for c, want in INTENDED_DIFFERENCES}
    failures = []
    for case, out in results:
        got = driver_value(out)
        want = intended.get(line_of(case), cpython(case))
        if isinstance(want, str) and want.startswith("exc "):
            ok = isinstance(got, str) and got.split()[:2] == want.split()[:2]
        else:
            ok = got == want and type(got) is type(want)
        if not ok:
            failures.append("%r: firmware %r, expected %r" % (case, got, want))
    assert not failures, "\n".join(failures)


def test_intended_differences_really_differ():
    # Each listed difference must be one: CPython answers otherwise.
    for case, want in INTENDED_DIFFERENCES:
        assert cpython(case) != want, case
