#!/usr/bin/env python3
"""Compresses the firmware's user-facing messages into the tables its decoder reads.

Every OX_ERROR_TEXT("...") in the given sources is one message (adjacent literals joined, C
escapes decoded). A message is a sequence of one-byte symbols: 1 is the escape (11 bits of an
interned-string number follow), 128..212 are dictionary words, any other value is that code
point (2..127 ASCII, 213..255 U+00D5..U+00FF). The symbols get a canonical Huffman code of 2
to 13 bits. Writes genhdr/messages.generated.h: the four decoder tables, every message's
record (length byte, then the bit stream, most significant bit first), and a compile-time
table mapping each text to its record, which the firmware never stores.
"""

import argparse
import os
import re
import sys

from genlib import c_string, write_if_changed
from collections import Counter

MAX_LEN = 255
MAX_BITS = 13
QSTR_BITS = 11
ESCAPE = 1
WORD_FIRST = 128
MAX_WORDS = 85
WORD_MIN, WORD_MAX = 2, 11
HIGH_FIRST = 213  # code points 213..255 stand for themselves
MIN_QSTR_LEN = 5  # shorter interned texts cost more as an escape than as characters

SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11, "e": 27,
                  "\\": 92, '"': 34, "'": 39, "?": 63}
IDENT = frozenset("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")


class GenError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Reading the sources.

def decode_literal(body, where):
    out = bytearray()
    i = 0
    while i < len(body):
        ch = body[i]
        if ch != "\\":
            out += ch.encode("utf-8")
            i += 1
            continue
        nxt = body[i + 1:i + 2]
        if nxt in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[nxt])
            i += 2
        elif nxt == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            if not m or int(m.group(0), 16) > 255:
                raise GenError("%s: bad hexadecimal escape in %r" % (where, body))
            out.append(int(m.group(0), 16))
            i += 2 + len(m.group(0))
        elif nxt and nxt in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            if int(m.group(0), 8) > 255:
                raise GenError("%s: bad octal escape in %r" % (where, body))
            out.append(int(m.group(0), 8))
            i += 1 + len(m.group(0))
        else:
            raise GenError("%s: unsupported escape in %r" % (where, body))
    return bytes(out)


TOKEN_RE = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<char>'(?:[^'\\\n]|\\.)*')
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<space>\s+|\\\n)
  | (?P<other>.)
""", re.S | re.X)


def tokens(content):
    line = 1
    for m in TOKEN_RE.finditer(content):
        kind = m.lastgroup
        if kind not in ("comment", "space"):
            yield kind, m.group(kind), line
        line += m.group(0).count("\n")


def scan_source(path, content, found):
    """Adds (text, where) for each OX_ERROR_TEXT( literal... ) in content."""
    toks = list(tokens(content))
    for i, (kind, value, line) in enumerate(toks):
        if kind != "ident" or value != "OX_ERROR_TEXT":
            continue
        if i + 1 >= len(toks) or toks[i + 1][1] != "(":
            continue
        j = i + 2
        parts = []
        while j < len(toks) and toks[j][0] == "string":
            parts.append(toks[j][1][1:-1])
            j += 1
        where = "%s:%d" % (path, line)
        if not parts or j >= len(toks) or toks[j][1] != ")":
            # The macro's own definition, or a pass-through of a parameter; the compiler
            # rejects any text that does not reach here as a literal.
            continue
        text = b"".join(decode_literal(p, where) for p in parts)
        found.append((text, where))


# ---------------------------------------------------------------------------------------------
# The interned strings, with the firmware's numbers.

QSTR_ROW_RE = re.compile(r'Q\(\s*\d+\s*,\s*(\d+)\s*,\s*("(?:[^"\\]|\\.)*")\s*\)\s*/\*\s*(\d+)\s*\*/')


def read_qstrs(path):
    """Maps text -> number for interned strings the escape can address."""
    with open(path, encoding="utf-8") as f:
        content = f.read()
    qstrs = {}
    for m in QSTR_ROW_RE.finditer(content):
        text = decode_literal(m.group(2)[1:-1], path)
        number = int(m.group(3))
        if len(text) != int(m.group(1)):
            raise GenError("%s: length of %r does not match its row" % (path, text))
        if number >= 2 and number < (1 << QSTR_BITS) and len(text) >= MIN_QSTR_LEN:
            qstrs.setdefault(text.decode("utf-8", "replace"), number)
    return qstrs


def read_qstr_count(path):
    with open(path, encoding="utf-8") as f:
        m = re.search(r"OX_QSTRnumber_of\s*=\s*(\d+)", f.read())
    if not m:
        raise GenError("%s: no OX_QSTRnumber_of" % path)
    return int(m.group(1))


# ---------------------------------------------------------------------------------------------
# Encoding.

def to_code_points(text, where):
    if len(text) > MAX_LEN:
        raise GenError("%s: message longer than %d bytes (%d): %r" % (where, MAX_LEN, len(text), text))
    try:
        s = text.decode("utf-8")
    except UnicodeDecodeError:
        raise GenError("%s: message is not UTF-8: %r" % (where, text))
    for ch in s:
        c = ord(ch)
        if c < 2 or (WORD_FIRST <= c < HIGH_FIRST) or c > 255:
            raise GenError("%s: character U+%04X cannot be stored in a message (allowed: U+0002.."
                           "U+007F, U+00D5..U+00FF): %r" % (where, c, s))
    return s


def split_qstrs(s, qstrs, by_first):
    """Splits s into text segments and qstr numbers, taking whole-word interned texts."""
    items = []
    seg_start = 0
    i = 0
    while i < len(s):
        best = None
        if (i == 0 or s[i - 1] not in IDENT) and s[i] in by_first:
            for cand in by_first[s[i]]:  # longest first
                end = i + len(cand)
                if s.startswith(cand, i) and (end == len(s) or s[end] not in IDENT
                                              or cand[-1] not in IDENT):
                    best = cand
                    break
        if best is None:
            i += 1
            continue
        if seg_start < i:
            items.append(s[seg_start:i])
        items.append(qstrs[best])
        i += len(best)
        seg_start = i
    if seg_start < len(s):
        items.append(s[seg_start:])
    return items


def substrings(seg):
    for length in range(WORD_MIN, WORD_MAX + 1):
        for i in range(len(seg) - length + 1):
            yield seg[i:i + length]


def choose_words(segments):
    """Greedy dictionary: repeatedly take the substring that saves the most symbols."""
    counts = Counter()
    for seg in segments:
        counts.update(substrings(seg))
    # Counts only fall as words are taken, so substrings seen once never become useful.
    counts = {k: v for k, v in counts.items() if v >= 2}
    segments = list(segments)
    words = []
    while len(words) < MAX_WORDS and counts:
        word, n = max(counts.items(), key=lambda kv: (kv[1] * (len(kv[0]) - 1) - len(kv[0]), kv[0]))
        if n * (len(word) - 1) - len(word) <= 0:
            break
        words.append(word)
        rest = []
        for seg in segments:
            if word not in seg:
                rest.append(seg)
                continue
            for sub in substrings(seg):
                if sub in counts:
                    counts[sub] -= 1
            for piece in seg.split(word):
                rest.append(piece)
                for sub in substrings(piece):
                    if sub in counts:
                        counts[sub] += 1
        segments = rest
        counts = {k: v for k, v in counts.items() if v >= 2}
    return words


def tokenize_segment(seg, word_index):
    """Fewest symbols for seg over characters and dictionary words."""
    n = len(seg)
    cost = [0] * (n + 1)
    step = [1] * (n + 1)
    for i in range(n - 1, -1, -1):
        cost[i] = cost[i + 1] + 1
        step[i] = 1
        for length in range(WORD_MIN, min(WORD_MAX, n - i) + 1):
            if seg[i:i + length] in word_index and cost[i + length] + 1 < cost[i]:
                cost[i] = cost[i + length] + 1
                step[i] = length
    out = []
    i = 0
    while i < n:
        if step[i] == 1 and seg[i] not in word_index:
            out.append(ord(seg[i]))
        else:
            out.append(word_index[seg[i:i + step[i]]])
        i += step[i]
    return out


def package_merge(freqs, limit):
    """Optimal code lengths of at most `limit` bits for {symbol: weight}."""
    if len(freqs) == 1:
        return {next(iter(freqs)): 1}
    leaves = sorted((w, [s]) for s, w in freqs.items())
    current = list(leaves)
    for _ in range(limit - 1):
        packages = [(current[i][0] + current[i + 1][0], current[i][1] + current[i + 1][1])
                    for i in range(0, len(current) - 1, 2)]
        current = sorted(leaves + packages, key=lambda item: item[0])
    lengths = Counter()
    for _, syms in current[:2 * len(freqs) - 2]:
        for s in syms:
            lengths[s] += 1
    return dict(lengths)


def canonical_code(freqs):
    """(lengths table, values table, {symbol: (code, bits)}) with codes of 2..13 bits."""
    if not freqs:
        return [0] * MAX_BITS, [], {}
    # A 1-bit code is not allowed; lengthening it keeps the code prefix-free.
    bits = {s: max(2, b) for s, b in package_merge(freqs, MAX_BITS).items()}
    order = sorted(bits, key=lambda s: (bits[s], s))
    lengths = [0] * MAX_BITS
    for s in order:
        lengths[bits[s] - 1] += 1
    codes = {}
    code = 0
    prev = 1
    for s in order:
        code <<= bits[s] - prev
        prev = bits[s]
        codes[s] = (code, bits[s])
        code += 1
    return lengths, order, codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.nbits = 0

    def put(self, value, bits):
        for k in range(bits - 1, -1, -1):
            if self.nbits % 8 == 0:
                self.out.append(0)
            if (value >> k) & 1:
                self.out[-1] |= 0x80 >> (self.nbits % 8)
            self.nbits += 1


def compress_all(messages, qstrs):
    """messages: [(bytes, where)] -> (tables, {text: record bytes})."""
    texts = {}
    for text, where in messages:
        texts.setdefault(text, to_code_points(text, where))
    by_first = {}
    for q in sorted(qstrs, key=len, reverse=True):
        by_first.setdefault(q[0], []).append(q)
    split = {t: split_qstrs(s, qstrs, by_first) for t, s in texts.items()}

    segments = [item for items in split.values() for item in items if isinstance(item, str)]
    words = sorted(choose_words(segments), key=lambda w: (len(w), w))
    word_index = {w: WORD_FIRST + i for i, w in enumerate(words)}

    symbols = {}
    freqs = Counter()
    for t, items in split.items():
        syms = []
        for item in items:
            if isinstance(item, int):
                syms.append((ESCAPE, item))
            else:
                syms += [(s, None) for s in tokenize_segment(item, word_index)]
        symbols[t] = syms
        freqs.update(s for s, _ in syms)
    lengths, values, codes = canonical_code(freqs)

    records = {}
    for t, syms in symbols.items():
        w = BitWriter()
        for s, q in syms:
            w.put(*codes[s])
            if q is not None:
                w.put(q, QSTR_BITS)
        records[t] = bytes([len(t)]) + bytes(w.out)

    wlencount = [sum(1 for w in words if len(w) == n) for n in range(WORD_MIN, WORD_MAX + 1)]
    word_bytes = [ord(c) for w in words for c in w]
    tables = {"lengths": lengths, "values": values, "wlencount": wlencount, "words": word_bytes}
    return tables, records


# ---------------------------------------------------------------------------------------------
# Writing.


def fnv1a(text):
    h = 0x811C9DC5
    for c in text:
        h = ((h ^ c) * 0x01000193) & 0xFFFFFFFF
    return h


def c_bytes(values, per_line=16):
    values = list(values) or [0]  # no zero-length arrays
    rows = []
    for i in range(0, len(values), per_line):
        rows.append("    " + ", ".join("%d" % v for v in values[i:i + per_line]) + ",")
    return "\n".join(rows)


def render(tables, records):
    texts = sorted(records)
    offsets = {}
    data = bytearray()
    for t in texts:
        offsets[t] = len(data)
        data += records[t]
    keys = sorted(texts, key=lambda t: (fnv1a(t), t))
    lines = [
        "// Generated by tools/gen_messages.py: the compressed messages and their decoder tables.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "inline constexpr uint8_t ox_messages_lengths[%d] = {\n%s\n};" % (MAX_BITS, c_bytes(tables["lengths"])),
        "inline constexpr uint8_t ox_messages_values[] = {\n%s\n};" % c_bytes(tables["values"]),
        "inline constexpr uint8_t ox_messages_wlencount[%d] = {\n%s\n};"
        % (WORD_MAX - WORD_MIN + 1, c_bytes(tables["wlencount"])),
        "inline constexpr uint8_t ox_messages_words[] = {\n%s\n};" % c_bytes(tables["words"]),
        "",
        "// Every record: length byte, then the bit stream.",
        "inline constexpr uint8_t ox_messages_data[] = {\n%s\n};" % c_bytes(data),
        "",
        "inline constexpr unsigned ox_messages_count = %d;" % len(keys),
        "// Compile-time only (OX_ERROR_TEXT): texts sorted by their FNV-1a hash.",
        "inline constexpr ox_message_key_t ox_messages_keys[%d] = {" % max(1, len(keys)),
    ]
    for t in keys:
        lines.append("    {0x%08xu, %d, %s}," % (fnv1a(t), offsets[t], c_string(t)))
    if not keys:
        lines.append("    {0, 0, nullptr},")
    lines += ["};", ""]
    return "\n".join(lines)


def render_dump(tables, records):
    """A plain form for tests: table rows, then one "hex-record<TAB>hex-text" row per message."""
    lines = ["%s %s" % (name, " ".join(str(v) for v in tables[name]))
             for name in ("lengths", "values", "wlencount", "words")]
    for t in sorted(records):
        lines.append("%s\t%s" % (records[t].hex(), t.hex()))
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--qstr-data", required=True, help="genhdr/qstrdata.generated.h (texts with their numbers)")
    ap.add_argument("--qstr-defs", help="genhdr/qstrdefs.generated.h (checked against the data)")
    ap.add_argument("--out-dir", help="directory that receives genhdr/messages.generated.h")
    ap.add_argument("--dump", help="also write the tables and records in plain form to this file")
    ap.add_argument("sources", nargs="*", help="source files scanned for OX_ERROR_TEXT")
    args = ap.parse_args()
    try:
        qstrs = read_qstrs(args.qstr_data)
        if args.qstr_defs:
            count = read_qstr_count(args.qstr_defs)
            if any(n >= count for n in qstrs.values()):
                raise GenError("%s and %s disagree: rebuild the interned strings"
                               % (args.qstr_data, args.qstr_defs))
        found = []
        for path in args.sources:
            with open(path, encoding="utf-8") as f:
                scan_source(path, f.read(), found)
        tables, records = compress_all(found, qstrs)
    except (GenError, OSError, UnicodeDecodeError) as e:
        print("gen_messages: error: %s" % e, file=sys.stderr)
        return 1
    if args.out_dir:
        out = os.path.join(args.out_dir, "genhdr")
        os.makedirs(out, exist_ok=True)
        write_if_changed(os.path.join(out, "messages.generated.h"), render(tables, records))
    if args.dump:
        write_if_changed(args.dump, render_dump(tables, records))
    return 0


if __name__ == "__main__":
    sys.exit(main())
