"""traceback.format_exception and print_exception against CPython 3.11, as a table of calls
over one program's exceptions, and getpass over the console. CPython also prints each frame's
source line (and markers under it); the board prints none, so those lines are dropped from
CPython's output before comparing."""

import os
import subprocess
import sys

import pytest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")

# Each exception is caught and kept under its name; the calls in TABLE show them.
SETUP = '''
import io, sys, traceback

def inner():
    raise ValueError("inner")

def middle():
    inner()

def outer():
    middle()

def caught(f):
    try:
        f()
    except BaseException as e:
        return e

def from_cause():
    try:
        outer()
    except ValueError as e:
        raise LookupError("key") from e

def during_handling():
    try:
        inner()
    except ValueError:
        raise RuntimeError("while handling")

def suppressed():
    try:
        inner()
    except ValueError:
        raise TypeError("fresh") from None

def deep(n):
    if n == 0:
        raise OSError("missing")
    deep(n - 1)

plain = caught(outer)
cause = caught(from_cause)
context = caught(during_handling)
no_context = caught(suppressed)
os_error = caught(lambda: deep(2))
other_tb = caught(inner).__traceback__
never_raised = ZeroDivisionError("made, not raised")

def show(text):
    print(text, end="")
    print("=====")
'''

TABLE = [
    "show(''.join(traceback.format_exception(plain)))",
    "show(''.join(traceback.format_exception(type(plain), plain, plain.__traceback__)))",
    "show(''.join(traceback.format_exception(plain, limit=1)))",
    "show(''.join(traceback.format_exception(plain, limit=2)))",
    "show(''.join(traceback.format_exception(plain, limit=-1)))",
    "show(''.join(traceback.format_exception(plain, limit=0)))",
    "show(''.join(traceback.format_exception(plain, plain, None)))",
    "show(''.join(traceback.format_exception(None, plain, None)))",
    "show(''.join(traceback.format_exception(plain, plain, other_tb)))",
    "show(''.join(traceback.format_exception(plain, value=plain, tb=None, limit=0)))",
    "show(''.join(traceback.format_exception(cause)))",
    "show(''.join(traceback.format_exception(cause, chain=False)))",
    "show(''.join(traceback.format_exception(context)))",
    "show(''.join(traceback.format_exception(context, limit=1)))",
    "show(''.join(traceback.format_exception(no_context)))",
    "show(''.join(traceback.format_exception(os_error)))",
    "show(''.join(traceback.format_exception(os_error, limit=3)))",
    "show(''.join(traceback.format_exception(os_error, limit=-1)))",
    "show(''.join(traceback.format_exception(never_raised)))",
    "traceback.print_exception(cause, file=sys.stdout); show('')",
    "f = io.StringIO(); traceback.print_exception(context, file=f); show(f.getvalue())",
    "traceback.print_exception(plain, file=sys.stdout, limit=1); show('')",
    # Showing an exception leaves its own traceback and chain as they were.
    "traceback.format_exception(cause, cause, None, chain=False); show(''.join(traceback.format_exception(cause)))",
    "show(str(len(traceback.format_exception(plain)) >= 1))",
]


def without_source_lines(text):
    return "".join(line for line in text.splitlines(keepends=True) if not line.startswith("    "))


def run_both(tmp_path, source):
    (tmp_path / "prog.py").write_text(source)
    ours = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, timeout=60)
    theirs = subprocess.run([sys.executable, "prog.py"], cwd=tmp_path, capture_output=True, timeout=60)
    assert theirs.returncode == 0, theirs.stderr.decode()
    assert ours.returncode == 0, ours.stdout.decode() + ours.stderr.decode()
    # CPython names the file by its full path, the board by the name it was run as.
    theirs_text = theirs.stdout.decode().replace(str(tmp_path) + os.sep, "")
    return ours.stdout.decode(), without_source_lines(theirs_text)


def test_traceback_calls_match_cpython(tmp_path):
    ours, theirs = run_both(tmp_path, SETUP + "\n".join(TABLE) + "\n")
    ours_parts, theirs_parts = ours.split("=====\n"), theirs.split("=====\n")
    assert len(ours_parts) == len(theirs_parts) == len(TABLE) + 1
    for call, got, want in zip(TABLE, ours_parts, theirs_parts):
        assert got == want, call


def test_print_exception_without_file_prints_on_the_console(tmp_path):
    source = SETUP + "traceback.print_exception(context)\nprint('same', end='')\nprint(*traceback.format_exception(context), end='')\n"
    (tmp_path / "prog.py").write_text(source)
    ours = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, timeout=60)
    printed, formatted = ours.stdout.decode().split("same")
    assert printed == formatted and printed.startswith("Traceback (most recent call last):\n")


@pytest.mark.parametrize("call, error", [
    ("traceback.format_exception(5)", "TypeError invalid exception"),
    ("traceback.format_exception(plain, file=None)", "TypeError unexpected keyword argument 'file'"),
    ("traceback.format_exception(plain, tb=5)", "TypeError tb must be of type traceback or None, not int"),
    ("traceback.print_exception(plain, file=5)", "OSError stream operation not supported"),
])
def test_traceback_errors(tmp_path, call, error):
    source = SETUP + f"try:\n    {call}\nexcept Exception as e:\n    print(type(e).__name__, e)\n"
    (tmp_path / "prog.py").write_text(source)
    ours = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, capture_output=True, timeout=60)
    out = ours.stdout.decode().strip()
    assert out == error


@pytest.mark.parametrize("typed, result", [
    (b"ab\x7fc\r", "'ac'"),
    (b"\x08\x08x\x01y\x1bz\r", "'xyz'"),          # backspace on nothing; other control bytes ignored
    (b"\r", "''"),
    (b"pa\x04ss\r", "'pass'"),                    # Ctrl-D inside a line is ignored
    (b"\x04", "EOFError"),
    (b"secr\x03", "KeyboardInterrupt"),
    ("naïve\r".encode(), "'naïve'"),
])
def test_getpass_reads_without_echo(tmp_path, typed, result):
    source = ("import getpass\ntry:\n    print(repr(getpass.getpass('PIN: ')))\n"
              "except (EOFError, KeyboardInterrupt) as e:\n    print(type(e).__name__)\n")
    (tmp_path / "prog.py").write_text(source)
    ours = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, input=typed, capture_output=True, timeout=60)
    out = ours.stdout.decode()
    assert out.startswith("PIN: ")
    assert out[len("PIN: "):].strip() == result
    # Nothing typed comes back on the console, so the password's letters appear only in the
    # printed result.
    for secret in ("secr", "pa"):
        if secret.encode() in typed:
            assert secret not in out[:len("PIN: ")] + out[len("PIN: "):].replace(result, "")


def test_getpass_prompt_goes_to_the_stream(tmp_path):
    source = ("import getpass, io\ns = io.StringIO()\nword = getpass.getpass(stream=s)\n"
              "print(repr(s.getvalue()), repr(word))\n")
    (tmp_path / "prog.py").write_text(source)
    ours = subprocess.run([LUMORA, "run", "prog.py"], cwd=tmp_path, input=b"w\r", capture_output=True, timeout=60)
    assert ours.stdout.decode().strip().endswith("'Password: ' 'w'")
