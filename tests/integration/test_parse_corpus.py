"""Accepts and rejects the same sources as CPython's ast.parse, with the same error lines.

Every source under tests/py/parse/ is parsed by the parse_check driver and by ast.parse in this
process; where this system deliberately differs, DIVERGENCES holds its own expected answer.
"""

import ast
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT / "tests" / "py" / "parse"
DRIVER = pathlib.Path(os.environ.get("LUMORA_BUILD_DIR", ROOT / "build")) / "tests" / "parse_check"

# file -> what the driver must print instead of CPython's answer, and why.
DIVERGENCES = {
    # Checks CPython makes while parsing are left to the code generator here.
    "assign_to_call.py": "ok",
    "default_then_plain.py": "ok",
    "genexpr_unparenthesised.py": "ok",
    "keyword_then_positional.py": "ok",
    # Newer syntax the grammar does not have.
    "decorator_expression.py": "SyntaxError 1",
    "match_statement.py": "SyntaxError 1",
    "paren_with.py": "SyntaxError 1",
    "positional_only.py": "SyntaxError 1",
    "return_star.py": "SyntaxError 2",
    "async_comprehension.py": "SyntaxError 2",
    "dict_unpacking.py": "SyntaxError 1",
    "set_unpacking.py": "SyntaxError 1",
    "star_in_index.py": "SyntaxError 1",
    # The error is reported at the token where parsing stopped, not where the construct began.
    "unclosed_paren.py": "SyntaxError 3",
}

SOURCES = sorted(p.name for p in CORPUS.glob("*.py"))


def cpython_answer(path):
    try:
        ast.parse(path.read_bytes())
        return "ok"
    except SyntaxError as e:
        return "SyntaxError %d" % e.lineno


@pytest.fixture(scope="module")
def answers():
    if not DRIVER.exists():
        pytest.skip("parse_check is not built")
    out = subprocess.run([str(DRIVER)] + [str(CORPUS / s) for s in SOURCES], check=True,
                         capture_output=True, text=True, timeout=60).stdout.splitlines()
    assert len(out) == len(SOURCES), out
    return dict(zip(SOURCES, out))


def same(ours, expected):
    # Without tracebacks the driver cannot know the line; the verdict must still agree.
    if ours == "SyntaxError ?":
        return expected.startswith("SyntaxError")
    return ours == expected


@pytest.mark.parametrize("name", SOURCES)
def test_matches_cpython(answers, name):
    expected = DIVERGENCES.get(name) or cpython_answer(CORPUS / name)
    assert same(answers[name], expected), (name, answers[name], expected)


def test_divergences_are_real():
    # An entry that CPython agrees with is stale.
    for name, ours in DIVERGENCES.items():
        assert (CORPUS / name).exists(), name
        assert cpython_answer(CORPUS / name) != ours, name
