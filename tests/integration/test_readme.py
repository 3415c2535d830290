"""The README as a newcomer follows it: its commands, copied from it, still work, and its table
of modules says what the build has (a module that is there has a row; one the table calls
"not yet" cannot be imported, one it says works can)."""

import os
import re
import shlex
import subprocess

import pexpect
import pytest

from board_fixture import LUMORA, TIMEOUT, quit_board

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
    README = f.read()


def commands(prefix):
    """The README's indented command lines that start with prefix, without their comments."""
    found = []
    for line in README.splitlines():
        if line.startswith("    ") and line.strip().startswith(prefix):
            found.append(re.sub(r"\s+#.*$", "", line.strip()))
    assert found, prefix
    return found


def shell(command, cwd):
    command = command.replace("build/lumora", shlex.quote(LUMORA))
    result = subprocess.run(["/bin/sh", "-c", command], cwd=cwd, capture_output=True, timeout=TIMEOUT)
    assert result.returncode == 0, (command, result.stderr)
    return result.stdout


def test_the_drive_commands_work_as_written(tmp_path):
    """Boot the default board in a fresh folder, then every usb, drive and fsck line."""
    (tmp_path / "my_code.py").write_text("print('my code runs')\n")
    board = pexpect.spawn(LUMORA, cwd=str(tmp_path), timeout=TIMEOUT, encoding="utf-8", codec_errors="replace")
    board.expect("Press any key to enter the REPL")
    for command in commands("build/lumora usb"):
        shell(command, tmp_path)
    board.expect("my code runs")  # the copy over "USB" reloaded the program
    quit_board(board)
    for command in commands("build/lumora drive") + commands("fsck.fat"):
        shell(command, tmp_path)
    assert (tmp_path / "code.py").read_text() == "print('my code runs')\n"
    assert b"mypkg/" in shell("build/lumora drive ls lumora-board /lib", tmp_path)


def test_the_pty_console_line_works_as_written(tmp_path):
    (command,) = commands("build/lumora --console pty")
    board = pexpect.spawn("/bin/sh", ["-c", command.replace("build/lumora", shlex.quote(LUMORA))],
                          cwd=str(tmp_path), timeout=TIMEOUT)
    board.expect(rb"the console is on (/dev/pts/\d+)")
    board.sendintr()  # "Ctrl-C in the terminal that started such a board stops it"
    board.expect(pexpect.EOF)
    board.close()
    assert board.signalstatus == 2 or board.exitstatus == 130
    assert not (tmp_path / "lumora-board" / "usb.sock").exists()


def test_the_run_pipe_line_works_as_written(tmp_path):
    (tmp_path / "prog.py").write_text("import sys\nfor line in sys.stdin:\n    print(line.strip().upper())\n")
    (command,) = commands("printf")
    shell(command, tmp_path)
    assert (tmp_path / "out.txt").read_text() == "ONE\nTWO\n"


def test_the_remount_snippet_lets_python_write(tmp_path):
    snippet = re.search(r"\n\n(    import storage\n    storage\.remount.*\n)\n", README).group(1)
    state = tmp_path / "board"
    shell("build/lumora run --state %s /dev/null" % shlex.quote(str(state)), tmp_path)  # a first drive
    (tmp_path / "boot.py").write_text("".join(line[4:] + "\n" for line in snippet.splitlines()))
    (tmp_path / "code.py").write_text("open('/saved.txt', 'w').write('by Python')\nprint('saved')\n")
    (tmp_path / "settings.toml").write_text("LUMORADRV_SAFE_MODE_DELAY = 0\n")
    for name in ("boot.py", "code.py", "settings.toml"):
        shell("build/lumora drive cp %s %s :%s" % (shlex.quote(str(state)), name, name), tmp_path)
    board = pexpect.spawn(LUMORA, ["--state", str(state)], timeout=TIMEOUT)
    board.expect("saved")
    board.expect("Press any key")
    quit_board(board)
    assert shell("build/lumora drive cat %s saved.txt" % shlex.quote(str(state)), tmp_path) == b"by Python"


def table_rows():
    section = README[README.index("## What works today"):]
    rows = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) >= 2 and cells[1] in ("works", "partly", "not yet"):
            for name in re.findall(r"`([a-z_0-9.]+)`", cells[0] + (" " + cells[2] if cells[1] == "not yet" else "")):
                rows[name] = cells[1]
    return rows


def built_in_modules():
    with open(os.path.join(ROOT, "py", "objmodule.h"), encoding="utf-8") as f:
        header = f.read()
    names = set(re.findall(r"X\((\w+), ox_module_\w+\)", header)) - {"__future__", "__main__"}
    return sorted(name.replace("_dot_", ".") for name in names)  # submodules: "pkg_dot_sub"


def test_every_built_in_module_has_a_row():
    rows = table_rows()
    missing = [name for name in built_in_modules() if name not in rows]
    assert not missing, "add a row to the README's module table for: %s" % ", ".join(missing)


def test_the_module_table_says_what_imports(tmp_path):
    rows = table_rows()
    names = sorted(rows)
    (tmp_path / "probe.py").write_text(
        "for name in %r:\n"
        "    try:\n        __import__(name)\n        print(name, 'imports')\n"
        "    except ImportError:\n        print(name, 'missing')\n" % names)
    out = shell("build/lumora run --ram 1M probe.py", tmp_path).decode().split("\n")
    found = dict(line.split() for line in out if line)
    wrong = [name for name in names if (found[name] == "imports") != (rows[name] != "not yet")]
    assert not wrong, "the README's module table is out of date for: %s" % ", ".join(wrong)
