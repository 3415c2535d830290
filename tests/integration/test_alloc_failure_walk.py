"""The allocation-failure walk (tools/alloc_walk.py) over a few programs of tests/py, at a stride
that keeps it short: with the Nth allocation of the collected heap or of the port heap made
to fail, every run must end as the program does or in MemoryError, with a heap that passes
the consistency check, never a crash, a hang or another error. The whole corpus at stride 1
is a run by hand: tools/alloc_walk.py tests/py/*/*.py."""

import os
import sys

import pytest

from board_fixture import board_dir  # noqa: F401 (a fixture)

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")

sys.path.insert(0, os.path.join(ROOT, "tools"))
import alloc_walk  # noqa: E402 (the tool, from tools/)

# Classes, big numbers and text, dictionaries, files on a FAT volume over a Python block
# device, the json module: the program kinds whose failure paths differ most.
PROGRAMS = [
    ("classes/special_methods.py", 7),
    ("types/bigint_text.py", 11),
    ("types/mutating_dicts.py", 7),
    ("modules/file_positions.py", 5),
    ("modules/json_module.py", 7),
]


@pytest.mark.parametrize("port", [False, True], ids=["collected heap", "port heap"])
@pytest.mark.parametrize("program, stride", PROGRAMS, ids=[p for p, _ in PROGRAMS])
def test_every_failure_ends_in_memory_error_or_as_the_program_does(program, stride, port):
    path = os.path.join(ROOT, "tests", "py", program)
    outcomes = {}
    faults = []
    for n, outcome, detail in alloc_walk.walk(LUMORA, path, port=port, stride=stride):
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        if outcome in ("crash", "hang", "other"):
            faults.append((n, outcome, detail))
    assert faults == []
    # The walk reached the end of the program: its last step no longer met the failure.
    assert outcomes.get("completed", 0) + outcomes.get("as without failure", 0) >= 1
    if not port:
        assert outcomes.get("MemoryError", 0) > 10


@pytest.mark.parametrize("port, stride", [(False, 3), (True, 1)], ids=["collected heap", "port heap"])
def test_a_boot_to_the_prompt_survives_every_failure(board_dir, port, stride):
    # Power on, code.py, the prompt and `1+1`: the prompt answers in the end, whether the
    # failure gave a MemoryError, a reset or safe mode on the way.
    outcomes = {}
    faults = []
    for n, outcome, detail in alloc_walk.walk_boot(LUMORA, str(board_dir), port=port, stride=stride):
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        if outcome in ("crash", "hang", "other"):
            faults.append((n, outcome, detail))
    assert faults == []
    assert sum(outcomes.values()) > (5 if port else 20)
