"""I2CDisplayBus and a BusDisplay over it, drawing on the simulated page-addressed I2C panel:
the bus's errors and control-byte framing read from the bus log, and two displays (column and
page windows with a column offset; nibble-column and page commands) whose snapshots are
compared pixel for pixel with the picture the program composed, after a full and a
dirty-area refresh; and the reset pin's pulse reaching the panel."""

import random
import subprocess
import textwrap

from PIL import Image

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

W, H = 64, 32
MODEL = """\
i2c0 panel address=0x3c width=64 height=32 offset=2
i2c0 panel address=0x3d width=64 height=32 color=0x40c0ff reset=GP22
"""
rng = random.Random(21)
BACK = [rng.randrange(2) for _ in range(W * H)]
SPRITE = (9, 5, 8, 6, [rng.randrange(2) for _ in range(8 * 6)])  # x, y, w, h, values: not on page bounds
EDIT = (3, 2, 1 - SPRITE[4][2 * 8 + 3])  # the sprite pixel (3, 2) flipped, on page 0 at row 7

PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import digitalio
    import displayio
    import i2cdisplaybus
    import time

    i2c = board.I2C()
    for args, kwargs in (((3,), {"device_address": 0x3c}), ((i2c,), {"device_address": 0x3e}),
                         ((i2c,), {"device_address": 0x13c})):
        try:
            i2cdisplaybus.I2CDisplayBus(*args, **kwargs)
        except (TypeError, ValueError) as e:
            print(type(e).__name__, e)
    bus = i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x3c)  # the failures left the slot free
    try:
        i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x3d)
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
    bus.send(0xAE, b"")
    bus.send(0x21, bytes([0x00, 0x7F]))

    def scene():
        palette = displayio.Palette(2)
        palette[0] = 0x000000
        palette[1] = 0xFFFFFF
        back = displayio.Bitmap(W, H, 2)
        for i, v in enumerate(BACK):
            back[i] = v == "1"
        x, y, w, h, values = SPRITE
        sprite = displayio.Bitmap(w, h, 2)
        for i, v in enumerate(values):
            sprite[i] = v
        root = displayio.Group()
        root.append(displayio.TileGrid(back, pixel_shader=palette))
        root.append(displayio.TileGrid(sprite, pixel_shader=palette, x=x, y=y))
        return root, sprite

    def show(display):
        # A full refresh, then one of the sprite pixel's dirty area.
        root, sprite = scene()
        display.root_group = root
        display.refresh()
        sprite[EDIT[0], EDIT[1]] = EDIT[2]
        display.refresh()

    common = dict(width=W, height=H, color_depth=1, grayscale=True, pixels_in_byte_share_row=False,
                  data_as_commands=True, auto_refresh=False)
    # Off, multiplex ratio 31, on.
    init = bytes([0xAE, 0x00, 0xA8, 0x01, 0x1F, 0xAF, 0x00])
    display = busdisplay.BusDisplay(bus, init, colstart=2, single_byte_bounds=True, set_column_command=0x21,
                                    set_row_command=0x22, brightness_command=0x81, **common)
    display.brightness = 0.5
    show(display)
    print("first drawn")

    step = digitalio.DigitalInOut(board.GP20)
    step.switch_to_input()
    while not step.value:
        time.sleep(0.01)
    displayio.release_displays()
    try:
        busdisplay.BusDisplay(i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x3d), b"", width=8, height=8,
                              SH1107_addressing=True)
    except ValueError as e:
        print("ValueError", e)
    displayio.release_displays()
    bus = i2cdisplaybus.I2CDisplayBus(i2c, device_address=0x3d, reset=board.GP22)
    display = busdisplay.BusDisplay(bus, bytes([0xAF, 0x00]), SH1107_addressing=True, **common)
    show(display)
    print("second drawn")
    while step.value:
        time.sleep(0.01)
    bus.reset()
    print("reset")
    while True:
        time.sleep(1)
""")


def expected(colour):
    lit = list(BACK)
    x0, y0, w, h, values = SPRITE
    values = list(values)
    values[EDIT[1] * w + EDIT[0]] = EDIT[2]
    for y in range(h):
        for x in range(w):
            lit[(y0 + y) * W + x0 + x] = values[y * w + x]
    image = Image.new("RGB", (W, H))
    image.putdata([colour if v else (0, 0, 0) for v in lit])
    return image


def snapshot(board_dir, path, name):
    result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(path), name],
                            capture_output=True, text=True, timeout=TIMEOUT)
    assert result.returncode == 0, result.stderr
    return Image.open(path).convert("RGB")


def writes(board_dir, address):
    log = subprocess.run([LUMORA, "bus", "--state", str(board_dir), "log", "i2c0"], capture_output=True, text=True,
                         timeout=TIMEOUT).stdout
    prefix = "i2c0 0x%02x W(2):" % address
    # Without the address probes (empty writes).
    return [line[len(prefix):].split(" ")[0] for line in log.splitlines()
            if line.startswith(prefix) and not line.startswith(prefix + "-")]


def test_i2c_displays_frame_bytes_and_show_the_composed_picture(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL)
    back = "".join(str(v) for v in BACK)  # a long list literal would take the board's whole stack
    put(board_dir, "code.py", "W, H, BACK, SPRITE, EDIT = %r\n" % ((W, H, back, SPRITE, EDIT),) + PROGRAM)
    child = boot(board_dir)
    try:
        child.expect_exact("TypeError i2c_bus must be of type I2C, not int")
        child.expect_exact("ValueError Unable to find I2C Display at 3e")
        child.expect_exact("ValueError Unable to find I2C Display at 13c")
        child.expect_exact("RuntimeError Too many display busses; forgot displayio.release_displays() ?")
        child.expect_exact("RuntimeError No reset pin")
        child.expect_exact("ValueError command must be 0-255")
        child.expect_exact("first drawn")
        got = snapshot(board_dir, tmp_path / "first.png", "i2c0@0x3c")
        assert list(got.getdata()) == list(expected((255, 255, 255)).getdata())
        # The bus name alone picks the first panel on it.
        assert list(snapshot(board_dir, tmp_path / "bus.png", "i2c0").getdata()) == list(got.getdata())
        subprocess.run([LUMORA, "pins", "--state", str(board_dir), "set", "GP20", "1"], check=True,
                       capture_output=True, timeout=TIMEOUT)
        child.expect_exact("ValueError color_depth must be 1 when SH1107_addressing is True")
        child.expect_exact("second drawn")
        got = snapshot(board_dir, tmp_path / "second.png", "i2c0@0x3d")
        assert list(got.getdata()) == list(expected((0x40, 0xC0, 0xFF)).getdata())
        # The reset pin's pulse puts the controller back as it powered up: off, memory cleared.
        subprocess.run([LUMORA, "pins", "--state", str(board_dir), "set", "GP20", "0"], check=True,
                       capture_output=True, timeout=TIMEOUT)
        child.expect_exact("reset")
        got = snapshot(board_dir, tmp_path / "reset.png", "i2c0@0x3d")
        assert set(got.getdata()) == {(0, 0, 0)}
    finally:
        quit_board(child)

    first = writes(board_dir, 0x3c)
    # Commands go as (0x80, byte) pairs: send() puts the command and its data in one transfer.
    assert first[:2] == ["80ae", "802180008" + "07f"]
    # The init records, each one command transfer; the brightness command with trunc(b * 255)
    # for the constructor's 1.0 and for 0.5.
    assert first[2:7] == ["80ae", "80a8801f", "80af", "808180ff", "8081807f"]
    # The full refresh in one band: the column window shifted by colstart 2, pages 0..3, then
    # the data after its 0x40 control byte.
    assert first[7:9] == ["8021800280" + "41", "8022800080" + "03"] and first[9].startswith("40")
    # The edited sprite pixel (3, 2) is display pixel (12, 7): one byte, column 14 of page 0.
    assert first[10:12] == ["8021800e80" + "0e", "8022800080" + "00"] and len(first[12]) == 4
    assert len(first) == 13
    second = writes(board_dir, 0x3d)
    # Page-addressed windows: the column as high and low nibble commands, the page as 0xb0 | page,
    # a band of 8 rows each.
    assert second[0] == "80af"
    for page in range(4):
        assert second[1 + 3 * page:3 + 3 * page] == ["80108000", "80b%d" % page]
        assert second[3 + 3 * page].startswith("40")
    assert second[13:] == ["8010800c", "80b0", second[15]] and len(second[15]) == 4
