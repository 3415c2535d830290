"""Drives a host formatted itself, in the geometries host tools make on a drive this size, are
mounted at boot as they are (the board's program runs from them and the host's files stay),
never reformatted. Each volume is made by mkfs.fat (or mkfs.exfat) and filled with mtools, the
way a host would, then the board boots from it; fsck.fat checks the volume afterwards."""

import os
import shutil
import subprocess

import pytest

from board_fixture import boot, drive, quit_board

AREA_BYTES = 127 * 4096
VOLUME_SECTORS = 1008
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C")
CODE = b"print('running from the host volume')\n"
SETTINGS = b"LUMORADRV_SAFE_MODE_DELAY = 0\n"
NOTE = os.urandom(3000)
FILES = (("code.py", CODE), ("settings.toml", SETTINGS), ("note.bin", NOTE))


def make_state(tmp_path, volume):
    state = tmp_path / "board"
    state.mkdir()
    image = bytearray(b"\xff" * AREA_BYTES)
    image[:len(volume)] = volume
    (state / "drive.bin").write_bytes(bytes(image))
    return state


@pytest.mark.parametrize("options", [
    ["-F", "12"], ["-F", "12", "-s", "8"], ["-F", "12", "-f", "1", "-r", "16"], ["-F", "12", "-R", "32"],
    ["-F", "12", "-f", "3"], ["-F", "32"], ["-F", "32", "-s", "8", "-f", "1"],
])
def test_a_fat_volume_the_host_made_is_kept(tmp_path, options):
    volume = tmp_path / "volume.img"
    subprocess.run(["mkfs.fat", "-C", *options, str(volume), str(VOLUME_SECTORS // 2)], check=True,
                   capture_output=True)
    fat32 = "32" in options
    for name, data in FILES:
        (tmp_path / name).write_bytes(data)
        if not fat32:
            subprocess.run(["mcopy", "-i", str(volume), str(tmp_path / name), "::" + name], check=True,
                           env=MTOOLS_ENV, capture_output=True)
    state = make_state(tmp_path, volume.read_bytes())
    if fat32:
        # mtools cannot add files to a FAT32 volume this small; the stopped board's drive tool
        # does it, and fsck.fat checks the result below.
        for name, _ in FILES:
            drive(state, "cp", str(tmp_path / name), ":" + name)
    child = boot(state)
    child.expect_exact("running from the host volume")
    quit_board(child)
    assert drive(state, "cat", "note.bin") == NOTE
    if "-f" not in options or options[options.index("-f") + 1] != "3":  # fsck.fat takes one or two FATs only
        result = subprocess.run(["fsck.fat", "-n", str(state / "drive.bin")], capture_output=True, text=True)
        findings = [line for line in result.stdout.splitlines()[1:] if "files," not in line and "FAT32" not in line
                    and "clusters, less than" not in line and "problems on some" not in line and line.strip()]
        assert findings == [], findings


@pytest.mark.skipif(shutil.which("mkfs.exfat") is None, reason="no mkfs.exfat")
def test_an_exfat_volume_the_host_made_is_kept(tmp_path):
    volume = tmp_path / "volume.img"
    volume.write_bytes(b"\0" * VOLUME_SECTORS * 512)
    subprocess.run(["mkfs.exfat", "-b", "4096", str(volume)], check=True, capture_output=True)
    state = make_state(tmp_path, volume.read_bytes())
    for name, data in FILES:
        (tmp_path / name).write_bytes(data)
        drive(state, "cp", str(tmp_path / name), ":" + name)
    child = boot(state)
    child.expect_exact("running from the host volume")
    quit_board(child)
    assert drive(state, "cat", "note.bin") == NOTE
