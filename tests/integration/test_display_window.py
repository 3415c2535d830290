"""`lumora --display window` under SDL's headless video drivers: the window comes up with
every panel of the board model, the board runs as usual, what the window shows (saved with
`lumora display snapshot FILE window`) is each panel's picture scaled up, side by side, and
follows the panels as programs draw; the board stops in the orderly way with it open."""

import os
import subprocess
import textwrap

import pexpect
import pytest
from PIL import Image

from board_fixture import LUMORA, TIMEOUT, board_dir, put, quit_board  # noqa: F401 (fixture)

MODEL = """\
spi0 panel dc=GP16 cs=GP17 width=16 height=12
i2c0 panel address=0x3c width=32 height=16
"""
SIZES = [(32, 16), (16, 12)]

PROGRAM = textwrap.dedent("""\
    import board
    import digitalio
    import displayio
    import fourwire
    import i2cdisplaybus
    import time

    step = digitalio.DigitalInOut(board.GP20)
    step.switch_to_input()

    def fill(x1, y1, x2, y2, pixel):
        bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
        bus.send(0x2A, bytes([0, x1, 0, x2]))
        bus.send(0x2B, bytes([0, y1, 0, y2]))
        bus.send(0x2C, bytes([pixel >> 8, pixel & 0xFF]) * ((x2 - x1 + 1) * (y2 - y1 + 1)))
        displayio.release_displays()

    fill(2, 3, 9, 7, 0xF800)
    oled = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3c)
    oled.send(0xAF, b"")  # on
    oled.send(0x21, bytes([4, 11]))  # columns 4..11 of page 1: rows 8..15
    oled.send(0x22, bytes([1, 1]))
    i2c = board.I2C()
    while not i2c.try_lock():
        pass
    i2c.writeto(0x3c, bytes([0x40]) + bytes([0x0F, 0xF0] * 4))
    i2c.unlock()
    displayio.release_displays()
    print("drawn")
    while not step.value:
        time.sleep(0.01)
    fill(0, 0, 15, 0, 0x07E0)
    print("drawn again")
    while True:
        time.sleep(1)
""")


def boot_with_window(state_dir, driver):
    env = dict(os.environ, SDL_VIDEODRIVER=driver)
    return pexpect.spawn(LUMORA, ["--state", str(state_dir), "--display", "window"], timeout=TIMEOUT,
                         encoding="utf-8", codec_errors="replace", dimensions=(40, 200), env=env)


def snapshot(board_dir, path, name):
    result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(path), name],
                            capture_output=True, text=True, timeout=TIMEOUT)
    assert result.returncode == 0, result.stderr
    return Image.open(path).convert("RGB")


def check_window_shows_the_panels(board_dir, tmp_path, n):
    window = snapshot(board_dir, tmp_path / ("window%d.png" % n), "window")
    # Side by side in the order of the panel list (the I2C bus's, then the SPI buses'), 8 pixels apart and from the edges, all scaled by the same whole factor
    # (1..4) that keeps the largest side within 320 pixels.
    scale = max(1, min(4, 320 // max(max(w, h) for w, h in SIZES)))
    assert window.size == (8 + sum(w * scale + 8 for w, _ in SIZES), max(h for _, h in SIZES) * scale + 16)
    x = 8
    for name in ("i2c0", "spi0"):
        panel = snapshot(board_dir, tmp_path / ("%s%d.png" % (name, n)), name)
        w, h = panel.size
        shown = window.crop((x, 8, x + w * scale, 8 + h * scale))
        assert list(shown.getdata()) == list(panel.resize((w * scale, h * scale), Image.NEAREST).getdata()), name
        x += w * scale + 8
    return window


@pytest.mark.parametrize("driver", ["dummy", "offscreen"])
def test_the_window_shows_every_panel_live(board_dir, tmp_path, driver):
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "code.py", PROGRAM)
    child = boot_with_window(board_dir, driver)
    try:
        # The window may come up before or after the program has drawn (a video driver can
        # take its time to start).
        seen = set()
        while len(seen) < 2:
            seen.add(child.expect_exact(["the panels are shown in a window (2, video driver %s)" % driver, "drawn"]))
        first = check_window_shows_the_panels(board_dir, tmp_path, 1)
        # Something is drawn: the red block and the lit I2C columns are in the window.
        assert (248, 0, 0) in set(first.getdata()) and (255, 255, 255) in set(first.getdata())
        subprocess.run([LUMORA, "pins", "--state", str(board_dir), "set", "GP20", "1"], check=True,
                       capture_output=True, timeout=TIMEOUT)
        child.expect_exact("drawn again")
        second = check_window_shows_the_panels(board_dir, tmp_path, 2)
        assert (0, 252, 0) in set(second.getdata())
    finally:
        quit_board(child)
    assert child.exitstatus == 0


def test_a_window_snapshot_without_a_window_says_so(board_dir, tmp_path):
    from board_fixture import boot
    child = boot(board_dir)
    try:
        child.expect("Press any key to enter the REPL")
        result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot",
                                 str(tmp_path / "w.png"), "window"], capture_output=True, text=True, timeout=TIMEOUT)
        assert result.returncode == 1 and "no window" in result.stderr
    finally:
        quit_board(child)
