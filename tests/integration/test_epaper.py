"""epaperdisplay.EPaperDisplay against the board model's simulated e-paper panel: the black and
colour memories of a tricolour panel (pictures checked pixel by pixel against Pillow), the
bands and command sequences read back from the bus log, the minimum interval between
refreshes, the busy pin and the fixed refresh time, and a refresh that the board completes
after the program that started it has ended."""

import re
import subprocess
import textwrap

import pexpect

from PIL import Image, ImageDraw

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

W, H = 296, 128
MODEL = ("spi0 epaper dc=GP16 cs=GP17 busy=GP20 width=%d height=%d black=0x24 color=0x26 refresh=0x20 "
         "column=0x44 row=0x45 busy_ms=%d\n")

WHITE, BLACK, RED = 0xFFFFFF, 0x000000, 0xFF0000
# Rectangles (x1, y1, x2, y2 exclusive, colour) over a white ground.
RECTS = [(0, 0, 40, 20, BLACK), (37, 10, 120, 70, RED), (200, 100, 296, 128, BLACK), (150, 5, 153, 123, RED),
         (10, 90, 11, 91, BLACK), (295, 0, 296, 1, RED)]

SETUP = textwrap.dedent("""\
    import board
    import displayio
    import epaperdisplay
    import fourwire
    import time

    displayio.release_displays()
    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, reset=board.GP21,
                            baudrate=1000000)
    # Records: 0x12 with no data and a 500 ms delay; 0x01 with three data bytes.
    START = bytes([0x12, 0x80, 0xFF, 0x01, 0x03, 0x27, 0x01, 0x00])
    STOP = bytes([0x10, 0x01, 0x01])

    def scene(w, h, rects):
        bitmap = displayio.Bitmap(w, h, 3)
        palette = displayio.Palette(3)
        palette[0] = 0xFFFFFF
        palette[1] = 0x000000
        palette[2] = 0xFF0000
        index = {0xFFFFFF: 0, 0x000000: 1, 0xFF0000: 2}
        for x1, y1, x2, y2, c in rects:
            for y in range(y1, y2):
                for x in range(x1, x2):
                    bitmap[x, y] = index[c]
        group = displayio.Group()
        group.append(displayio.TileGrid(bitmap, pixel_shader=palette))
        return group, bitmap
""")


def reference(w, h, rects):
    image = Image.new("RGB", (w, h), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    for x1, y1, x2, y2, c in rects:
        draw.rectangle((x1, y1, x2 - 1, y2 - 1), fill=((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF))
    return image


def snapshot(board_dir, path):
    result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(path), "spi0"],
                            capture_output=True, text=True, timeout=TIMEOUT)
    assert result.returncode == 0, result.stderr
    return Image.open(path).convert("RGB")


def spi_writes(board_dir):
    """Every spi0 write as (length, the bytes shown in the log)."""
    writes = []
    for line in (board_dir / "bus_log.txt").read_text().splitlines():
        m = re.match(r"spi0 \S+ mode=\d bits=8 out=(.*?) in=", line)
        if not m:
            continue
        shown = m.group(1)
        cut = re.match(r"([0-9a-f]*)\.\.\.\((\d+) bytes\)", shown)
        writes.append((int(cut.group(2)), cut.group(1)) if cut else (len(shown) // 2, shown))
    return writes


def index_of(writes, sequence, start=0):
    """Where the run of writes (given by their hex) starts, at or after start."""
    hexes = [h for _, h in writes]
    for i in range(start, len(hexes) - len(sequence) + 1):
        if hexes[i:i + len(sequence)] == sequence:
            return i
    raise AssertionError("%r not in the bus log after write %d" % (sequence, start))


TRICOLOUR = SETUP + textwrap.dedent("""\
    display = epaperdisplay.EPaperDisplay(
        bus, START, STOP, width=%d, height=%d, ram_width=%d, ram_height=%d,
        set_column_window_command=0x44, set_row_window_command=0x45,
        write_black_ram_command=0x24, write_color_ram_command=0x26, highlight_color=0xFF0000,
        refresh_display_command=0x20, busy_pin=board.GP20, seconds_per_frame=2)
    group, bitmap = scene(display.width, display.height, RECTS)
    display.root_group = group
    print("time before", display.time_to_refresh)
    display.refresh()
    print("busy after refresh", display.busy)
    try:
        display.refresh()
    except RuntimeError as e:
        print("second:", e)
    t = display.time_to_refresh
    print("time to refresh ok", 0 < t <= 2.1, t)
    while display.busy:
        time.sleep(0.05)
    print("not busy")
    try:
        display.refresh()
    except RuntimeError as e:
        print("still too soon:", e)
    input("snapshot taken? ")
    while display.time_to_refresh > 0:
        time.sleep(0.05)
    # A small change after the interval: only its rows, in both memories.
    for x in range(8, 16):
        bitmap[x, 40] = 1
    display.refresh()
    print("second refresh done")
    while display.busy:
        time.sleep(0.05)
    print("done")
""") % (W, H, W, H)


def test_tricolour_panel_bands_picture_interval_and_busy_pin(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL % (W, H, 400))
    put(board_dir, "code.py", "RECTS = %r\n" % RECTS + TRICOLOUR)
    child = boot(board_dir)
    try:
        child.expect_exact("time before 0.0")
        child.expect_exact("busy after refresh True")
        child.expect_exact("second: Refresh too soon")
        child.expect_exact("time to refresh ok True")
        child.expect_exact("not busy")
        # The picture shows once the refresh command went out; the edit waits for the prompt.
        assert list(snapshot(board_dir, tmp_path / "a.png").getdata()) == list(reference(W, H, RECTS).getdata())
        child.expect_exact("still too soon: Refresh too soon")
        child.expect_exact("snapshot taken? ")
        child.send("\r")
        child.expect_exact("second refresh done")
        child.expect_exact("done")
        edited = reference(W, H, RECTS + [(8, 40, 16, 41, BLACK)])
        assert list(snapshot(board_dir, tmp_path / "b.png").getdata()) == list(edited.getdata())
    finally:
        quit_board(child)
    writes = spi_writes(board_dir)
    # The start sequence: 0x12 alone, then 0x01 with its three bytes.
    first = index_of(writes, ["12", "01", "270100"])
    # Black memory: window columns 0..36 (bytes, two address bytes each as the RAM is 296 wide)
    # and rows 0..127 (one byte each), then 37,888 pixels in 10 bands of 13 rows (13 * 296 / 8 = 481
    # bytes), the last of 11 rows (407 bytes).
    black = index_of(writes, ["44", "00000024", "45", "007f", "24"], first)
    bands = [n for n, _ in writes[black + 5:black + 15]]
    assert bands == [481] * 9 + [407]
    colour = index_of(writes, ["44", "00000024", "45", "007f", "26"], black + 15)
    assert colour == black + 15
    assert [n for n, _ in writes[colour + 5:colour + 15]] == [481] * 9 + [407]
    # The refresh command (an integer: no data), then the stop sequence once busy was released.
    assert [h for _, h in writes[colour + 15:colour + 18]] == ["20", "10", "01"]
    # The edit: byte 1 of row 40 (eight black pixels), in each memory.
    edit = index_of(writes, ["44", "00010001", "45", "2828", "24", "00"], colour + 18)
    assert [h for _, h in writes[edit + 6:edit + 12]] == ["44", "00010001", "45", "2828", "26", "00"]


NO_BUSY_PIN = SETUP + textwrap.dedent("""\
    # Two-byte record lengths: 0x22 with the one data byte 0xC7; no window commands; no busy pin.
    display = epaperdisplay.EPaperDisplay(
        bus, bytes([0x22, 0x00, 0x01, 0xC7]), bytes([0x10, 0x00, 0x01, 0x01]), width=64, height=16,
        ram_width=64, ram_height=16, write_black_ram_command=0x24, refresh_display_command=0x20,
        refresh_time=0.3, seconds_per_frame=0.1, two_byte_sequence_length=True)
    group, bitmap = scene(64, 16, [(0, 0, 8, 8, 0x000000)])
    display.root_group = group
    display.refresh()
    print("busy", display.busy)
    try:
        display.refresh()
    except RuntimeError as e:
        print("during refresh:", e)
    while display.busy:
        time.sleep(0.02)
    print("refresh time over")
    bitmap[60, 15] = 1
    display.refresh()
    print("edited")
    while display.busy:
        time.sleep(0.02)
    # A new start sequence (two-byte form: 0x33 without data) and a quarter turn.
    display.update_refresh_mode(bytes([0x33, 0x00, 0x00]), seconds_per_frame=0.1)
    display.rotation = 90
    print("rotated", display.width, display.height, display.rotation)
    while display.time_to_refresh > 0:
        time.sleep(0.02)
    display.refresh()
    while display.busy:
        time.sleep(0.02)
    for args in (dict(rotation=45), dict(refresh_display_command="x"), dict(start_sequence=b"\\x01\\x05\\x00")):
        displayio.release_displays()
        bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17)
        kw = dict(width=8, height=8, ram_width=8, ram_height=8, write_black_ram_command=0x24,
                  refresh_display_command=0x20)
        kw.update(args)
        start = kw.pop("start_sequence", START)
        try:
            epaperdisplay.EPaperDisplay(bus, start, STOP, **kw)
        except ValueError as e:
            print("refused:", e)
    d = epaperdisplay.EPaperDisplay(bus, START, STOP, width=8, height=8, ram_width=8, ram_height=8,
                                    write_black_ram_command=0x24, refresh_display_command=0x20)
    try:
        epaperdisplay.EPaperDisplay(bus, START, STOP, width=8, height=8, ram_width=8, ram_height=8,
                                    write_black_ram_command=0x24, refresh_display_command=0x20)
    except RuntimeError as e:
        print("second display:", e)
    try:
        d.show(displayio.Group())
    except AttributeError as e:
        print("show:", e)
    print("all done")
""")


def test_two_byte_records_refresh_time_whole_screen_rewrites_and_errors(board_dir):
    (board_dir / "board_model.txt").write_text(MODEL % (64, 16, 0))
    put(board_dir, "code.py", NO_BUSY_PIN)
    child = boot(board_dir)
    try:
        child.expect_exact("busy True")
        child.expect_exact("during refresh: Refresh too soon")
        child.expect_exact("refresh time over")
        child.expect_exact("edited")
        child.expect_exact("rotated 16 64 90")
        child.expect_exact("refused: Display rotation must be in 90 degree increments")
        child.expect_exact("refused: Invalid refresh_display_command")
        child.expect_exact("refused: Invalid start_sequence")
        child.expect_exact("second display: Too many displays")
        child.expect_exact("show: .show(x) removed. Use .root_group = x")
        child.expect_exact("all done")
    finally:
        quit_board(child)
    writes = spi_writes(board_dir)
    first = index_of(writes, ["22", "c7", "24"])
    # 64 x 16 pixels in one band (128 bytes); the integer refresh command with the two-byte
    # form's empty record; the stop sequence after the refresh time.
    assert [n for n, _ in writes[first + 3:first + 4]] == [128]
    assert [h for _, h in writes[first + 4:first + 7]] == ["20", "10", "01"]
    # Without a row window the one-pixel edit rewrites the whole memory.
    second = index_of(writes, ["22", "c7", "24"], first + 7)
    assert writes[second + 3][0] == 128
    # The new start sequence, then the whole rotated screen (a new root transform).
    third = index_of(writes, ["33", "24"], second + 4)
    assert writes[third + 2][0] == 128


AFTER_END = SETUP + textwrap.dedent("""\
    display = epaperdisplay.EPaperDisplay(
        bus, START, bytearray(STOP), width=64, height=16, ram_width=64, ram_height=16,
        write_black_ram_command=0x24, refresh_display_command=bytearray([0x20, 0x00]),
        busy_pin=board.GP20, seconds_per_frame=60)
    group, bitmap = scene(64, 16, [(0, 0, 64, 16, 0x000000)])
    display.root_group = group
    display.refresh()
    print("ending while busy", display.busy)
""")


def test_refresh_completes_after_the_program_ended(board_dir, tmp_path):
    # The sequences given to the display were the program's own bytearrays; the stop sequence
    # goes out after the program and its heap are gone, and a later program's heap has been
    # written over that memory meanwhile.
    (board_dir / "board_model.txt").write_text(MODEL % (64, 16, 1500))
    put(board_dir, "code.py", AFTER_END)
    child = boot(board_dir)
    try:
        child.expect_exact("ending while busy True")
        child.expect_exact("Press any key to enter the REPL")
        child.send("\r")
        child.expect_exact(">>> ")
        # Every free byte of the new heap written over.
        child.send("junk = []; exec('try:\\n while True: junk.append(bytearray(b\"\\\\xee\" * 64))\\n"
                   "except MemoryError: pass'); junk = None; print('fill' + 'ed')" + "\r")
        child.expect_exact("filled")
        child.send("import board, digitalio; busy = digitalio.DigitalInOut(board.GP20)" + "\r")
        # Polled from here: the panel's busy line, then the stop sequence in the bus log.
        for _ in range(200):
            child.send("print('busy', busy.value)" + "\r")
            if child.expect(["busy True", "busy False"]) == 1:
                break
        for _ in range(200):
            writes = spi_writes(board_dir)
            refresh = index_of(writes, ["20"])
            if len(writes) >= refresh + 3:
                break
            child.send("print('wait' + 'ing')" + "\r")
            child.expect_exact("waiting")
        assert [h for _, h in writes[refresh + 1:refresh + 3]] == ["10", "01"]
        image = snapshot(board_dir, tmp_path / "end.png")
        assert set(image.getdata()) == {(0, 0, 0)}
        # The next program releases the display that outlived its own.
        child.send("import displayio; displayio.release_displays(); print('releas' + 'ed')" + "\r")
        child.expect_exact("released")
    finally:
        quit_board(child)


TERMINAL_AFTER = SETUP + textwrap.dedent("""\
    display = epaperdisplay.EPaperDisplay(
        bus, START, STOP, width=128, height=64, ram_width=128, ram_height=64,
        write_black_ram_command=0x24, refresh_display_command=0x20, busy_pin=board.GP20,
        seconds_per_frame=0.5)
    group, bitmap = scene(128, 64, [(0, 0, 128, 64, 0xFFFFFF)])
    display.root_group = group
    display.refresh()
    print("program drew white")
""")


def test_the_wait_after_a_program_draws_the_terminal_once_the_interval_allows(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL % (128, 64, 100))
    put(board_dir, "code.py", TERMINAL_AFTER)
    child = boot(board_dir)
    try:
        child.expect_exact("program drew white")
        child.expect_exact("Press any key to enter the REPL")
        # The wait loop's refresh: a second refresh command in the bus log.
        for _ in range(500):
            refreshes = [i for i, (_, h) in enumerate(spi_writes(board_dir)) if h == "20"]
            if len(refreshes) >= 2:
                break
            child.expect([pexpect.TIMEOUT], timeout=0.02)
        assert len(refreshes) >= 2
        # The console's text, light on a dark ground, replaced the program's white panel.
        colours = set(snapshot(board_dir, tmp_path / "terminal.png").getdata())
        assert colours == {(0, 0, 0), (255, 255, 255)}
    finally:
        quit_board(child)
