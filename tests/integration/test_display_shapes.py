"""Vector shapes and per-tile palette mapping shown on a BusDisplay over FourWire, read back from
the simulated panel with `lumora display snapshot` and compared pixel for pixel with a model of
the shapes written here in Python: circles, rectangles and self-crossing polygons over a
background, a transparent colour that lets the layers below show, group scale (which moves
shapes but keeps their pixels 1:1), rotations, a colour converter, edits refreshed through their
dirty areas, and a tile grid coloured tile by tile through a TilePaletteMapper."""

import json
import random
import subprocess
import textwrap

from PIL import Image

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

W, H = 48, 36
MODEL = "spi0 panel dc=GP16 cs=GP17 width=%d height=%d\n" % (W, H)
PAL = [0x000000, 0xFF2000, 0x00FF40, 0x2040FF, 0xFFFF80]  # index 0 is transparent
BACK = 0x203040
rng = random.Random(116)

STAR = [(10, 0), (16, 19), (0, 7), (20, 7), (4, 19)]
SHAPES = [
    dict(kind="circle", r=6, x=9, y=9, ci=1),
    dict(kind="rect", w=14, h=5, x=4, y=20, ci=2),
    dict(kind="poly", points=STAR, x=24, y=2, ci=3),
    dict(kind="circle", r=4, x=30, y=24, ci=0),  # transparent: the layers below show
    dict(kind="poly", points=[(0, 0), (9, 2), (3, 8)], x=36, y=20, ci=4),
    dict(kind="rect", w=6, h=6, x=16, y=6, ci=0x1F3F, converter=True),
]
SCENES = [
    dict(rotation=0, scale=1, gx=0, gy=0, shapes=SHAPES),
    dict(rotation=0, scale=2, gx=3, gy=1, shapes=[dict(SHAPES[0], x=4, y=5), dict(SHAPES[2], x=10, y=1),
                                                 dict(SHAPES[1], x=1, y=12)]),
    dict(rotation=90, scale=1, gx=2, gy=1, shapes=SHAPES[:3]),
    dict(rotation=180, scale=2, gx=1, gy=2, shapes=[dict(SHAPES[4], x=2, y=3), dict(SHAPES[0], x=14, y=6)]),
    dict(rotation=270, scale=1, gx=0, gy=0, shapes=SHAPES[1:5]),
]
# The last scene (rotated) again after editing its shapes: a move, a new width, new points, a
# colour for the transparent circle and a new place for it, a hidden shape.
EDITS = [(0, "x", 14), (0, "width", 9), (1, "points", [(0, 0), (12, 0), (6, 10)]), (2, "color_index", 2),
         (2, "location", [6, 26]), (3, "hidden", True)]

# A sprite sheet of four-colour tiles, each tile position coloured through its own table.
SHEET = [rng.randrange(4) for _ in range(8 * 8)]
MAPPED = dict(tiles=[0, 3, 1, 2, 2, 0], tables={"1,0": [3, 2, 1, 0], "2,1": [1, 1], "0,1": [0, 0, 0, 4]},
              edit=("0,0", [2, 3, 0, 1]))
MAP_PAL = [0x101010, 0xE02020, 0x20E020, 0x2020E0, 0xF0F0F0]  # entry 4 only through a table

PROGRAM = textwrap.dedent("""\
    import board
    import busdisplay
    import digitalio
    import displayio
    import fourwire
    import json
    import tilepalettemapper
    import time
    import vectorio

    with open("shapes.json") as f:
        W, H, PAL, BACK, SCENES, EDITS, SHEET, MAPPED, MAP_PAL = json.load(f)
    step = digitalio.DigitalInOut(board.GP20)
    step.switch_to_input()
    level = 1

    def wait_step():
        global level
        while step.value != level:
            time.sleep(0.01)
        level ^= 1

    palette = displayio.Palette(len(PAL))
    for i, c in enumerate(PAL):
        palette[i] = c
    palette.make_transparent(0)
    converter = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)

    def background():
        p = displayio.Palette(1)
        p[0] = BACK
        return displayio.TileGrid(displayio.Bitmap(1, 1, 1), pixel_shader=p, width=W, height=H)

    def shape(s):
        shader = converter if s.get("converter") else palette
        if s["kind"] == "circle":
            return vectorio.Circle(pixel_shader=shader, radius=s["r"], x=s["x"], y=s["y"], color_index=s["ci"])
        if s["kind"] == "rect":
            return vectorio.Rectangle(pixel_shader=shader, width=s["w"], height=s["h"], x=s["x"], y=s["y"],
                                      color_index=s["ci"])
        return vectorio.Polygon(pixel_shader=shader, points=[tuple(p) for p in s["points"]], x=s["x"], y=s["y"],
                                color_index=s["ci"])

    bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17, baudrate=1000000)
    display = busdisplay.BusDisplay(bus, b"", width=W, height=H, auto_refresh=False)
    for n, scene in enumerate(SCENES):
        display.rotation = scene["rotation"]
        root = displayio.Group(scale=scene["scale"], x=scene["gx"], y=scene["gy"])
        root.append(background())
        made = [shape(s) for s in scene["shapes"]]
        for m in made:
            root.append(m)
        display.root_group = root
        display.refresh()
        print("scene", n)
        wait_step()
    for k, name, value in EDITS:
        setattr(made[k], name, [tuple(p) for p in value] if name == "points" else
                tuple(value) if name == "location" else value)
    display.refresh()
    print("scene edits")
    wait_step()

    sheet = displayio.Bitmap(8, 8, 4)
    for i, v in enumerate(SHEET):
        sheet[i] = v
    mpal = displayio.Palette(len(MAP_PAL))
    for i, c in enumerate(MAP_PAL):
        mpal[i] = c
    mapper = tilepalettemapper.TilePaletteMapper(mpal, 4)
    grid = displayio.TileGrid(sheet, pixel_shader=mapper, width=3, height=2, tile_width=4, tile_height=4, x=5, y=4)
    for i, t in enumerate(MAPPED["tiles"]):
        grid[i] = t
    for key, table in MAPPED["tables"].items():
        x, y = key.split(",")
        mapper[int(x), int(y)] = table
    root = displayio.Group(scale=2)
    root.append(grid)
    display.rotation = 0
    display.root_group = root
    display.refresh()
    print("scene mapped")
    wait_step()
    key, table = MAPPED["edit"]
    x, y = key.split(",")
    mapper[int(x), int(y)] = table
    display.refresh()
    print("scene mapped edit")
    wait_step()
    print("all done")
""")


def to_panel(c):
    r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
    return ((r >> 3) << 3, (g >> 2) << 2, (b >> 3) << 3)


def rgb565_colour(v):
    return (((v >> 11) & 0x1F) << 3) << 16 | (((v >> 5) & 0x3F) << 2) << 8 | (v & 0x1F) << 3


def winding(points, x, y):
    """Non-zero winding number of pixel (x, y) against the closed outline, edges half-open in y."""
    n = 0
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        cross = (x2 - x1) * (y - y1) - (x - x1) * (y2 - y1)
        if y1 <= y < y2 and cross > 0:
            n += 1
        elif y2 <= y < y1 and cross < 0:
            n -= 1
    return n


def covers(s, sx, sy):
    if s["kind"] == "circle":
        return sx * sx + sy * sy <= s["r"] * s["r"]
    if s["kind"] == "rect":
        return 0 <= sx < s["w"] and 0 <= sy < s["h"]
    return winding(s["points"], sx, sy) != 0


def colour_of(s):
    if s.get("converter"):
        return rgb565_colour(s["ci"])
    return None if s["ci"] == 0 else PAL[s["ci"]]


def rotate(image, rotation):
    if not rotation:
        return image
    return image.transpose({90: Image.ROTATE_270, 180: Image.ROTATE_180, 270: Image.ROTATE_90}[rotation])


def shapes_reference(scene):
    rot = scene["rotation"]
    lw, lh = (H, W) if rot in (90, 270) else (W, H)
    s_, gx, gy = scene["scale"], scene["gx"], scene["gy"]
    image = Image.new("RGB", (lw, lh), (0, 0, 0))
    image.paste(to_panel(BACK), (gx, gy, gx + W * s_, gy + H * s_))  # the background grid, placed by the group
    for ly in range(lh):
        for lx in range(lw):
            for s in reversed(scene["shapes"]):  # the top layer first
                if s.get("hidden"):
                    continue
                # The shape's origin moves with the group's scale; its pixels stay 1:1.
                if covers(s, lx - gx - s["x"] * s_, ly - gy - s["y"] * s_):
                    c = colour_of(s)
                    if c is not None:
                        image.putpixel((lx, ly), to_panel(c))
                        break
    return rotate(image, rot)


def edited(scene):
    shapes = [dict(s) for s in scene["shapes"]]
    for k, name, value in EDITS:
        if name in ("radius", "width", "height", "color_index"):
            shapes[k][{"radius": "r", "width": "w", "height": "h", "color_index": "ci"}[name]] = value
        elif name == "location":
            shapes[k]["x"], shapes[k]["y"] = value
        else:
            shapes[k][name] = value
    return dict(scene, shapes=shapes)


def mapped_reference(with_edit):
    tables = {tuple(int(v) for v in k.split(",")): t for k, t in MAPPED["tables"].items()}
    if with_edit:
        k, t = MAPPED["edit"]
        tables[tuple(int(v) for v in k.split(","))] = t
    image = Image.new("RGB", (W, H), (0, 0, 0))
    for gy in range(8):
        for gx in range(12):
            cx, cy = gx // 4, gy // 4
            tile = MAPPED["tiles"][cy * 3 + cx]
            v = SHEET[(tile // 2 * 4 + gy % 4) * 8 + tile % 2 * 4 + gx % 4]
            table = list(range(4))
            table[:len(tables.get((cx, cy), []))] = tables.get((cx, cy), [])
            x0, y0 = (5 + gx) * 2, (4 + gy) * 2
            image.paste(to_panel(MAP_PAL[table[v]]), (x0, y0, x0 + 2, y0 + 2))
    return image


def test_shapes_and_mapped_tiles_match_the_model(board_dir, tmp_path):
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "shapes.json", json.dumps([W, H, PAL, BACK, SCENES, EDITS, SHEET, MAPPED, MAP_PAL]))
    put(board_dir, "code.py", PROGRAM)
    wants = [("scene %d" % n, shapes_reference(s)) for n, s in enumerate(SCENES)]
    wants.append(("scene edits", shapes_reference(edited(SCENES[-1]))))
    wants += [("scene mapped", mapped_reference(False)), ("scene mapped edit", mapped_reference(True))]
    child = boot(board_dir)
    try:
        for n, (marker, want) in enumerate(wants):
            child.expect_exact(marker + "\r\n")
            path = tmp_path / ("got%d.png" % n)
            result = subprocess.run([LUMORA, "display", "--state", str(board_dir), "snapshot", str(path), "spi0"],
                                    capture_output=True, text=True, timeout=TIMEOUT)
            assert result.returncode == 0, result.stderr
            got = Image.open(path).convert("RGB")
            if list(got.getdata()) != list(want.getdata()):
                want.save(tmp_path / ("want%d.png" % n))
                diff = sum(1 for a, b in zip(got.getdata(), want.getdata()) if a != b)
                raise AssertionError("%s differs in %d pixels (see %s)" % (marker, diff, tmp_path))
            subprocess.run([LUMORA, "pins", "--state", str(board_dir), "set", "GP20", str(1 - n % 2)], check=True,
                           capture_output=True, timeout=TIMEOUT)
        child.expect_exact("all done")
    finally:
        quit_board(child)
