"""bitmaptools on the board against the host reference in bitmap_reference.py, pixel for pixel:
random drawing sequences at every depth, copies (also within one bitmap), raw reads in every
bit order, rotation and scaling, both dithers in every colour space, and alpha blending."""

import random
import struct

import bitmap_reference as ref


class Script:
    """Operations played on the board (as source lines) and on the reference at once; every
    step dumps one bitmap, so a mismatch names the step that caused it."""

    def __init__(self):
        self.lines = ["import array, displayio, bitmaptools, io, math, struct"]
        self.steps = []  # (description, reference bitmap dumped after the step)

    def bitmap(self, name, w, h, value_count, rng=None):
        self.lines.append(f"{name} = displayio.Bitmap({w}, {h}, {value_count})")
        b = ref.Bitmap(w, h, value_count)
        if rng is not None:
            values = [rng.randrange(value_count) for _ in range(w * h)]
            b.px = list(values)
            self.lines.append(f"for i, v in enumerate({values!r}):\n    {name}[i] = v")
        return b

    def step(self, code, target_name, target, apply):
        self.lines.append(code)
        self.lines.append(f"dump({target_name})")
        apply()
        self.steps.append((code, target.dump()))

    def check(self, tmp_path):
        out = ref.run_board(tmp_path, "\n".join(self.lines) + "\n")
        assert len(out) == len(self.steps), out[-5:]
        for (code, expected), got in zip(self.steps, out):
            assert got == expected, code


def test_drawing_sequences_at_every_depth(tmp_path):
    rng = random.Random(2201)
    s = Script()
    for n, value_count in enumerate([2, 4, 16, 256, 65536]):
        w, h = rng.randrange(9, 30), rng.randrange(7, 24)
        name = f"b{n}"
        b = s.bitmap(name, w, h, value_count)
        v = lambda: rng.randrange(value_count)
        for _ in range(28):
            kind = rng.choice(["line", "line", "far", "circle", "fill", "polygon", "boundary", "replace", "hline"])
            if kind == "far":  # end points far outside: the walk starts at the near edge
                c = [rng.randrange(-90000, 90000) for _ in range(4)] + [v()]
                c[rng.randrange(4)] = rng.randrange(0, 8)
                s.step(f"bitmaptools.draw_line({name}, *{c!r})", name, b, lambda c=c: ref.draw_line(b, *c))
            elif kind == "line":
                c = [rng.randrange(-8, w + 8), rng.randrange(-8, h + 8), rng.randrange(-8, w + 8),
                     rng.randrange(-8, h + 8), v()]
                s.step(f"bitmaptools.draw_line({name}, *{c!r})", name, b, lambda c=c: ref.draw_line(b, *c))
            elif kind == "hline":  # vertical and horizontal runs, partly outside
                x, y = rng.randrange(-3, w + 3), rng.randrange(-3, h + 3)
                c = [x, y, x, rng.randrange(-5, h + 5), v()] if rng.random() < 0.5 else \
                    [x, y, rng.randrange(-5, w + 5), y, v()]
                s.step(f"bitmaptools.draw_line({name}, *{c!r})", name, b, lambda c=c: ref.draw_line(b, *c))
            elif kind == "circle":
                c = [rng.randrange(0, w + 1), rng.randrange(0, h + 1), rng.randrange(0, 14), v()]
                s.step(f"bitmaptools.draw_circle({name}, *{c!r})", name, b, lambda c=c: ref.draw_circle(b, *c))
            elif kind == "fill":
                c = [rng.randrange(-5, w + 5), rng.randrange(-5, h + 5), rng.randrange(-5, w + 5),
                     rng.randrange(-5, h + 5), v()]
                s.step(f"bitmaptools.fill_region({name}, *{c!r})", name, b, lambda c=c: ref.fill_region(b, *c))
            elif kind == "polygon":
                count = rng.randrange(1, 7)
                xs = [rng.randrange(-6, w + 6) for _ in range(count)]
                ys = [rng.randrange(-6, h + 6) for _ in range(count)]
                code = rng.choice("bhi")
                close = rng.random() < 0.7
                value = v()
                s.step(f"bitmaptools.draw_polygon({name}, array.array('{code}', {xs!r}), "
                       f"array.array('{code}', {ys!r}), {value}, close={close})", name, b,
                       lambda xs=xs, ys=ys, value=value, close=close: ref.draw_polygon(b, xs, ys, value, close))
            elif kind == "boundary":
                x, y = rng.randrange(w), rng.randrange(h)
                replaced = None if rng.random() < 0.6 else b.get(rng.randrange(w), rng.randrange(h))
                value = v()
                s.step(f"bitmaptools.boundary_fill({name}, {x}, {y}, {value}, {replaced})", name, b,
                       lambda x=x, y=y, value=value, replaced=replaced: ref.boundary_fill(b, x, y, value, replaced))
            else:
                old = b.get(rng.randrange(w), rng.randrange(h))
                new = v()
                s.step(f"bitmaptools.replace_color({name}, {old}, {new})", name, b,
                       lambda old=old, new=new: ref.replace_color(b, old, new))
    s.check(tmp_path)


def test_blits_between_and_within_bitmaps(tmp_path):
    rng = random.Random(2202)
    s = Script()
    for n, (dest_count, src_count) in enumerate([(2, 2), (16, 4), (256, 16), (65536, 256), (65536, 65536)]):
        dw, dh = rng.randrange(10, 26), rng.randrange(8, 20)
        sw, sh = rng.randrange(4, 16), rng.randrange(3, 12)
        d = s.bitmap(f"d{n}", dw, dh, dest_count, rng)
        src = s.bitmap(f"s{n}", sw, sh, src_count, rng)
        for _ in range(10):
            x, y = rng.randrange(dw + 1), rng.randrange(dh + 1)
            x1, y1 = rng.randrange(sw + 1), rng.randrange(sh + 1)
            x2 = rng.choice([None, rng.randrange(x1, sw + 1)])
            y2 = rng.choice([None, rng.randrange(y1, sh + 1)])
            skip_s = rng.choice([None, None, src.get(0, 0)])
            skip_d = rng.choice([None, None, d.get(0, 0)])
            s.step(f"bitmaptools.blit(d{n}, s{n}, {x}, {y}, x1={x1}, y1={y1}, x2={x2}, y2={y2}, "
                   f"skip_source_index={skip_s}, skip_dest_index={skip_d})", f"d{n}", d,
                   lambda a=(x, y, x1, y1, x2, y2, skip_s, skip_d): ref.blit(d, src, *a))
        # Overlapping copies inside one bitmap, in each of the four directions.
        for dx, dy in [(3, 2), (-3, 2), (3, -2), (-2, -3), (4, 0), (0, 0)]:
            x1, y1 = 4, 4
            x, y = x1 + dx, y1 + dy
            s.step(f"bitmaptools.blit(d{n}, d{n}, {x}, {y}, x1={x1}, y1={y1}, x2={x1 + 5}, y2={y1 + 4})",
                   f"d{n}", d, lambda a=(x, y, x1, y1, x1 + 5, y1 + 4): ref.blit(d, d, *a))
        for code, top in [("B", 256), ("H", 65536), ("I", 1 << 32)]:
            x1, y1 = rng.randrange(dw), rng.randrange(dh)
            x2, y2 = rng.randrange(x1, dw + 1), rng.randrange(y1, dh + 1)
            data = [rng.randrange(top) for _ in range((x2 - x1) * (y2 - y1) + rng.randrange(3))]
            skip = rng.choice([None, data[0] & d.mask if data else None])
            s.step(f"bitmaptools.arrayblit(d{n}, array.array('{code}', {data!r}), {x1}, {y1}, {x2}, {y2}, "
                   f"skip_index={skip})", f"d{n}", d, lambda a=(data, x1, y1, x2, y2, skip): ref.arrayblit(d, *a))
    s.check(tmp_path)


def test_readinto_every_bit_order(tmp_path):
    rng = random.Random(2203)
    n = 0
    for bpp in [1, 2, 4, 8, 16, 24, 32]:
        s = Script()
        for element_size in ([1] if bpp == 24 else [1, 2, 4]):
            for flags in range(8):
                reverse_pixels, swap, reverse_rows = bool(flags & 1), bool(flags & 2), bool(flags & 4)
                w, h = rng.randrange(1, 21), rng.randrange(1, 6)
                value_count = 1 << min(bpp, 16)
                per = 8 * element_size
                row_bytes = element_size * ((w * bpp + per - 1) // per)
                data = bytes(rng.randrange(256) for _ in range(row_bytes * h))
                b = s.bitmap(f"r{n}", w, h, value_count)
                s.step(f"bitmaptools.readinto(r{n}, io.BytesIO({data!r}), {bpp}, {element_size}, {reverse_pixels}, "
                       f"{swap}, {reverse_rows})", f"r{n}", b,
                       lambda b=b, a=(data, bpp, element_size, reverse_pixels, swap, reverse_rows):
                       ref.readinto(b, *a))
                n += 1
        s.check(tmp_path)


def test_rotozoom_against_the_reference(tmp_path):
    rng = random.Random(2204)
    cases = [
        dict(angle=0.0, scale=1.0),
        dict(angle=0.5235988, scale=1.0),
        dict(angle=1.5707964, scale=1.0),
        dict(angle=3.1415927, scale=0.5),
        dict(angle=-0.7, scale=1.5, skip_index=3),
        dict(angle=2.2, scale=2.0, ox=5, oy=20, px=2, py=3),
        dict(angle=0.3, scale=0.75, dest_clip0=(25, 20), dest_clip1=(4, 3)),
        dict(angle=4.0, scale=1.25, source_clip0=(2, 1), source_clip1=(9, 30)),
        dict(angle=1.0, scale=3.0, ox=-10, oy=40, dest_clip0=(-5, -5), dest_clip1=(100, 100)),
    ]
    lines = ["import displayio, bitmaptools, math, struct",
             "src = displayio.Bitmap(11, 8, 16)",
             "dest = displayio.Bitmap(30, 26, 16)"]
    source = ref.Bitmap(11, 8, 16)
    source.px = [rng.randrange(16) for _ in range(88)]
    lines.append(f"for i, v in enumerate({source.px!r}):\n    src[i] = v")
    for case in cases:
        args = ", ".join(f"{k}={v!r}" for k, v in case.items())
        lines.append("dest.fill(7)")
        lines.append(f"bitmaptools.rotozoom(dest, src, {args})")
        lines.append(f"print(struct.pack('<f', {case['angle']!r}).hex())")
        lines.append("dump(dest)")
    out = ref.run_board(tmp_path, "\n".join(lines) + "\n")
    assert len(out) == 2 * len(cases)
    for i, case in enumerate(cases):
        (angle,) = struct.unpack("<f", bytes.fromhex(out[2 * i]))
        dest = ref.Bitmap(30, 26, 16)
        dest.px = [7] * (30 * 26)
        kw = {k: v for k, v in case.items() if k != "angle"}
        ref.rotozoom(dest, source, angle, **kw)
        assert out[2 * i + 1] == dest.dump(), case
    # Angle 0 and scale 1 copy the source centred on the destination.
    first = out[1].split()
    for y in range(8):
        assert first[(y + 9) * 30 + 10:(y + 9) * 30 + 21] == ["%x" % v for v in source.px[y * 11:(y + 1) * 11]]


def test_dither_every_colorspace_and_algorithm(tmp_path):
    rng = random.Random(2205)
    s = Script()
    n = 0
    for cs in ["RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED", "L8"]:
        for algorithm in ["Atkinson", "FloydStenberg"]:
            for dest_count in [2, 65536]:
                w, h = rng.randrange(5, 40), rng.randrange(1, 9)
                src = s.bitmap(f"s{n}", w, h, 256 if cs == "L8" else 65536, rng)
                if n % 3 == 0:  # smooth gradients as well as noise
                    src.px = [(x * 255 // max(w - 1, 1)) if cs == "L8" else (x * 0xFFFF // max(w - 1, 1))
                              for y in range(h) for x in range(w)]
                    s.lines.append(f"for i, v in enumerate({src.px!r}):\n    s{n}[i] = v")
                d = s.bitmap(f"d{n}", w, h, dest_count)
                s.step(f"bitmaptools.dither(d{n}, s{n}, displayio.Colorspace.{cs}, "
                       f"bitmaptools.DitherAlgorithm.{algorithm})", f"d{n}", d,
                       lambda d=d, src=src, cs=cs, algorithm=algorithm: ref.dither(d, src, cs, algorithm))
                n += 1
    s.check(tmp_path)


def test_alphablend_modes_factors_skips_and_masks(tmp_path):
    rng = random.Random(2206)
    s = Script()
    factors = [(None, None), (0.25, None), (0.625, 0.5), (1.0, 1.0), (0.1015625, 0.8125), (0.0, 0.0)]
    n = 0
    for c, cs in enumerate(["L8", "RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED"]):
        count = 256 if cs == "L8" else 65536
        w, h = rng.randrange(3, 12), rng.randrange(2, 8)
        a = s.bitmap(f"a{c}", w, h, count, rng)
        b = s.bitmap(f"b{c}", w, h, count, rng)
        m = s.bitmap(f"m{c}", w, h, 256, rng)
        for i in range(w):  # some unmasked pixels
            m.px[i] = 0
        s.lines.append(f"for i in range({w}):\n    m{c}[i] = 0")
        for f1, f2 in factors:
            for mode in ["Normal", "Screen"]:
                skip1 = rng.choice([None, a.get(1, 1)])
                skip2 = rng.choice([None, b.get(2, 1)])
                use_mask = rng.random() < 0.4
                d = s.bitmap(f"d{n}", w, h, count)
                d.px = [5] * (w * h)
                s.lines.append(f"d{n}.fill(5)")
                s.step(f"bitmaptools.alphablend(d{n}, a{c}, b{c}, displayio.Colorspace.{cs}, {f1}, {f2}, "
                       f"blendmode=bitmaptools.BlendMode.{mode}, skip_source1_index={skip1}, "
                       f"skip_source2_index={skip2}, mask={'m%d' % c if use_mask else None})", f"d{n}", d,
                       lambda d=d, a=a, b=b, args=(cs, f1, f2, mode, skip1, skip2, m if use_mask else None):
                       ref.alphablend(d, a, b, *args))
                n += 1
    s.check(tmp_path)


def test_reference_agrees_with_the_worked_examples():
    """The reference itself, on the small cases whose answers are known by hand."""
    b = ref.Bitmap(5, 3, 2)
    ref.draw_line(b, 0, 0, 4, 2, 1)
    assert [(x, y) for y in range(3) for x in range(5) if b.get(x, y)] == [(0, 0), (1, 0), (2, 1), (3, 1), (4, 2)]
    one = ref.Bitmap(8, 1, 2)
    ref.readinto(one, bytes([0b00000001]), 1)
    assert one.px[0] == 1 and one.px[7] == 0
    ref.readinto(one, bytes([0b00000001]), 1, reverse_pixels_in_element=True)
    assert one.px[7] == 1 and one.px[0] == 0
    l8 = [ref.Bitmap(1, 1, 256) for _ in range(3)]
    l8[1].px, l8[2].px = [200], [40]
    ref.alphablend(l8[0], l8[1], l8[2], "L8")
    assert l8[0].px == [(128 * 40 + 128 * 128 * 200 // 256) // (128 + 128 - 64)]
