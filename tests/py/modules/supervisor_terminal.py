# The supervisor's terminal sized for displays of many shapes (supervisor.reset_terminal):
# scale, the scroll area's columns, rows and place, the logo, and the status bar, which a
# display too narrow for one cell beside the logo goes without. A title and a screenful of
# text are written through the console after each start, so a bar of no cells or a tile map
# smaller than the grids shows up as a crash here.
import displayio
import supervisor
import sys

T = displayio.LUMORA_TERMINAL


def shape():
    s, logo, bar = T[0], T[1], T[2]
    return (T.scale, (s.width, s.height, s.x, s.y), (logo.x, logo.y),
            "no bar" if bar.hidden else (bar.width, bar.height, bar.x, bar.y))


print(len(T), T.hidden, [type(layer).__name__ for layer in T])
try:
    T.append(displayio.Group())
except RuntimeError as e:
    print("RuntimeError", e)
results = []
for w, h in ((240, 135), (480, 320), (720, 240), (726, 240), (19, 40), (18, 40), (12, 30), (0, 0),
             (32767, 32767), (65535, 65535)):
    supervisor.reset_terminal(w, h)
    sys.stdout.write("\x1b]0;title\x1b\\" + "x" * 200 + "\r\n")
    results.append((w, h, shape()))
for r in results:
    print(r)
s = T[0]
print("cells fit 16 bits:", s.width * (s.height + 1) <= 65535)
