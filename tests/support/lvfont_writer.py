"""Writes bitmap font files of tagged tables ("head", "cmap", "loca", "glyf") for the tests,
from the file format's description alone.

A table: 32-bit length (from the table's first byte), 4-byte tag, then its data. All numbers
little-endian. Glyph records are bit streams (most significant bit first): advance, x, y
(two's complement), width, height, then width x height pixels, each record on a byte
boundary; glyph ids start at 1, and glyph 1's record comes right after the "glyf" tag.

Command line (for the C++ tests): lvfont_writer.py OUT.bin < DESCRIPTION.json, with the keyword
arguments of font_bytes as JSON (glyphs as {"codepoint": [advance, x, y, w, h, ROWS]}, ROWS a
list of rows of pixel values or one value for every pixel).
"""

import json
import struct
import sys


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.bits = 0

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.bits += 1
            if self.bits == 8:
                self.out.append(self.acc)
                self.acc = self.bits = 0

    def align(self):
        if self.bits:
            self.out.append(self.acc << (8 - self.bits))
            self.acc = self.bits = 0


def table(tag, data):
    return struct.pack("<I", 8 + len(data)) + tag + bytes(data)


def glyph_record(g, bpp, xy_bits, wh_bits, adv_bits):
    advance, x, y, w, h, rows = g
    if isinstance(rows, int):  # every pixel the same value
        rows = [[rows] * w for _ in range(h)]
    b = BitWriter()
    b.put(advance, adv_bits)
    b.put(x & ((1 << xy_bits) - 1), xy_bits)
    b.put(y & ((1 << xy_bits) - 1), xy_bits)
    b.put(w, wh_bits)
    b.put(h, wh_bits)
    assert len(rows) == h and all(len(r) == w for r in rows)
    for r in rows:
        for v in r:
            b.put(v, bpp)
    b.align()
    return bytes(b.out)


def font_bytes(glyphs, font_size, ascent, bpp=1, default_advance=0, loc32=False, xy_bits=6, wh_bits=6,
               adv_bits=8, cmaps=None, order=("head", "cmap", "loca", "glyf"), extra_tables=(), head_patch=None,
               max_cid=None):
    """glyphs: {codepoint: (advance, x, y, width, height, rows)}; glyph ids follow the code
    points in ascending order from 1. cmaps: [(format, [codepoints in glyph-id order])]; by
    default one format-2 range per run of consecutive code points."""
    cps = sorted(glyphs)
    gid = {cp: i + 1 for i, cp in enumerate(cps)}

    head = bytearray(35)
    struct.pack_into("<H", head, 6, font_size)
    struct.pack_into("<H", head, 8, ascent)
    struct.pack_into("<H", head, 22, default_advance)
    head[26] = 1 if loc32 else 0
    head[29] = bpp
    head[30] = xy_bits
    head[31] = wh_bits
    head[32] = adv_bits
    for offset, value in (head_patch or {}).items():
        head[offset] = value

    if cmaps is None:
        cmaps = []
        run = []
        for cp in cps:
            if run and cp != run[-1] + 1:
                cmaps.append((2, run))
                run = []
            run.append(cp)
        if run:
            cmaps.append((2, run))
    subs = bytearray()
    datas = bytearray()
    data_base = 12 + 16 * len(cmaps)
    for fmt, members in cmaps:
        start = min(members)
        length = max(members) - start + 1
        first = gid[members[0]] if members[0] in gid else 0
        data = b""
        entries = 0
        if fmt == 3:
            data = b"".join(struct.pack("<H", cp - start) for cp in members)
            entries = len(members)
        elif fmt == 0:
            entries = length
            by_cp = {cp: gid[cp] - first for cp in members}
            data = bytes(by_cp.get(start + d, 0) for d in range(length))
        subs += struct.pack("<IIHHHBB", data_base + len(datas) if data else 0, start, length, first, entries, fmt, 0)
        datas += data
    cmap = struct.pack("<I", len(cmaps)) + subs + datas

    glyf = bytearray()
    offsets = [0]
    for cp in cps:
        offsets.append(8 + len(glyf))
        glyf += glyph_record(glyphs[cp], bpp, xy_bits, wh_bits, adv_bits)
    count = len(offsets) if max_cid is None else max_cid
    loca = struct.pack("<I", count) + b"".join(struct.pack("<I" if loc32 else "<H", o) for o in offsets)

    tables = {"head": table(b"head", head), "cmap": table(b"cmap", cmap), "loca": table(b"loca", loca),
              "glyf": table(b"glyf", glyf)}
    out = b"".join(table(tag, data) for tag, data in extra_tables)
    for name in order:
        out += tables[name]
    return out + struct.pack("<I", 0)


def main():
    description = json.load(sys.stdin)
    description["glyphs"] = {int(cp): tuple(g) for cp, g in description["glyphs"].items()}
    if "cmaps" in description:
        description["cmaps"] = [tuple(c) for c in description["cmaps"]]
    if "extra_tables" in description:  # [[tag, hex data]]
        description["extra_tables"] = [(tag.encode(), bytes.fromhex(data)) for tag, data in description["extra_tables"]]
    if "head_patch" in description:
        description["head_patch"] = {int(k): v for k, v in description["head_patch"].items()}
    with open(sys.argv[1], "wb") as f:
        f.write(font_bytes(**description))


if __name__ == "__main__":
    main()
