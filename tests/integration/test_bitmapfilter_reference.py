"""bitmapfilter on the board against the host reference in bitmap_reference.py, pixel for pixel:
convolutions (3 × 3 and 5 × 5, scaled, offset, thresholded, masked), every weight class of
mix, solarisation, lookup tables (also ones returning NaN or values outside 0..1), false
colour and two-image blends through functions and precomputed tables.

Lookup functions run on the board, so the reference runs the same functions with every float
result kept as the board keeps it (ref.box)."""

import random

import bitmap_reference as ref
from bitmap_reference import box, f32

W, H = 13, 9


def image(rng):
    return [rng.randrange(65536) for _ in range(W * H)]


class Filters:
    def __init__(self, rng):
        self.rng = rng
        self.lines = ["import displayio, bitmapfilter",
                      f"img = displayio.Bitmap({W}, {H}, 65536)",
                      f"mask = displayio.Bitmap({W}, {H}, 2)"]
        self.mask = ref.Bitmap(W, H, 2)
        for _ in range(25):
            x, y = rng.randrange(W), rng.randrange(H)
            self.mask.put(x, y, 1)
            self.lines.append(f"mask[{x}, {y}] = 1")
        self.expected = []

    def case(self, code, apply, masked=False):
        """Loads a fresh random image, runs code (with {mask} for the mask argument) and dumps."""
        px = image(self.rng)
        self.lines.append(f"for i, v in enumerate({px!r}):\n    img[i] = v")
        self.lines.append("r = " + code.format(mask="mask" if masked else "None"))
        self.lines.append("assert r is img or r is dest\ndump(r)")
        b = ref.Bitmap(W, H, 65536)
        b.px = list(px)
        self.expected.append((code, apply(b, self.mask if masked else None)))

    def check(self, tmp_path):
        out = ref.run_board(tmp_path, "\n".join(self.lines) + "\n")
        assert len(out) == len(self.expected)
        for (code, want), got in zip(self.expected, out):
            assert got == want, code


def done(b):
    return b.dump()


def test_morph(tmp_path):
    t = Filters(random.Random(1401))
    identity = [0, 0, 0, 0, 1, 0, 0, 0, 0]
    box_blur = [1] * 9
    edges = [-1, -1, -1, -1, 8, -1, -1, -1, -1]
    sharpen5 = [random.Random(5).randrange(-3, 4) for _ in range(25)]
    cases = [
        (identity, {}), (box_blur, {}), (edges, {}), (sharpen5, {}), ([1] * 25, {}),
        (box_blur, {"mul": 0.25}), (edges, {"add": 0.25}), (box_blur, {"mul": 0.5, "add": -0.125}),
        (edges, {"threshold": True}), (box_blur, {"threshold": True, "offset": 6}),
        (box_blur, {"threshold": True, "offset": -4, "invert": True}), ([0] * 9, {"add": 0.5}),
    ]
    for weights, kw in cases:
        for masked in (False, True):
            args = "".join(f", {k}={v!r}" for k, v in kw.items())
            t.case(f"bitmapfilter.morph(img, {weights!r}{args}, mask={{mask}})",
                   lambda b, m, weights=weights, kw=kw: done(ref.morph(b, weights, mask=m, **kw) or b), masked)
    t.check(tmp_path)


def test_mix_every_weight_class(tmp_path):
    t = Filters(random.Random(1402))
    cases = [
        ("ChannelScale", [1.0, 1.0, 1.0]), ("ChannelScale", [1.0, 0.0, 1.0]), ("ChannelScale", [0.5, 1.25, 2.0]),
        ("ChannelScaleOffset", [1.0, 0.25, 0.5, -0.125, 0.75, 0.5]),
        ("ChannelMixer", [0.25, 0.5, 0.25, 0.25, 0.5, 0.25, 0.25, 0.5, 0.25]),
        ("ChannelMixer", [0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0]),
        ("ChannelMixerOffset", [0.375, -0.5, 1.0, 0.125, -0.25, 1.5, 0.0, -0.0625, 0.5, 0.5, 0.5, 0.25]),
    ]
    for kind, values in cases:
        for masked in (False, True):
            args = ", ".join(repr(v) for v in values)
            t.case(f"bitmapfilter.mix(img, bitmapfilter.{kind}({args}), mask={{mask}})",
                   lambda b, m, kind=kind, values=values: done(ref.mix(b, kind, values, m) or b), masked)
    t.check(tmp_path)


def test_solarize_and_false_color(tmp_path):
    t = Filters(random.Random(1403))
    for threshold in (None, 0.25, 0.0625, 1.0, 0.0):
        for masked in (False, True):
            arg = "" if threshold is None else f", threshold={threshold}"
            t.case(f"bitmapfilter.solarize(img{arg}, mask={{mask}})",
                   lambda b, m, th=threshold: done(ref.solarize(b, 0.5 if th is None else th, m) or b), masked)
    colours = [t.rng.randrange(1 << 24) for _ in range(256)]
    t.lines.append(f"pal = displayio.Palette(256)\nfor i, c in enumerate({colours!r}):\n    pal[i] = c")
    for masked in (False, True):
        t.case("bitmapfilter.false_color(img, pal, mask={mask})",
               lambda b, m: done(ref.false_color(b, colours, m) or b), masked)
    t.check(tmp_path)


# Each function twice: as the board's source, and as the reference computes it (every float
# result kept as the board keeps it).
ONE = {
    "lambda v: 1.0 - v": lambda v: box(f32(1.0 - v)),
    "lambda v: v * v": lambda v: box(f32(v * v)),
    "lambda v: v * 3.0 - 1.0": lambda v: box(f32(box(f32(v * 3.0)) - 1.0)),  # leaves 0..1
    "lambda v: float('nan')": lambda v: float("nan"),
    "lambda v: 0.5": lambda v: 0.5,
}
TWO = {
    "lambda a, b: a * b": lambda a, b: box(f32(a * b)),
    "lambda a, b: (a + b) * 0.5": lambda a, b: box(f32(box(f32(a + b)) * 0.5)),
    "lambda a, b: a - b + 0.5": lambda a, b: box(f32(box(f32(a - b)) + 0.5)),  # leaves 0..1
    "lambda a, b: 2.0": lambda a, b: 2.0,
    "lambda a, b: float('nan') if a > b else a": lambda a, b: float("nan") if a > b else a,
}


def boxed_args(fun):
    return lambda *args: fun(*(box(a) for a in args))


def test_lookup_tables_stay_in_their_channel(tmp_path):
    t = Filters(random.Random(1404))
    sources = list(ONE)
    combos = [(s,) for s in sources] + [tuple(sources[i:i + 3]) for i in range(len(sources) - 2)]
    for combo in combos:
        for masked in (False, True):
            code = combo[0] if len(combo) == 1 else "(" + ", ".join(combo) + ")"
            funs = tuple(boxed_args(ONE[s]) for s in combo)
            t.case(f"bitmapfilter.lookup(img, {code}, mask={{mask}})",
                   lambda b, m, funs=funs: done(ref.lookup(b, funs[0] if len(funs) == 1 else funs, m) or b), masked)
    t.check(tmp_path)


def test_blend_through_functions_and_tables(tmp_path):
    t = Filters(random.Random(1405))
    other = image(t.rng)
    t.lines.append(f"src2 = displayio.Bitmap({W}, {H}, 65536)\nfor i, v in enumerate({other!r}):\n    src2[i] = v")
    t.lines.append(f"dest = displayio.Bitmap({W}, {H}, 65536)")
    src2 = ref.Bitmap(W, H, 65536)
    src2.px = list(other)
    for source, fun in TWO.items():
        table = ref.blend_precompute(boxed_args(fun))
        for masked in (False, True):
            def apply(b, m, table=table):
                dest = ref.Bitmap(W, H, 65536)
                ref.blend(dest, b, src2, table, m)
                return dest.dump()
            t.case(f"bitmapfilter.blend(dest, img, src2, {source}, mask={{mask}})", apply, masked)
        # The precomputed table itself, then used as a buffer.
        t.lines.append(f"table = bitmapfilter.blend_precompute({source})\nprint(bytes(table).hex())")
        t.expected.append((f"blend_precompute({source})", table.hex()))
        t.case("bitmapfilter.blend(dest, img, src2, table)", lambda b, m, table=table: (
            lambda dest: (ref.blend(dest, b, src2, table, m), dest.dump())[1])(ref.Bitmap(W, H, 65536)))
    t.check(tmp_path)
