"""The friendly prompt's line editor and tab completion, typed as a person types them.

One board per test, booted (board_dir fixture of board_fixture) and taken to ">>> ";
each case types keys, presses Enter and reads what the prompt printed up to the next ">>> ".
The editing cases are a table typed into one board, each line an expression whose value shows
what the editor made of the keys.
"""

import pexpect
import pytest

from board_fixture import board_dir, boot, put, quit_board  # noqa: F401 (fixture)

LEFT, RIGHT, HOME, END, DELETE = b"\x1b[D", b"\x1b[C", b"\x1b[H", b"\x1b[F", b"\x1b[3~"
E_ACUTE = "\u00e9".encode()


@pytest.fixture
def prompt(board_dir):  # noqa: F811 (fixture)
    child = boot(board_dir, binary=True)
    child.expect_exact(b"Press any key to enter the REPL")
    child.send(b"x")
    child.expect_exact(b">>> ")
    yield child
    quit_board(child)


def enter(child, keys):
    """Types keys and Enter; returns what was printed after the echoed line, up to the prompt."""
    child.send(keys + b"\r")
    child.expect_exact(b"\r\n")
    child.expect_exact(b">>> ")
    return child.before


EDITS = [
    # Cursor keys and the editing keys in the middle of a line.
    pytest.param(b"'ac'" + LEFT + LEFT + b"b", "'abc'", id="left"),
    pytest.param(b"'bc'" + HOME + RIGHT + b"a" + END + b"[0]", "'a'", id="home-right-end"),
    pytest.param(b"'bc'\x01" + RIGHT + b"a\x05[1]", "'b'", id="ctrl-a-ctrl-e"),
    pytest.param(b"'abXc'" + LEFT + LEFT + b"\x7f", "'abc'", id="backspace-inside"),
    pytest.param(b"'abXc'" + LEFT + LEFT + LEFT + DELETE, "'abc'", id="delete-inside"),
    # The arrows step over a whole UTF-8 character, so typing never splits one.
    pytest.param(b"'" + E_ACUTE + b"b'" + LEFT + LEFT + LEFT + b"a", "'a\u00e9b'", id="left-over-utf8"),
    pytest.param(b"'" + E_ACUTE + b"'" + HOME + RIGHT + RIGHT + b"x", "'\u00e9x'", id="right-over-utf8"),
    pytest.param(b"'a" + E_ACUTE + b"'" + LEFT + b"\x7f", "'a'", id="backspace-utf8"),
    # Bytes that make no character never become another one: they are dropped.
    pytest.param(b"'caf\xe9'", "'caf'", id="lead-byte-cut-short"),
    pytest.param(b"'a\x80\xc0\xaf\xed\xa0\x80\xffb'", "'ab'", id="malformed-utf8"),
    # Keys the editor does not know (Ctrl-arrows, F5, bracketed paste) leave the line alone.
    pytest.param(b"'ab'" + b"\x1b[1;5D" + b"\x1b[15~" + b"\x1b[200~", "'ab'", id="unknown-sequences"),
]


def test_editing_keys(prompt):
    printed = {case.id: enter(prompt, case.values[0]) for case in EDITS}
    assert printed == {case.id: case.values[1].encode() + b"\r\n" for case in EDITS}


def test_tab_completion(prompt):
    enter(prompt, b"import sys")
    enter(prompt, b"items = [1]")
    # One candidate, or a common prefix: completed in place.
    assert enter(prompt, b"items.ap\t(2); items") == b"[1, 2]\r\n"
    # Several candidates after a dot: every attribute is listed, in lines that start at the
    # left edge, and the line typed so far is shown again.
    for typed, names in [(b"items.", [b"append", b"clear", b"insert", b"sort"]),
                         (b"sys.", [b"argv", b"exit", b"path", b"version_info"])]:
        prompt.send(typed + b"\t")
        prompt.expect_exact(b">>> " + typed)
        listing = prompt.before
        for name in names:
            assert name in listing
        assert listing.count(b"\n") == listing.count(b"\r\n")
        prompt.sendcontrol("c")
        prompt.expect_exact(b">>> ")


def test_system_exit_with_a_message_at_the_prompt(prompt):
    prompt.send(b"raise SystemExit('bye')\r")
    prompt.expect_exact(b"soft reboot")
    assert b"\r\nbye\r\n" in prompt.before
