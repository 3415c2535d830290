"""The board with its console on a pseudo-terminal (`lumora --console pty`), as a serial
terminal program uses it: attached after the board started, or not at all.

The simulator prints the device path; the tests open it as picocom would (raw, no
controlling terminal) and read with select until a marker arrives.
"""

import os
import select
import subprocess
import termios
import time
import tty

import pexpect
import pytest

from board_fixture import LUMORA, TIMEOUT, board_dir, put  # noqa: F401 (fixture)


class Terminal:
    """The user's side of the board's pseudo-terminal."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)  # TCSANOW: keep what the board already sent
        self.seen = b""

    def expect(self, marker):
        end = time.monotonic() + TIMEOUT
        while marker not in self.seen:
            left = end - time.monotonic()
            assert left > 0, "no %r in %r" % (marker, self.seen[-300:])
            if select.select([self.fd], [], [], left)[0]:
                self.seen += os.read(self.fd, 65536)
        before, _, self.seen = self.seen.partition(marker)
        return before

    def send(self, data):
        os.write(self.fd, data)

    def close(self):
        os.close(self.fd)


@pytest.fixture
def pty_board(board_dir):  # noqa: F811 (fixture)
    """Starts the board on a pseudo-terminal; yields (state dir, device path)."""
    child = pexpect.spawn(LUMORA, ["--state", str(board_dir), "--console", "pty"], timeout=TIMEOUT)
    child.expect(rb"the console is on (/dev/pts/\d+)")
    yield board_dir, child.match.group(1).decode(), child
    child.kill(15)
    child.expect(pexpect.EOF)
    child.close()


LONG_OUTPUT = (
    "import board, digitalio\n"
    "done = digitalio.DigitalInOut(board.GP2)\n"
    "done.switch_to_output(False)\n"
    "for i in range(5000):\n"
    "    print('line', i, 'y' * 40)\n"
    "done.value = True\n"
)


@pytest.fixture
def long_output_board(board_dir):  # noqa: F811 (fixture)
    put(board_dir, "code.py", LONG_OUTPUT)
    return board_dir


def test_program_runs_on_with_nobody_on_the_console(long_output_board, pty_board):
    """Output for a closed terminal is dropped once the line's buffer is full: the program is
    not held up by it, and a terminal attached later still gets the prompt."""
    state_dir, path, _ = pty_board
    subprocess.run([LUMORA, "pins", "--state", str(state_dir), "wait", "GP2", "1"], check=True, timeout=TIMEOUT)
    term = Terminal(path)
    # What the line could hold is kept for the terminal that attaches: it starts at the boot.
    assert b"Board ID:" in term.expect(b"line 0 ")
    term.send(b"x")
    term.expect(b">>> ")
    term.send(b"print(6 * 7)\r")
    term.expect(b"42\r\n>>> ")
    term.close()


def test_terminal_stays_attached_through_a_reset(pty_board):
    _, path, child = pty_board
    term = Terminal(path)
    term.expect(b"Press any key to enter the REPL")  # held on the line until it is read
    term.send(b"x")
    term.expect(b">>> ")
    term.send(b"import microcontroller; microcontroller.reset()\r")
    # The simulator starts again on the same pseudo-terminal.
    child.expect(rb"the console is on (/dev/pts/\d+)")
    assert child.match.group(1).decode() == path
    term.expect(b"Board ID:")
    term.expect(b"Press any key to enter the REPL")
    term.send(b"x")
    term.expect(b">>> ")
    term.send(b"print('after reset')\r")
    term.expect(b"after reset\r\n>>> ")
    term.close()
