"""framebufferio.FramebufferDisplay over sharpdisplay.SharpMemoryFramebuffer, against the board
model's simulated memory LCD: the picture (checked pixel by pixel against Pillow, which settles
the bit order of a row), the line format read back from the bus log (row addresses, the VCOM
bit toggled on every transfer, every row after the first refresh and only the changed rows
later), the colour panel's four-bit pixels with automatic refresh, the console on the panel after the
program, and the errors."""

import re
import subprocess
import textwrap

from PIL import Image, ImageDraw

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

MODEL = """\
spi0 memory_lcd scs=GP17 width=144 height=168
pio0_spi0 memory_lcd scs=GP18 width=72 height=10 jdi=1
"""

BLACK, WHITE, RED, GREEN, BLUE = 0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF
MONO = [(0, 0, 144, 168, WHITE), (0, 0, 1, 1, BLACK), (3, 2, 40, 30, BLACK), (100, 60, 144, 61, BLACK),
        (7, 100, 9, 167, BLACK), (143, 167, 144, 168, BLACK)]
EDIT = (20, 50, 30, 53, BLACK)  # rows 50..52 change
COLOUR = [(0, 0, 72, 10, WHITE), (1, 1, 20, 9, RED), (20, 0, 41, 5, GREEN), (41, 3, 71, 10, BLUE),
          (70, 0, 72, 2, BLACK)]

PROGRAM = textwrap.dedent("""\
    import board
    import displayio
    import framebufferio
    import sharpdisplay

    COLOURS = [0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF]

    def scene(w, h, rects):
        bitmap = displayio.Bitmap(w, h, len(COLOURS))
        palette = displayio.Palette(len(COLOURS))
        for i, c in enumerate(COLOURS):
            palette[i] = c
        for x1, y1, x2, y2, c in rects:
            for y in range(y1, y2):
                for x in range(x1, x2):
                    bitmap[x, y] = COLOURS.index(c)
        group = displayio.Group()
        group.append(displayio.TileGrid(bitmap, pixel_shader=palette))
        return group, bitmap

    displayio.release_displays()
    fb = sharpdisplay.SharpMemoryFramebuffer(board.SPI(), board.GP17, 144, 168, baudrate=1000000)
    display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
    print("size", display.width, display.height, display.framebuffer is fb)
    group, bitmap = scene(144, 168, MONO)
    display.root_group = group
    display.refresh()
    input("first refresh")
    x1, y1, x2, y2, c = EDIT
    for y in range(y1, y2):
        for x in range(x1, x2):
            bitmap[x, y] = COLOURS.index(c)
    display.refresh()
    print("second refresh")
    display.refresh()
    print("nothing changed")
    try:
        sharpdisplay.SharpMemoryFramebuffer(board.SPI(), board.GP19, 8, 8)
    except RuntimeError as e:
        print("second bus:", e)
    for attempt in (lambda: display.brightness, lambda: setattr(display, "brightness", 0.5),
                    lambda: display.show(group), lambda: framebufferio.FramebufferDisplay(object())):
        try:
            attempt()
        except (RuntimeError, AttributeError, TypeError) as e:
            print("refused:", type(e).__name__, e)

    displayio.release_displays()
    fb = sharpdisplay.SharpMemoryFramebuffer(board.PIO0_SPI0(), board.GP18, 72, 10, jdi_display=True)
    display = framebufferio.FramebufferDisplay(fb)
    group, bitmap = scene(72, 10, COLOUR)
    display.root_group = group
    input("colour shown")
""")


def reference(w, h, rects):
    image = Image.new("RGB", (w, h), (0, 0, 0))
    draw = ImageDraw.Draw(image)
    for x1, y1, x2, y2, c in rects:
        draw.rectangle((x1, y1, x2 - 1, y2 - 1), fill=((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF))
    return list(image.getdata())


def snapshot(board_dir, path, bus):
    result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(path), bus],
                            capture_output=True, text=True, timeout=TIMEOUT)
    assert result.returncode == 0, result.stderr
    return list(Image.open(path).convert("RGB").getdata())


def frames(board_dir, bus):
    """The writes of each transfer on the bus: [(command byte, [row writes as bytes])]."""
    out = []
    for line in (board_dir / "bus_log.txt").read_text().splitlines():
        m = re.match(re.escape(bus) + r" \S+ mode=0 bits=8 out=([0-9a-f]*) in=", line)
        if not m:
            continue
        data = bytes.fromhex(m.group(1))
        if len(data) == 1 and data[0] & 0x80:
            out.append((data[0], []))
        elif out:
            out[-1][1].append(data)
    return out


def reversed_bits(b):
    return int("{:08b}".format(b)[::-1], 2)


def test_memory_lcd_line_format_vcom_dirty_rows_and_pictures(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "code.py", "MONO = %r\nEDIT = %r\nCOLOUR = %r\n" % (MONO, EDIT, COLOUR) + PROGRAM)
    child = boot(board_dir)
    try:
        child.expect_exact("size 144 168 True")
        child.expect_exact("first refresh")
        assert snapshot(board_dir, tmp_path / "a.png", "spi0") == reference(144, 168, MONO)
        child.send("\r")
        child.expect_exact("second refresh")
        child.expect_exact("nothing changed")
        assert snapshot(board_dir, tmp_path / "b.png", "spi0") == reference(144, 168, MONO + [EDIT])
        child.expect_exact("second bus: Too many display busses; forgot displayio.release_displays() ?")
        child.expect_exact("refused: RuntimeError Brightness not adjustable")
        child.expect_exact("refused: RuntimeError Brightness not adjustable")
        child.expect_exact("refused: AttributeError .show(x) removed. Use .root_group = x")
        child.expect_exact("refused: TypeError")
        child.expect_exact("colour shown")
        # Automatic refresh draws the colour panel without a refresh() call.
        want = reference(72, 10, COLOUR)
        for _ in range(100):
            if snapshot(board_dir, tmp_path / "c.png", "pio0_spi0") == want:
                break
        assert snapshot(board_dir, tmp_path / "c.png", "pio0_spi0") == want
        # After the program the display stays and shows the console (its logo in colour, the
        # text light on dark) in place of the program's picture.
        child.send("\r")
        child.expect_exact("Press any key to enter the REPL")
        for _ in range(100):
            console = snapshot(board_dir, tmp_path / "d.png", "pio0_spi0")
            if console != want:
                break
        assert console != want and {(0, 0, 0), (255, 255, 255)} <= set(console)
    finally:
        quit_board(child)

    mono = frames(board_dir, "spi0")
    assert len(mono) == 2  # the refresh with nothing changed sends nothing
    (first_command, first_rows), (second_command, second_rows) = mono
    # The VCOM bit differs between consecutive transfers.
    assert {first_command, second_command} == {0x80, 0xC0}
    # First transfer: every row, each its address, 18 pixel bytes and a zero byte (a stride of
    # 20), then the single zero byte that ends the transfer.
    assert [r[0] for r in first_rows[:-1]] == [reversed_bits(y + 1) for y in range(168)]
    assert first_rows[0][0] == 0x80 and first_rows[2][0] == 0xC0
    assert all(len(r) == 20 and r[-1] == 0 for r in first_rows[:-1])
    assert first_rows[-1] == b"\x00"
    # Row 0: its first pixel black in the most significant bit, then white.
    assert first_rows[0][1] == 0x7F
    # Later: only the rows that changed.
    assert [r[0] for r in second_rows[:-1]] == [reversed_bits(y + 1) for y in (50, 51, 52)]

    colour = frames(board_dir, "pio0_spi0")
    command, rows = colour[0]
    # The colour panel: command 0x90 (VCOM toggled), plain row addresses, 36 bytes of four-bit
    # pixels (a stride of 38) and two zero bytes at the end.
    assert command & ~0x40 == 0x90
    assert [r[0] for r in rows[:-1]] == list(range(1, 11))
    assert all(len(r) == 38 for r in rows[:-1])
    assert rows[-1] == b"\x00\x00"
