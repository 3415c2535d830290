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


FOURWIRE_PROGRAM = textwrap.dedent("""\
    import board
    import displayio
    import fourwire
    import time

    for kwargs in ({"polarity": 2}, {"phase": -1}):
        try:
            fourwire.FourWire(board.SPI(), **kwargs)
        except ValueError as e:
            print("ValueError", e)
    try:
        fourwire.FourWire(3)
    except TypeError as e:
        print("TypeError", e)

    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
    try:
        fourwire.FourWire(board.PIO0_SPI0())
    except RuntimeError as e:
        print("RuntimeError", e)
    try:
        bus.reset()
    except RuntimeError as e:
        print("RuntimeError", e)
    try:
        bus.send(256, b"")
    except ValueError as e:
        print("ValueError", e)
    bus.send(0x2A, bytes([0, 2, 0, 5]))
    bus.send(0x2B, bytes([0, 1, 0, 1]))
    bus.send(0x2C, bytes([0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0xFF, 0xFF]))
    displayio.release_displays()
    nine = fourwire.FourWire(board.PIO0_SPI0(), chip_select=board.GP18, reset=board.GP19, baudrate=1000000)
    nine.reset()
    nine.send(0x2A, b"")
    nine.send(0x2A, bytes([0, 3, 0, 3]))
    nine.send(0x2B, bytes([0, 0, 0, 0]))
    nine.send(0x2C, bytes([0x12, 0x34]))
    print("drawn")
    while True:
        time.sleep(1)
""")


def test_fourwire_drives_both_panels_with_dc_and_nine_bit_framing(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "code.py", FOURWIRE_PROGRAM)
    child = boot(board_dir)
    try:
        child.expect_exact("ValueError polarity must be 0-1")
        child.expect_exact("ValueError phase must be 0-1")
        child.expect_exact("TypeError spi_bus must be of type SPI, not int")
        child.expect_exact("RuntimeError Too many display busses; forgot displayio.release_displays() ?")
        child.expect_exact("RuntimeError No reset pin")
        child.expect_exact("ValueError command must be 0-255")
        child.expect_exact("drawn")
        pictures = {}
        for bus in ("spi0", "pio0_spi0"):
            out = tmp_path / (bus + ".png")
            result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(out), bus],
                                    capture_output=True, text=True, timeout=TIMEOUT)
            assert result.returncode == 0, result.stderr
            pictures[bus] = Image.open(out).convert("RGB")
        four = pictures["spi0"]
        assert [four.getpixel((x, 1)) for x in range(1, 7)] == [
            (0, 0, 0), (248, 0, 0), (0, 252, 0), (0, 0, 248), (248, 252, 248), (0, 0, 0)]
        assert four.getpixel((2, 0)) == (0, 0, 0) and four.getpixel((2, 2)) == (0, 0, 0)
        assert pictures["pio0_spi0"].getpixel((3, 0)) == rgb(0x1234)
    finally:
        quit_board(child)
    log = subprocess.run([LUMORA, "bus", "--state", str(board_dir), "log", "pio0_spi0"], capture_output=True,
                         text=True, timeout=TIMEOUT).stdout
    # The command 0x2a alone: a 0 bit, then its eight bits, padded to two bytes.
    assert " out=1500 " in log
