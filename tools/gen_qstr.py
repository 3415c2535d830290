#!/usr/bin/env python3
"""Builds the firmware's interned-string pools from the names its sources use.

The static pool comes from an ordered list and keeps its numbers; every other text named by
an OX_QSTR_<name> token in the sources (also one pasted together from an X-macro list's
entries), or listed in the extra file, goes into the sorted pool after it. Writes genhdr/qstrdefs.generated.h (the enumeration) and
genhdr/qstrdata.generated.h (texts, hashes and lengths), each only when its content changes
so that the build does not recompile everything.
"""

import argparse
import os
import re
import sys

from genlib import c_string, write_if_changed

STATIC_POOL_LEN = 217
MAX_LEN = 255
FIXED_STATIC = {"__dir__": 2, "__main__": 21}

# Bytes that cannot appear in an identifier, spelled out; any other such byte is _0xNN_.
MANGLE_WORDS = {
    " ": "space", "!": "bang", '"': "dquote", "#": "hash", "$": "dollar", "%": "percent",
    "&": "ampersand", "'": "squot", "(": "lparen", ")": "rparen", "*": "star", "+": "plus",
    ",": "comma", "-": "hyphen", ".": "dot", "/": "slash", ":": "colon", ";": "semicolon",
    "<": "lt", "=": "equals", ">": "gt", "?": "question", "@": "at", "[": "lbracket",
    "\\": "backslash", "]": "rbracket", "^": "caret", "`": "backquote", "{": "lbrace",
    "|": "pipe", "}": "rbrace", "~": "tilde",
}
IDENT_BYTES = frozenset(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
TOKEN_RE = re.compile(rb"(?<![A-Za-z0-9_])OX_QSTR_([A-Za-z0-9_]*)")
OP_LIST_RE = re.compile(rb"#\s*define\s+OX_(?:UNARY|BINARY)_OP_LIST\s*\(\s*\w+\s*\)((?:[^\n]*\\\n)*[^\n]*)")
DEFINE_RE = re.compile(rb"#[ \t]*define[ \t]+(\w+)\(([^)]*)\)((?:[^\n]*\\\n)*[^\n]*)")
PASTE_RE = re.compile(r"OX_QSTR_\s*##\s*(\w+)")
APPLY_RE = re.compile(r"(?<![A-Za-z0-9_])(\w+)\(\s*(\w+)\s*\)")
SPELLED_RE = re.compile(r"_(?:0x[0-9a-f]{2}|%s)_" % "|".join(MANGLE_WORDS.values()))
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}


class GenError(Exception):
    pass


def qstr_hash(data):
    h = 5381
    for c in data:
        h = ((h * 33) ^ c) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) or 1


def mangle(data):
    out = []
    for c in data:
        if c in IDENT_BYTES:
            out.append(chr(c))
        elif chr(c) in MANGLE_WORDS:
            out.append("_" + MANGLE_WORDS[chr(c)] + "_")
        else:
            out.append("_0x%02x_" % c)
    return "".join(out)


def unescape(line, where):
    out = bytearray()
    i = 0
    while i < len(line):
        ch = line[i]
        if ch != "\\":
            out += ch.encode("utf-8")
            i += 1
            continue
        nxt = line[i + 1:i + 2]
        if nxt in ESCAPES:
            out += ESCAPES[nxt].encode()
            i += 2
        elif nxt == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", line[i + 2:i + 4]):
            out.append(int(line[i + 2:i + 4], 16))
            i += 4
        else:
            raise GenError("%s: bad escape in %r" % (where, line))
    return bytes(out)


def read_list(path):
    texts = []
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            where = "%s:%d" % (path, lineno)
            if line != line.strip():
                raise GenError("%s: raw blank at the start or end of a text (write \\x20)" % where)
            texts.append((unescape(line, where), where))
    return texts


def check_text(text, where):
    if len(text) > MAX_LEN:
        raise GenError("%s: text longer than %d bytes: %r" % (where, MAX_LEN, text))
    if 0 in text:
        raise GenError("%s: text contains a NUL byte: %r" % (where, text))


def call_args(text, start):
    """The top-level arguments of the call whose '(' is at text[start]."""
    args, depth, current = [], 0, []
    for c in text[start + 1:]:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                args.append("".join(current).strip())
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append("".join(current).strip())
            current = []
            continue
        current.append(c)
    return args


def pasted_names(contents):
    """Names made by pasting a macro parameter onto OX_QSTR_ where that macro is applied to an
    X-macro list: `#define ENTRY(name, n) ... OX_QSTR_##name ...` used as `LIST(ENTRY)`, with
    `#define LIST(X) X(a, 1) X(b, 2)`, names a and b. Lists may include other lists."""
    macros = {}
    for content in contents:
        for m in DEFINE_RE.finditer(content):
            params = [p.strip() for p in m.group(2).decode("latin-1").split(",")]
            macros[m.group(1).decode("latin-1")] = (params, m.group(3).decode("latin-1"))
    pasters = {}
    for name, (params, body) in macros.items():
        for pm in PASTE_RE.finditer(body):
            if pm.group(1) in params:
                pasters.setdefault(name, set()).add(params.index(pm.group(1)))
    names = set()

    def expand(list_name, indexes, seen):
        if list_name in seen or list_name not in macros or len(macros[list_name][0]) != 1:
            return
        param, body = macros[list_name][0][0], macros[list_name][1]
        for m in re.finditer(r"(?<![A-Za-z0-9_])(\w+)\s*\(", body):
            if m.group(1) == param:
                args = call_args(body, m.end() - 1)
                names.update(args[i] for i in indexes if i < len(args) and re.fullmatch(r"\w+", args[i]))
            elif call_args(body, m.end() - 1) == [param]:
                expand(m.group(1), indexes, seen | {list_name})

    for content in contents:
        for m in APPLY_RE.finditer(content.decode("latin-1")):
            if m.group(2) in pasters:
                expand(m.group(1), pasters[m.group(2)], set())
    return names


def build_pools(static_path, extra_path, sources):
    static_rows = read_list(static_path)
    extra_rows = read_list(extra_path)

    # Number 0 is no string, 1 the empty string; both are "" but only 1 is ever found.
    static = [b"", b""]
    static_index = {b"": 1}
    for text, where in static_rows:
        check_text(text, where)
        if text in static_index:
            raise GenError("%s: %r is already in the static pool" % (where, text))
        static_index[text] = len(static)
        static.append(text)
    if len(static) != STATIC_POOL_LEN:
        raise GenError("%s: the static pool has %d entries, it must have exactly %d"
                       % (static_path, len(static), STATIC_POOL_LEN))
    for text, number in FIXED_STATIC.items():
        if static_index.get(text.encode()) != number:
            raise GenError("%s: %s must be number %d" % (static_path, text, number))

    # Names of the listed texts; any other name stands for itself.
    by_name = {}
    for text, where in static_rows + extra_rows:
        check_text(text, where)
        name = mangle(text)
        if by_name.get(name, text) != text:
            raise GenError("%s: %r and %r both spell OX_QSTR_%s" % (where, by_name[name], text, name))
        by_name[name] = text

    named = set(text for text, _ in extra_rows)
    op_names = []
    warned = set()
    contents = []
    for path in sources:
        with open(path, "rb") as f:
            contents.append(f.read())
    for name in pasted_names(contents):
        text = by_name.get(name, name.encode("ascii"))
        check_text(text, "a pasted OX_QSTR_%s" % name)
        named.add(text)
    for path, content in zip(sources, contents):
        for m in TOKEN_RE.finditer(content):
            name = m.group(1).decode("ascii")
            text = by_name.get(name)
            if text is None:
                text = name.encode("ascii")
                if SPELLED_RE.search(name) and text not in warned:
                    warned.add(text)
                    print("gen_qstr: warning: %s: OX_QSTR_%s is not a listed text, so it stands for "
                          "%r itself; add the text to %s if punctuation was meant"
                          % (path, name, name, extra_path), file=sys.stderr)
            check_text(text, "%s: OX_QSTR_%s" % (path, name))
            named.add(text)
        for m in OP_LIST_RE.finditer(content):
            op_names += [(path, t.decode("ascii")) for t in TOKEN_RE.findall(m.group(1))]

    for path, name in op_names:
        text = by_name.get(name, name.encode("ascii"))
        if static_index.get(text, 256) >= 256:
            raise GenError("%s: operator method name %r must be in the static pool (below 256)"
                           % (path, text.decode("latin-1")))

    sorted_pool = sorted(named - set(static_index))
    return static, sorted_pool


def enum_name(number, text):
    return "OX_QSTRnull" if number == 0 else "OX_QSTR_" + mangle(text)


def render_defs(static, sorted_pool):
    lines = ["// Generated by tools/gen_qstr.py: the number of every interned text of the firmware.",
             "#pragma once", "", "enum : qstr {"]
    for number, text in enumerate(static):
        lines.append("    %s = %d," % (enum_name(number, text), number))
    lines.append("    OX_QSTRnumber_of_static = %d," % len(static))
    for i, text in enumerate(sorted_pool):
        lines.append("    %s = %d," % (enum_name(len(static) + i, text), len(static) + i))
    lines.append("    OX_QSTRnumber_of = %d," % (len(static) + len(sorted_pool)))
    lines += ["};", ""]
    return "\n".join(lines)


def render_pool_macro(name, texts, first):
    lines = ["#define %s(Q) \\" % name]
    for i, text in enumerate(texts):
        h = 0 if first + i == 0 else qstr_hash(text)
        lines.append("    Q(%d, %d, %s) /* %d */ \\" % (h, len(text), c_string(text), first + i))
    lines.append("    /* end */")
    return lines


def render_data(static, sorted_pool):
    lines = ["// Generated by tools/gen_qstr.py: the built-in interned-string pools as",
             "// Q(hash, length, text) rows in number order. Entry 0 (no string) has hash 0, so no",
             "// lookup ever matches it.",
             "#pragma once", ""]
    lines += render_pool_macro("OX_QSTR_POOL_STATIC", static, 0)
    lines.append("")
    lines += render_pool_macro("OX_QSTR_POOL_SORTED", sorted_pool, len(static))
    lines.append("")
    # Every built-in text but entry 0, in order of hash (then number): interning finds a
    # built-in name by bisecting this list instead of scanning the pools.
    texts = static + sorted_pool
    order = sorted(range(1, len(texts)), key=lambda n: (qstr_hash(texts[n]), n))
    lines.append("#define OX_QSTR_BY_HASH(N) \\")
    for k in range(0, len(order), 16):
        lines.append("    " + " ".join("N(%d)" % n for n in order[k:k + 16]) + " \\")
    lines.append("    /* end */")
    lines.append("")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--static", required=True, help="ordered list of the static pool")
    ap.add_argument("--extra", required=True, help="further texts of the sorted pool")
    ap.add_argument("--out-dir", required=True, help="directory that receives genhdr/")
    ap.add_argument("sources", nargs="*", help="source files scanned for OX_QSTR_ names")
    args = ap.parse_args()
    try:
        static, sorted_pool = build_pools(args.static, args.extra, args.sources)
    except (GenError, OSError) as e:
        print("gen_qstr: error: %s" % e, file=sys.stderr)
        return 1
    out = os.path.join(args.out_dir, "genhdr")
    os.makedirs(out, exist_ok=True)
    write_if_changed(os.path.join(out, "qstrdefs.generated.h"), render_defs(static, sorted_pool))
    write_if_changed(os.path.join(out, "qstrdata.generated.h"), render_data(static, sorted_pool))
    return 0


if __name__ == "__main__":
    sys.exit(main())
