"""The USB serial channels: boot.py switches them, the data channel appears as a second
pseudo-terminal (its path printed by the simulator) that a host program opens in raw mode as a
serial library would, and the console channel is the console. Reads wait per byte up to the
time-out, and without one stay interruptible by Ctrl-C (on the console, and the interrupt
character on the data channel itself)."""

import os
import select
import termios
import tty

import pexpect

from board_fixture import TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

ENABLE_DATA = "import usb_cdc\nusb_cdc.enable(console=True, data=True)\n"

ECHO = """\
import usb_cdc
data = usb_cdc.data
print("channels", type(usb_cdc.console).__name__, type(data).__name__, data.connected, data.out_waiting)
print("timeouts", data.timeout, data.write_timeout)
print("ready")
line = data.readline()
data.write(line.upper())
print("echoed", line)
data.timeout = 0.00015
print("timeout", data.timeout)
data.timeout = 0.3
print("timed out", data.read(4), data.read(0), data.in_waiting)
data.timeout = None
print("waiting")
while data.in_waiting < 6:
    pass
print("in_waiting", data.in_waiting, data.read(2))
data.reset_input_buffer()
data.reset_output_buffer()
print("after reset", data.in_waiting)
print("waiting forever")
try:
    data.read(1)
except KeyboardInterrupt:
    print("interrupted on the data channel")
print("waiting again")
try:
    data.read(1)
except KeyboardInterrupt:
    print("interrupted from the console")
for line in data:
    print("line", line)
    if line == b"end\\n":
        break
"""


def open_data_channel(child):
    child.expect(r"the data channel is on (/dev/pts/\d+)")
    fd = os.open(child.match.group(1), os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)
    return fd


def read_until(fd, marker):
    seen = b""
    while marker not in seen:
        assert select.select([fd], [], [], TIMEOUT)[0], seen
        seen += os.read(fd, 1024)
    return seen


def test_the_data_channel_echoes_through_its_pseudo_terminal(board_dir):
    put(board_dir, "boot.py", ENABLE_DATA)
    put(board_dir, "code.py", ECHO)
    child = boot(board_dir)
    fd = open_data_channel(child)
    child.expect_exact("channels Serial Serial True 0")
    child.expect_exact("timeouts None None")
    child.expect_exact("ready")
    os.write(fd, b"hello board\n")
    assert read_until(fd, b"\n") == b"HELLO BOARD\n"
    child.expect_exact("echoed b'hello board\\n'")
    child.expect_exact("timeout 0.0002")  # rounded up to whole 100-microsecond ticks
    child.expect_exact("timed out b'' b'' 0")
    child.expect_exact("waiting")
    os.write(fd, b"abcdef")
    child.expect_exact("in_waiting 6 b'ab'")
    child.expect_exact("after reset 0")
    child.expect_exact("waiting forever")
    os.write(fd, b"\x03")  # the interrupt character, on the data channel
    child.expect_exact("interrupted on the data channel")
    child.expect_exact("waiting again")
    child.sendcontrol("c")  # on the console, while the data channel waits without a time-out
    child.expect_exact("interrupted from the console")
    os.write(fd, b"one\ntwo\nend\n")
    for line in ("one", "two", "end"):
        child.expect_exact("line b'%s\\n'" % line)
    child.expect_exact("Code done running.")
    os.close(fd)
    quit_board(child)


def test_the_switches_of_boot_py(board_dir):
    show = "import usb_cdc\nprint('console', usb_cdc.console is not None, 'data', usb_cdc.data is not None)\n"
    put(board_dir, "code.py", show)
    child = boot(board_dir)
    child.expect_exact("console True data False")
    quit_board(child)
    put(board_dir, "boot.py", "import usb_cdc\nusb_cdc.disable()\n")
    child = boot(board_dir)
    child.expect_exact("console False data False")
    quit_board(child)
    put(board_dir, "boot.py", "import usb_cdc\nusb_cdc.enable(console=False, data=True)\n")
    child = boot(board_dir)
    child.expect_exact("console False data True")
    quit_board(child)


CONSOLE = """\
import usb_cdc, sys
console = usb_cdc.console
print("console", console.connected, console.timeout)
console.timeout = 0.2
print("nothing typed", console.read(3))
console.timeout = None
print("type")
print("typed", console.read(3))
console.write(b"written\\r\\n")
print("wait")
try:
    console.read(1)
except KeyboardInterrupt:
    print("interrupted")
"""


def test_the_console_channel_reads_what_is_typed(board_dir):
    put(board_dir, "code.py", CONSOLE)
    child = boot(board_dir)
    child.expect_exact("console True None")
    child.expect_exact("nothing typed b''")
    child.expect_exact("type")
    child.send("xyz")
    child.expect_exact("typed b'xyz'")
    child.expect_exact("written")
    child.expect_exact("wait")
    child.sendcontrol("c")
    child.expect_exact("interrupted")
    quit_board(child)


HELD_BACK = """\
import time, usb_cdc
data = usb_cdc.data
print("ready")
while data.in_waiting < 128:
    time.sleep(0.01)
time.sleep(0.2)
print("queued", data.in_waiting)
got = data.read(1000)
print("read", len(got), got == b"0123456789" * 100)
"""


def test_bytes_beyond_the_queue_wait_on_the_line_instead_of_being_lost(board_dir):
    put(board_dir, "boot.py", ENABLE_DATA)
    put(board_dir, "code.py", HELD_BACK)
    child = boot(board_dir)
    fd = open_data_channel(child)
    child.expect_exact("ready")
    os.write(fd, b"0123456789" * 100)  # no interrupt character in it
    child.expect_exact("queued 128")
    child.expect_exact("read 1000 True")
    os.close(fd)
    quit_board(child)


ACROSS_RESET = """\
import microcontroller, usb_cdc
if microcontroller.nvm[0] != 0x42:
    microcontroller.nvm[0] = 0x42
    print("resetting")
    microcontroller.reset()
print("after the reset")
print("got", usb_cdc.data.readline())
"""


def test_the_data_channel_keeps_its_pseudo_terminal_across_a_reset(board_dir):
    put(board_dir, "boot.py", ENABLE_DATA)
    put(board_dir, "code.py", ACROSS_RESET)
    child = boot(board_dir)
    child.expect(r"the data channel is on (/dev/pts/\d+)")
    path = child.match.group(1)
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)
    child.expect_exact("resetting")
    child.expect(r"the data channel is on (/dev/pts/\d+)")
    assert child.match.group(1) == path
    child.expect_exact("after the reset")
    os.write(fd, b"still here\n")
    child.expect_exact("got b'still here\\n'")
    os.close(fd)
    quit_board(child)
