"""jpegio: JPEG images decoded on the board at every scale, compared pixel for pixel with the
JPEG library's own command-line decoder (djpeg, RGB reduced to RGB565 by truncation), with
placement, clipping and the blit transparency rules applied to that reference here."""

import os
import random
import shutil
import struct
import subprocess

import pytest
from PIL import Image

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")

pytestmark = pytest.mark.skipif(shutil.which("djpeg") is None or shutil.which("cjpeg") is None,
                                reason="the JPEG library's tools are not installed")


def run(tmp_path, program):
    (tmp_path / "prog.py").write_text(program)
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


def reference(path, scale):
    """djpeg's decode at 1/2^scale, as rows of RGB565 values."""
    ppm = subprocess.run(["djpeg", "-scale", f"1/{1 << scale}", "-ppm", str(path)], capture_output=True,
                         check=True).stdout
    magic, dims, maxval, pixels = ppm.split(b"\n", 3)
    w, h = (int(v) for v in dims.split())
    assert magic in (b"P6", b"P5") and maxval == b"255"
    step = 3 if magic == b"P6" else 1
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            px = pixels[(y * w + x) * step:(y * w + x + 1) * step]
            r, g, b = (px[0],) * 3 if step == 1 else px
            row.append((r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
        rows.append(row)
    return rows


def read_bitmap(path, w, h):
    """A 16-bit Bitmap's store as the board wrote it: rows padded to whole 32-bit words."""
    data = path.read_bytes()
    stride = (w + 1) // 2 * 4
    return [list(struct.unpack_from(f"<{w}H", data, y * stride)) for y in range(h)]


def make_images(tmp_path):
    rng = random.Random(11)
    images = {}
    for name, size, mode, options in [
        ("odd420.jpg", (37, 29), "RGB", {"quality": 85}),
        ("444.jpg", (40, 24), "RGB", {"quality": 95, "subsampling": 0}),
        ("422.jpg", (33, 17), "RGB", {"quality": 70, "subsampling": 1}),
        ("grey.jpg", (30, 21), "L", {"quality": 90}),
        ("big.jpg", (320, 240), "RGB", {"quality": 75}),
    ]:
        w, h = size
        im = Image.new(mode, size)
        if mode == "L":
            im.putdata([(x * 9 + (i // w) * 5 + rng.randrange(40)) % 256 for i, x in enumerate(list(range(w)) * h)])
        else:
            im.putdata([((i % w) * 7 % 256, (i // w) * 11 % 256, rng.randrange(256)) for i in range(w * h)])
        im.save(tmp_path / name, **options)
        images[name] = size
    # restart markers every row of blocks, from the library's own encoder
    ppm = tmp_path / "restart.ppm"
    Image.open(tmp_path / "odd420.jpg").save(ppm)
    (tmp_path / "restart.jpg").write_bytes(
        subprocess.run(["cjpeg", "-restart", "1", str(ppm)], capture_output=True, check=True).stdout)
    images["restart.jpg"] = (37, 29)
    return images


def test_every_scale_against_djpeg(tmp_path):
    images = make_images(tmp_path)
    for name, (w, h) in images.items():
        # A whole 320 x 240 bitmap (150 KB) does not fit the board's memory; a quarter does.
        scales = range(1, 4) if name == "big.jpg" else range(4)
        program = ["import displayio, jpegio", "d = jpegio.JpegDecoder()"]
        for scale in scales:
            sw, sh = -(-w // (1 << scale)), -(-h // (1 << scale))
            # the bitmap first: open() takes the decoder's memory, which would split the heap
            program.append(f"b = displayio.Bitmap({sw}, {sh}, 65536)")
            program.append(f"print(d.open({name!r}))")
            program.append(f"d.decode(b, scale={scale})")
            program.append(f"open('{name}.{scale}.bin', 'wb').write(b)")
            program.append("b = None")
        lines = run(tmp_path, "\n".join(program) + "\n")
        assert lines == [str((w, h))] * len(scales)
        for scale in scales:
            want = reference(tmp_path / name, scale)
            got = read_bitmap(tmp_path / f"{name}.{scale}.bin", len(want[0]), len(want))
            assert got == want, (name, scale)


def test_placement_clipping_and_transparency(tmp_path):
    make_images(tmp_path)
    ref = {s: reference(tmp_path / "big.jpg", s) for s in (0, 1, 3)}
    skip_src = ref[1][5][7]  # a colour the scaled image has
    bw, bh = 50, 40
    fill = [[(x * 31 + y * 17) % 4 for x in range(bw)] for y in range(bh)]
    cases = [
        # scale, x, y, x1, y1, x2, y2, skip_source_index, skip_dest_index
        (0, 0, 0, 40, 30, None, None, None, None),  # full scale, clipped to the bitmap's size
        (1, 10, 5, 0, 0, None, None, None, None),  # placed, the image runs past the bitmap
        (3, 3, 4, 35, 25, 50, 40, None, None),  # a clip reaching past the image's far corner
        (1, 0, 0, 20, 30, 20, 40, None, None),  # an empty clip: nothing written
        (1, 2, 2, 0, 0, 30, 25, skip_src, None),
        (1, 2, 2, 0, 0, 30, 25, None, 2),
        (0, bw, bh, 0, 0, None, None, None, None),  # placed at the far corner: nothing lands
    ]
    program = ["import displayio, jpegio", "d = jpegio.JpegDecoder()",
               f"fill = {fill!r}"]
    for n, (scale, x, y, x1, y1, x2, y2, ss, sd) in enumerate(cases):
        program.append(f"""
b = displayio.Bitmap({bw}, {bh}, 65536)
for yy in range({bh}):
    for xx in range({bw}):
        b[xx, yy] = fill[yy][xx]
d.open('big.jpg')
d.decode(b, {scale}, {x}, {y}, {x1}, {y1}, {x2}, {y2}, skip_source_index={ss}, skip_dest_index={sd})
open('case{n}.bin', 'wb').write(b)""")
    run(tmp_path, "\n".join(program) + "\n")
    for n, (scale, x, y, x1, y1, x2, y2, ss, sd) in enumerate(cases):
        img = ref[scale]
        want = [row[:] for row in fill]
        # the clip rectangle is checked against the bitmap, and cut to the image
        x2 = bw if x2 is None else x2
        y2 = bh if y2 is None else y2
        for py in range(y1, min(y2, len(img))):
            for px in range(x1, min(x2, len(img[0]))):
                dx, dy = x + px - x1, y + py - y1
                if dx >= bw or dy >= bh:
                    continue
                v = img[py][px]
                if (ss is not None and v == ss) or (sd is not None and want[dy][dx] == sd):
                    continue
                want[dy][dx] = v
        assert read_bitmap(tmp_path / f"case{n}.bin", bw, bh) == want, cases[n]


def test_sources_and_errors(tmp_path):
    make_images(tmp_path)
    data = (tmp_path / "odd420.jpg").read_bytes()
    Image.open(tmp_path / "odd420.jpg").save(tmp_path / "prog.jpg", progressive=True)
    Image.open(tmp_path / "odd420.jpg").convert("CMYK").save(tmp_path / "cmyk.jpg")
    ppm = tmp_path / "odd.ppm"
    Image.open(tmp_path / "odd420.jpg").save(ppm)
    (tmp_path / "arith.jpg").write_bytes(
        subprocess.run(["cjpeg", "-arithmetic", str(ppm)], capture_output=True, check=True).stdout)
    (tmp_path / "cut.jpg").write_bytes(data[:len(data) * 2 // 3])
    (tmp_path / "junk.jpg").write_bytes(b"\xff\xd8\xff\xc0\x00\x03\x08" + bytes(40))
    (tmp_path / "text.jpg").write_bytes(b"not a JPEG at all")
    lines = run(tmp_path, """
import displayio, io, jpegio
def attempt(f):
    try:
        r = f()
        print("ok" if r is None else r)
    except Exception as e:
        print(type(e).__name__, e)
d = jpegio.JpegDecoder()
b = displayio.Bitmap(37, 29, 65536)
data = open("odd420.jpg", "rb").read()
def decoded(source):
    d.open(source)
    d.decode(b)
    return sum(b[x, y] for x in range(37) for y in range(29))
sums = [decoded(s) for s in ("odd420.jpg", open("odd420.jpg", "rb"), io.BytesIO(data), data, bytearray(data),
                             memoryview(data))]
print(len(set(sums)), sums[0] != 0)
# a bytearray that moves between open and decode
ba = bytearray(data)
d.open(ba)
ba.extend(bytes(4000))
attempt(lambda: d.decode(b))
for name in ("prog.jpg", "arith.jpg", "cmyk.jpg", "junk.jpg", "text.jpg"):
    attempt(lambda: d.open(name))
d.open("cut.jpg")
attempt(lambda: d.decode(b))
attempt(lambda: d.decode(b))
attempt(lambda: d.open(3))
attempt(lambda: d.open(open("odd420.jpg")))
attempt(lambda: d.open("missing.jpg"))
d.open(data)
attempt(lambda: d.decode(b, scale=4))
attempt(lambda: d.decode(b, x=38))
attempt(lambda: d.decode(b, x1=5, x2=4))
attempt(lambda: d.decode(displayio.Bitmap(4, 4, 256)))
attempt(lambda: d.decode(bytearray(8)))
attempt(lambda: d.decode(b))
attempt(lambda: d.decode(b))
# the stream fails under the decoder: its error comes out, and the source is released
f = open("odd420.jpg", "rb")
d.open(f)
f.close()
attempt(lambda: d.decode(b))
attempt(lambda: d.decode(b))
""")
    assert lines == [
        "1 True",
        "ok",
        "RuntimeError Unsupported JPEG (may be progressive)",
        "RuntimeError Unsupported JPEG (may be progressive)",
        "RuntimeError Right format but not supported",
        "RuntimeError Data format error (may be broken data)",
        "RuntimeError Data format error (may be broken data)",
        "RuntimeError Device error or wrong termination of input stream",
        "RuntimeError decode() without open()",
        "TypeError source must be of type str, BytesIO, or ReadableBuffer, not int",
        "TypeError source must be of type str, BytesIO, or ReadableBuffer, not TextIOWrapper",
        "OSError [Errno 2] No such file/directory: missing.jpg",
        "ValueError scale must be 0-3",
        "ValueError x must be 0-37",
        "ValueError x2 must be 5-37",
        "ValueError source palette too large",
        "TypeError bitmap must be of type Bitmap, not bytearray",
        "ok",
        "RuntimeError decode() without open()",
        "OSError [Errno 22] Invalid argument",
        "RuntimeError decode() without open()",
    ]
