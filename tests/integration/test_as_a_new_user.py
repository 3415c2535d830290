"""The simulated board used as a newcomer uses it: programs fed through pipes and terminals,
boards stopped by signals, a second board started on a busy directory, a serial terminal
program attached late, the device id, and files that begin with a byte-order mark.

CPython is the oracle wherever it defines the behaviour (standard input, the BOM)."""

import os
import re
import select
import signal
import subprocess
import sys
import termios
import time
import tty
import unicodedata

import pexpect
import pytest

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, drive, put, quit_board  # noqa: F401 (fixture)


def run_both(tmp_path, source, stdin):
    """Runs the program with `lumora run` and with CPython on the same standard input."""
    (tmp_path / "prog.py").write_bytes(source)
    results = []
    for command in ([LUMORA, "run"], [sys.executable, "-X", "utf8"]):
        results.append(subprocess.run(command + ["prog.py"], cwd=tmp_path, input=stdin, capture_output=True,
                                      timeout=TIMEOUT))
    return results


READ_ALL = b"import sys\nprint(repr(sys.stdin.read()))\n"
INPUT_LOOP = (b"while True:\n    try:\n        line = input('> ')\n    except EOFError:\n        print('EOF')\n"
              b"        break\n    print(repr(line))\n")


@pytest.mark.parametrize("source, stdin", [
    pytest.param(READ_ALL, b"ab\ncd", id="read-to-end"),
    pytest.param(READ_ALL, b"", id="read-empty"),
    pytest.param(READ_ALL, b"a\x04b\x1dc\x03\n", id="control-bytes-are-data"),
    pytest.param(b"import sys\nfor line in sys.stdin:\n    print(repr(line))\n", b"one\ntwo\nlast", id="for-line"),
    pytest.param(b"import sys\nprint([sys.stdin.read(3) for _ in range(3)])\n", b"abcd", id="read-3"),
    pytest.param(b"import sys\nprint(sys.stdin.readlines())\n", b"x\ny\n", id="readlines"),
    pytest.param(INPUT_LOOP, b"first\nsecond\nno newline", id="input-loop"),
    pytest.param(INPUT_LOOP, b"", id="input-at-once-eof"),
])
def test_piped_standard_input_ends_as_in_python(tmp_path, source, stdin):
    ours, python = run_both(tmp_path, source, stdin)
    assert (ours.returncode, ours.stdout) == (python.returncode, python.stdout), ours.stderr


def test_redirected_from_dev_null(tmp_path):
    (tmp_path / "prog.py").write_bytes(READ_ALL + b"print(input('never'))\n")
    with open(os.devnull, "rb") as null:
        result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, stdin=null, capture_output=True,
                                timeout=TIMEOUT)
    assert result.returncode == 1
    assert result.stdout == b"''\nnever"
    assert result.stderr.endswith(b"EOFError: \n")


@pytest.mark.parametrize("source", [
    pytest.param(b"\xef\xbb\xbfprint('after the mark')\n", id="program"),
    pytest.param(b"\xef\xbb\xbf# a comment first\nimport mod\nprint(mod.x)\n", id="comment-and-module"),
])
def test_byte_order_mark_is_skipped(tmp_path, source):
    (tmp_path / "mod.py").write_bytes(b"\xef\xbb\xbfx = 'module with a mark'\n")
    ours, python = run_both(tmp_path, source, b"")
    assert python.returncode == 0
    assert (ours.returncode, ours.stdout) == (0, python.stdout), ours.stderr


def test_input_at_a_terminal_is_edited_once(tmp_path):
    """At a terminal, input() is the board's line editor: one echo, and the arrow keys edit. The
    terminal gets its own modes back afterwards."""
    (tmp_path / "prog.py").write_text("a = input('name? ')\nprint(repr(a))\nb = input('again? ')\nprint(repr(b))\n")
    child = pexpect.spawn(LUMORA, ["run", "prog.py"], cwd=str(tmp_path), timeout=TIMEOUT)
    child.expect_exact(b"name? ")
    child.send(b"ac\x1b[Db\r")
    child.expect_exact(b"'abc'\r\n")
    assert b"[D" not in child.before and child.before.count(b"\r\n") == 1, child.before
    child.expect_exact(b"again? ")
    child.send(b"\x03")  # Ctrl-C while the editor reads
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 130
    assert b"KeyboardInterrupt" in child.before


def test_terminal_modes_are_restored_after_input(tmp_path):
    (tmp_path / "prog.py").write_text("print(repr(input('? ')))\n")
    script = "%s run prog.py; stty -a" % LUMORA
    child = pexpect.spawn("/bin/sh", ["-c", script], cwd=str(tmp_path), timeout=TIMEOUT)
    child.expect_exact(b"? ")
    child.send(b"x\r")
    child.expect_exact(b"'x'")
    child.expect(pexpect.EOF)
    modes = child.before.decode()
    for flag in ("icanon", "echo", "isig", "icrnl"):
        assert re.search(r"(?<![-\w])%s\b" % flag, modes), modes


def wait_for_line(stream, marker):
    seen = b""
    while marker not in seen:
        line = stream.readline()
        assert line, "no %r in %r" % (marker, seen)
        seen += line
    return seen


WRITER_BOOT = "import storage\nstorage.remount('/', readonly=False)\n"
WRITER_CODE = ("import time\n"
               "with open('/last.txt', 'w') as f:\n"
               "    f.write('written just before the end')\n"
               "print('file written')\n"
               "while True:\n"
               "    time.sleep(0.01)\n")


@pytest.mark.parametrize("sig, console", [
    (signal.SIGTERM, "stdio"),
    (signal.SIGHUP, "stdio"),
    (signal.SIGINT, "pty"),
])
def test_a_signal_keeps_what_python_wrote(board_dir, sig, console):  # noqa: F811 (fixture)
    put(board_dir, "boot.py", WRITER_BOOT)
    put(board_dir, "code.py", WRITER_CODE)
    board = subprocess.Popen([LUMORA, "--state", str(board_dir), "--console", console], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if console == "pty":
        path = re.search(rb"(/dev/pts/\d+)", wait_for_line(board.stdout, b"the console is on")).group(1)
        terminal = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(terminal)
        seen = b""
        while b"file written" not in seen:
            assert select.select([terminal], [], [], TIMEOUT)[0], seen
            seen += os.read(terminal, 4096)
    else:
        wait_for_line(board.stdout, b"file written")
    board.send_signal(sig)
    assert board.wait(timeout=TIMEOUT) == -sig
    if console == "pty":
        os.close(terminal)
    assert drive(board_dir, "cat", "/last.txt") == b"written just before the end"
    check = subprocess.run(["fsck.fat", "-n", str(board_dir / "drive.bin")], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout
    assert not (board_dir / "usb.sock").exists() and not (board_dir / "pins.sock").exists()


def test_a_second_board_on_a_running_directory_is_refused(board_dir):  # noqa: F811 (fixture)
    first = boot(board_dir)
    first.expect("Press any key to enter the REPL")
    log = (board_dir / "log.txt").read_bytes()
    second = subprocess.run([LUMORA, "--state", str(board_dir)], stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=TIMEOUT)
    assert second.returncode == 1
    assert second.stderr.decode() == "lumora: the board of %s is running; stop it first\n" % board_dir
    assert second.stdout == b""
    assert (board_dir / "log.txt").read_bytes().startswith(log)  # not started afresh
    # The first board still answers on its sockets.
    listing = subprocess.run([LUMORA, "usb", "--state", str(board_dir), "ls"], capture_output=True, timeout=TIMEOUT)
    assert b"code.py" in listing.stdout, listing.stderr
    assert subprocess.run([LUMORA, "pins", "--state", str(board_dir), "get", "GP0"], capture_output=True,
                          timeout=TIMEOUT).returncode == 0
    quit_board(first)
    assert not (board_dir / "usb.sock").exists()


def test_a_killed_boards_stale_sockets_do_not_stop_the_next(board_dir):  # noqa: F811 (fixture)
    first = boot(board_dir)
    first.expect("Press any key to enter the REPL")
    first.kill(signal.SIGKILL)
    first.expect(pexpect.EOF)
    first.close()
    assert (board_dir / "usb.sock").exists()  # nothing could remove it
    stale = subprocess.run([LUMORA, "usb", "--state", str(board_dir), "ls"], capture_output=True, timeout=TIMEOUT)
    assert stale.returncode == 1 and b"no board is running" in stale.stderr, stale.stderr
    again = boot(board_dir)
    again.expect("Press any key to enter the REPL")
    listing = subprocess.run([LUMORA, "usb", "--state", str(board_dir), "ls"], capture_output=True, timeout=TIMEOUT)
    assert b"code.py" in listing.stdout, listing.stderr
    quit_board(again)


def test_uid_is_the_chips_eight_bytes(board_dir):  # noqa: F811 (fixture)
    child = boot(board_dir)
    child.expect(r"UID:([0-9A-F]*)\r\n")
    uid = child.match.group(1)
    quit_board(child)
    assert len(uid) == 64
    assert uid[16:] == "0" * 48 and uid[:16] != "0" * 16
    assert ("UID:" + uid) in drive(board_dir, "cat", "/boot_out.txt").decode()


LINES_CODE = ("import board, digitalio\n"
              "done = digitalio.DigitalInOut(board.GP2)\n"
              "done.switch_to_output(False)\n"
              "for i in range({n}):\n"
              "    print('line', i, 'y' * 40)\n"
              "done.value = True\n")


@pytest.mark.parametrize("lines", [3, 5000])
def test_a_late_terminal_program_sees_the_boot_in_whole_lines(board_dir, lines):  # noqa: F811 (fixture)
    """Attached after the output, with the mode switch a terminal program makes (which
    discards what waits on the line)."""
    put(board_dir, "code.py", LINES_CODE.format(n=lines))
    child = pexpect.spawn(LUMORA, ["--state", str(board_dir), "--console", "pty"], timeout=TIMEOUT)
    child.expect(rb"the console is on (/dev/pts/\d+)")
    path = child.match.group(1).decode()
    subprocess.run([LUMORA, "pins", "--state", str(board_dir), "wait", "GP2", "1"], check=True, timeout=TIMEOUT)
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSAFLUSH)
    seen = b""
    end = time.monotonic() + TIMEOUT
    while b"Press any key to enter the REPL" not in seen:
        assert time.monotonic() < end, seen[-500:]
        if select.select([fd], [], [], 1)[0]:
            seen += os.read(fd, 65536)
    os.write(fd, b"x")
    while b">>> " not in seen:
        assert select.select([fd], [], [], TIMEOUT)[0], seen[-500:]
        seen += os.read(fd, 65536)
    os.close(fd)
    child.kill(signal.SIGTERM)
    child.expect(pexpect.EOF)
    child.close()
    text = seen.decode()
    assert "Board ID:" in text and "UID:" in text
    numbers = []
    for piece in text.split("\r\n"):
        if "line " in piece:
            match = re.fullmatch(r"(?:.*\x1b\\)?line (\d+) y{40}", piece)
            assert match, "a line cut short: %r" % piece
            numbers.append(int(match.group(1)))
    assert numbers[0] == 0 and numbers == sorted(numbers)
    if lines == 3:
        assert numbers == [0, 1, 2]


def lumora(*args, check=True, cwd=None):
    result = subprocess.run([LUMORA, *args], capture_output=True, timeout=TIMEOUT, cwd=cwd)
    assert (result.returncode == 0) == check, (args, result.stderr)
    return result


def test_a_package_folder_goes_into_lib_while_the_board_runs(board_dir, tmp_path):  # noqa: F811 (fixture)
    put(board_dir, "code.py", "import pkg.part\nprint('package says', pkg.part.WORD)\n")
    child = boot(board_dir)
    child.expect("ImportError")  # nothing installed yet
    child.expect("Press any key to enter the REPL")
    state = ("--state", str(board_dir))
    lumora("usb", *state, "mkdir", "/lib/pkg", "/lib/pkg/empty")
    (tmp_path / "__init__.py").write_text("")
    (tmp_path / "part.py").write_text("WORD = 'hello'\n")
    lumora("usb", *state, "cp", str(tmp_path / "__init__.py"), ":/lib/pkg/")
    lumora("usb", *state, "cp", str(tmp_path / "part.py"), ":/lib/pkg/")
    child.expect("package says hello")  # saved over USB: the program ran again
    lumora("usb", *state, "rmdir", "/lib/pkg/empty")
    assert b"not a directory" in lumora("usb", *state, "rmdir", "/lib/pkg/part.py", check=False).stderr
    assert b"exists" in lumora("usb", *state, "mkdir", "/lib/pkg", check=False).stderr
    running = lumora("usb", *state, "ls", "/lib/pkg").stdout
    quit_board(child)
    # Both listings print one format: size, date, time, name.
    assert lumora("drive", "ls", str(board_dir), "/lib/pkg").stdout == running
    assert re.search(rb"^ +15  \d{4}-\d\d-\d\d \d\d:\d\d  part\.py$", running, re.M), running
    assert b"empty" not in running


@pytest.mark.parametrize("args, message", [
    (("usb",), "lumora usb: needs a command"),
    (("usb", "frob"), "lumora usb: unknown command 'frob'"),
    (("usb", "cat"), "lumora usb cat: cat takes one path"),
    (("usb", "--state"), "lumora usb: --state needs a directory"),
    (("pins", "get"), "lumora pins get: takes a pin"),
    (("run",), "lumora run: no program given"),
    (("run", "--state"), "lumora run: --state needs a directory"),
    (("run", "--heap", "lots", "x.py"), "lumora run: --heap wants a byte count"),
    (("--console", "serial"), "lumora: --console is stdio or pty, not 'serial'"),
])
def test_usage_errors_say_what_was_wrong(tmp_path, args, message):
    result = lumora(*args, check=False, cwd=tmp_path)
    assert result.returncode == 2
    assert result.stderr.decode().splitlines()[0] == message


def test_help_lists_every_option():
    text = lumora("--help").stdout.decode()
    for option in ("--state", "--ram", "--console", "--stats", "--heap", "--pystack", "Ctrl-]", "Ctrl-C"):
        assert option in text
    assert "mkdir|rmdir" in text
    run_help = lumora("run", "--help").stdout.decode()
    assert "standard error" in run_help and "EOFError" in run_help


def render_line(data):
    """A one-line terminal: the text the bytes leave on the last line and the cursor's column.
    Wide characters take two cells, combining marks none, as terminals draw them."""
    cells, col, i = [], 0, 0
    while i < len(data):
        ch = data[i]
        i += 1
        if ch == "\x1b":
            m = re.match(r"\[(\d*)([A-Za-z])", data[i:])
            i += m.end()
            n = int(m.group(1) or 1)
            if m.group(2) == "D":
                col -= n
            elif m.group(2) == "C":
                col += n
            elif m.group(2) == "K":
                del cells[col:]
        elif ch == "\b":
            col -= 1
        elif ch == "\r":
            col = 0
        elif ch == "\n":
            cells, col = [], 0
        elif unicodedata.combining(ch):
            cells[col - 1] += ch
        else:
            width = 2 if unicodedata.east_asian_width(ch) in "WF" else 1
            cells += [""] * (col + width - len(cells))
            cells[col:col + width] = [ch] + [""] * (width - 1)
            col += width
    return "".join(cells), col


def test_wide_characters_keep_the_screen_right(board_dir):  # noqa: F811 (fixture)
    child = boot(board_dir)
    child.expect("Press any key to enter the REPL")
    child.send("x")
    child.expect_exact(">>> ")
    left, backspace = "\x1b[D", "\x7f"
    keys = "x = '中文😀e\u0301'" + left * 4 + "ab" + left * 3 + backspace + "'"
    child.send(keys)
    child.send("\r")
    child.expect_exact("\r\n")
    text, col = render_line(">>> " + child.before)
    assert (text, col) == (">>> x = '中ab文😀e\u0301'", len(">>> x = '"))
    child.expect_exact(">>> ")
    child.send("x\r")
    child.expect_exact(">>> ")
    assert "'中ab文😀e\u0301'" in child.before
    quit_board(child)


def test_symbolic_links_in_the_program_folder(tmp_path):
    """Links that stay inside the folder are followed; one that leads out is refused, and the
    person running the program is told which link it was."""
    (tmp_path / "outside.txt").write_text("not for the program")
    folder = tmp_path / "prog"
    (folder / "sub").mkdir(parents=True)
    (folder / "sub" / "real.py").write_text("X = 'followed'\n")
    (folder / "inside.py").symlink_to("sub/real.py")
    (folder / "alias").symlink_to("sub")
    (folder / "escape.txt").symlink_to(tmp_path / "outside.txt")
    (folder / "prog.py").write_text(
        "import inside\nfrom alias import real\nprint(inside.X, real.X)\n"
        "try:\n    open('/escape.txt')\nexcept OSError as e:\n    print('refused', e.errno)\n")
    result = lumora("run", "prog.py", cwd=folder)
    assert result.stdout == b"followed followed\nrefused 13\n"
    assert result.stderr == b"lumora run: /escape.txt: a symbolic link that leads out of the program's folder " \
                            b"is not followed\n"


def test_ctrl_d_at_a_terminal_ends_sys_stdin(tmp_path):
    (tmp_path / "prog.py").write_text("import sys\nprint(repr(sys.stdin.read()))\nprint(repr(sys.stdin.read()))\n")
    child = pexpect.spawn(LUMORA, ["run", "prog.py"], cwd=str(tmp_path), timeout=TIMEOUT)
    child.send(b"ab\r")
    child.sendeof()
    child.expect_exact(b"'ab\\n'\r\n")
    child.sendeof()  # a terminal's end is one read's: the next read waits for more
    child.expect_exact(b"''\r\n")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0


def test_a_signal_to_lumora_run_keeps_what_it_wrote_to_a_board(tmp_path):
    board = tmp_path / "board"
    (tmp_path / "prog.py").write_text(WRITER_CODE.replace("/last.txt", "/run.txt"))
    program = subprocess.Popen([LUMORA, "run", "--state", str(board), "prog.py"], cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wait_for_line(program.stdout, b"file written")
    program.send_signal(signal.SIGTERM)
    assert program.wait(timeout=TIMEOUT) == -signal.SIGTERM
    assert drive(board, "cat", "/run.txt") == b"written just before the end"
