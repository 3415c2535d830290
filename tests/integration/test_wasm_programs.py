"""The Python programs under tests/py/, run by the wasm32 build under node and by the host build.

The board in a browser page is the same firmware compiled for wasm32; its `lumora run` under
node must print what the host build prints and end with the same status. A few programs
differ for reasons of the platform, listed in WASM_DIFFERENCES with the reason.

The wasm build comes from `make web` (emscripten, which `make deps` installs); without it
these tests are skipped.
"""

import os
import shutil
import subprocess

import pytest

from test_py_programs import PY_DIR, programs

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
WEB_BUILD_DIR = os.environ.get("LUMORA_WEB_BUILD_DIR", os.path.join(ROOT, "build-web"))
LUMORA = os.path.join(BUILD_DIR, "lumora")
LUMORA_JS = os.path.join(WEB_BUILD_DIR, "lumora.js")
NODE = shutil.which("node")
TIMEOUT = 600

WASM_DIFFERENCES = {
    "modules/image_decoders.py": "gifio.OnDiskGif and jpegio are left out: the decoder libraries have no wasm build",
    "modules/busio_module.py": "the browser's C library numbers its errors differently, and the simulated buses' "
                               "error numbers reach OSError unmapped",
    "types/deep_hashing.py": "wasm keeps most locals off the measured machine stack, so the recursion limit comes later",
    "types/deep_nesting.py": "wasm keeps most locals off the measured machine stack, so the recursion limit comes later",
}

def bring_up_to_date():
    # The web build is its own build tree; bring it up to date with the sources first, so that
    # the comparison is never made against an older firmware.
    if not os.path.exists(os.path.join(WEB_BUILD_DIR, "build.ninja")):
        return
    env = dict(os.environ)
    env["NODE_PATH"] = os.pathsep.join(filter(None, [env.get("NODE_PATH"), "/usr/share/nodejs"]))
    result = subprocess.run(["cmake", "--build", WEB_BUILD_DIR], capture_output=True, text=True, env=env)
    assert result.returncode == 0, "the web build failed:\n" + result.stdout[-3000:] + result.stderr[-3000:]


bring_up_to_date()
# Skipped test by test rather than as a module: a module with nothing collected fails its run.
if not os.path.exists(LUMORA_JS):
    pytestmark = pytest.mark.skip(
        reason="no wasm build at %s: `make web` builds it where emscripten is installed (`make deps`)" % LUMORA_JS)
elif NODE is None:
    pytestmark = pytest.mark.skip(reason="node is not installed")


def node_command():
    # Node 18 and later fetch the .wasm with their own fetch(), which takes no file paths.
    version = subprocess.run([NODE, "--version"], capture_output=True, text=True).stdout.strip()
    major = int(version.lstrip("v").split(".")[0])
    return [NODE] + (["--no-experimental-fetch"] if major >= 18 else []) + [LUMORA_JS, "run"]


def run(command, program):
    directory, name = os.path.split(os.path.join(PY_DIR, program))
    result = subprocess.run(command + [name], cwd=directory, capture_output=True, timeout=TIMEOUT)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def readable(stderr):
    # A crash of the runtime prints the generated JavaScript first; keep the message only.
    lines = [line for line in stderr.splitlines() if not line.startswith("var Module")]
    return "\n".join(lines)[-3000:]


@pytest.mark.parametrize("program", programs())
def test_program_matches_host(program):
    if program in WASM_DIFFERENCES:
        pytest.skip(WASM_DIFFERENCES[program])
    host_status, host_out, _ = run([LUMORA, "run"], program)
    status, out, err = run(node_command(), program)
    assert out == host_out, "stderr:\n" + readable(err)
    assert status == host_status, "stderr:\n" + readable(err)


def test_differences_name_existing_programs():
    known = set(programs())
    assert not [p for p in WASM_DIFFERENCES if p not in known]
