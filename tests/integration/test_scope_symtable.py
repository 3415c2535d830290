"""Name classification of the compiler against CPython's symbol tables: for every function,
lambda and comprehension of the corpus under tests/py/scope/, each name must be local, cell,
free or global in both, and parameters must agree.

Intended difference: CPython names a comprehension's hidden iterator parameter ".0"; the
firmware uses an empty name, which the driver leaves out, so ".0" is left out here too.
"""
import os
import subprocess
import symtable

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
DRIVER = os.environ.get("SCOPE_DUMP", os.path.join(BUILD, "tests", "scope_dump"))
CORPUS = os.path.join(ROOT, "tests", "py", "scope")
FILES = sorted(f for f in os.listdir(CORPUS) if f.endswith(".py"))


def firmware_scopes():
    """{file: {(kind, name, line): [{name: (class, is_param)}, ...]}} from one driver run."""
    paths = [os.path.join(CORPUS, f) for f in FILES]
    out = subprocess.run([DRIVER] + paths, capture_output=True, text=True, check=True).stdout
    result = {}
    scopes = cur = None
    for line in out.splitlines():
        if line.startswith("file "):
            scopes = result.setdefault(os.path.basename(line[5:]), {})
        elif line.startswith("error "):
            scopes["error"] = line
        elif line.startswith("scope "):
            _, kind, name, lineno = line.split()
            name = name.strip("<>") if kind != "function" else name
            cur = {}
            scopes.setdefault((name, int(lineno)), []).append(cur)
        else:
            parts = line.split()
            cur[parts[0]] = (parts[1], len(parts) > 2)
    return result


def cpython_scopes(path):
    with open(path) as f:
        top = symtable.symtable(f.read(), path, "exec")
    result = {}

    def frees_below(table):
        names = set()
        for child in table.get_children():
            names |= {s.get_name() for s in child.get_symbols() if s.is_free()}
            names |= frees_below(child)
        return names

    def walk(table):
        if table.get_type() == "function":
            captured = frees_below(table)
            names = {}
            for s in table.get_symbols():
                n = s.get_name()
                if n.startswith("."):
                    continue
                if s.is_free():
                    cls = "free"
                elif s.is_global() or s.is_declared_global():
                    cls = "global"
                elif s.is_local():
                    cls = "cell" if n in captured else "local"
                else:
                    continue
                names[n] = (cls, s.is_parameter())
            result.setdefault((table.get_name(), table.get_lineno()), []).append(names)
        for child in table.get_children():
            walk(child)

    walk(top)
    return result


@pytest.fixture(scope="module")
def firmware():
    if not os.path.exists(DRIVER):
        pytest.skip("scope_dump driver not built")
    return firmware_scopes()


@pytest.mark.parametrize("name", FILES)
def test_classification_matches_cpython(firmware, name):
    ours = firmware[name]
    assert "error" not in ours, ours["error"]
    theirs = cpython_scopes(os.path.join(CORPUS, name))
    assert sorted(ours) == sorted(theirs)
    for key in theirs:
        assert len(ours[key]) == len(theirs[key]), key
        for mine, ref in zip(ours[key], theirs[key]):
            assert mine == ref, key
