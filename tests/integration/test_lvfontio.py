"""On-disk fonts from Python: a font file made here by the tests' own writer of the format is
copied to the drive, opened with lvfontio.OnDiskFont, and a line of text is shown as a tile grid
of the glyph cache on the simulated panel, compared pixel for pixel with a picture drawn with
Pillow from the glyphs' definitions. Also the refused files and arguments."""

import os
import random
import subprocess
import sys
import textwrap

import pytest
from PIL import Image

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, drive, put, quit_board  # noqa: F401 (fixture)

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from lvfont_writer import font_bytes  # noqa: E402

W, H = 48, 24
MODEL = "spi0 panel dc=GP16 cs=GP17 width=%d height=%d\n" % (W, H)
FONT_SIZE, ASCENT = 10, 8
rng = random.Random(106)


def glyph(advance, x, y, w, h):
    return (advance, x, y, w, h, [[rng.randrange(4) for _ in range(w)] for _ in range(h)])


# Two bits a pixel; no default advance: widths 6 and 12 make a 6-pixel cell.
GLYPHS = {
    ord("H"): glyph(6, 0, 0, 5, 8),
    ord("i"): glyph(6, 2, 0, 2, 7),
    ord("!"): glyph(6, 1, -2, 3, 9),  # reaches below the baseline
    0x4E00: glyph(12, 1, 1, 10, 6),   # a wide glyph: two cells
    ord(" "): glyph(6, 0, 0, 0, 0),
}
# The wide glyph first: it needs two neighbouring free slots, and the narrow ones are placed
# by their code point.
TEXT = "\u4e00Hi!i"
PALETTE = [0x000000, 0x505050, 0xA0A0A0, 0xFFFFFF]

PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import displayio
    import fourwire
    import lvfontio
    import time

    for args in (("/none.bin",), ("/bad.bin",), ("/font.bin", 0), (5,)):
        try:
            lvfontio.OnDiskFont(*args)
        except (ValueError, TypeError) as e:
            print(type(e).__name__, e)

    font = lvfontio.OnDiskFont("/font.bin", max_glyphs=40)
    cw, ch = font.get_bounding_box()
    print("box", cw, ch, font.bitmap.width, font.bitmap.height)
    glyphs = [font.get_glyph(ord(c)) for c in TEXT]
    print("glyphs", [(g.tile_index, g.width, g.height, g.dx, g.dy, g.shift_x) for g in glyphs])
    print("missing", font.get_glyph(ord("Z")), font.get_glyph(-1))

    palette = displayio.Palette(len(PALETTE))
    for i, c in enumerate(PALETTE):
        palette[i] = c
    cells = sum(g.width // cw for g in glyphs)
    line = displayio.TileGrid(font.bitmap, pixel_shader=palette, tile_width=cw, tile_height=ch,
                              width=cells, height=1, x=1, y=2)
    i = 0
    for g in glyphs:
        for k in range(g.width // cw):
            line[i] = g.tile_index + k
            i += 1
    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
    display = busdisplay.BusDisplay(bus, bytes([0x11, 0x00, 0x29, 0x00]), width=W, height=H, auto_refresh=False)
    root = displayio.Group()
    root.append(line)
    display.root_group = root
    display.refresh()
    print("drawn")
    while True:
        time.sleep(1)
""")


def panel_rgb(c):
    """A 24-bit colour as the panel shows it after RGB565."""
    r, g, b = c >> 16, (c >> 8) & 0xFF, c & 0xFF
    return ((r >> 3) << 3, (g >> 2) << 2, (b >> 3) << 3)


def reference(cell, left=1, top=2):
    """The line drawn from the glyph boxes: a glyph's pixel (row, col) lands at the cell's left
    + x + col, and the line's top + ascent - (y + height) + row."""
    image = Image.new("RGB", (W, H), (0, 0, 0))
    cells = 0
    for ch in TEXT:
        advance, x, y, w, h, rows = GLYPHS[ord(ch)]
        n = 2 if advance > cell else 1
        # The tile grid shows every cell of the line, blank parts in colour 0.
        for r in range(h):
            for c in range(w):
                image.putpixel((left + x + c, top + ASCENT - (y + h) + r), panel_rgb(PALETTE[rows[r][c]]))
        left += n * cell
        cells += n
    return image


def copy_fonts(board_dir, tmp_path):
    font = tmp_path / "font.bin"
    font.write_bytes(font_bytes(GLYPHS, FONT_SIZE, ASCENT, bpp=2))
    bad = tmp_path / "bad.bin"
    bad.write_bytes(font_bytes(GLYPHS, FONT_SIZE, ASCENT, bpp=5))
    drive(board_dir, "cp", str(font), ":font.bin")
    drive(board_dir, "cp", str(bad), ":bad.bin")
    (board_dir / "board_model.txt").write_text(MODEL)


def snapshot(board_dir, tmp_path):
    out = tmp_path / "panel.png"
    result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(out), "spi0"],
                            capture_output=True, text=True, timeout=TIMEOUT)
    assert result.returncode == 0, result.stderr
    return Image.open(out).convert("RGB")


def differences(got, want):
    return [(x, y) for y in range(H) for x in range(W) if got.getpixel((x, y)) != want.getpixel((x, y))]


def test_a_line_of_text_from_an_on_disk_font_on_the_panel(board_dir, tmp_path):
    copy_fonts(board_dir, tmp_path)
    put(board_dir, "code.py", "W, H, TEXT, PALETTE = %r, %r, %r, %r\n" % (W, H, TEXT, PALETTE) + PROGRAM)
    child = boot(board_dir)
    try:
        child.expect_exact("ValueError File not found")
        child.expect_exact("ValueError Invalid file")
        child.expect_exact("ValueError max_glyphs must be 1-65535")
        child.expect_exact("TypeError")
        # Cell 6 (the narrow width), 4 narrow + 1 wide glyph need 4 + 2 slots.
        child.expect_exact("box 6 10 36 10")
        child.expect(r"glyphs \[(.*)\]\r\n")
        glyphs = eval("[" + child.match.group(1) + "]")
        child.expect_exact("missing None None")
        child.expect_exact("drawn")
        got = snapshot(board_dir, tmp_path)
    finally:
        quit_board(child)
    # Each glyph in its own slots (a wide one in two neighbouring ones), found again for the
    # second "i"; width, height and advance are the cells'.
    assert [g[1:] for g in glyphs] == [(12, 10, 0, 0, 12)] + [(6, 10, 0, 0, 6)] * 4
    assert glyphs[2][0] == glyphs[4][0]
    slots = [g[0] for g in glyphs[:4]] + [glyphs[0][0] + 1]
    assert len(set(slots)) == 5
    diff = differences(got, reference(6))
    assert diff == [], diff[:10]


TERMINAL = textwrap.dedent("""\
    import board
    import busdisplay
    import displayio
    import fourwire
    import lvfontio
    import terminalio
    import time

    font = lvfontio.OnDiskFont("/font.bin")
    cw, ch = font.get_bounding_box()
    palette = displayio.Palette(len(PALETTE))
    for i, c in enumerate(PALETTE):
        palette[i] = c
    grid = displayio.TileGrid(font.bitmap, pixel_shader=palette, tile_width=cw, tile_height=ch,
                              width=7, height=2, x=3, y=1)
    term = terminalio.Terminal(grid, font)
    term.write(TEXT.encode())
    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
    display = busdisplay.BusDisplay(bus, bytes([0x11, 0x00, 0x29, 0x00]), width=W, height=H, auto_refresh=False)
    root = displayio.Group()
    root.append(grid)
    display.root_group = root
    display.refresh()
    print("drawn")
    while True:
        time.sleep(1)
""")


def test_a_terminal_writes_with_an_on_disk_font(board_dir, tmp_path):
    """The terminal takes one reference per cell it shows and puts text on the bottom row."""
    copy_fonts(board_dir, tmp_path)
    put(board_dir, "code.py", "W, H, TEXT, PALETTE = %r, %r, %r, %r\n" % (W, H, TEXT, PALETTE) + TERMINAL)
    child = boot(board_dir)
    try:
        child.expect_exact("drawn")
        got = snapshot(board_dir, tmp_path)
    finally:
        quit_board(child)
    diff = differences(got, reference(6, left=3, top=1 + FONT_SIZE))
    assert diff == [], diff[:10]


CONSOLE = textwrap.dedent("""\
    import board
    import busdisplay
    import fourwire
    import time

    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=8000000)
    display = busdisplay.BusDisplay(bus, bytes([0x11, 0x00, 0x29, 0x00]), width=96, height=64)
    print("@@@@")
    display.refresh()
    print("shown")
    while True:
        time.sleep(1)
""")


def solid_blocks(image, w, h):
    """The places where a w x h block of white pixels starts."""
    width, height = image.size
    white = [[image.getpixel((x, y)) == (248, 252, 248) for x in range(width)] for y in range(height)]
    return [(x, y) for y in range(height - h + 1) for x in range(width - w + 1)
            if all(white[y + j][x + i] for j in range(h) for i in range(w))]


@pytest.mark.parametrize("path,setting", [("fonts/terminal.lvfontbin", None), ("my font.bin", "/my font.bin")])
def test_the_console_on_a_display_uses_the_terminal_font_from_the_drive(board_dir, tmp_path, path, setting):
    """A font at /fonts/terminal.lvfontbin, or where LUMORADRV_TERMINAL_FONT says, replaces the
    built-in one: its '@' is a solid 8 x 14 block (no glyph of the built-in 6 x 12 font is), and
    "@@@@" appears as four of them."""
    glyphs = {cp: (8, 0, 0, 0, 0, []) for cp in range(32, 127)}
    glyphs[ord("@")] = (8, 0, 0, 8, 14, 1)
    font = tmp_path / "terminal.lvfontbin"
    font.write_bytes(font_bytes(glyphs, 16, 14, bpp=1, default_advance=8))
    subprocess.run([LUMORA, "drive", "mkdir", str(board_dir), ":fonts"], capture_output=True, timeout=TIMEOUT)
    drive(board_dir, "cp", str(font), ":" + path)
    if setting is not None:
        put(board_dir, "settings.toml", 'LUMORADRV_SAFE_MODE_DELAY = 0\nLUMORADRV_TERMINAL_FONT = "%s"\n' % setting)
    (board_dir / "board_model.txt").write_text("spi0 panel dc=GP16 cs=GP17 width=96 height=64\n")
    put(board_dir, "code.py", CONSOLE)
    child = boot(board_dir)
    try:
        child.expect_exact("shown")
        out = tmp_path / "console.png"
        result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(out), "spi0"],
                                capture_output=True, text=True, timeout=TIMEOUT)
        assert result.returncode == 0, result.stderr
        got = Image.open(out).convert("RGB")
    finally:
        quit_board(child)
    # Four glyphs side by side make one white run 32 pixels wide and 14 high.
    blocks = solid_blocks(got, 8, 14)
    assert blocks, "no glyph of the drive's font on the panel"
    top = blocks[0][1]
    lefts = [x for x, y in blocks if y == top]
    assert lefts == list(range(lefts[0], lefts[0] + 32 - 8 + 1)), blocks
    assert not solid_blocks(got, 8, 15) and not solid_blocks(got, 33, 14)
