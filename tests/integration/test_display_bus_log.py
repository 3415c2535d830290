"""What a BusDisplay sends, read back from the SPI panel's transactions in the bus log: the
initialisation records and the delays between them, the window bytes with column and row
offsets (two- and one-byte bounds), the brightness command's byte, and the backlight pin's
threshold read from the pins. One program runs every case; a marker transfer (command 0xee
with the case number) starts each case's part of the log."""

import subprocess
import textwrap

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

MODEL = "spi0 panel dc=GP16 cs=GP17 width=16 height=16\n"

# (display arguments, what the program does after building it, the case's transfers after
# the init records and the construction's own traffic, as "C.." commands and "D.." data)
CASES = [
    ("colstart=2, rowstart=3", "display.refresh()", ["C2a", "D00020009", "C2b", "D00030008", "C2c"]),
    ("colstart=5, rowstart=1, single_byte_bounds=True", "display.refresh()", ["C2a", "D050c", "C2b", "D0106", "C2c"]),
    ("rowstart=300", "display.refresh()", ["C2a", "D00000007", "C2b", "D012c0131", "C2c"]),
    ("brightness_command=0x51", "display.brightness = 0.5; display.brightness = 0.0",
     ["C51", "D7f", "C51", "D00"]),
    ("brightness_command=0x51, backlight_on_high=False", "display.brightness = 0.25; print(display.brightness)",
     ["C51", "Dbf"]),
]
INIT = "bytes([0x01, 0x80, 0xFF, 0x11, 0x80, 0x78, 0x3A, 0x01, 0x55, 0x29, 0x00])"
INIT_TRANSFERS = ["C01", "C11", "C3a", "D55", "C29"]
INIT_DELAYS = [500, 120, 10]  # after 0x01 (a delay byte of 255), 0x11 (120), 0x3a (none given)

PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import digitalio
    import displayio
    import fourwire
    import time

    step = digitalio.DigitalInOut(board.GP20)
    step.switch_to_input()

    def wait_step(k):
        print("step", k)
        while step.value != (k % 2 == 0):
            time.sleep(0.01)

    palette = displayio.Palette(1)
    palette[0] = 0x123456
    for n, (kwargs, action) in enumerate(CASES):
        bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
        bus.send(0xEE, bytes([n]))
        display = eval("busdisplay.BusDisplay(bus, %s, width=8, height=6, auto_refresh=False, " % INIT +
                       kwargs + ")")
        root = displayio.Group()
        root.append(displayio.TileGrid(displayio.Bitmap(8, 6, 1), pixel_shader=palette))
        display.root_group = root
        exec(action)
        displayio.release_displays()

    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
    display = busdisplay.BusDisplay(bus, b"", width=8, height=6, auto_refresh=False, backlight_pin=board.GP21)
    for k, brightness in enumerate((0.995, 0.99, 1.0, 0.0)):
        display.brightness = brightness
        wait_step(k)
    print("all done")
""")


def transfers(board_dir):
    """Each spi0 transfer as (its bytes, the time it ended in ms)."""
    log = subprocess.run([LUMORA, "bus", "--state", str(board_dir), "log", "--times", "spi0"], capture_output=True,
                         text=True, timeout=TIMEOUT).stdout
    out = []
    for line in log.splitlines():
        data = line.split(" out=")[1].split(" ")[0]
        out.append((data, float(line.rsplit(" t=", 1)[1])))
    return out


def test_init_delays_window_offsets_and_brightness_in_the_bus_log(board_dir):
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "code.py", "CASES = %r\nINIT = %r\n" % ([c[:2] for c in CASES], INIT) + PROGRAM)
    child = boot(board_dir)
    try:
        # backlight_on_high=False: the stored level is 1 - 0.25, as written to the controller.
        child.expect_exact("0.75")
        # Above 0.99 the backlight is on; 0.99 itself and below turn it off.
        for k, level in enumerate((1, 0, 1, 0)):
            child.expect_exact("step %d" % k)
            pin = subprocess.run([LUMORA, "pins", "--state", str(board_dir), "get", "GP21"], capture_output=True,
                                 text=True, timeout=TIMEOUT).stdout.split()[0]
            assert pin == str(level), "brightness step %d" % k
            subprocess.run([LUMORA, "pins", "--state", str(board_dir), "set", "GP20", str(1 - k % 2)], check=True,
                           capture_output=True, timeout=TIMEOUT)
        child.expect_exact("all done")
    finally:
        quit_board(child)

    log = transfers(board_dir)
    starts = [i for i, (data, _) in enumerate(log) if data == "ee"] + [len(log)]
    assert len(starts) == len(CASES) + 1
    for n, (kwargs, _, want) in enumerate(CASES):
        part = log[starts[n]:starts[n + 1]]
        assert part[1][0] == "%02x" % n
        init = part[2:2 + len(INIT_TRANSFERS)]
        assert [d for d, _ in init] == [t[1:] for t in INIT_TRANSFERS], kwargs
        # Each record's delay passes before the next record goes out.
        ends = [t for d, t in init]
        for k, delay in enumerate(INIT_DELAYS):
            nxt = k + 1 if k < 2 else 4  # 0x3a's record is its command and its data byte
            last = k if k < 2 else 3
            # (less a fifth of a millisecond: the log's times are to a tenth, the board's
            # clock to 1/32768 s)
            assert ends[nxt] - ends[last] >= delay - 0.2, (kwargs, k)
        rest = [d for d, _ in part[2 + len(INIT_TRANSFERS):]]
        # After the init: the constructor's brightness (only with a command) and the action's
        # transfers; a refresh ends with its pixels, which are not compared here.
        if "brightness_command" in kwargs:
            rest = rest[2:]
        assert rest[:len(want)] == [w[1:] for w in want], kwargs
