"""gifio: GIF files written by GifWriter, read back by Pillow and by giflib's own tools, and
GIF files made by Pillow played by OnDiskGif frame by frame, pixel for pixel."""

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


def run(tmp_path, program):
    (tmp_path / "prog.py").write_text(program)
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


# The writer's colour table, from the rules: 2 bits of the high field, 3 of the middle one,
# 2 of the low one, each spread evenly over 0..255; grey levels for L8.
def table(space):
    if space == "L8":
        return [(int((255 * k + 63.5) / 127),) * 3 for k in range(128)]
    l4 = lambda k: int((255 * k + 1.5) / 3)
    l8 = lambda k: int((255 * k + 3.5) / 7)
    entries = [(l4(i >> 5), l8((i >> 2) & 7), l4(i & 3)) for i in range(128)]
    if space.startswith("BGR"):
        entries = [(b, g, r) for r, g, b in entries]
    return entries


RB = [0, 33, 8, 42, 50, 16, 58, 25, 12, 46, 4, 37, 63, 29, 54, 21]
G = [0, 16, 4, 20, 24, 8, 28, 12, 6, 22, 2, 18, 31, 14, 26, 10]


def code(space, p, dither, x, y):
    if space == "L8":
        return p >> 1
    if space.endswith("SWAPPED"):
        p = ((p & 0xFF) << 8) | (p >> 8)
    if not dither:
        return (p >> 14) << 5 | ((p >> 8) & 7) << 2 | ((p >> 3) & 3)
    r = max(0, (p >> 11) * 8 - RB[(x % 4) * 4 + y % 4])
    g = max(0, ((p >> 3) & 0xFC) - G[(x % 4) * 4 + (y + 2) % 4])
    b = max(0, ((p << 3) & 0xFF) - RB[((x + 2) % 4) * 4 + y % 4])
    return ((g >> 3) & 0x1C) | ((r >> 1) & 0x60) | (b >> 6)


def test_writer_bytes(tmp_path):
    # Exact bytes of small files: the control extension only with a delay, one data block per
    # 126 pixels, the repeat extension only with loop.
    lines = run(tmp_path, """
import displayio, gifio, io
def write(w, h, space, frames, loop):
    b = io.BytesIO()
    with gifio.GifWriter(b, w, h, getattr(displayio.Colorspace, space), loop=loop) as g:
        for data, delay in frames:
            g.add_frame(data, delay)
    print(b.getvalue().hex())
write(2, 2, "L8", [(bytes([0, 0x40, 0x80, 0xFF]), 0.5)], False)
write(2, 2, "L8", [(bytes(4), 0)], True)
write(127, 1, "L8", [(bytes(range(127)), 0)], False)
write(1, 1, "RGB565", [(bytes([0xFF, 0xFF]), 0)], False)
""")
    header = 13 + 3 * 128
    repeat = bytes.fromhex("21ff0b") + b"NETSCAPE2.0" + bytes.fromhex("0301000000")
    descriptor = lambda w, h: b"\x2c" + struct.pack("<HHHH", 0, 0, w, h) + b"\x00\x07"
    end = bytes.fromhex("018100")
    files = [bytes.fromhex(line) for line in lines]
    assert files[0][:6] == b"GIF89a" and files[0][6:13] == bytes.fromhex("02000200f60000")
    assert files[0][13:header] == bytes(c for rgb in table("L8") for c in rgb)
    assert files[0][header:] == (bytes.fromhex("21f9040432000000") + descriptor(2, 2) + bytes.fromhex("05800020407f") +
                                 end + b";")
    assert files[1][header:] == repeat + descriptor(2, 2) + bytes.fromhex("058000000000") + end + b";"
    assert files[2][header:] == (descriptor(127, 1) + bytes([127, 0x80]) + bytes(k >> 1 for k in range(126)) +
                                 bytes([2, 0x80, 126 >> 1]) + end + b";")
    assert files[3][13 + 3 * 127:header] == b"\xff\xff\xff"
    assert files[3][header:] == descriptor(1, 1) + bytes([2, 0x80, 127]) + end + b";"


SPACES = ["RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED", "L8"]


@pytest.mark.parametrize("dither", [False, True])
def test_writer_read_by_pillow_and_giflib(tmp_path, dither):
    rng = random.Random(7 + dither)
    w, h = 37, 9  # odd width: a Bitmap pads its rows, a bytes buffer does not
    cases = []
    for space in SPACES:
        depth = 8 if space == "L8" else 16
        frames = [[rng.randrange(1 << depth) for _ in range(w * h)] for _ in range(3)]
        cases.append((space, frames))
    program = ["import array, displayio, gifio"]
    for n, (space, frames) in enumerate(cases):
        program.append(f"g = gifio.GifWriter('out{n}.gif', {w}, {h}, displayio.Colorspace.{space}, dither={dither})")
        for i, frame in enumerate(frames):
            if space == "L8":
                program.append(f"g.add_frame(bytes({frame!r}), {0.07 * (i + 1)!r})")
            elif i == 0:
                # a Bitmap, rows read at its own stride
                program.append(f"b = displayio.Bitmap({w}, {h}, 65536)")
                program.append(f"for i, v in enumerate({frame!r}):\n    b[i] = v")
                program.append(f"g.add_frame(b, {0.07 * (i + 1)!r})")
            else:
                program.append(f"g.add_frame(array.array('H', {frame!r}), {0.07 * (i + 1)!r})")
        program.append("g.deinit()")
    program.append("print('done')")
    assert run(tmp_path, "\n".join(program) + "\n") == ["done"]
    for n, (space, frames) in enumerate(cases):
        path = tmp_path / f"out{n}.gif"
        im = Image.open(path)
        assert im.size == (w, h) and im.n_frames == 3 and im.info.get("loop") == 0
        colours = table(space)
        for i, frame in enumerate(frames):
            im.seek(i)
            assert im.info["duration"] == [70, 140, 210][i]
            got = list(im.convert("RGB").getdata())
            want = [colours[code(space, p, dither and space != "L8", k % w, k // w)] for k, p in enumerate(frame)]
            assert got == want, (space, i)
        # giflib's tools take the file whole: size, three images, their delays...
        if shutil.which("giftext"):
            text = subprocess.run(["giftext", str(path)], capture_output=True, text=True, check=True).stdout
            assert f"Width = {w}, Height = {h}" in text
            assert text.count("Image #") == 3
            assert [int(line.split(":")[1]) for line in text.splitlines() if "DelayTime" in line] == [7, 14, 21]
            assert "GIF file terminated normally" in text
        # ... and its decompiler dumps every image's pixel codes, decoded by giflib's own reader.
        if shutil.which("gifbuild"):
            dump = subprocess.run(["gifbuild", "-d", str(path)], capture_output=True, text=True, check=True).stdout
            images = dump.split(f"image bits {w} by {h} hex\n")[1:]
            assert len(images) == 3
            for frame, image in zip(frames, images):
                rows = image.splitlines()[:h]
                want = [[code(space, frame[y * w + x], dither and space != "L8", x, y) for x in range(w)]
                        for y in range(h)]
                assert [list(bytes.fromhex(row)) for row in rows] == want, space


def test_writer_errors(tmp_path):
    lines = run(tmp_path, """
import displayio, gifio, io
def attempt(f):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__, e)
open("t.txt", "w").close()
attempt(lambda: gifio.GifWriter(open("t.txt", "w"), 2, 2, displayio.Colorspace.L8))
attempt(lambda: gifio.GifWriter(io.BytesIO(), 2, 2, displayio.Colorspace.RGB888))
attempt(lambda: gifio.GifWriter(open("t.txt", "rb"), 2, 2, displayio.Colorspace.L8))
g = gifio.GifWriter(io.BytesIO(), 2, 2, displayio.Colorspace.RGB565)
attempt(lambda: g.add_frame(bytes(8), 655.01))
attempt(lambda: g.add_frame(bytes(8), -1))
attempt(lambda: g.add_frame(bytes(7)))
attempt(lambda: g.add_frame(bytes(8), 655))
g.deinit()
g.deinit()
attempt(lambda: g.add_frame(bytes(8)))
""")
    assert lines == [
        "TypeError file must be a file opened in byte mode",
        "TypeError unsupported colorspace for GifWriter",
        "OSError [Errno 9] EBADF",
        "ValueError delay must be <= 655",
        "ValueError delay must be >= 0",
        "IndexError index out of range",
        "no error",
        "ValueError Object has been deinitialized and can no longer be used. Create a new object.",
    ]


def sevenbit_gif(path, size, frames, palette):
    """A GIF written here with 7-bit codes and a clear code every 126 pixels (no LZW tables
    needed), for what Pillow does not write: interlaced images and chosen control fields.
    frames: (left, top, width, height, pixels, delay, disposal, transparent or None, interlace)."""
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", size[0], size[1], 0xF6, 0, 0))
    out += bytes(c for rgb in palette for c in rgb)
    for left, top, w, h, pixels, delay, disposal, transparent, interlace in frames:
        flags = disposal << 2 | (transparent is not None)
        out += bytes([0x21, 0xF9, 4, flags]) + struct.pack("<H", delay) + bytes([transparent or 0, 0])
        out += b"\x2c" + struct.pack("<HHHHB", left, top, w, h, 0x40 if interlace else 0) + b"\x07"
        rows = list(range(h))
        if interlace:
            rows = list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))
        data = [pixels[r * w + x] for r in rows for x in range(w)]
        for i in range(0, len(data), 126):
            chunk = data[i:i + 126]
            out += bytes([len(chunk) + 1, 0x80]) + bytes(chunk)
        out += bytes([1, 0x81, 0])
    out += b";"
    path.write_bytes(out)


def pillow_gifs(tmp_path):
    rng = random.Random(3)
    palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(256)]
    base = Image.new("P", (48, 32), 0)
    base.putpalette([c for rgb in palette for c in rgb])
    moving = []
    for i in range(5):
        im = base.copy()
        im.paste(1 + i, (i * 5, i * 3, i * 5 + 10, i * 3 + 8))
        moving.append(im)
    # partial frames with local colour tables, kept where they are
    moving[0].save(tmp_path / "moving.gif", save_all=True, append_images=moving[1:], duration=[30, 60, 90, 120, 0],
                   loop=0, disposal=1)
    # whole frames, each with its own palette
    noisy = []
    for i in range(4):
        im = Image.new("RGB", (40, 30), (60 * i, 50, 200 - 40 * i))
        for _ in range(60):
            im.putpixel((rng.randrange(40), rng.randrange(30)), tuple(rng.randrange(256) for _ in range(3)))
        noisy.append(im.quantize(32 + 16 * i))
    noisy[0].save(tmp_path / "noisy.gif", save_all=True, append_images=noisy[1:], duration=[100, 250, 40, 70])
    # interlaced frames, a transparent index and frames reaching past the canvas
    grey = [(k, k, k) for k in range(0, 256, 2)]
    w, h = 20, 19
    frames = [(0, 0, w, h, [(x * 5 + y) % 128 for y in range(h) for x in range(w)], 20, 1, None, True),
              (3, 2, 11, 17, [(x * y) % 128 for y in range(17) for x in range(11)], 5, 1, 0, True),
              (12, 10, 9, 12, [(x + 3 * y) % 128 for y in range(12) for x in range(9)], 7, 1, 4, False)]
    sevenbit_gif(tmp_path / "interlaced.gif", (w, h), frames, grey)
    return ["moving.gif", "noisy.gif", "interlaced.gif"]


def pillow_frames(path):
    """Each frame as Pillow composes it: RGB565 pixels and the delay in milliseconds. Pillow
    widens its canvas to frames that reach past the file's; the player clips them to it."""
    size = struct.unpack("<HH", path.read_bytes()[6:10])
    im = Image.open(path)
    frames = []
    for i in range(im.n_frames):
        im.seek(i)
        rgb = im.convert("RGB").crop((0, 0) + size)
        frames.append(([(r >> 3) << 11 | (g >> 2) << 5 | b >> 3 for r, g, b in rgb.getdata()],
                       im.info.get("duration", 0)))
    return size, frames


def test_ondiskgif_frames_match_pillow(tmp_path):
    names = pillow_gifs(tmp_path)
    program = ["import gifio, struct"]
    for name in names:
        program.append(f"""
with gifio.OnDiskGif({name!r}) as g:
    print(g.width, g.height, g.frame_count, g.duration, g.min_delay, g.max_delay, g.palette)
    for i in range(g.frame_count + 1):
        print(g.next_frame())
        b = g.bitmap
        for y in range(b.height):
            print(' '.join('%x' % b[x, y] for x in range(b.width)))""")
    lines = iter(run(tmp_path, "\n".join(program) + "\n"))
    for name in names:
        (w, h), frames = pillow_frames(tmp_path / name)
        delays = [d for _, d in frames]
        head = next(lines).split()
        assert [int(v) for v in head[:3]] == [w, h, len(frames)], name
        assert [round(float(v) * 1000) for v in head[3:6]] == [sum(delays), min(delays), max(delays)], name
        assert head[6] == "None"
        # one pass, then the first frame again (each file's first frame covers the canvas)
        for i, (pixels, delay) in enumerate(frames + frames[:1]):
            assert round(float(next(lines)) * 1000) == delay, (name, i)
            got = [int(v, 16) for _ in range(h) for v in next(lines).split()]
            assert got == pixels, (name, i)


def test_ondiskgif_broken_frame(tmp_path):
    # The second image's data holds a code the decoder has no entry for: that frame fails, and
    # the next call plays the first frame again.
    grey = [(k, k, k) for k in range(0, 256, 2)]
    frames = [(0, 0, 4, 2, [10, 20, 30, 40, 50, 60, 70, 80], 10, 1, None, False),
              (0, 0, 4, 2, [1] * 8, 20, 1, None, False)]
    path = tmp_path / "broken.gif"
    sevenbit_gif(path, (4, 2), frames, grey)
    data = bytearray(path.read_bytes())
    second = data.rindex(bytes([9, 0x80] + [1] * 8))
    data[second + 2] = 0xFF
    path.write_bytes(bytes(data))
    lines = run(tmp_path, """
import gifio
g = gifio.OnDiskGif("broken.gif")
print(g.frame_count)
for i in range(4):
    try:
        print(g.next_frame(), g.bitmap[1, 0])
    except ValueError as e:
        print("ValueError", e)
""")
    first = (40 >> 3) << 11 | (40 >> 2) << 5 | 40 >> 3  # grey level 40 in RGB565
    assert lines == ["2", f"0.1 {first}", "ValueError Invalid file", f"0.1 {first}", "ValueError Invalid file"]


def test_ondiskgif_palette_and_errors(tmp_path):
    pillow_gifs(tmp_path)
    im = Image.open(tmp_path / "moving.gif")
    palette = im.getpalette()
    indices = list(im.getdata())
    wide = Image.new("P", (321, 2))
    wide.save(tmp_path / "wide.gif")
    (tmp_path / "not.gif").write_bytes(b"GIF89a\x01")
    lines = run(tmp_path, """
import gifio, io
def attempt(f):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__, e)
g = gifio.OnDiskGif("moving.gif", use_palette=True)
g.next_frame()
b, p = g.bitmap, g.palette
print(b.bits_per_value, len(p))
print(bytes(b).hex())
for k in range(len(p)):
    print('%06x' % p[k])
g.deinit()
attempt(lambda: g.next_frame())
attempt(lambda: g.width)
with open("moving.gif", "rb") as f:
    data = f.read()
# the decoder's tables take about 25 KB of the heap while a GIF is open: close each one
with gifio.OnDiskGif(io.BytesIO(data)) as g:
    print(g.frame_count)
attempt(lambda: gifio.OnDiskGif("wide.gif"))
attempt(lambda: gifio.OnDiskGif("not.gif"))
attempt(lambda: gifio.OnDiskGif(open("moving.gif", "r")))
attempt(lambda: gifio.OnDiskGif("missing.gif"))
# the stream fails between frames: each later call reports it
f = open("moving.gif", "rb")
g = gifio.OnDiskGif(f)
g.next_frame()
f.close()
attempt(g.next_frame)
attempt(g.next_frame)
""")
    assert lines[0] == "8 256"
    assert list(bytes.fromhex(lines[1])) == indices
    colours = [int(v, 16) for v in lines[2:2 + 256]]
    assert colours[:len(palette) // 3] == [palette[3 * i] << 16 | palette[3 * i + 1] << 8 | palette[3 * i + 2]
                                           for i in range(len(palette) // 3)]
    assert lines[2 + 256:] == [
        "ValueError Object has been deinitialized and can no longer be used. Create a new object.",
        "ValueError Object has been deinitialized and can no longer be used. Create a new object.",
        "5",
        "ValueError width must be <= 320",
        "ValueError Invalid file",
        "TypeError file must be a file opened in byte mode",
        "OSError [Errno 2] No such file/directory: missing.gif",
        "OSError [Errno 22] Invalid argument",
        "OSError [Errno 22] Invalid argument",
    ]


def test_on_the_fat_drive(tmp_path):
    # Written to the board's FAT drive and played from it; the file, copied off the drive with
    # mtools, is the same GIF for Pillow.
    state = tmp_path / "state"
    (tmp_path / "prog.py").write_text("""
import displayio, gifio
with gifio.GifWriter("/rec.gif", 8, 4, displayio.Colorspace.L8) as w:
    for i in range(3):
        w.add_frame(bytes((i * 40 + k) % 256 for k in range(32)), 0.2)
with open("/rec.gif", "rb") as f:
    g = gifio.OnDiskGif(f)
    print(g.frame_count, [g.next_frame() for _ in range(3)], g.bitmap[0, 0], g.bitmap[7, 3])
""")
    result = subprocess.run([LUMORA, "run", "--state", str(state), str(tmp_path / "prog.py")], capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    grey = lambda v: table("L8")[v >> 1][0]
    rgb565 = lambda c: (c >> 3) << 11 | (c >> 2) << 5 | c >> 3
    assert result.stdout.split("\n")[0] == f"3 [0.2, 0.2, 0.2] {rgb565(grey(80))} {rgb565(grey(111))}"
    if shutil.which("mcopy"):
        out = tmp_path / "rec.gif"
        subprocess.run(["mcopy", "-i", str(state / "drive.bin"), "::/rec.gif", str(out)], check=True)
        im = Image.open(out)
        assert im.n_frames == 3
        im.seek(2)
        assert list(im.convert("L").getdata()) == [grey((80 + k) % 256) for k in range(32)]
