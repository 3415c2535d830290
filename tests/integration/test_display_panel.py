"""The simulated SPI panel of the board model: a program drives it over busio.SPI with a
data/command pin (and, on the other bus, in nine-bit mode without one); `lumora display
snapshot` saves what the panel's frame memory holds, checked pixel by pixel with Pillow."""

import random
import subprocess
import textwrap

from PIL import Image

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

MODEL = """\
spi0 panel dc=GP16 cs=GP17 width=32 height=24
pio0_spi0 panel cs=GP18 width=16 height=8
"""

rng = random.Random(20)
# (bus, x1, y1, x2, y2 inclusive, pixels)
WINDOWS = [
    ("spi0", 3, 2, 10, 6, [rng.randrange(0x10000) for _ in range(8 * 5)]),
    ("spi0", 30, 20, 31, 23, [rng.randrange(0x10000) for _ in range(2 * 4)]),
    ("pio0", 1, 1, 5, 3, [rng.randrange(0x10000) for _ in range(5 * 3)]),
]

PROGRAM = textwrap.dedent("""\
    import board
    import digitalio
    import time

    dc = digitalio.DigitalInOut(board.GP16)
    dc.switch_to_output(value=True)
    cs = digitalio.DigitalInOut(board.GP17)
    cs.switch_to_output(value=True)
    cs9 = digitalio.DigitalInOut(board.GP18)
    cs9.switch_to_output(value=True)
    four = board.SPI()
    nine = board.PIO0_SPI0()

    def send4(command, data):
        cs.value = False
        dc.value = False
        four.write(bytes([command]))
        dc.value = True
        if data:
            four.write(data)
        cs.value = True

    def send9(command, data):
        # Nine-bit words: a data/command bit (1 for data), then the byte; zero padding at the end.
        words = [command] + [0x100 | b for b in data]
        acc = bits = 0
        out = bytearray()
        for w in words:
            acc = (acc << 9) | w
            bits += 9
            while bits >= 8:
                out.append((acc >> (bits - 8)) & 0xFF)
                bits -= 8
            acc &= (1 << bits) - 1
        if bits:
            out.append((acc << (8 - bits)) & 0xFF)
        # Raising chip select ends the stream, so the padding bits are not taken as a word.
        cs9.value = False
        nine.write(out)
        cs9.value = True

    for bus in (four, nine):
        while not bus.try_lock():
            pass
        bus.configure(baudrate=1000000)

    for name, x1, y1, x2, y2, pixels in WINDOWS:
        send = send4 if name == "spi0" else send9
        send(0x2A, bytes([x1 >> 8, x1 & 0xFF, x2 >> 8, x2 & 0xFF]))
        send(0x2B, bytes([y1 >> 8, y1 & 0xFF, y2 >> 8, y2 & 0xFF]))
        data = bytearray()
        for p in pixels:
            data += bytes([p >> 8, p & 0xFF])
        send(0x2C, data)
    print("drawn")
    while True:
        time.sleep(1)
""")


def rgb(p):
    return (((p >> 11) & 0x1F) << 3, ((p >> 5) & 0x3F) << 2, (p & 0x1F) << 3)


def expected(bus, width, height):
    picture = [[(0, 0, 0)] * width for _ in range(height)]
    for name, x1, y1, x2, y2, pixels in WINDOWS:
        if not bus.startswith(name):
            continue
        it = iter(pixels)
        for y in range(y1, y2 + 1):
            for x in range(x1, x2 + 1):
                picture[y][x] = rgb(next(it))
    return picture


def test_panels_decode_windows_and_pixels_and_snapshots_show_them(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "code.py", "WINDOWS = %r\n" % WINDOWS + PROGRAM)
    child = boot(board_dir)
    try:
        child.expect_exact("drawn")
        for bus, width, height in (("spi0", 32, 24), ("pio0_spi0", 16, 8)):
            out = tmp_path / (bus + ".png")
            result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(out), bus],
                                    capture_output=True, text=True, timeout=TIMEOUT)
            assert result.returncode == 0, result.stderr
            image = Image.open(out).convert("RGB")
            assert image.size == (width, height)
            got = [[image.getpixel((x, y)) for x in range(width)] for y in range(height)]
            assert got == expected(bus, width, height), bus
        missing = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot",
                                  str(tmp_path / "x.png"), "nosuchbus"], capture_output=True, text=True,
                                 timeout=TIMEOUT)
        assert missing.returncode == 1 and "no panel" in missing.stderr
    finally:
        quit_board(child)
