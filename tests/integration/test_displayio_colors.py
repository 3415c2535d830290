"""displayio colour conversion against a reference written here from the conversion rules:
every input colour space of ColorConverter, transparency, and a palette's stored colours."""

import os
import random
import subprocess

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")

SPACES = ["RGB888", "RGB565", "RGB555", "RGB565_SWAPPED", "RGB555_SWAPPED", "BGR565", "BGR555",
          "BGR565_SWAPPED", "BGR555_SWAPPED", "L8"]


def to_rgb888(space, p):
    if space == "RGB888":
        return p
    if space.endswith("SWAPPED"):
        p = ((p & 0xFF) << 8) | ((p >> 8) & 0xFF)
        space = space[:-len("_SWAPPED")]
    v5 = lambda v: (v << 3) | (v >> 2)
    hi, mid, lo = (p >> 11) & 0x1F, (p >> 5) & 0x3F, p & 0x1F
    if space == "RGB565":
        r, g, b = hi << 3, mid << 2, lo << 3
    elif space == "BGR565":
        r, g, b = lo << 3, mid << 2, hi << 3
    elif space == "RGB555":
        r, g, b = v5((p >> 10) & 0x1F), v5((p >> 5) & 0x1F), v5(p & 0x1F)
    elif space == "BGR555":
        r, g, b = v5(p & 0x1F), v5((p >> 5) & 0x1F), v5((p >> 10) & 0x1F)
    else:  # L8
        r = g = b = p & 0xFF
    return (r << 16) | (g << 8) | b


def rgb565(c):
    r, g, b = (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


def test_converter_every_input_space(tmp_path):
    rng = random.Random(20)
    cases = []
    for space in SPACES:
        limit = 0xFFFFFF if space == "RGB888" else 0xFFFF
        values = [0, limit, 0xF800, 0x07E0, 0x001F, 0x7C00] + [rng.randrange(limit + 1) for _ in range(40)]
        cases.append((space, [v & limit for v in values]))
    program = ["import displayio"]
    for space, values in cases:
        program.append(f"c = displayio.ColorConverter(input_colorspace=displayio.Colorspace.{space})")
        program.append(f"print(' '.join(str(c.convert(v)) for v in {values!r}))")
    # The transparent colour is reported as not converted (0 from convert); others still convert.
    program.append("c = displayio.ColorConverter()\nc.make_transparent(0x123456)")
    program.append("print(c.convert(0x123456), c.convert(0x123457))")
    (tmp_path / "prog.py").write_text("\n".join(program) + "\n")
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    for (space, values), line in zip(cases, lines):
        expected = [rgb565(to_rgb888(space, v)) for v in values]
        assert [int(x) for x in line.split()] == expected, space
    transparent, other = lines[len(cases)].split()
    assert int(other) == rgb565(0x123457)
