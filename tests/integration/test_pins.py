"""The simulated board's pins driven from outside: a program reads an input and drives an
output while the test plays the world around the board through DIR/pins.sock (directly and
through `lumora pins`). Also the chip functions that need a running board: an interrupted
sleep, and nvm bytes across microcontroller.reset().

Each test boots `lumora` on a fresh state directory inside a pseudo-terminal and waits for
printed markers and for pin levels (the socket's `wait` request), never for fixed times.
"""

import os
import socket
import subprocess

import pexpect
import pytest

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

# Follows GP2 (pulled up) onto GP3: low on GP2 drives GP3 high until GP2 is let go again.
FOLLOWER = """\
import board, digitalio
button = digitalio.DigitalInOut(board.GP2)
button.switch_to_input(pull=digitalio.Pull.UP)
lamp = digitalio.DigitalInOut(board.GP3)
lamp.direction = digitalio.Direction.OUTPUT
print("ready", button.value, lamp.value)
while button.value:
    pass
lamp.value = True
print("pressed")
while not button.value:
    pass
print("released")
"""


def pins(state_dir, *args):
    return subprocess.run([LUMORA, "pins", "--state", str(state_dir), *args], capture_output=True, text=True,
                          timeout=TIMEOUT)


class Pins:
    """One connection to the control socket: request lines in, reply lines out."""

    def __init__(self, state_dir):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(str(state_dir / "pins.sock"))
        self.reader = self.sock.makefile("r", encoding="utf-8", newline="\n")

    def send(self, line):
        self.sock.sendall((line + "\n").encode())

    def reply(self):
        return self.reader.readline().rstrip("\n")

    def ask(self, line):
        self.send(line)
        return self.reply()

    def close(self):
        self.reader.close()
        self.sock.close()


def test_a_program_follows_an_input_onto_an_output(board_dir):
    put(board_dir, "code.py", FOLLOWER)
    child = boot(board_dir)
    child.expect_exact("ready True False")
    assert pins(board_dir, "get", "GP2").stdout == "1 input-pull-up\n"
    assert pins(board_dir, "get", "GP3").stdout == "0 output\n"
    pins_port = Pins(board_dir)
    assert pins_port.ask("set GP2 low") == "ok"
    child.expect_exact("pressed")
    assert pins_port.ask("wait GP3 1") == "ok"
    # Letting go leaves the pull-up to decide.
    result = pins(board_dir, "set", "gp2", "none")
    assert result.returncode == 0 and result.stdout == ""
    child.expect_exact("released")
    child.expect_exact("Code done running.")
    # Nothing reconfigures a pin when its program ends: the output stays high.
    assert pins_port.ask("get GP3") == "ok 1 output"
    pins_port.close()
    quit_board(child)


def test_the_control_socket_protocol(board_dir):
    put(board_dir, "code.py", "import board, digitalio\n"
                              "a = digitalio.DigitalInOut(board.A0)\n"
                              "a.switch_to_output(True, digitalio.DriveMode.OPEN_DRAIN)\n"
                              "print('configured')\n")
    child = boot(board_dir)
    child.expect_exact("configured")
    child.expect_exact("Code done running.")
    port = Pins(board_dir)
    # A released open-drain line with nothing on it reads low; the outside pulls it up.
    assert port.ask("get A0") == "ok 0 output-open-drain"
    assert port.ask("set GP26 high") == "ok"
    assert port.ask("get a0") == "ok 1 output-open-drain"
    for request, reply in [
        ("get GP30", "error no pin GP30"),
        ("get", "error unknown request (get PIN, set PIN LEVEL, wait PIN LEVEL, play PIN=LEVEL..., list)"),
        ("toggle GP1", "error unknown request (get PIN, set PIN LEVEL, wait PIN LEVEL, play PIN=LEVEL..., list)"),
        ("set GP1 2", "error set takes a pin and a level (1, 0, high, low, none)"),
        ("set GP1", "error set takes a pin and a level (1, 0, high, low, none)"),
        ("get GP1 GP2", "error get takes one pin"),
        ("wait GP1 none", "error wait takes the level 1 or 0"),
    ]:
        assert port.ask(request) == reply, request
    port.send("list")
    lines = [port.reply() for _ in range(34)]
    assert lines[-1] == "ok"
    assert lines[0] == "GP0 0 unconfigured" and lines[26] == "GP26 1 output-open-drain"
    assert lines[30:33] == ["WL0 0 unconfigured", "WL1 0 unconfigured", "WL2 0 unconfigured"]
    # A wait on one connection ends when another connection changes the level.
    waiter = Pins(board_dir)
    waiter.send("wait GP5 1")
    assert port.ask("set GP5 1") == "ok"
    assert waiter.reply() == "ok"
    waiter.close()
    port.close()
    listed = pins(board_dir, "list")
    assert listed.returncode == 0 and len(listed.stdout.splitlines()) == 33
    failed = pins(board_dir, "get", "LED")
    assert failed.returncode == 1 and failed.stderr == "lumora pins: no pin LED\n"
    quit_board(child)


def test_pins_without_a_running_board(tmp_path):
    result = pins(tmp_path, "get", "GP0")
    assert result.returncode == 1
    assert "no board is running" in result.stderr
    assert pins(tmp_path, "frob").returncode == 2


def test_keyboard_interrupt_ends_a_long_sleep(board_dir):
    put(board_dir, "code.py", "import time\nprint('sleeping')\ntime.sleep(100)\nprint('woke')\n")
    child = boot(board_dir)
    child.expect_exact("sleeping")
    child.sendcontrol("c")
    index = child.expect_exact(["KeyboardInterrupt", "woke"])
    assert index == 0
    child.expect_exact("Code done running.")
    quit_board(child)


def test_nvm_survives_microcontroller_reset(board_dir):
    put(board_dir, "code.py", "import microcontroller\n"
                              "if microcontroller.nvm[0:2] != b'ok':\n"
                              "    microcontroller.nvm[0:2] = b'ok'\n"
                              "    print('resetting')\n"
                              "    microcontroller.reset()\n"
                              "print('after the reset', microcontroller.nvm[0:2])\n")
    child = boot(board_dir)
    child.expect_exact("resetting")
    child.expect_exact("after the reset bytearray(b'ok')")
    child.expect_exact("Code done running.")
    quit_board(child)
