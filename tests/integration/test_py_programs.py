"""The Python programs under tests/py/, run by `lumora run` and compared with CPython.

A program's standard output and exit status must equal CPython 3.11's, run here in the same
test. A program whose behaviour differs on purpose (single-precision floats, message texts,
limits of the board) has its expected output committed beside it as NAME.exp, and its
reason listed in tests/py/DIFFERENCES.md; an .exp file may start with a line
"# status N" giving the expected exit status (0 otherwise). The directories of compiler
corpora (lexer, parse, scope) hold inputs for other tests, not programs.
"""

import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
PY_DIR = os.path.normpath(os.path.join(ROOT, "tests", "py"))
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")
CORPUS_DIRS = {"lexer", "parse", "scope"}
DIFFERENCES = os.path.join(PY_DIR, "DIFFERENCES.md")
TIMEOUT = 600


def programs():
    found = []
    for group in sorted(os.listdir(PY_DIR)):
        path = os.path.join(PY_DIR, group)
        if group in CORPUS_DIRS or not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if name.endswith(".py") and not name.startswith("_"):  # "_x.py": support modules
                found.append(os.path.join(group, name))
    return found


def run(command, program):
    directory, name = os.path.split(os.path.join(PY_DIR, program))
    result = subprocess.run(command + [name], cwd=directory, capture_output=True, timeout=TIMEOUT)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def expected_file(program):
    return os.path.join(PY_DIR, program[:-3] + ".exp")


@pytest.mark.parametrize("program", programs())
def test_program(program):
    status, out, err = run([LUMORA, "run"], program)
    exp_path = expected_file(program)
    if os.path.exists(exp_path):
        with open(exp_path, encoding="utf-8") as f:
            expected = f.read()
        want_status = 0
        m = re.match(r"# status (\d+)\n", expected)
        if m:
            want_status = int(m.group(1))
            expected = expected[m.end():]
    else:
        want_status, expected, py_err = run([sys.executable, "-X", "utf8"], program)
        assert want_status == 0 or out, "CPython fails on %s:\n%s" % (program, py_err)
    assert out == expected, "stderr:\n" + err
    assert status == want_status, "stderr:\n" + err


def test_every_expected_output_has_a_reason():
    with open(DIFFERENCES, encoding="utf-8") as f:
        listed = f.read()
    missing = [p for p in programs() if os.path.exists(expected_file(p)) and "`%s`" % p not in listed]
    assert not missing, "list these in tests/py/DIFFERENCES.md with their reason: %s" % missing
