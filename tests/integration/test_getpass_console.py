"""getpass on the board's own console (a pseudo-terminal, as a person types): the typed
characters never come back, backspace edits, Enter ends the line."""

from board_fixture import board_dir, boot, put, quit_board  # noqa: F401 (fixture)


def test_nothing_typed_is_echoed(board_dir):
    put(board_dir, "code.py", "import getpass\nword = getpass.getpass('Secret: ')\n"
                              "print('length', len(word), word == 'hunter2')\n")
    child = boot(board_dir)
    child.expect_exact("Secret: ")
    child.send("huntx\x7fer2\r")
    child.expect(r"length (\d+) (True|False)")
    echoed = child.before
    assert child.match.group(1) == "7" and child.match.group(2) == "True"
    assert "hunt" not in echoed and "er2" not in echoed and "*" not in echoed
    child.expect_exact("Code done running.")
    quit_board(child)
