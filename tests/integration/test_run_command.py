"""`lumora run`: exit statuses, arguments, Ctrl-C, and the board's limits (recursion, memory)."""

import os
import signal
import subprocess
import textwrap

import pytest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")


def run(tmp_path, source, *args, options=()):
    program = tmp_path / "prog.py"
    program.write_text(textwrap.dedent(source))
    result = subprocess.run([LUMORA, "run", *options, "prog.py", *args], cwd=tmp_path, capture_output=True,
                            timeout=120)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


# What ends the program (a traceback, a SystemExit message) goes to standard error, as in
# CPython; standard output holds only what the program printed.
@pytest.mark.parametrize("source, status, output, errors", [
    ("print('fine')", 0, "fine\n", ""),
    ("import sys\nsys.exit()", 0, "", ""),
    ("import sys\nsys.exit(3)", 3, "", ""),
    ("raise SystemExit(None)", 0, "", ""),
    ("print('out')\nraise SystemExit('goodbye')", 1, "out\n", "goodbye\n"),
    ("raise KeyboardInterrupt", 130, "", None),
    ("1/0", 1, "", None),
    ("class E:\n    def __str__(self):\n        raise ValueError\nraise KeyError(E())", 1, "",
     'Traceback (most recent call last):\n  File "prog.py", line 4, in <module>\nKeyError: <exception str() failed>\n'),
])
def test_exit_status(tmp_path, source, status, output, errors):
    got_status, out, err = run(tmp_path, source)
    assert got_status == status, err
    assert out == output
    if errors is not None:
        assert err == errors


def test_uncaught_exception_prints_traceback(tmp_path):
    status, _, err = run(tmp_path, """\
        def inner():
            raise ValueError("bad value")
        inner()
        """)
    assert status == 1
    assert err == ('Traceback (most recent call last):\n'
                   '  File "prog.py", line 3, in <module>\n'
                   '  File "prog.py", line 2, in inner\n'
                   'ValueError: bad value\n')


def test_arguments_reach_sys_argv(tmp_path):
    status, out, err = run(tmp_path, "import sys\nprint(sys.argv)", "a", "b c")
    assert status == 0, err
    assert out == "['prog.py', 'a', 'b c']\n"


def test_usage_errors(tmp_path):
    for args in (["run"], ["run", "--heap"], ["run", "--heap", "x", "p.py"], ["run", "--bogus", "p.py"],
                 ["run", "missing.py"], ["run", "--heap", "8", "p.py"], ["run", "--pystack", "16", "p.py"]):
        result = subprocess.run([LUMORA, *args], cwd=tmp_path, capture_output=True, timeout=30)
        assert result.returncode == 2, args
        assert result.stderr


def test_ctrl_c_interrupts_a_pure_loop(tmp_path):
    (tmp_path / "prog.py").write_text("print('looping', flush=True)\nwhile True:\n    pass\n")
    proc = subprocess.Popen([LUMORA, "run", "prog.py"], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    assert proc.stdout.readline() == b"looping\n"
    proc.send_signal(signal.SIGINT)
    _, err = proc.communicate(timeout=60)
    assert proc.returncode == 130
    assert err.decode().endswith("KeyboardInterrupt: \n")


def test_deep_recursion_raises_runtime_error(tmp_path):
    status, out, err = run(tmp_path, """\
        def down(n):
            return down(n + 1) + 1
        try:
            down(0)
        except RuntimeError:
            print("RuntimeError caught")
        print("still running")
        """)
    assert status == 0, err
    assert out == "RuntimeError caught\nstill running\n"


def test_full_heap_raises_memory_error_that_can_be_caught(tmp_path):
    status, out, err = run(tmp_path, """\
        keep = []
        try:
            while True:
                keep.append(bytes(1024))
        except MemoryError as e:
            n = len(keep)
            keep = None
            print("MemoryError caught", n > 10, repr(e).startswith("MemoryError"))
        """)
    assert status == 0, err
    assert out == "MemoryError caught True True\n"


def test_the_programs_directory_is_the_file_system(tmp_path):
    (tmp_path / "helper.py").write_text("def hello():\n    return 'from helper'\n")
    (tmp_path / "lib").mkdir()
    (tmp_path / "lib" / "libmod.py").write_text("VALUE = 42\n")
    outside = tmp_path.parent / (tmp_path.name + "_outside.txt")
    outside.write_text("secret")
    (tmp_path / "link").symlink_to(outside)
    status, out, err = run(tmp_path, """\
        import helper, libmod
        print(helper.hello(), libmod.VALUE)
        with open("out.txt", "w") as f:
            f.write("written")
        print(open("/out.txt").read())
        with open("../../up.txt", "w") as f:   # ".." stops at the program's directory
            f.write("kept inside")
        try:
            open("link").read()
            print("followed a link outside")
        except OSError:
            print("link outside refused")
        """)
    assert status == 0, err
    assert out == "from helper 42\nwritten\nlink outside refused\n"
    assert (tmp_path / "out.txt").read_text() == "written"
    assert (tmp_path / "up.txt").read_text() == "kept inside"
    assert outside.read_text() == "secret"


def test_state_runs_against_a_boards_drive(tmp_path):
    board = tmp_path / "board"
    first = subprocess.Popen([LUMORA, "--state", str(board)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    while b"Code done running." not in first.stdout.readline():
        pass
    first.kill()
    first.wait()
    status, out, err = run(tmp_path, "print(open('/code.py').read().strip())", options=("--state", str(board)))
    assert status == 0, err
    assert out == 'print("Hello World!")\n'


def test_state_of_a_new_board_gets_the_first_boot_drive(tmp_path):
    board = tmp_path / "new-board"
    status, out, err = run(tmp_path, "import os\nprint(sorted(os.listdir('/')))\nopen('/mine.txt', 'w').write('kept')",
                           options=("--state", str(board)))
    assert status == 0, err
    assert "'code.py'" in out and "'lib'" in out
    check = subprocess.run(["fsck.fat", "-n", str(board / "drive.bin")], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout
    copied = subprocess.run(["mtype", "-i", str(board / "drive.bin"), "::/mine.txt"], capture_output=True, text=True)
    assert copied.stdout == "kept"


def test_standard_input_reaches_input_and_sys_stdin(tmp_path):
    (tmp_path / "prog.py").write_text(
        "name = input('who? ')\nprint('hello', name)\nimport sys\nprint(repr(sys.stdin.read(3)))\n"
        "try:\n    input()\nexcept EOFError:\n    print('end of input')\n")
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, input=b"world\nabc", capture_output=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    # Piped input is not echoed (CPython prints only the prompt).
    assert result.stdout.decode() == "who? hello world\n'abc'\nend of input\n"


@pytest.mark.parametrize("source, message", [
    ("def f(x):\n    return x\nprint(" + "f(" * 80 + "1" + ")" * 80 + ")\n", "RuntimeError"),
    ("a = [0]\nprint(" + "a[" * 150 + "0" + "]" * 150 + ")\n", "RuntimeError"),
    ("print(1" + " if 1 else 1" * 600 + ")\n", "RuntimeError"),
    ("".join(" " * i + "if 1:\n" for i in range(300)) + " " * 300 + "print(1)\n",
     "IndentationError: too many levels of indentation"),
], ids=["calls", "subscripts", "conditionals", "blocks"])
def test_deeply_nested_program_raises_instead_of_crashing(tmp_path, source, message):
    # Compiled on the board's stack: it runs, or compiling it raises and the traceback says
    # why; the process never dies of a signal.
    (tmp_path / "prog.py").write_text(source)
    result = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, timeout=120)
    out, err = result.stdout.decode(), result.stderr.decode()
    assert result.returncode in (0, 1), err
    assert out == "1\n" if result.returncode == 0 else message in err.splitlines()[-1], err


def test_seventy_nested_calls_compile_on_the_boards_stack(tmp_path):
    status, out, err = run(tmp_path, "def f(x):\n    return x\nprint(" + "f(" * 70 + "1" + ")" * 70 + ")\n")
    assert (status, out) == (0, "1\n"), err


def test_long_exception_chain_is_printed_whole(tmp_path):
    status, out, err = run(tmp_path, """\
        prev = None
        for i in range(300):
            try:
                raise ValueError(i) from prev
            except ValueError as e:
                prev = e
        raise prev
        """)
    assert status == 1, err
    blocks = err.split("\nThe above exception was the direct cause of the following exception:\n\n")
    assert len(blocks) == 300
    assert blocks[0].endswith("ValueError: 0\n")
    assert blocks[-1].endswith("ValueError: 299\n")
    assert all(block.startswith("Traceback (most recent call last):\n") for block in blocks)


@pytest.mark.parametrize("source", [
    "import microcontroller\nprint('once')\nmicrocontroller.reset()\nprint('never')",
    "import microcontroller\nprint('once')\nmicrocontroller.enable_interrupts()\nprint('never')",
], ids=["reset", "unmatched-enable-interrupts"])
def test_a_program_that_resets_the_board_ends_the_run(tmp_path, source):
    status, out, err = run(tmp_path, source)
    assert (status, out) == (3, "once\n")
    assert "reset the board" in err
