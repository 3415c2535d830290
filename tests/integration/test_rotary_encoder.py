"""A rotary encoder on a running board, turned from outside with `lumora pins play`: each
step of a play is an edge of its own, and the program reports the count when the test pulls
its "ask" pin low (also part of the play, so the report follows the turn)."""

import subprocess

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)

REPORTER = """\
import board, digitalio, rotaryio
knob = rotaryio.IncrementalEncoder(board.GP2, board.GP3)
ask = digitalio.DigitalInOut(board.GP4)
ask.switch_to_input(pull=digitalio.Pull.UP)
print("ready", knob.position)
while True:
    while ask.value:
        pass
    print("position", knob.position, "divisor", knob.divisor)
    if knob.position == 99:
        knob.divisor = 1
    while not ask.value:
        pass
    print("released")
"""

# Steps from the resting state (both pins pulled up, A = GP2, B = GP3).
CLOCKWISE = ["GP2=0", "GP3=0", "GP2=1", "GP3=1"]
COUNTER_CLOCKWISE = ["GP3=0", "GP2=0", "GP3=1", "GP2=1"]
BOUNCE = ["GP2=0", "GP2=1"] * 3


def play(state_dir, steps):
    result = subprocess.run([LUMORA, "pins", "--state", str(state_dir), "play", *steps], capture_output=True,
                            text=True, timeout=TIMEOUT)
    assert result.returncode == 0, result.stderr
    return result


def report(child, state_dir, steps, expected):
    play(state_dir, steps + ["GP4=0"])
    child.expect_exact(expected)
    play(state_dir, ["GP4=1"])
    child.expect_exact("released")  # the next ask must not come before the program saw this one end


def test_turns_bounce_and_divisor_through_played_edges(board_dir):
    put(board_dir, "code.py", REPORTER)
    child = boot(board_dir)
    child.expect_exact("ready 0")
    report(child, board_dir, CLOCKWISE, "position 1 divisor 4")
    report(child, board_dir, COUNTER_CLOCKWISE * 3, "position -2 divisor 4")
    report(child, board_dir, BOUNCE, "position -2 divisor 4")
    report(child, board_dir, CLOCKWISE * 101, "position 99 divisor 4")
    # The program switched to counting every edge.
    report(child, board_dir, CLOCKWISE, "position 103 divisor 1")
    quit_board(child)


def test_play_refuses_malformed_steps_whole(board_dir):
    put(board_dir, "code.py", "print('idle')\n")
    child = boot(board_dir)
    child.expect_exact("idle")
    for steps, reason in [(["GP2=1", "GP99=0"], "no pin GP99"), (["GP2=1", "GP3"], "play takes steps"),
                          (["GP2=maybe"], "play takes steps")]:
        result = subprocess.run([LUMORA, "pins", "--state", str(board_dir), "play", *steps], capture_output=True,
                                text=True, timeout=TIMEOUT)
        assert result.returncode == 1 and reason in result.stderr
    # Nothing of a refused play was applied.
    got = subprocess.run([LUMORA, "pins", "--state", str(board_dir), "get", "GP2"], capture_output=True, text=True,
                         timeout=TIMEOUT)
    assert got.stdout.startswith("0 ")
    quit_board(child)
