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


@pytest.mark.parametrize("source, status, output", [
    ("print('fine')", 0, "fine\n"),
    ("import sys\nsys.exit()", 0, ""),
    ("import sys\nsys.exit(3)", 3, ""),
    ("raise SystemExit(None)", 0, ""),
    ("raise SystemExit('goodbye')", 1, "goodbye\n"),
    ("raise KeyboardInterrupt", 130, None),
    ("1/0", 1, None),
])
def test_exit_status(tmp_path, source, status, output):
    got_status, out, err = run(tmp_path, source)
    assert got_status == status, err
    if output is not None:
        assert out == output


def test_uncaught_exception_prints_traceback(tmp_path):
    status, out, _ = run(tmp_path, """\
        def inner():
            raise ValueError("bad value")
        inner()
        """)
    assert status == 1
    assert out == ('Traceback (most recent call last):\n'
                   '  File "prog.py", line 3, in <module>\n'
                   '  File "prog.py", line 2, in inner\n'
                   'ValueError: bad value\n')


def test_arguments_reach_sys_argv(tmp_path):
    status, out, err = run(tmp_path, "import sys\nprint(sys.argv)", "a", "b c")
    assert status == 0, err
    assert out == "['prog.py', 'a', 'b c']\n"


def test_usage_errors(tmp_path):
    for args in (["run"], ["run", "--heap"], ["run", "--heap", "x", "p.py"], ["run", "--bogus", "p.py"],
                 ["run", "missing.py"]):
        result = subprocess.run([LUMORA, *args], cwd=tmp_path, capture_output=True, timeout=30)
        assert result.returncode == 2, args
        assert result.stderr


def test_ctrl_c_interrupts_a_pure_loop(tmp_path):
    (tmp_path / "prog.py").write_text("print('looping', flush=True)\nwhile True:\n    pass\n")
    proc = subprocess.Popen([LUMORA, "run", "prog.py"], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    assert proc.stdout.readline() == b"looping\n"
    proc.send_signal(signal.SIGINT)
    out, _ = proc.communicate(timeout=60)
    assert proc.returncode == 130
    assert out.decode().endswith("KeyboardInterrupt: \n")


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
