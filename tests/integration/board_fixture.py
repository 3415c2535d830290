"""A simulated board for the tests that use it as a person would: booted in a pseudo-terminal
(pexpect), its drive written with `lumora drive` while it is stopped."""

import os
import subprocess

import pexpect
import pytest

BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
LUMORA = os.path.join(BUILD_DIR, "lumora")
TIMEOUT = 60


def boot(state_dir, binary=False):
    if binary:
        return pexpect.spawn(LUMORA, ["--state", str(state_dir)], timeout=TIMEOUT, dimensions=(40, 200))
    return pexpect.spawn(LUMORA, ["--state", str(state_dir)], timeout=TIMEOUT, encoding="utf-8",
                         codec_errors="replace", dimensions=(40, 200))


def quit_board(child):
    child.sendcontrol("]")
    child.expect(pexpect.EOF)
    child.close()


def drive(state_dir, *args):
    return subprocess.run([LUMORA, "drive", args[0], str(state_dir), *args[1:]], capture_output=True, check=True,
                          timeout=TIMEOUT).stdout


def put(state_dir, name, text):
    path = state_dir / ("host_" + name.replace("/", "_"))
    path.write_text(text)
    drive(state_dir, "cp", str(path), ":" + name)


@pytest.fixture
def board_dir(tmp_path):
    """A state directory whose drive exists and whose safe-mode window is 0."""
    child = boot(tmp_path)
    child.expect("Press any key to enter the REPL")
    quit_board(child)
    put(tmp_path, "settings.toml", "LUMORADRV_SAFE_MODE_DELAY = 0\n")
    return tmp_path
