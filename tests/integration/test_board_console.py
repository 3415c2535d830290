"""The simulated board booted as a person uses it: through its console in a terminal.

Each test boots `lumora` on a fresh state directory inside a pseudo-terminal (pexpect) and
waits for printed markers. The first boot creates the drive; tests that boot again set the
start-up safe-mode window to 0 in /settings.toml.
"""

import os
import re
import signal
import subprocess
import termios

import pexpect
import pytest

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, drive, put, quit_board  # noqa: F401 (fixture)


def test_first_boot(tmp_path):
    child = boot(tmp_path)
    child.expect_exact("code.py output:")
    child.expect_exact("Hello World!")
    child.expect_exact("Code done running.")
    child.expect_exact("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.")
    child.expect_exact("Press any key to enter the REPL. Use CTRL-D to reload.")
    child.send("x")
    child.expect_exact(">>> ")
    child.send("1+1\r")
    child.expect_exact("\r\n2\r\n>>> ")
    child.send("for i in range(3):\r")
    child.expect_exact("... ")
    child.send("print(i * 10)\r")
    child.expect_exact("...     ")  # auto-indented like the line before
    # A blank line after a blank line ends the block: the first Enter leaves an indented
    # blank line, the second an empty one.
    child.send("\r")
    child.expect_exact("...     ")
    child.send("\r")
    child.expect_exact("... ")
    child.send("\r")
    child.expect_exact("0\r\n10\r\n20\r\n>>> ")
    child.send("x = 'never'")
    child.sendcontrol("c")
    child.expect_exact(">>> ")
    child.sendcontrol("d")
    child.expect_exact("soft reboot")
    child.expect_exact("Hello World!")
    quit_board(child)
    boot_out = drive(tmp_path, "cat", "boot_out.txt").decode()
    assert boot_out.startswith("Tarrow Lumora 10.3.0-alpha.4 on 2026-07-23; Raspberry Pi Pico with rp2040")
    assert "Board ID:raspberrypi_rpi_pico_w_zephyr" in boot_out
    assert "UID:" in boot_out


@pytest.mark.parametrize("files, runs, warning", [
    ({"code.txt": "print('from code.txt')\n", "code.py": "print('from code.py')\n"}, "from code.txt", False),
    ({"main.py": "print('from main.py')\n"}, "from main.py", False),
    ({"code.py.txt": "print('double')\n"}, "double", True),
])
def test_program_file_priorities(board_dir, files, runs, warning):
    drive(board_dir, "rm", "code.py")
    for name, text in files.items():
        put(board_dir, name, text)
    child = boot(board_dir)
    child.expect_exact(runs)
    if warning:
        child.expect_exact("WARNING: Your code filename has two extensions")
    child.expect_exact("Code done running.")
    quit_board(child)


def test_sys_exit_goes_to_the_prompt_and_exceptions_print_tracebacks(board_dir):
    put(board_dir, "code.py", "import sys\nprint('bye')\nsys.exit()\n")
    child = boot(board_dir)
    child.expect_exact("bye")
    child.expect_exact("Code done running.")
    child.expect_exact(">>> ")  # no wait for a key
    child.send("1/0\r")
    child.expect_exact("Traceback (most recent call last):")
    child.expect_exact("ZeroDivisionError")
    child.expect_exact(">>> ")
    quit_board(child)


def test_raw_prompt(board_dir):
    child = boot(board_dir, binary=True)
    child.expect_exact(b"Press any key to enter the REPL")
    child.send(b"x")
    child.expect_exact(b">>> ")
    child.sendcontrol("a")
    child.expect_exact(b"raw REPL; CTRL-B to exit\r\n>")
    child.send(b"print(6 * 7)\x04")
    child.expect_exact(b"OK42\r\n\x04\x04>")
    child.send(b"1/0\x04")
    child.expect_exact(b"OK\x04Traceback (most recent call last):")
    child.expect_exact(b"\x04>")
    child.send(b"\x05A\x01")
    child.expect_exact(b"R\x01\x80\x00\x01")
    child.send(b"print('pasted')\x04")
    child.expect_exact(b"\x04pasted\r\n\x04\x04>")
    child.sendcontrol("b")
    child.expect_exact(b">>> ")
    quit_board(child)


def test_auto_reload_from_a_usb_write(board_dir, tmp_path):
    put(board_dir, "code.py", "print('started')\nwhile True:\n    pass\n")
    child = boot(board_dir)
    child.expect_exact("started")
    new_file = tmp_path / "data.txt"
    new_file.write_text("new data\n")
    subprocess.run([LUMORA, "usb", "--state", str(board_dir), "cp", str(new_file), ":data.txt"], check=True,
                   timeout=TIMEOUT)
    child.expect_exact("Code stopped by auto-reload. Reloading soon.")
    child.expect_exact("soft reboot")
    child.expect_exact("started")
    quit_board(child)
    assert drive(board_dir, "cat", "data.txt") == b"new data\n"


def test_keyboard_interrupt_stops_a_running_program(board_dir):
    put(board_dir, "code.py", "print('looping')\nwhile True:\n    pass\n")
    child = boot(board_dir)
    child.expect_exact("looping")
    child.sendcontrol("c")
    child.expect_exact("KeyboardInterrupt")
    child.expect_exact("Code done running.")
    child.expect_exact("Press any key to enter the REPL")
    quit_board(child)


def test_unchanged_boot_out_is_not_rewritten(board_dir):
    before = os.stat(board_dir / "drive.bin").st_mtime_ns
    first = drive(board_dir, "cat", "boot_out.txt")
    child = boot(board_dir)
    child.expect_exact("Press any key to enter the REPL")
    quit_board(child)
    assert drive(board_dir, "cat", "boot_out.txt") == first
    assert os.stat(board_dir / "drive.bin").st_mtime_ns == before


def raw_prompt(board_dir):
    child = boot(board_dir, binary=True)
    child.expect_exact(b"Press any key to enter the REPL")
    child.send(b"x")
    child.expect_exact(b">>> ")
    child.sendcontrol("a")
    child.expect_exact(b"raw REPL; CTRL-B to exit\r\n>")
    return child


def raw_paste(child, code, send_whole_window=False):
    """Sends code by raw paste with the host's side of the flow control; returns the bytes
    received after the paste (output and error output, each ended by 0x04)."""
    child.send(b"\x05A\x01")
    # Accepted, a window of 128 bytes (16 bits, little-endian), and a second window free.
    child.expect_exact(b"R\x01\x80\x00\x01")
    window = 128
    credit = 2 * window if send_whole_window else window
    pos = 0
    flow_bytes = 0
    while pos < len(code):
        while credit == 0:
            child.expect_exact(b"\x01")
            flow_bytes += 1
            credit += window
        n = min(credit, len(code) - pos)
        child.send(code[pos:pos + n])
        pos += n
        credit -= n
    child.send(b"\x04")
    child.expect_exact(b"\x04>")
    # Flow-control bytes may still arrive before the acknowledgement of the end.
    rest = child.before.lstrip(b"\x01")
    assert rest.startswith(b"\x04")
    return rest[1:] + b"\x04", flow_bytes


def test_raw_paste_flow_control(board_dir):
    child = raw_prompt(board_dir)
    lines = [b"x%d = %d" % (i, i) for i in range(100)] + [b"print(sum([%s]))" % b", ".join(b"x%d" % i for i in range(100))]
    code = b"\n".join(lines) + b"\n"
    assert len(code) > 1000
    out, flow_bytes = raw_paste(child, code)
    assert out == b"4950\r\n\x04\x04"
    assert flow_bytes >= len(code) // 128 - 2
    # The host may send its whole first window (two of them) at once: nothing is dropped.
    code = b"print('" + b"w" * 240 + b"')\n"
    out, _ = raw_paste(child, code, send_whole_window=True)
    assert out == b"w" * 240 + b"\r\n\x04\x04"
    # A compile error: the rest of the paste is read and dropped up to the host's end.
    code = b"x = )\n" + b"# filler\n" * 40
    child.send(b"\x05A\x01")
    child.expect_exact(b"R\x01\x80\x00\x01")
    child.send(code[:100])
    child.expect_exact(b"\x04")  # the device stops reading as soon as compiling fails
    child.send(code[100:] + b"\x04")
    child.expect_exact(b"SyntaxError")
    child.expect_exact(b"\x04>")
    child.send(b"print('still here')\x04")
    child.expect_exact(b"OKstill here\r\n\x04\x04>")
    # Raw paste refused for any other second byte.
    child.send(b"\x05B\x01")
    child.expect_exact(b"R\x00>")
    quit_board(child)


def test_prompt_survives_a_full_heap(board_dir):
    child = boot(board_dir)
    child.expect_exact("Press any key to enter the REPL")
    child.send("x")
    child.expect_exact(">>> ")
    # Fill the heap, keeping what was allocated.
    child.send("keep = []\r")
    child.expect_exact(">>> ")
    child.send("try:\r")
    child.send("while True: keep.append(bytearray(256))\r\b\b\b\b")
    child.send("except MemoryError:\r")
    child.send("pass\r\r\r\r")
    child.expect_exact(">>> ")
    # Paste mode: more text than the heap can take. The whole paste is dropped (nothing of it
    # runs, not even its tail), the error is shown, the board goes on.
    child.sendcontrol("e")
    child.expect_exact("=== ")
    child.send("# " + "x" * 4000 + "\r")
    child.send("print('tail' + ' ran')\r")
    child.sendcontrol("d")
    child.expect_exact("MemoryError")
    child.expect_exact(">>> ")
    # The raw prompt likewise: the host's submission (larger than the whole heap) fails as a
    # whole.
    child.sendcontrol("a")
    child.expect_exact("raw REPL; CTRL-B to exit\r\n>")
    child.send("# " + "x" * 100000 + "\nprint('tail' + ' ran')\x04")
    child.expect_exact("OK\x04")
    child.expect_exact("MemoryError")
    child.expect_exact("\x04>")
    child.send("keep = None\x04")
    child.expect_exact("OK\x04\x04>")
    child.sendcontrol("b")
    child.expect_exact(">>> ")
    child.send("print('alive')\r")
    child.expect_exact("alive")
    assert "tail ran" not in child.before
    quit_board(child)


def test_input_longer_than_the_receive_queue_arrives_whole(board_dir):
    """The board's receive queue holds 1,024 bytes; a longer paste waits on the line (flow
    control) instead of losing what does not fit."""
    child = boot(board_dir)
    child.expect_exact("Press any key to enter the REPL")
    child.send("x")
    child.expect_exact(">>> ")
    child.send("s = '" + "ab" * 2000 + "'; print(len(s), s.count('ab'))\r")
    child.expect_exact("4000 2000\r\n>>> ")
    # A Ctrl-C behind bytes the full queue could not take still stops the program at once.
    child.send("while True: pass\r\r")
    child.expect_exact("... \r\n")
    child.send("#" * 3000)
    child.sendcontrol("c")
    child.expect_exact("KeyboardInterrupt")
    child.expect_exact(">>> ")
    child.send("print('still here')\r")
    child.expect_exact("still here")
    quit_board(child)


@pytest.mark.parametrize("signal_name", ["SIGTERM", "SIGHUP"])
def test_terminal_is_restored_when_the_simulator_is_killed(board_dir, signal_name):
    child = boot(board_dir)
    child.expect_exact("Press any key to enter the REPL")
    assert termios.tcgetattr(child.child_fd)[3] & termios.ICANON == 0  # raw while it runs
    os.kill(child.pid, getattr(signal, signal_name))
    child.expect(pexpect.EOF)
    # The modes a new terminal starts with (the board may have changed them before a copy
    # could be taken here).
    iflag, oflag, _, lflag = termios.tcgetattr(child.child_fd)[:4]
    assert iflag & termios.ICRNL and oflag & termios.OPOST
    assert lflag & (termios.ICANON | termios.ECHO | termios.ISIG) == termios.ICANON | termios.ECHO | termios.ISIG
    child.close()
    assert child.signalstatus == getattr(signal, signal_name)


def test_program_output_ending_in_a_carriage_return_keeps_it(tmp_path):
    """`lumora run` gives the host LF line ends; a CR that no LF follows is still output."""
    prog = tmp_path / "progress.py"
    prog.write_text("print('50%', end='\\r')\nprint('done', end='\\r')\n")
    out = subprocess.run([LUMORA, "run", str(prog)], capture_output=True, check=True, timeout=TIMEOUT).stdout
    assert out == b"50%\rdone\r"


@pytest.mark.parametrize("setting", ["LUMORADRV_HEAP_START_SIZE = 1", "LUMORADRV_HEAP_START_SIZE = 15",
                                     "LUMORADRV_PYSTACK_SIZE = 1", "LUMORADRV_PYSTACK_SIZE = 200",
                                     "LUMORADRV_HEAP_START_SIZE = -5"])
def test_memory_settings_below_the_minimum_fall_back_to_the_default(board_dir, setting):
    put(board_dir, "settings.toml", "LUMORADRV_SAFE_MODE_DELAY = 0\n%s\n" % setting)
    put(board_dir, "boot.py", "print('boot ran')\n")
    put(board_dir, "code.py", "def f(n):\n    return 0 if n == 0 else 1 + f(n - 1)\nprint('depth', f(20))\n")
    child = boot(board_dir)
    child.expect_exact("depth 20")
    quit_board(child)
    assert drive(board_dir, "cat", "boot_out.txt").decode().endswith("boot ran\r\n")


@pytest.mark.parametrize("item", [64, 200])
def test_prompt_compiles_a_short_line_when_a_global_holds_the_whole_heap(board_dir, item):
    child = boot(board_dir)
    child.expect_exact("Press any key to enter the REPL")
    child.send("x")
    child.expect_exact(">>> ")
    child.send("x = []\r")
    child.expect_exact(">>> ")
    child.send("while True: x.append(bytearray(%d))\r\b\r" % item)
    child.expect_exact(">>> ")
    assert "MemoryError" in child.before
    # Any MemoryError message is whole (or, without room for it, empty), never cut short.
    assert not re.search(r"allocating \d+ byte\r", child.before), child.before
    child.send("del x\r")
    child.expect_exact(">>> ")
    assert "Error" not in child.before, child.before
    child.send("print('freed')\r")
    child.expect_exact("freed")
    quit_board(child)
