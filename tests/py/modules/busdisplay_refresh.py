# busdisplay refresh pacing and fill_row, on a FourWire bus whose bytes go nowhere: frames
# skipped to catch up, "Below minimum frame rate", the pacing arguments' errors, and the
# rows fill_row composes (with its buffer and colour-depth errors).
import board
import busdisplay
import displayio
import fourwire
import time

bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17)
display = busdisplay.BusDisplay(bus, b"", width=6, height=4, auto_refresh=False)
# The first refresh draws whatever the pacing.
print(display.refresh(target_frames_per_second=2))
# Called at once: waits for the frame boundary, then draws.
print(display.refresh(target_frames_per_second=2))
# Called more than a frame late: skipped, so the caller catches up; then in time again.
time.sleep(0.05)
print(display.refresh(target_frames_per_second=100))
print(display.refresh(target_frames_per_second=2))
time.sleep(0.06)
try:
    display.refresh(target_frames_per_second=100, minimum_frames_per_second=20)
except RuntimeError as e:
    print("RuntimeError", e)
# Without a target nothing is paced or checked.
time.sleep(0.06)
print(display.refresh(minimum_frames_per_second=20))
for bad in (0, -5):
    try:
        display.refresh(target_frames_per_second=bad)
    except ValueError as e:
        print("ValueError", e)
# With automatic refresh on, refresh() draws at once.
display.auto_refresh = True
time.sleep(0.06)
print(display.refresh(target_frames_per_second=100, minimum_frames_per_second=20))
display.auto_refresh = False

palette = displayio.Palette(3)
palette[0] = 0xFF0000
palette[1] = 0x00FF00
palette[2] = 0x0000FF
palette.make_transparent(0)
bitmap = displayio.Bitmap(3, 2, 3)
for i in range(6):
    bitmap[i] = i % 3
root = displayio.Group()
root.append(displayio.TileGrid(bitmap, pixel_shader=palette, x=2, y=1))
display.root_group = root
row = bytearray(12)
for y in range(4):
    print(y, display.fill_row(y, row).hex())
try:
    display.fill_row(0, bytearray(11))
except ValueError as e:
    print("ValueError", e)
try:
    display.fill_row(0, b"\x00" * 12)
except TypeError as e:
    print("TypeError", type(e).__name__)
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.GP16, chip_select=board.GP17)
display = busdisplay.BusDisplay(bus, b"", width=5, height=4, color_depth=8, auto_refresh=False)
try:
    display.fill_row(0, bytearray(12))
except ValueError as e:
    print("ValueError", e)
