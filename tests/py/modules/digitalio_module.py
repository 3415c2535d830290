# digitalio.DigitalInOut on the simulated pins: directions, values, pulls and drive modes,
# the wrong-direction errors, argument checks and the life cycle.
import board
import digitalio
from digitalio import DigitalInOut, Direction, Pull, DriveMode


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


print(Direction.INPUT, Direction.OUTPUT, Pull.UP, Pull.DOWN, DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN)
print(type(Pull.UP) is Pull, Pull.UP is Pull.UP, Pull.UP == Pull.DOWN)
attempt("Pull()", lambda: Pull())

d = DigitalInOut(board.GP0)
print(d.direction, d.pull, d.value)
attempt("drive_mode on input", lambda: d.drive_mode)


def set_value(x):
    d.value = x


def set_pull(x):
    d.pull = x


def set_drive_mode(x):
    d.drive_mode = x


def set_direction(x):
    d.direction = x


attempt("value on input", lambda: set_value(True))
attempt("pull = 1", lambda: set_pull(1))
attempt("switch_to_input(1)", lambda: d.switch_to_input(1))
attempt("switch_to_input(pull=Pull.UP)", lambda: d.switch_to_input(pull=Pull.UP))
print(d.pull, d.value)
set_pull(None)
print(d.pull, d.value)

set_direction(Direction.OUTPUT)
print(d.direction, d.value, d.drive_mode)
attempt("pull on output", lambda: d.pull)
attempt("set pull on output", lambda: set_pull(Pull.UP))
for v in (1, 0, "x", [], None, 2.5):
    set_value(v)
    print("value", repr(v), d.value)
d.switch_to_output(drive_mode=5)
print(d.drive_mode, d.value)
d.switch_to_output(True, DriveMode.OPEN_DRAIN)
print(d.drive_mode, d.value)
set_drive_mode(DriveMode.PUSH_PULL)
print(d.drive_mode)
set_drive_mode("anything")
print(d.drive_mode)
set_direction(Direction.OUTPUT)
print("again output", d.value)
attempt("direction = 3", lambda: set_direction(3))
attempt("switch_to_output(bad kw)", lambda: d.switch_to_output(level=1))
attempt("switch_to_output(3 args)", lambda: d.switch_to_output(True, DriveMode.PUSH_PULL, 1))
set_direction(Direction.INPUT)
print(d.direction, d.pull)

attempt("DigitalInOut(GP0, 1)", lambda: DigitalInOut(board.GP0, 1))
attempt("DigitalInOut(5)", lambda: DigitalInOut(5))
attempt("DigitalInOut()", lambda: DigitalInOut())
attempt("DigitalInOut(pin=)", lambda: DigitalInOut(pin=board.GP0))
attempt("DigitalInOut(None)", lambda: DigitalInOut(None))
second = DigitalInOut(board.GP0)  # this board keeps no record of pins in use
print("second on GP0", second.direction)

with DigitalInOut(board.GP1) as e:
    print("in with", e.value)
for label, f in (("value", lambda: e.value), ("direction", lambda: e.direction), ("pull", lambda: e.pull),
                 ("switch_to_output", lambda: e.switch_to_output()),
                 ("switch_to_input", lambda: e.switch_to_input())):
    attempt("deinited " + label, f)
e.deinit()
e.deinit()
print("deinit twice ok")
print(e.__enter__() is e)
