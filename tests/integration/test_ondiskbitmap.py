"""BMP files shown with displayio.OnDiskBitmap on a BusDisplay over FourWire, read back from
the simulated panel and compared pixel for pixel with Pillow's decoding of the same files:
every bit depth, the three header sizes, bit fields, top-down rows, a colour table shorter or
(claimed) longer than the depth allows, pixel data far into the file. Also the files the board
must refuse, and how."""

import json
import random
import struct
import subprocess
import textwrap

from PIL import Image

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

W, H = 64, 48  # the panel
MODEL = "spi0 panel dc=GP16 cs=GP17 width=%d height=%d\n" % (W, H)
FW, FH = 7, 5  # every fixture: an odd width, so that rows are padded at every depth
rng = random.Random(21)


def bmp(bits, pixels, palette=(), header=40, compression=0, masks=None, top_down=False, colors_used=None,
        gap=0, width=FW, height=FH):
    """A BMP file written field by field. pixels: rows top first; palette indices up to 8 bits,
    else the raw stored value (24-bit values as 0xRRGGBB)."""
    stride = (width * bits + 31) // 32 * 4
    rows = []
    for row in pixels:
        out = bytearray()
        if bits <= 8:
            acc, n = 0, 0
            for v in row:
                acc, n = acc << bits | v, n + bits
                if n == 8:
                    out.append(acc)
                    acc, n = 0, 0
            if n:
                out.append(acc << (8 - n))
        else:
            for v in row:
                out += v.to_bytes(bits // 8, "little")
        rows.append(bytes(out).ljust(stride, b"\0"))
    if not top_down:
        rows.reverse()
    info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bits, compression,
                       stride * height, 2835, 2835, len(palette) if colors_used is None else colors_used, 0)
    if header >= 108:
        info += struct.pack("<IIII", *(list(masks or (0, 0, 0)) + [0])[:4]) + b"BGRs" + bytes(36 + 12)
    if header == 124:
        info += bytes(16)
    extra = struct.pack("<III", *masks[:3]) if header == 40 and compression == 3 else b""
    table = b"".join(struct.pack("<BBBB", c & 0xFF, c >> 8 & 0xFF, c >> 16, 0) for c in palette)
    offset = 14 + len(info) + len(extra) + len(table) + gap
    data = b"".join(rows)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + extra + table + bytes(gap) + data


def indices(bits, count=None):
    return [[rng.randrange(count or 1 << bits) for _ in range(FW)] for _ in range(FH)]


def colours(n):
    return [rng.randrange(0x1000000) for _ in range(n)]


def raw(bits):
    return [[rng.randrange(1 << bits) for _ in range(FW)] for _ in range(FH)]


def pillow_saved(mode):
    """A file Pillow itself writes from random content."""
    import io
    image = Image.new("RGB", (FW, FH))
    image.putdata([tuple(rng.randrange(256) for _ in range(3)) for _ in range(FW * FH)])
    if mode == "P":
        image = image.quantize(200)
    elif mode == "RGBA":
        image = image.convert("RGBA")
    elif mode != "RGB":
        image = image.convert(mode)
    out = io.BytesIO()
    image.save(out, "BMP")
    return out.getvalue()


def fixtures():
    """(name, file bytes, the file Pillow decodes as the reference, 16-bit masks or None)."""
    out = []
    for mode in ("1", "L", "P", "RGB", "RGBA"):
        data = pillow_saved(mode)
        out.append(("pil_%s" % mode, data, data, None))
    for header in (40, 108, 124):
        for bits in (1, 4, 8):
            pal, px = colours(1 << bits), indices(bits)
            data = bmp(bits, px, pal, header=header)
            out.append(("p%d_%d" % (bits, header), data, data, None))
        # Two bits a pixel, which Pillow does not read: the same picture at four bits is the reference.
        pal, px = colours(4), indices(2)
        out.append(("p2_%d" % header, bmp(2, px, pal, header=header), bmp(4, px, pal, header=header), None))
        for bits, masks in ((16, (0x7C00, 0x03E0, 0x001F)), (16, (0xF800, 0x07E0, 0x001F))):
            px = raw(16)
            data = bmp(16, px, header=header, compression=3, masks=masks)
            out.append(("bf16_%x_%d" % (masks[0], header), data, data, masks))
        px = raw(24)
        data = bmp(24, px, header=header)
        out.append(("rgb24_%d" % header, data, data, None))
    # A shorter colour table than the depth allows; one that claims more than it may.
    pal, px = colours(5), indices(4, 5)
    data = bmp(4, px, pal, colors_used=5)
    out.append(("p4_five", data, data, None))
    pal, px = colours(2), indices(1)
    out.append(("p1_claims_more", bmp(1, px, pal, colors_used=0xFFFFFFFF), bmp(1, px, pal), None))
    # 16 bits without bit fields: 5-5-5.
    px = raw(15)
    data = bmp(16, px)
    out.append(("rgb555", data, data, (0x7C00, 0x03E0, 0x001F)))
    # 32 bits: plain, and bit fields that put the channels elsewhere in the word.
    px = raw(32)
    data = bmp(32, px)
    out.append(("rgb32", data, data, None))
    for header, masks in ((124, (0xFF000000, 0xFF0000, 0xFF00)), (108, (0xFF, 0xFF00, 0xFF0000, 0xFF000000))):
        px = raw(32)
        data = bmp(32, px, header=header, compression=3, masks=masks)
        out.append(("bf32_%x_%d" % (masks[0], header), data, data, None))
    # Rows stored top first; pixel data past the first 64 KiB of the file.
    px = raw(24)
    data = bmp(24, px, top_down=True)
    out.append(("top_down", data, data, None))
    px = raw(24)
    data = bmp(24, px, gap=70000)
    out.append(("far_data", data, data, None))
    pal, px = colours(256), indices(8)
    data = bmp(8, px, pal, gap=70000)
    out.append(("far_p8", data, data, None))
    return out


# Files the board must refuse, with what it says.
def refused():
    good = bmp(24, raw(24))
    core12 = b"BM" + struct.pack("<IHHI", 26 + 3 * FW * FH, 0, 0, 26) + struct.pack("<IHHHH", 12, FW, FH, 1, 24)
    return [
        ("not_bm", b"XY" + good[2:], "ValueError Invalid file"),
        ("short", good[:20], "ValueError Invalid file"),
        ("short_header", good[:40], "ValueError Invalid file"),
        ("core12", core12 + bytes(3 * FW * FH),
         "ValueError Only Windows format, uncompressed BMP supported: given header size is 12"),
        ("header64", good[:14] + struct.pack("<I", 64) + good[18:],
         "ValueError Only Windows format, uncompressed BMP supported: given header size is 64"),
        ("bits3", good[:28] + struct.pack("<H", 3) + good[30:], "ValueError Invalid bits_per_pixel"),
        ("bits0", good[:28] + struct.pack("<H", 0) + good[30:], "ValueError Invalid bits_per_pixel"),
        ("rle8", bmp(8, indices(8), colours(256), compression=1), "ValueError BMP compression 1 not supported"),
        ("bf24", bmp(24, raw(24), compression=3, masks=(0xFF0000, 0xFF00, 0xFF)),
         "ValueError BMP compression 3 not supported"),
        ("width0", good[:18] + struct.pack("<i", 0) + good[22:], "ValueError Invalid file"),
        ("palette_cut", bmp(8, indices(8), colours(256))[:54 + 100], "ValueError Unable to read color palette data"),
    ]


PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import digitalio
    import displayio
    import fourwire
    import json
    import time

    with open("placed.json") as f:
        W, H, BATCHES, REFUSED = json.load(f)
    step = digitalio.DigitalInOut(board.GP20)
    step.switch_to_input()
    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
    display = busdisplay.BusDisplay(bus, b"", width=W, height=H, auto_refresh=False)
    level = 1
    for n, batch in enumerate(BATCHES):
        # Every bitmap keeps its file open while it is shown: a batch at a time.
        root = displayio.Group()
        files = []
        for name, x, y in batch:
            files.append(open("/bmp/%s.bmp" % name, "rb"))
            odb = displayio.OnDiskBitmap(files[-1])
            root.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader, x=x, y=y))
            if name == "p1_claims_more" or name == "p4_five":
                print(name, "palette", len(odb.pixel_shader))
        display.root_group = root
        display.refresh()
        print("batch", n)
        while step.value != level:
            time.sleep(0.01)
        level ^= 1
        for f in files:
            f.close()
    odb = displayio.OnDiskBitmap("/bmp/top_down.bmp")
    print("sizes", odb.width, odb.height, type(odb.pixel_shader).__name__)
    for name in REFUSED:
        try:
            displayio.OnDiskBitmap("/bmp/%s.bmp" % name)
            print(name, "accepted")
        except (ValueError, TypeError) as e:
            print(name, type(e).__name__, e)
    for arg in (3, open("/bmp/rgb32.bmp")):
        try:
            displayio.OnDiskBitmap(arg)
        except TypeError as e:
            print("TypeError", e)
    print("all done")
""")


def to_panel(c):
    r, g, b = c
    return ((r >> 3) << 3, (g >> 2) << 2, (b >> 3) << 3)


def field(c8, bits):
    """The field value Pillow decoded into 8 bits."""
    return (c8 * ((1 << bits) - 1) + 127) // 255


def pillow_reference(data, masks16):
    import io
    image = Image.open(io.BytesIO(data)).convert("RGB")
    pixels = [image.getpixel((x, y)) for y in range(FH) for x in range(FW)]
    if masks16:
        # Pillow scales a 5- or 6-bit field to 0..255; the board shifts it into the byte's top bits
        # (0x1F -> 0xF8), as the display colour conversion expects.
        widths = [bin(m).count("1") for m in masks16]
        pixels = [tuple(field(c, w) << (8 - w) for c, w in zip(p, widths)) for p in pixels]
    return pixels


def test_bmp_files_match_pillow_pixel_for_pixel(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL)
    items = fixtures()
    bad = refused()
    host = tmp_path / "bmp"
    host.mkdir()
    for name, data, _, _ in items:
        (host / (name + ".bmp")).write_bytes(data)
    for name, data, _ in bad:
        (host / (name + ".bmp")).write_bytes(data)
    # One mtools copy of the whole folder onto the stopped board's FAT image.
    subprocess.run(["mcopy", "-s", "-i", str(board_dir / "drive.bin"), str(host), "::bmp"], check=True,
                   capture_output=True, timeout=TIMEOUT)
    per_batch, cols = 12, W // (FW + 2)
    batches = [[(name, 1 + (i % cols) * (FW + 2), 1 + (i // cols) * (FH + 2))
                for i, (name, _, _, _) in enumerate(items[k:k + per_batch])] for k in range(0, len(items), per_batch)]
    put(board_dir, "placed.json", json.dumps([W, H, batches, [name for name, _, _ in bad]]))
    put(board_dir, "code.py", PROGRAM)
    by_name = {item[0]: item for item in items}
    child = boot(board_dir)
    try:
        for n, batch in enumerate(batches):
            names = [name for name, _, _ in batch]
            if "p4_five" in names:
                child.expect_exact("p4_five palette 5")
            if "p1_claims_more" in names:
                child.expect_exact("p1_claims_more palette 2")
            child.expect_exact("batch %d" % n)
            path = tmp_path / ("got%d.png" % n)
            result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(path), "spi0"],
                                    capture_output=True, text=True, timeout=TIMEOUT)
            assert result.returncode == 0, result.stderr
            got = Image.open(path).convert("RGB")
            want = Image.new("RGB", (W, H), (0, 0, 0))
            for name, x, y in batch:
                _, _, reference, masks16 = by_name[name]
                for i, c in enumerate(pillow_reference(reference, masks16)):
                    want.putpixel((x + i % FW, y + i // FW), to_panel(c))
            wrong = sorted({name for name, x, y in batch for py in range(FH) for px in range(FW)
                            if got.getpixel((x + px, y + py)) != want.getpixel((x + px, y + py))})
            if wrong or list(got.getdata()) != list(want.getdata()):
                want.save(tmp_path / ("want%d.png" % n))
                raise AssertionError("fixtures differ from Pillow: %s (see %s)" % (wrong, tmp_path))
            subprocess.run([LUMORA, "pins", "--state", str(board_dir), "set", "GP20", str(1 - n % 2)], check=True,
                           capture_output=True, timeout=TIMEOUT)
        child.expect_exact("sizes 7 5 ColorConverter")
        for name, _, message in bad:
            child.expect_exact("%s %s" % (name, message))
        child.expect_exact("TypeError file must be a file opened in byte mode")
        child.expect_exact("TypeError file must be a file opened in byte mode")
        child.expect_exact("all done")
    finally:
        quit_board(child)
