"""Every program of tests/py, compiled with `lumora compile`, runs from its .oxb with the same
output and exit status as from its source. The program's directory is copied with every
module in it compiled and its source removed, so that imports of compiled modules (packages
included) are exercised too. A module's __file__ names the file it was loaded from, so ".oxb"
in the output is read as ".py". Both runs get more memory than the board's: a program near
the edge of the board's heap (a RAM disk of 32 KiB) fails or not by where its blocks happen to
lie, and loading leaves them elsewhere than compiling does.
"""
import os
import shutil
import subprocess

import pytest

from test_py_programs import LUMORA, PY_DIR, programs

TIMEOUT = 600
RAM = str(256 * 1024)


def compile_tree(src_dir, dst_dir):
    shutil.copytree(src_dir, dst_dir)
    for root, _, files in os.walk(dst_dir):
        for name in files:
            if name.endswith(".py"):
                # Compiled from the program's own directory, so that the names in tracebacks
                # are the ones a run of the source shows.
                rel = os.path.relpath(os.path.join(root, name), dst_dir)
                result = subprocess.run([LUMORA, "compile", rel, "-o", os.path.join(dst_dir, rel[:-3] + ".oxb")],
                                        cwd=src_dir, capture_output=True, timeout=TIMEOUT)
                if result.returncode != 0:
                    # A corpus file that does not compile stays as source (its test says why).
                    continue
                os.remove(os.path.join(root, name))


@pytest.fixture(scope="module")
def compiled(tmp_path_factory):
    base = tmp_path_factory.mktemp("oxb")
    groups = {}
    for program in programs():
        group = program.split("/")[0]
        if group not in groups:
            groups[group] = base / group
            compile_tree(os.path.join(PY_DIR, group), groups[group])
    return base


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, timeout=TIMEOUT)
    return result.returncode, result.stdout.decode("utf-8", "replace")


@pytest.mark.parametrize("program", programs())
def test_program_from_oxb(program, compiled):
    group, name = os.path.split(program)
    status, out = run([LUMORA, "run", "--ram", RAM, name], os.path.join(PY_DIR, group))
    oxb = name[:-3] + ".oxb"
    assert os.path.exists(compiled / group / oxb), "did not compile"
    oxb_status, oxb_out = run([LUMORA, "run", "--ram", RAM, oxb], compiled / group)
    assert oxb_out.replace(".oxb", ".py") == out
    assert oxb_status == status
