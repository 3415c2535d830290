# terminalio.Terminal over tile grids: text, wrapping and scrolling, tab, backspace, the
# cursor sequences, the title on the status bar, characters the font lacks, sequences and
# characters split across writes, and the constructor's errors. Rows print as the tile map
# holds them (map row 0 first); the cursor is in map coordinates.
import displayio
import terminalio

F = terminalio.FONT
pal = displayio.Palette(2)


def grid(w, h):
    return displayio.TileGrid(F.bitmap, pixel_shader=pal, width=w, height=h, tile_width=6, tile_height=12)


def show(t, g, label):
    rows = ["".join(chr(g[x, y] + 32) for x in range(g.width)) for y in range(g.height)]
    print(label, (t.cursor_x, t.cursor_y), "|".join(rows))


g = grid(8, 4)
t = terminalio.Terminal(g, F)
show(t, g, "fresh")
print(t.write(b"abc\r\nd"))
show(t, g, "abc CR LF d")
t.write("\tx\x08\x08y")
show(t, g, "tab, backspace")
t.write("\x01\x07\x0b\x0c\x7f\u00e9\U0001f40d")
show(t, g, "ignored and glyphless")
# Wrapping at the end of a row moves to the next row, which scrolls and is blanked.
t.write("\r\n0123456789")
show(t, g, "wrap")
t.write("\x1b[2J")
show(t, g, "clear")
t.write("\x1b[3;5Hq\x1b[D\x1b[2Dz")
show(t, g, "position, left")
t.write("\x1b[9;99H!")
show(t, g, "clamped")
t.write("\x1b[0;0H\x1b[K")
show(t, g, "home, erase line")
t.write("\x1b[1;3HXYZW\x1b[1;5H\x1b[K")
show(t, g, "erase to end")
# Unknown or unfinished-looking sequences: the unknown is consumed; ESC + other only the ESC.
t.write("\x1b[2J\x1b[5A\x1b[1;2;3Hab\x1bcd\x1b[123456e")
show(t, g, "unknown")
t.write("\x1b[2J\x1b[?25lok\x1b[?1;2hgo")
show(t, g, "private")
# Split across writes: a sequence and a multi-byte character.
t.write("\x1b[2J\x1b")
t.write("[")
t.write("2;")
t.write("4Hm")
t.write(b"\xc3")
t.write(b"\xa9n")
show(t, g, "split")
# Downward from the top after a clear, then scrolling at the bottom.
t.write("\x1b[2J1\r\n2\r\n3\r\n4\r\n5")
show(t, g, "lines")

# The title goes to the status bar (cleared first, cut at its end) and leaves the cursor.
sb = grid(6, 1)
g2 = grid(4, 3)
t2 = terminalio.Terminal(g2, F, status_bar=sb)
t2.write("ab\x1b]0;Hello world\x1b\\c")
show(t2, sb, "title")
show(t2, g2, "text")
t2.write("\x1b]0;Hi\x1b")
t2.write("\\\x1b]2;other\x1b\\")
show(t2, sb, "short title, other command")
t2.write("\x1b]0;\x1b\\")
show(t2, sb, "empty title")

for args, kw in (((grid(1, 1), F), {}), ((grid(2, 1), F), {})):
    try:
        terminalio.Terminal(*args, **kw)
        print("ok")
    except ValueError as e:
        print("ValueError", e)
for args, kw in (((1, F), {}), ((g, 5), {}), ((g, F), {"status_bar": 3})):
    try:
        terminalio.Terminal(*args, **kw)
    except TypeError as e:
        print("TypeError", e)
terminalio.Terminal(g, F, status_bar=None)
