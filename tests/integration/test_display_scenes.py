"""Scenes shown on a BusDisplay over FourWire, read back from the simulated panel with `lumora
display snapshot` and compared pixel for pixel with a reference drawn here with Pillow from
the display rules: palettes with transparency, converters, group scale, flips, transposed
grids, many tiles, rotations, and an edit refreshed through its dirty area."""

import json
import random
import subprocess
import textwrap

from PIL import Image

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

W, H = 40, 30  # the panel
MODEL = "spi0 panel dc=GP16 cs=GP17 width=%d height=%d\n" % (W, H)
rng = random.Random(20)


def grid(bw, bh, values, colors, tw, th, gw, gh, x, y, transparent=(), flip_x=False, flip_y=False,
         transpose=False, tiles=None, converter=None):
    ntiles = (bw // tw) * (bh // th)
    return dict(bw=bw, bh=bh, values=values, colors=colors, transparent=list(transparent), tw=tw, th=th, gw=gw,
                gh=gh, x=x, y=y, flip_x=flip_x, flip_y=flip_y, transpose=transpose,
                tiles=tiles if tiles is not None else [rng.randrange(ntiles) for _ in range(gw * gh)],
                converter=converter)


def rand_values(n, count):
    return [rng.randrange(count) for _ in range(n)]


PAL4 = [0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF80]
PAL16 = [rng.randrange(0x1000000) for _ in range(16)]
BACK = grid(1, 1, [0], [0x203040], 1, 1, W, H, 0, 0)

SCENES = [
    dict(rotation=0, scale=1, gx=0, gy=0, grids=[grid(8, 4, rand_values(32, 4), PAL4, 4, 4, 3, 2, 2, 3)]),
    dict(rotation=0, scale=1, gx=0, gy=0,
         grids=[BACK, grid(8, 8, rand_values(64, 4), PAL4, 4, 4, 4, 3, 5, 2, transparent=[0])]),
    dict(rotation=0, scale=2, gx=3, gy=1, grids=[grid(6, 4, rand_values(24, 16), PAL16, 3, 2, 3, 3, 1, 1)]),
    dict(rotation=0, scale=1, gx=0, gy=0,
         grids=[grid(8, 6, rand_values(48, 16), PAL16, 4, 3, 3, 2, 4, 4, flip_x=True),
                grid(8, 6, rand_values(48, 16), PAL16, 4, 3, 3, 2, 20, 10, flip_y=True, transparent=[3])]),
    dict(rotation=0, scale=1, gx=0, gy=0,
         grids=[grid(6, 4, rand_values(24, 16), PAL16, 3, 2, 4, 3, 6, 2, transpose=True, flip_x=True)]),
    dict(rotation=0, scale=1, gx=0, gy=0,  # hundreds of tiles
         grids=[grid(16, 16, rand_values(256, 16), PAL16, 2, 2, 20, 15, 0, 0)]),
    dict(rotation=0, scale=1, gx=0, gy=0,  # a converter instead of a palette
         grids=[grid(5, 5, [rng.randrange(0x1000000) for _ in range(25)], None, 5, 5, 2, 1, 7, 9,
                     converter="RGB888"),
                grid(4, 4, [rng.randrange(0x10000) for _ in range(16)], None, 4, 4, 1, 1, 25, 3,
                     converter="RGB565")]),
    dict(rotation=90, scale=1, gx=0, gy=0, grids=[BACK, grid(8, 4, rand_values(32, 4), PAL4, 4, 4, 3, 2, 2, 5)]),
    dict(rotation=180, scale=2, gx=1, gy=2, grids=[grid(6, 4, rand_values(24, 16), PAL16, 3, 2, 2, 2, 1, 0)]),
    dict(rotation=270, scale=1, gx=2, gy=1,
         grids=[grid(8, 6, rand_values(48, 16), PAL16, 4, 3, 3, 2, 4, 4, flip_y=True, transpose=True)]),
]
# The last scene again after moving its grid and changing a tile: a dirty-area refresh.
EDIT = dict(x=9, y=2, tile=(1, 1, 0))

PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import digitalio
    import displayio
    import fourwire
    import json
    import time

    with open("scenes.json") as f:
        W, H, SCENES, EDIT = json.load(f)

    step = digitalio.DigitalInOut(board.GP20)
    step.switch_to_input()

    def wait_step(level):
        while step.value != level:
            time.sleep(0.01)

    def build(scene):
        root = displayio.Group(scale=scene["scale"], x=scene["gx"], y=scene["gy"])
        made = []
        for g in scene["grids"]:
            bits = 32 if g["converter"] else 16
            b = displayio.Bitmap(g["bw"], g["bh"], 65536 if g["converter"] == "RGB565" else
                                 (len(g["colors"]) if g["colors"] else 2))
            if g["converter"] == "RGB888":
                shader = displayio.ColorConverter()
                # 24-bit values do not fit a Python-made bitmap: use a 16-bit one through RGB565.
                shader = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)
                b = displayio.Bitmap(g["bw"], g["bh"], 65536)
                for i, v in enumerate(g["values"]):
                    b[i] = ((v >> 19) & 0x1F) << 11 | ((v >> 10) & 0x3F) << 5 | ((v >> 3) & 0x1F)
            elif g["converter"] == "RGB565":
                shader = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)
                for i, v in enumerate(g["values"]):
                    b[i] = v
            else:
                shader = displayio.Palette(len(g["colors"]))
                for i, c in enumerate(g["colors"]):
                    shader[i] = c
                for i in g["transparent"]:
                    shader.make_transparent(i)
                for i, v in enumerate(g["values"]):
                    b[i] = v
            t = displayio.TileGrid(b, pixel_shader=shader, tile_width=g["tw"], tile_height=g["th"],
                                   width=g["gw"], height=g["gh"], x=g["x"], y=g["y"])
            for i, tile in enumerate(g["tiles"]):
                t[i] = tile
            t.flip_x = g["flip_x"]
            t.flip_y = g["flip_y"]
            t.transpose_xy = g["transpose"]
            root.append(t)
            made.append(t)
        return root, made

    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
    init = bytes([0x01, 0x80, 0x05, 0x11, 0x00, 0x3A, 0x01, 0x55, 0x29, 0x00])
    display = busdisplay.BusDisplay(bus, init, width=W, height=H, auto_refresh=False)
    level = 1
    for n, scene in enumerate(SCENES):
        root, made = build(scene)
        display.rotation = scene["rotation"]
        display.root_group = root
        display.refresh()
        print("scene", n)
        wait_step(level)
        level ^= 1
    made[0].x = EDIT["x"]
    made[0].y = EDIT["y"]
    made[0][EDIT["tile"][0], EDIT["tile"][1]] = EDIT["tile"][2]
    display.refresh()
    print("scene edit")
    wait_step(level)
    print("all done")
""")


def rgb565_to_panel(c):
    r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
    return ((r >> 3) << 3, (g >> 2) << 2, (b >> 3) << 3)


def reference(scene, edited=False):
    rot = scene["rotation"]
    lw, lh = (H, W) if rot in (90, 270) else (W, H)
    image = Image.new("RGB", (lw, lh), (0, 0, 0))
    s = scene["scale"]
    for k, g in enumerate(scene["grids"]):
        g = dict(g)
        if edited and k == 0:
            g["x"], g["y"] = EDIT["x"], EDIT["y"]
            tiles = list(g["tiles"])
            tiles[EDIT["tile"][1] * g["gw"] + EDIT["tile"][0]] = EDIT["tile"][2]
            g["tiles"] = tiles
        tw, th = g["tw"], g["th"]
        pw, ph = g["gw"] * tw, g["gh"] * th
        per_row = g["bw"] // tw
        for gy in range(ph):
            for gx in range(pw):
                tile = g["tiles"][(gy // th) * g["gw"] + gx // tw]
                sx = (tile % per_row) * tw + gx % tw
                sy = (tile // per_row) * th + gy % th
                v = g["values"][sy * g["bw"] + sx]
                if g["converter"] == "RGB565":
                    colour = ((v >> 11) << 3 << 16) | ((((v >> 5) & 0x3F) << 2) << 8) | ((v & 0x1F) << 3)
                elif g["converter"] == "RGB888":
                    colour = v
                else:
                    if v in g["transparent"]:
                        continue
                    colour = g["colors"][v]
                lx = pw - 1 - gx if g["flip_x"] else gx
                ly = ph - 1 - gy if g["flip_y"] else gy
                if g["transpose"]:
                    lx, ly = ly, lx
                x0, y0 = scene["gx"] + (g["x"] + lx) * s, scene["gy"] + (g["y"] + ly) * s
                image.paste(rgb565_to_panel(colour), (x0, y0, x0 + s, y0 + s))
    return image.transpose({0: None, 90: Image.ROTATE_270, 180: Image.ROTATE_180, 270: Image.ROTATE_90}[rot]) \
        if rot else image


def snapshot(board_dir, path):
    result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(path), "spi0"],
                            capture_output=True, text=True, timeout=TIMEOUT)
    assert result.returncode == 0, result.stderr
    return Image.open(path).convert("RGB")


def test_scenes_match_the_reference_pixel_for_pixel(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "scenes.json", json.dumps([W, H, SCENES, EDIT]))
    put(board_dir, "code.py", PROGRAM)
    child = boot(board_dir)
    try:
        level = 1
        for n, scene in enumerate(SCENES + [None]):
            child.expect_exact("scene %s" % (n if scene is not None else "edit"))
            got = snapshot(board_dir, tmp_path / ("scene%d.png" % n))
            want = reference(scene if scene is not None else SCENES[-1], edited=scene is None)
            if list(got.getdata()) != list(want.getdata()):
                want.save(tmp_path / ("want%d.png" % n))
                diff = sum(1 for a, b in zip(got.getdata(), want.getdata()) if a != b)
                raise AssertionError("scene %d differs in %d pixels (see %s)" % (n, diff, tmp_path))
            subprocess.run([LUMORA, "pins", "--state", str(board_dir), "set", "GP20", str(level)], check=True,
                           capture_output=True, timeout=TIMEOUT)
            level ^= 1
        child.expect_exact("all done")
    finally:
        quit_board(child)
    log = subprocess.run([LUMORA, "bus", "--state", str(board_dir), "log", "spi0"], capture_output=True, text=True,
                         timeout=TIMEOUT).stdout
    # The init sequence's records reach the panel in order, each a transfer of its own.
    outs = [line.split(" out=")[1].split(" ")[0] for line in log.splitlines() if " out=" in line]
    assert outs[:6] == ["01", "11", "3a", "55", "29", "2a"]


AUTO_PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import displayio
    import fourwire
    import time

    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
    display = busdisplay.BusDisplay(bus, b"", width=%d, height=%d)
    try:
        busdisplay.BusDisplay(bus, b"", width=8, height=8)
    except RuntimeError as e:
        print("RuntimeError", e)
    try:
        busdisplay.BusDisplay(bus, b"\\x01\\x03\\x00", width=8, height=8)
    except ValueError as e:
        print("ValueError", e)
    try:
        display.brightness = 0.5
    except RuntimeError as e:
        print("RuntimeError", e)
    palette = displayio.Palette(2)
    palette[1] = 0x00FF00
    bitmap = displayio.Bitmap(4, 3, 2)
    bitmap.fill(1)
    grid = displayio.TileGrid(bitmap, pixel_shader=palette, x=5, y=6)
    root = displayio.Group()
    root.append(grid)
    display.root_group = root
    try:
        displayio.Group().append(grid)
    except ValueError as e:
        print("ValueError", e)
    time.sleep(0.3)
    print("shown")
    while True:
        time.sleep(1)
""" % (W, H))


def test_auto_refresh_shows_the_root_group_without_a_refresh_call(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "code.py", AUTO_PROGRAM)
    child = boot(board_dir)
    try:
        child.expect_exact("RuntimeError Too many displays")
        child.expect_exact("ValueError Invalid init_sequence")
        child.expect_exact("RuntimeError Brightness not adjustable")
        child.expect_exact("ValueError Layer already in a group")
        child.expect_exact("shown")
        got = snapshot(board_dir, tmp_path / "auto.png")
        want = Image.new("RGB", (W, H), (0, 0, 0))
        want.paste((0, 252, 0), (5, 6, 9, 9))
        assert list(got.getdata()) == list(want.getdata())
    finally:
        quit_board(child)
