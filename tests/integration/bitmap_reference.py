"""Host reference of the bitmaptools and bitmapfilter operations, written from their rules,
and a runner that plays the same operations on the board and collects its bitmap dumps.

Floats on the board are single precision: every float step here is rounded with f32, and
integer divisions that the board makes in C truncate towards zero (cdiv)."""

import collections
import ctypes
import ctypes.util
import math
import os
import struct
import subprocess

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")

DUMP = "def dump(b):\n    print(' '.join('%x' % b[i] for i in range(b.width * b.height)))\n"


def run_board(tmp_path, body):
    """Runs the program (with dump() defined) and returns its output lines."""
    (tmp_path / "prog.py").write_text(DUMP + body)
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout[-2000:] + result.stderr
    return result.stdout.splitlines()


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def box(x):
    """A float as the board keeps it in a value word: the two lowest mantissa bits are those
    of bits 2 and 3."""
    b = struct.unpack("<I", struct.pack("<f", x))[0]
    if (b & 0x7FFFFFFF) > 0x7F800000:
        b = 0x7FC00000
    b = (b & ~3) | ((b >> 2) & 3)
    return struct.unpack("<f", struct.pack("<I", b))[0]


_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("cosf", "sinf"):
    getattr(_libm, _name).restype = ctypes.c_float
    getattr(_libm, _name).argtypes = [ctypes.c_float]


def cos_sin(angle):
    """The C library's single-precision cosine and sine, the routines the board calls."""
    return _libm.cosf(angle), _libm.sinf(angle)


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def round_away(x):
    """C's round(): halves away from zero."""
    r = math.floor(abs(x) + 0.5)
    return int(r if x >= 0 else -r)


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def bits_for(value_count):
    bits = 1
    while bits < 16 and value_count - 1 >= (1 << bits):
        bits <<= 1
    return bits


class Bitmap:
    def __init__(self, width, height, value_count):
        self.width, self.height = width, height
        self.bits = bits_for(value_count)
        self.mask = (1 << self.bits) - 1
        self.px = [0] * (width * height)

    def get(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            return self.px[y * self.width + x]
        return 0

    def put(self, x, y, v):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y * self.width + x] = v & self.mask

    def dump(self):
        return " ".join("%x" % v for v in self.px)


def bswap16(v):
    return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF)


# ---------------------------------------------------------------------------------------------
# bitmaptools

def fill_region(b, x1, y1, x2, y2, value):
    x1, x2 = sorted((x1, x2))
    y1, y2 = sorted((y1, y2))
    for y in range(max(y1, 0), min(y2, b.height)):
        for x in range(max(x1, 0), min(x2, b.width)):
            b.put(x, y, value)


def replace_color(b, old, new):
    for x in range(b.width):
        for y in range(b.height):
            if b.get(x, y) == old:
                b.put(x, y, new)


def draw_line(b, x1, y1, x2, y2, value):
    if x1 == x2:
        for y in range(min(y1, y2), max(y1, y2) + 1):
            b.put(x1, y, value)
        return
    if y1 == y2:
        for x in range(min(x1, x2), max(x1, x2) + 1):
            b.put(x, y1, value)
        return
    dx, dy = abs(x2 - x1), abs(y2 - y1)
    x_major = dx >= dy
    (m0, n0), (m1, n1) = ((x1, y1), (x2, y2)) if x_major else ((y1, x1), (y2, x2))
    if m0 > m1:
        m0, n0, m1, n1 = m1, n1, m0, n0
    major, minor = m1 - m0, abs(n1 - n0)
    error = major // 2
    step = 1 if n1 > n0 else -1
    n = n0
    for m in range(m0, m1 + 1):
        if x_major:
            b.put(m, n, value)
        else:
            b.put(n, m, value)
        error -= minor
        if error < 0:
            n += step
            error += major


def draw_polygon(b, xs, ys, value, close=True):
    for i in range(len(xs) - 1):
        draw_line(b, xs[i], ys[i], xs[i + 1], ys[i + 1], value)
    if close and xs:
        draw_line(b, xs[-1], ys[-1], xs[0], ys[0], value)


def draw_circle(b, x, y, r, value):
    d = 3 - 2 * r
    u, v = 0, r
    while u <= v:
        for px, py in ((x + u, y + v), (x - u, y + v), (x + u, y - v), (x - u, y - v),
                       (x + v, y + u), (x - v, y + u), (x + v, y - u), (x - v, y - u)):
            b.put(px, py, value)
        if d > 0:
            d += 4 * (u - v) + 10
            v -= 1
        else:
            d += 4 * u + 6
        u += 1


def boundary_fill(b, x, y, fill, replaced=None):
    if replaced is None:
        replaced = b.get(x, y)
    if fill == replaced:
        return
    queue = collections.deque([(x, y)])
    while queue:
        px, py = queue.popleft()
        if b.get(px, py) == replaced:
            b.put(px, py, fill)
            if py > 0:
                queue.append((px, py - 1))
            if px > 0:
                queue.append((px - 1, py))
            if px + 1 < b.width:
                queue.append((px + 1, py))
            if py + 1 < b.height:
                queue.append((px, py + 1))


def blit(dest, src, x, y, x1=0, y1=0, x2=None, y2=None, skip_source_index=None, skip_dest_index=None):
    x2 = src.width if x2 is None else x2
    y2 = src.height if y2 is None else y2
    cols = range(x2 - 1, x1 - 1, -1) if x1 < x else range(x1, x2)
    rows = range(y2 - 1, y1 - 1, -1) if y1 < y else range(y1, y2)
    for sy in rows:
        for sx in cols:
            dx, dy = x + sx - x1, y + sy - y1
            if dx >= dest.width or dy >= dest.height:
                continue
            v = src.get(sx, sy)
            if skip_source_index is not None and v == skip_source_index:
                continue
            if skip_dest_index is not None and dest.get(dx, dy) == skip_dest_index:
                continue
            dest.put(dx, dy, v)


def arrayblit(b, data, x1=0, y1=0, x2=None, y2=None, skip_index=None):
    x2 = b.width if x2 is None else x2
    y2 = b.height if y2 is None else y2
    it = iter(data)
    for y in range(y1, y2):
        for x in range(x1, x2):
            v = next(it) & b.mask
            if skip_index is None or v != skip_index:
                b.put(x, y, v)


def readinto(b, data, bits_per_pixel, element_size=1, reverse_pixels_in_element=False,
             swap_bytes_in_element=False, reverse_rows=False):
    per = 8 * element_size
    row_bytes = element_size * ((b.width * bits_per_pixel + per - 1) // per)
    for i in range(b.height):
        y = b.height - 1 - i if reverse_rows else i
        row = bytearray(data[i * row_bytes:(i + 1) * row_bytes])
        if swap_bytes_in_element and element_size > 1:
            for e in range(0, row_bytes, element_size):
                row[e:e + element_size] = row[e:e + element_size][::-1]
        for x in range(b.width):
            if bits_per_pixel == 1:
                bit = 7 - x % 8 if reverse_pixels_in_element else x % 8
                v = (row[x // 8] >> bit) & 1
            elif bits_per_pixel == 2:
                shift = 2 * (3 - x % 4 if reverse_pixels_in_element else x % 4)
                v = (row[x // 4] >> shift) & 3
            elif bits_per_pixel == 4:
                high = (x % 2 == 1) != reverse_pixels_in_element
                v = row[x // 2] >> 4 if high else row[x // 2] & 0xF
            elif bits_per_pixel == 8:
                v = row[x]
            elif bits_per_pixel == 16:
                v = struct.unpack_from("<H", row, 2 * x)[0]
            elif bits_per_pixel == 24:
                v = (row[3 * x] << 16) | (row[3 * x + 1] << 8) | row[3 * x + 2]
            else:
                v = struct.unpack_from("<I", row, 4 * x)[0]
            b.put(x, y, v)


def rotozoom(dest, src, angle=0.0, ox=None, oy=None, dest_clip0=None, dest_clip1=None, px=None, py=None,
             source_clip0=None, source_clip1=None, scale=1.0, skip_index=None):
    """angle is the board's single-precision value of the angle."""
    c, s = cos_sin(angle)
    ox = dest.width // 2 if ox is None else ox
    oy = dest.height // 2 if oy is None else oy
    px = src.width // 2 if px is None else px
    py = src.height // 2 if py is None else py

    def clip(p0, p1, w, h):
        (ax, ay), (bx, by) = p0, p1
        ax, bx = sorted((ax, bx))
        ay, by = sorted((ay, by))
        return clamp(ax, 0, w), clamp(ay, 0, h), clamp(bx, 0, w), clamp(by, 0, h)

    dc = clip(dest_clip0 or (0, 0), dest_clip1 or (dest.width, dest.height), dest.width, dest.height)
    sc = clip(source_clip0 or (0, 0), source_clip1 or (src.width, src.height), src.width, src.height)
    xs, ys = [], []
    for sx, sy in ((0, 0), (src.width, 0), (src.width, src.height), (0, src.height)):
        dx, dy = f32(sx - px), f32(sy - py)
        xs.append(f32(ox + f32(f32(f32(dx * c) - f32(dy * s)) * scale)))
        ys.append(f32(oy + f32(f32(f32(dx * s) + f32(dy * c)) * scale)))
    x0, x1 = max(int(min(xs)), dc[0]), min(int(max(xs)), dc[2] - 1)
    y0, y1 = max(int(min(ys)), dc[1]), min(int(max(ys)), dc[3] - 1)
    if x0 > x1 or y0 > y1:
        return
    step_c, step_s = f32(c / scale), f32(s / scale)
    fx0, fy0 = f32(x0 - ox), f32(y0 - oy)
    row_u = f32(f32(px + f32(fx0 * step_c)) + f32(fy0 * step_s))
    row_v = f32(f32(py - f32(fx0 * step_s)) + f32(fy0 * step_c))
    for y in range(y0, y1 + 1):
        u, v = row_u, row_v
        for x in range(x0, x1 + 1):
            if sc[0] <= u < sc[2] and sc[1] <= v < sc[3]:
                value = src.get(int(u), int(v))
                if skip_index is None or value != skip_index:
                    dest.put(x, y, value)
            u = f32(u + step_c)
            v = f32(v - step_s)
        row_u = f32(row_u + step_s)
        row_v = f32(row_v + step_c)


DITHER = {
    "Atkinson": (32, [(2, 0, 32), (-1, 1, 32), (0, 1, 32), (0, 2, 32)]),
    "FloydStenberg": (112, [(-1, 1, 48), (0, 1, 80), (1, 1, 16)]),
}


def dither(dest, src, colorspace, algorithm="Atkinson"):
    w0, terms = DITHER[algorithm]
    w, h = src.width, src.height
    margin = 2

    def luminance_row(y):
        row = [0] * (w + 2 * margin)
        for x in range(w):
            p = src.get(x, y)
            if colorspace == "L8":
                lum = p & 0xFF
            else:
                if colorspace.endswith("SWAPPED"):
                    p = bswap16(p)
                r, g, b = (p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xFF
                if colorspace.startswith("BGR"):
                    r, b = b, r
                lum = (78 * r + 154 * g + 29 * b) >> 8
            row[x + margin] = lum
        return row

    rows = [luminance_row(y) if y < h else [0] * (w + 2 * margin) for y in range(3)]
    on = 1 if dest.bits == 1 else 0xFFFF
    e = 0
    for y in range(h):
        rtl = y % 2 == 1
        for i in range(w):
            x = w - 1 - i if rtl else i
            t = e + rows[0][x + margin]
            r = t if t < 128 else t - 255
            for dx, row, weight in terms:
                at = x - dx if rtl else x + dx
                rows[row][at + margin] += cdiv(r * weight, 256)
            e = cdiv(r * w0, 256)
            dest.put(x, y, on if t > 127 else 0)
        rows = rows[1:] + [luminance_row(y + 3) if y + 3 < h else rows[0]]


def alphablend(dest, s1b, s2b, colorspace, factor_1=None, factor_2=None, blendmode="Normal",
               skip_source1_index=None, skip_source2_index=None, mask=None):
    factor_1 = 0.5 if factor_1 is None else factor_1
    factor_2 = f32(1 - factor_1) if factor_2 is None else factor_2
    a1, a2_all = int(f32(factor_1 * 256)), int(f32(factor_2 * 256))

    def both(s1, s2, a1, a2):
        p1 = s1 * a1
        q = a2 * s2
        if blendmode == "Screen":
            q += p1 - cdiv(q * p1, 65536)
        else:
            q += cdiv((256 - a2) * p1, 256)
        d = a1 + a2 - cdiv(a2 * a1, 256)
        return None if d <= 0 else cdiv(q, d)

    swapped = colorspace.endswith("SWAPPED")
    for y in range(dest.height):
        for x in range(dest.width):
            s1, s2 = s1b.get(x, y), s2b.get(x, y)
            use1 = skip_source1_index is None or s1 != skip_source1_index
            use2 = skip_source2_index is None or s2 != skip_source2_index
            a2 = a2_all
            if mask is not None:
                m = mask.get(x, y)
                a2 = cdiv(m * a2 + 127, 255)
                use2 = use2 and m != 0
            if not use1 and not use2:
                continue
            if colorspace == "L8":
                if use1 and use2:
                    v = both(s1, s2, a1, a2)
                    v = 0 if v is None else v
                elif use1:
                    v = cdiv(s1 * a1, 256)
                else:
                    v = cdiv(a2 * s2, 256)
                dest.put(x, y, clamp(v, 0, 255))
                continue
            if swapped:
                s1, s2 = bswap16(s1), bswap16(s2)
            c1 = ((s1 >> 8) & 0xF8, (s1 >> 3) & 0xFC, (s1 & 0x1F) * 8)
            c2 = ((s2 >> 8) & 0xF8, (s2 >> 3) & 0xFC, (s2 & 0x1F) * 8)
            out = []
            for k in range(3):
                if use1 and use2:
                    v = both(c1[k], c2[k], a1, a2)
                elif use1:
                    v = cdiv(c1[k] * a1, 256)
                else:
                    v = cdiv(a2 * c2[k], 256)
                if v is None:
                    break
                out.append(clamp(v, 0, 255))
            if len(out) < 3:
                continue
            r, g, b = out
            p = (((g >> 2) << 5) & 0x7E0) | ((b >> 3) & 0x1F) | ((r >> 3) << 11)
            dest.put(x, y, bswap16(p) if swapped else p)


# ---------------------------------------------------------------------------------------------
# bitmapfilter: values are RGB565 stored byte-swapped.

def unpack(a):
    return (a >> 3) & 0x1F, (bswap16(a) >> 5) & 0x3F, (a >> 8) & 0x1F


def pack(r, g, b):
    return bswap16((r << 11) | (g << 5) | b)


def expand(r, g, b):
    return (r << 3 | r >> 2), (g << 2 | g >> 4), (b << 3 | b >> 2)


def luminance(a):
    r8, g8, b8 = expand(*unpack(a))
    return (38 * r8 + 75 * g8 + 15 * b8) >> 7


def masked(mask, x, y):
    return mask is not None and mask.get(x, y) != 0


def morph(b, weights, mul=None, add=0.0, threshold=False, offset=0, invert=False, mask=None):
    n = len(weights)
    k = (math.isqrt(n) - 1) // 2
    if mul is None:
        mul = 1.0 if sum(weights) == 0 else f32(1.0 / sum(weights))
    m = round_away(f32(mul * 65536))
    a = round_away(f32(f32(add * 63) * 65536))
    orig = list(b.px)
    get = lambda x, y: orig[clamp(y, 0, b.height - 1) * b.width + clamp(x, 0, b.width - 1)]
    for y in range(b.height):
        for x in range(b.width):
            if masked(mask, x, y):
                continue
            sr = sg = sb = 0
            i = 0
            for j in range(-k, k + 1):
                for l in range(-k, k + 1):
                    r, g, bl = unpack(get(x + l, y + j))
                    sr += weights[i] * r
                    sg += weights[i] * g
                    sb += weights[i] * bl
                    i += 1
            new = pack(clamp((a + m * sr) >> 16, 0, 31), clamp((2 * a + m * sg) >> 16, 0, 63),
                       clamp((a + m * sb) >> 16, 0, 31))
            if threshold:
                below = luminance(new) - offset < luminance(get(x, y))
                new = 0xFFFF if below != invert else 0
            b.put(x, y, new)


MIX_SCALES = [65536, 32768, 65536, 31 * 65535, 131072, 65536, 131072, 63 * 65535, 65536, 32768, 65536,
              31 * 65535]
MIX_POSITIONS = {
    "ChannelScale": [0, 5, 10],
    "ChannelScaleOffset": [0, 3, 5, 7, 10, 11],
    "ChannelMixer": [0, 1, 2, 4, 5, 6, 8, 9, 10],
    "ChannelMixerOffset": list(range(12)),
}


def mix(b, kind, values, mask=None):
    w = [0.0] * 12
    for pos, v in zip(MIX_POSITIONS[kind], values):
        w[pos] = v
    iw = [round_away(f32(w[i] * MIX_SCALES[i])) for i in range(12)]
    for y in range(b.height):
        for x in range(b.width):
            if masked(mask, x, y):
                continue
            r, g, bl = unpack(b.get(x, y))
            nr = (iw[0] * r + iw[1] * g + iw[2] * bl + iw[3]) >> 16
            ng = (iw[4] * r + iw[5] * g + iw[6] * bl + iw[7]) >> 16
            nb = (iw[8] * r + iw[9] * g + iw[10] * bl + iw[11]) >> 16
            b.put(x, y, pack(clamp(nr, 0, 31), clamp(ng, 0, 63), clamp(nb, 0, 31)))


def yuv_to_rgb565(y, u, v):
    r = clamp(y + ((91881 * v) >> 16), 0, 255)
    b = clamp(y + ((116130 * u) >> 16), 0, 255)
    g = clamp(y - ((22554 * u + 46802 * v) >> 16), 0, 255)
    return (r >> 3) << 11 | ((g << 3) & 0x7E0) | (b >> 3)


def solarize(b, threshold=0.5, mask=None):
    t = round_away(f32(threshold * 256))
    for y in range(b.height):
        for x in range(b.width):
            if masked(mask, x, y):
                continue
            p = b.get(x, y)
            lum = luminance(p)
            if lum > t:
                r8, g8, b8 = expand(*unpack(p))
                u = (64 * b8 - 43 * g8 - 21 * r8) >> 7
                v = (64 * r8 - 54 * g8 - 10 * b8) >> 7
                b.put(x, y, bswap16(yuv_to_rgb565(clamp(2 * t - lum, 0, 255), u, v)))


def table_entry(v, top):
    """A lookup result scaled to 0..top; NaN and out-of-range results cannot leave the channel."""
    if not v > 0:
        return 0
    if v > 1:
        return top
    return clamp(round_away(f32(top * v)), 0, top)


def lookup(b, funs, mask=None):
    fr, fg, fb = funs if isinstance(funs, tuple) else (funs, funs, funs)
    red = [table_entry(fr(f32(i / 31)), 31) for i in range(32)]
    blue = [table_entry(fb(f32(i / 31)), 31) for i in range(32)]
    green = [table_entry(fg(f32(i / 63)), 63) for i in range(64)]
    for y in range(b.height):
        for x in range(b.width):
            if not masked(mask, x, y):
                r, g, bl = unpack(b.get(x, y))
                b.put(x, y, pack(red[r], green[g], blue[bl]))


def false_color(b, colours, mask=None):
    pal = [((c >> 19) << 11) | ((c >> 10 << 5) & 0x7E0) | ((c >> 3) & 0x1F) for c in colours]
    for y in range(b.height):
        for x in range(b.width):
            if not masked(mask, x, y):
                b.put(x, y, bswap16(pal[luminance(b.get(x, y))]))


def blend_precompute(fun):
    step = f32(1 / 63)
    return bytes(table_entry(fun(f32(i * step), f32(j * step)), 63) for i in range(64) for j in range(64))


def blend(dest, src1, src2, table, mask=None):
    widen = lambda c: c << 1 | (c & 1)
    at = lambda i: min(table[i], 63)
    for y in range(dest.height):
        for x in range(dest.width):
            p1 = src1.get(x, y)
            if masked(mask, x, y):
                dest.put(x, y, p1)
                continue
            ar, ag, ab = unpack(p1)
            br, bg, bb = unpack(src2.get(x, y))
            dest.put(x, y, pack(at(64 * widen(ar) + widen(br)) >> 1, at(64 * ag + bg),
                                at(64 * widen(ab) + widen(bb)) >> 1))
