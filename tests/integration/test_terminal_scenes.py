"""Text terminals on a BusDisplay over FourWire, read back from the simulated panel with `lumora
display snapshot` and compared pixel for pixel with a reference drawn here with Pillow.

The reference is a terminal written in this file from the terminal's rules (cells placed at the
cursor, wrapping, scrolling by the grid's cyclic top-left row, the cursor and clear sequences,
the title on the status bar) and a tile renderer. It takes the font's and the logo's pixels from
the board, as data; everything else it works out itself. Each scene's text reaches the board in
several writes, some cut inside a sequence or a character, while the reference reads it whole.
The last scene is the console itself, with its status line, shown on the display."""

import json
import re
import subprocess
import textwrap

from PIL import Image

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

W, H = 160, 96
MODEL = "spi0 panel dc=GP16 cs=GP17 width=%d height=%d\n" % (W, H)
CELL_W, CELL_H = 6, 12
ESC = "\x1b"

SCENES = [
    # Lines, wrapping at the end of a row, scrolling the whole screen several times, tab and
    # backspace, characters the font lacks, ignored control characters.
    dict(cols=20, rows=4, x=4, y=8, scale=1, fg=0xFFE060, bg=0x102040, status=0,
         writes=["first line\r\n", "second\tcolumn\r\n", "a long line that wraps past the end of its row",
                 "\r\nabc\x08\x08XY\r\n", "\u00e9t\u00e9 \U0001f40d ok\x07\x01\r\n", "li", "ne 6\r\nline 7"]),
    # Clearing, positioning (from the visible top, clamped), erasing to the end of the row, moving
    # left, unknown and private sequences; a scale of 2.
    dict(cols=12, rows=3, x=1, y=2, scale=2, fg=0x00FF80, bg=0x400000, status=0,
         writes=["junk to be cleared\r\nmore\r\n", ESC + "[2J", ESC + "[2;4Hmid", ESC + "[1;1Htop row!",
                 ESC + "[1;5H" + ESC + "[K", ESC + "[9;99H$", ESC + "[3;1Hbot" + ESC + "[2D>",
                 ESC + "[5A" + ESC + "[?25l" + ESC + "x!"]),
    # The same sequences cut at every awkward place.
    dict(cols=16, rows=3, x=8, y=20, scale=1, fg=0xFFFFFF, bg=0x000080, status=0,
         writes=["one\r\ntwo\r\n", ESC, "[", "2", ";", "6", "H", "X", ESC + "[1", ";2H", b"Y\xc3", b"\xa9Z", ESC + "[",
                 "K", "\r\n", ESC + "[?2", "5hend"]),
    # A title on a status bar (cut at the bar's end), then a shorter one, then text.
    dict(cols=18, rows=3, x=2, y=30, scale=1, fg=0xC0C0C0, bg=0x202020, status=12,
         writes=["text before" + ESC + "]0;a title longer than the bar" + ESC + "\\ after",
                 ESC + "]0;short" + ESC, "\\", ESC + "]2;ignored" + ESC + "\\", "\r\nnext"]),
]

for _scene in SCENES:
    _scene["writes"] = [(w if isinstance(w, bytes) else w.encode()).hex() for w in _scene["writes"]]

CONSOLE_TEXT = ESC + "[2J" + "".join("console line %d\r\n" % i for i in range(9)) + "last\tone"

PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import digitalio
    import displayio
    import fourwire
    import json
    import supervisor
    import sys
    import terminalio
    import time

    with open("scenes.json") as f:
        SCENES, CONSOLE_TEXT = json.load(f)

    step = digitalio.DigitalInOut(board.GP20)
    step.switch_to_input()
    level = 1

    def wait_step():
        global level
        while step.value != level:
            time.sleep(0.01)
        level ^= 1

    F = terminalio.FONT
    fb = F.bitmap
    for y in range(fb.height):
        print("FONT", "".join(str(fb[x, y]) for x in range(fb.width)))
    T = displayio.LUMORA_TERMINAL
    logo = T[1]
    print("LOGO", logo.x, logo.y, logo.bitmap.width,
          json.dumps([logo.bitmap[i] for i in range(logo.bitmap.width * logo.bitmap.height)]),
          json.dumps([None if logo.pixel_shader.is_transparent(i) else logo.pixel_shader[i]
                      for i in range(len(logo.pixel_shader))]))

    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=24000000)
    display = busdisplay.BusDisplay(bus, b"", width=%d, height=%d, auto_refresh=False)
    for n, s in enumerate(SCENES):
        pal = displayio.Palette(2)
        pal[0] = s["bg"]
        pal[1] = s["fg"]
        grid = displayio.TileGrid(fb, pixel_shader=pal, width=s["cols"], height=s["rows"], tile_width=6,
                                  tile_height=12, x=s["x"], y=s["y"])
        root = displayio.Group(scale=s["scale"])
        root.append(grid)
        bar = None
        if s["status"]:
            bar = displayio.TileGrid(fb, pixel_shader=pal, width=s["status"], height=1, tile_width=6,
                                     tile_height=12, x=s["x"], y=0)
            root.append(bar)
        term = terminalio.Terminal(grid, F, status_bar=bar)
        for w in s["writes"]:
            term.write(bytes.fromhex(w))
        display.root_group = root
        display.refresh()
        print("scene", n)
        wait_step()

    # The console: its own group, the status line redrawn onto it, then known text.
    display.root_group = T
    supervisor.status_bar.display = False
    supervisor.status_bar.display = True
    time.sleep(0.2)
    sys.stdout.write(CONSOLE_TEXT)
    display.refresh()
    print("scene console")
    wait_step()
    # With the status line kept off the display, its row is blank.
    supervisor.status_bar.display = False
    time.sleep(0.2)
    display.refresh()
    print("scene no status")
    wait_step()
    # A quarter turn lays the console out again for the turned size, empty.
    display.rotation = 90
    sys.stdout.write(CONSOLE_TEXT)
    display.refresh()
    print("scene rotated")
    wait_step()
    print("all done")
""" % (W, H))


class Terminal:
    """The terminal's rules, for the reference: a tile map of glyph indices (None: a space's
    index 0 is used for blanks), the cursor in map coordinates, and the map row drawn at the
    top of the grid."""

    def __init__(self, cols, rows, status=0):
        self.w, self.h = cols, rows
        self.map = [[0] * cols for _ in range(rows)]
        self.bar = [0] * status
        self.cx = self.cy = 0
        self.sx = 0
        self.top = 1
        self.osc = None  # the command number while inside ESC ] n ;

    @staticmethod
    def glyph(c):
        return ord(c) - 32 if 32 <= ord(c) <= 126 else None

    def put(self, c):
        g = self.glyph(c)
        if g is None:
            return
        self.map[self.cy][self.cx] = g
        self.cx += 1
        if self.cx >= self.w:
            self.cx = 0
            self.cy = (self.cy + 1) % self.h

    def title_char(self, c):
        if self.osc != 0 or not self.bar or self.sx >= len(self.bar):
            return
        if self.sx == 0:
            self.bar = [0] * len(self.bar)
        g = self.glyph(c)
        if g is not None:
            self.bar[self.sx] = g
            self.sx += 1

    def moved(self, start):
        """After a character: a cursor that has just left the bottom screen row scrolls the
        screen up one row and blanks the new bottom row."""
        if self.cx >= self.w:
            self.cx = 0
            self.cy += 1
        self.cy %= self.h
        if self.cy != start:
            if (self.cy - 1) % self.h == (self.top - 1) % self.h:
                self.top = (self.cy + 1) % self.h
                self.map[self.cy] = [0] * self.w
                self.cx = 0
        return self.cy

    def sequence(self, s, i):
        """The sequence at s[i] (an ESC); returns the index after what it consumed."""
        if self.osc is not None:
            if s[i + 1:i + 2] == "\\":
                self.osc = None
                self.sx = 0
                return i + 2
            self.title_char(s[i])
            return i + 1
        kind = s[i + 1:i + 2]
        m = re.match(r"(\d{0,5})", s[i + 2:])
        digits = m.group(1)
        if len(digits) == 5:
            return i + 2 + 5
        j = i + 2 + len(digits)
        final = s[j:j + 1]
        if kind == "]":
            if final == ";":
                self.osc = int(digits or 0)
                return j + 1
            return i + 1
        if kind != "[":
            return i + 1
        params = [int(digits or 0)]
        while final == ";" and len(params) < 3:
            m = re.match(r"(\d*)", s[j + 1:])
            params.append(int(m.group(1) or 0))
            j += 1 + len(m.group(1))
            final = s[j:j + 1]
        params += [0, 0]
        if final == "?":
            m = re.match(r"[0-9;<=>?]*[@-~]", s[j:])
            return j + len(m.group(0))
        if final == "D":
            self.cx = max(0, self.cx - params[0])
        elif final == "H":
            row = min(max(params[0] - 1, 0), self.h - 1)
            col = min(max(params[1] - 1, 0), self.w - 1)
            self.cx, self.cy = col, (row + self.top) % self.h
            self.new_start = self.cy
        elif final == "J" and params[0] == 2:
            self.top = 0
            self.cx = self.cy = 0
            self.map = [[0] * self.w for _ in range(self.h)]
            self.new_start = 0
        elif final == "K":
            self.map[self.cy][self.cx:] = [0] * (self.w - self.cx)
        return j + 1

    def write(self, s):
        start = self.cy
        i = 0
        while i < len(s):
            c = s[i]
            if c == ESC:
                self.new_start = None
                i = self.sequence(s, i)
                if self.new_start is not None:
                    start = self.new_start  # positioning never scrolls
                if self.osc is None:
                    start = self.moved(start)
                continue
            i += 1
            if self.osc is not None:
                self.title_char(c)
                continue
            if c == "\x08":
                self.cx = max(0, self.cx - 1)
            elif c == "\t":
                for _ in range(4):
                    self.put(" ")
            elif c == "\n":
                self.cy += 1
            elif c == "\r":
                self.cx = 0
            elif ord(c) >= 32:
                self.put(c)
            start = self.moved(start)

    def screen_row(self, r):
        return self.map[(r + self.top) % self.h]


def to_panel(c):
    r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
    return ((r >> 3) << 3, (g >> 2) << 2, (b >> 3) << 3)


def draw_cells(image, font, rows, x0, y0, scale, fg, bg):
    """Cells (rows of glyph indices, top screen row first) at grid position x0, y0 in the
    group's pixels, each group pixel a scale x scale block."""
    for r, row in enumerate(rows):
        for c, g in enumerate(row):
            for py in range(CELL_H):
                for px in range(CELL_W):
                    colour = fg if font[py][g * CELL_W + px] else bg
                    x = (x0 + c * CELL_W + px) * scale
                    y = (y0 + r * CELL_H + py) * scale
                    image.paste(to_panel(colour), (x, y, x + scale, y + scale))


def reference_scene(scene, font):
    t = Terminal(scene["cols"], scene["rows"], scene["status"])
    t.write(b"".join(bytes.fromhex(w) for w in scene["writes"]).decode())
    image = Image.new("RGB", (W, H), (0, 0, 0))
    draw_cells(image, font, [t.screen_row(r) for r in range(t.h)], scene["x"], scene["y"], scene["scale"],
               scene["fg"], scene["bg"])
    if scene["status"]:
        draw_cells(image, font, [t.bar], scene["x"], 0, scene["scale"], scene["fg"], scene["bg"])
    return image


def reference_console(font, logo, text, title=None, w=W, h=H):
    """The console's layout for a w x h display: scale 1 (fewer than 121 columns), as many
    6 x 12 cells as fit, one row of them for the status bar right of the 12-pixel logo, the
    scroll area bottom- and right-aligned below it."""
    cols, rows = w // CELL_W, h // CELL_H
    t = Terminal(cols, rows - 1, (w - 13) // CELL_W)
    t.write(text)
    if title is not None:
        t.osc = 0
        for c in title:
            t.title_char(c)
    image = Image.new("RGB", (w, h), (0, 0, 0))
    draw_cells(image, font, [t.screen_row(r) for r in range(t.h)], w - cols * CELL_W,
               h - (rows - 1) * CELL_H, 1, 0xFFFFFF, 0x000000)
    draw_cells(image, font, [t.bar], w - len(t.bar) * CELL_W, 12 - CELL_H, 1, 0xFFFFFF, 0x000000)
    lx, ly, lw, values, colours = logo
    for i, v in enumerate(values):
        if colours[v] is not None:
            image.putpixel((lx + i % lw, ly + i // lw), to_panel(colours[v]))
    return image


def snapshot(board_dir, path):
    result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(path), "spi0"],
                            capture_output=True, text=True, timeout=TIMEOUT)
    assert result.returncode == 0, result.stderr
    return Image.open(path).convert("RGB")


def compare(got, want, tmp_path, name):
    if list(got.getdata()) != list(want.getdata()):
        want.save(tmp_path / ("want-%s.png" % name))
        got.save(tmp_path / ("got-%s.png" % name))
        diff = sum(1 for a, b in zip(got.getdata(), want.getdata()) if a != b)
        raise AssertionError("scene %s differs in %d pixels (see %s)" % (name, diff, tmp_path))


def test_terminal_scenes_match_the_reference_pixel_for_pixel(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "scenes.json", json.dumps([SCENES, CONSOLE_TEXT]))
    put(board_dir, "code.py", PROGRAM)
    child = boot(board_dir)
    level = 1

    def next_step():
        nonlocal level
        subprocess.run([LUMORA, "pins", "--state", str(board_dir), "set", "GP20", str(level)], check=True,
                       capture_output=True, timeout=TIMEOUT)
        level ^= 1

    try:
        font = []
        for _ in range(CELL_H):
            child.expect(r"FONT ([01]+)\r\n")
            font.append([int(b) for b in child.match.group(1)])
        assert all(len(row) == 95 * CELL_W for row in font)
        child.expect(r"LOGO (\d+) (\d+) (\d+) (\[.*?\]) (\[.*?\])\r\n")
        logo = (int(child.match.group(1)), int(child.match.group(2)), int(child.match.group(3)),
                json.loads(child.match.group(4)), json.loads(child.match.group(5)))
        for n, scene in enumerate(SCENES):
            child.expect_exact("scene %d" % n)
            compare(snapshot(board_dir, tmp_path / ("scene%d.png" % n)), reference_scene(scene, font), tmp_path, n)
            next_step()
        child.expect_exact("scene console")
        titles = re.findall(ESC + r"\]0;(.*?)" + ESC + r"\\", child.before)
        assert titles and " | code.py | " in titles[-1]
        compare(snapshot(board_dir, tmp_path / "console.png"), reference_console(font, logo, CONSOLE_TEXT, titles[-1]), tmp_path,
                "console")
        next_step()
        child.expect_exact("scene no status")
        # What reached the console after the last scene: the marker line of that scene.
        compare(snapshot(board_dir, tmp_path / "no-status.png"),
                reference_console(font, logo, CONSOLE_TEXT + "scene console\r\n"), tmp_path, "no status")
        next_step()
        child.expect_exact("scene rotated")
        # Drawn in the turned display's coordinates, then turned back to the panel's.
        turned = reference_console(font, logo, CONSOLE_TEXT, w=H, h=W).transpose(Image.ROTATE_270)
        compare(snapshot(board_dir, tmp_path / "rotated.png"), turned, tmp_path, "rotated")
        next_step()
        child.expect_exact("all done")
    finally:
        quit_board(child)


HEAP_PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import displayio
    import fourwire
    import gc
    import json
    import supervisor
    import time

    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=24000000)
    display = busdisplay.BusDisplay(bus, b"", width=%d, height=%d)
    print("DISPLAY UP")
    line = "0123456789" * 6 + "abc"
    lines = range(80)
    time.sleep(0.1)
    gc.collect()
    before = gc.mem_alloc()
    for i in lines:
        print(line)
    after = gc.mem_alloc()
    print("heap", before, after, display.root_group is displayio.LUMORA_TERMINAL)
    supervisor.runtime.display = display
    print("primary", supervisor.runtime.display is display)
    try:
        supervisor.runtime.display = bus
    except TypeError as e:
        print("TypeError")
    logo = displayio.LUMORA_TERMINAL[1]
    print("LOGO", logo.x, logo.y, logo.bitmap.width,
          json.dumps([logo.bitmap[i] for i in range(logo.bitmap.width * logo.bitmap.height)]),
          json.dumps([None if logo.pixel_shader.is_transparent(i) else logo.pixel_shader[i]
                      for i in range(len(logo.pixel_shader))]))
    fb = displayio.LUMORA_TERMINAL[0].bitmap
    for y in range(fb.height):
        print("FONT", "".join(str(fb[x, y]) for x in range(fb.width)))
""" % (W, H))


def test_console_on_the_display_takes_no_heap_and_stays_after_the_program(board_dir, tmp_path):
    # 80 lines of 64 bytes (with CR LF) go through the display terminal, scrolling it every
    # line, while the display refreshes from the supervisor tick. When the program has ended,
    # the display goes on showing the console: everything printed since it was made, the
    # status lines and the supervisor's messages after the program.
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "code.py", HEAP_PROGRAM)
    child = boot(board_dir)
    seen = []  # the console's output from the display's start, as the display received it

    def expect(pattern, exact=False):
        (child.expect_exact if exact else child.expect)(pattern)
        seen.append(child.before + child.after)
        return child.match

    try:
        child.expect_exact("DISPLAY UP\r\n")
        seen.append(child.after)
        before, after, shown = expect(r"heap (\d+) (\d+) (\w+)\r\n").groups()
        assert shown == "True"
        assert int(before) > 0 and int(after) == int(before), (before, after)
        expect("primary True", exact=True)
        expect("TypeError", exact=True)
        m = expect(r"LOGO (\d+) (\d+) (\d+) (\[.*?\]) (\[.*?\])\r\n")
        logo = (int(m.group(1)), int(m.group(2)), int(m.group(3)), json.loads(m.group(4)), json.loads(m.group(5)))
        font = [[int(b) for b in expect(r"FONT ([01]+)\r\n").group(1)] for _ in range(CELL_H)]
        expect("Press any key to enter the REPL. Use CTRL-D to reload.\r\n", exact=True)
        want = reference_console(font, logo, "".join(seen))
        for attempt in range(200):  # until the last frame is drawn
            got = snapshot(board_dir, tmp_path / "after.png")
            if list(got.getdata()) == list(want.getdata()):
                break
        compare(got, want, tmp_path, "after the program")
    finally:
        quit_board(child)


LIFECYCLE_PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import displayio
    import fourwire
    import supervisor
    if supervisor.runtime.run_reason == supervisor.RunReason.STARTUP:
        bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17)
        display = busdisplay.BusDisplay(bus, b"", width=%d, height=%d)
        print("made")
    else:
        try:
            fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17)
        except RuntimeError as e:
            print("RuntimeError", e)
        displayio.release_displays()
        fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17)
        print("made again")
""" % (W, H))


def test_a_display_and_its_bus_outlive_the_program_until_released(board_dir):
    # The display made by the program is still there at the prompt and in the next program,
    # until release_displays().
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "code.py", LIFECYCLE_PROGRAM)
    child = boot(board_dir)
    try:
        child.expect_exact("made")
        child.expect_exact("Press any key to enter the REPL. Use CTRL-D to reload.")
        child.send("x")
        child.expect_exact(">>> ")
        child.send("import board, fourwire\r")
        child.expect_exact(">>> ")
        child.send("fourwire.FourWire(board.SPI(), command=board.GP16)\r")
        child.expect_exact("RuntimeError: Too many display busses; forgot displayio.release_displays() ?")
        child.expect_exact(">>> ")
        child.sendcontrol("d")
        child.expect_exact("RuntimeError Too many display busses; forgot displayio.release_displays() ?")
        child.expect_exact("made again")
    finally:
        quit_board(child)
