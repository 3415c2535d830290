"""Long runs kept short for the tests (tools/soak.py runs them for long by hand): the port
heap's use after every run of Python, as the supervisor logs it, does not grow over reloads
the program asks for, soft reboots from the prompt and auto-reloads from USB writes; and a
program flooding the console can still be interrupted."""

import os
import sys

import pytest

from board_fixture import board_dir, boot, put, quit_board  # noqa: F401 (a fixture)

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")

sys.path.insert(0, os.path.join(ROOT, "tools"))
import soak  # noqa: E402 (the tool, from tools/)


@pytest.mark.parametrize("mode, runs", [("reload", 300), ("ctrl-d", 30), ("usb", 4)])
def test_port_heap_use_does_not_grow_over_runs(board_dir, mode, runs):
    figures = soak.soak(str(board_dir), mode, runs)
    assert len(figures) >= runs
    settled = figures[3:]
    assert max(settled) == settled[0], figures


def test_a_program_flooding_the_console_is_interrupted(board_dir):
    put(board_dir, "code.py", "i = 0\nwhile True:\n    print('flood', i, 'x' * 60)\n    i += 1\n")
    child = boot(board_dir)
    child.expect_exact("flood 2000 ")
    child.sendcontrol("c")
    child.expect_exact("KeyboardInterrupt")
    child.expect_exact("Press any key to enter the REPL")
    child.send("\r")
    child.expect_exact(">>> ")
    child.send("1+1\r")
    child.expect_exact("\r\n2\r\n>>> ")
    quit_board(child)
