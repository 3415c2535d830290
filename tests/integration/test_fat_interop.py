"""The FAT engine against the real tools: images made and filled by dosfstools/mtools/exfatprogs
read back byte-identical through the engine, and images the engine writes pass the checkers and
give the same files back through mtools."""

import os
import random
import re
import shutil
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
FAT_TOOL = os.path.join(BUILD_DIR, "tests", "fat_tool")
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0")

need_dosfstools = pytest.mark.skipif(not shutil.which("mkfs.fat") or not shutil.which("mcopy"),
                                     reason="dosfstools and mtools are not installed")
need_exfat = pytest.mark.skipif(not shutil.which("mkfs.exfat"), reason="exfatprogs is not installed")


def run(*cmd, check=True, stdin=None):
    r = subprocess.run([str(c) for c in cmd], capture_output=True, env=ENV, input=stdin, timeout=120)
    if check and r.returncode != 0:
        raise AssertionError(f"{cmd} failed ({r.returncode}): {r.stdout.decode(errors='replace')}"
                             f"{r.stderr.decode(errors='replace')}")
    return r


def tool(image, *args, part=None, check=True):
    pre = ["--part", str(part)] if part is not None else []
    return run(FAT_TOOL, image, *pre, *args, check=check)


def blob(n, seed):
    return random.Random(seed).randbytes(n)


# Host path, content: long names, both cases, a name with a non-ASCII letter, nesting, sizes
# from empty to many clusters.
FILES = {
    "hello.txt": b"hello, world\n",
    "UPPER.TXT": b"upper",
    "lower.txt": b"lower",
    "Mixed Case Long File Name.data": blob(100_000, 1),
    "caf\u00e9.txt": b"accent",
    "empty": b"",
    "sub/dir/nested.bin": blob(5000, 2),
    "sub/exactly512": blob(512, 3),
}


def fill_with_mtools(image, tmp_path):
    made = set()
    for name, data in FILES.items():
        parts = name.split("/")
        for i in range(1, len(parts)):
            d = "/".join(parts[:i])
            if d not in made:
                run("mmd", "-i", image, "::/" + d)
                made.add(d)
        src = tmp_path / "src.bin"
        src.write_bytes(data)
        run("mcopy", "-i", image, src, "::/" + name)


def ls(image, path):
    out = tool(image, "ls", path).stdout.decode()
    return {line.split(" ", 2)[2]: (line[0], int(line.split(" ")[1])) for line in out.splitlines()}


@need_dosfstools
@pytest.mark.parametrize("fat, size_kb, extra", [
    (12, 4096, []),
    (16, 16384, ["-s", "4"]),
    (32, 40960, ["-s", "1"]),
])
def test_images_from_the_tools_read_back(tmp_path, fat, size_kb, extra):
    image = tmp_path / "tool.img"
    run("mkfs.fat", "-F", fat, *extra, "-C", image, size_kb)
    fill_with_mtools(image, tmp_path)
    assert tool(image, "type").stdout.decode().strip() == str({12: 1, 16: 2, 32: 3}[fat])
    for name, data in FILES.items():
        assert tool(image, "cat", name).stdout == data, name
    root = ls(image, "/")
    assert set(root) == {n for n in FILES if "/" not in n} | {"sub"}
    assert root["sub"][0] == "d"
    assert root["Mixed Case Long File Name.data"] == ("f", 100_000)
    # Free space agrees with what mtools reports (free bytes / cluster size).
    free, _, csize = map(int, tool(image, "df").stdout.split())
    minfo = run("mdir", "-i", image, "::/").stdout.decode()
    free_bytes = int(re.sub(r"[^0-9]", "", minfo.strip().splitlines()[-1].split("bytes free")[0]))
    assert free * csize == free_bytes


def engine_session(image):
    """Writes a tree through the engine and returns what should be on the volume."""
    expect = {}
    for name, data in FILES.items():
        parts = name.split("/")
        for i in range(1, len(parts)):
            tool(image, "mkdir", "/".join(parts[:i]), check=False)
        src = os.path.join(os.path.dirname(image), "src.bin")
        with open(src, "wb") as f:
            f.write(data)
        tool(image, "put", src, name)
        expect[name] = data
    tool(image, "mv", "hello.txt", "sub/moved hello.txt")
    expect["sub/moved hello.txt"] = expect.pop("hello.txt")
    tool(image, "mv", "sub/dir", "dir2")
    expect["dir2/nested.bin"] = expect.pop("sub/dir/nested.bin")
    tool(image, "rm", "lower.txt")
    del expect["lower.txt"]
    tool(image, "label", "lumoradrv")
    # Enough entries that the directory needs more clusters.
    tool(image, "mkdir", "many")
    tool(image, "fill", "many", 60)
    for i in range(60):
        expect[f"many/file number {i}.txt"] = b"%d" % i
    return expect


@need_dosfstools
@pytest.mark.parametrize("options, sectors, fs_type", [
    (0x09, 1008, 1),       # FAT12, the drive's size
    (0x09, 40000, 2),      # FAT16
    (0x0A, 70000, 3),      # FAT32
])
def test_engine_images_pass_fsck_and_read_in_mtools(tmp_path, options, sectors, fs_type):
    image = tmp_path / "engine.img"
    image.write_bytes(bytes(sectors * 512))
    tool(image, "mkfs", options, 0)
    assert tool(image, "type").stdout.decode().strip() == str(fs_type)
    expect = engine_session(image)
    check = run("fsck.fat", "-n", "-v", image, check=False)
    assert check.returncode == 0, check.stdout.decode() + check.stderr.decode()
    assert b"differences" not in check.stdout
    for name, data in expect.items():
        assert run("mcopy", "-n", "-i", image, "::/" + name, "-").stdout == data, name
    listing = run("mdir", "-b", "-/", "-i", image, "::/").stdout.decode().splitlines()
    got = {line[len("::/"):] for line in listing if not line.endswith("/")}
    assert got == set(expect)
    assert run("fatlabel", image).stdout.decode().strip() == "LUMORADRV"


@need_dosfstools
def test_drive_layout_partition_formats_in_place(tmp_path):
    """A partition at sector 1 of 1008 sectors, as the board's drive presents it."""
    image = tmp_path / "drive.img"
    mbr = bytearray(512)
    mbr[446 + 4] = 0x06
    mbr[446 + 8:446 + 12] = (1).to_bytes(4, "little")
    mbr[446 + 12:446 + 16] = (1008).to_bytes(4, "little")
    mbr[510:512] = b"\x55\xaa"
    image.write_bytes(bytes(mbr) + bytes(1008 * 512))
    tool(image, "mkfs", 0x07, 0, part=1)
    tool(image, "label", "LUMORADRV", part=1)
    src = tmp_path / "code.py"
    src.write_bytes(b'print("Hello World!")\n')
    tool(image, "put", src, "code.py", part=1)
    tool(image, "mkdir", "lib", part=1)
    raw = image.read_bytes()
    assert raw[446 + 4] == 0x01  # FAT12 type byte
    volume = tmp_path / "volume.img"
    volume.write_bytes(raw[512:])
    check = run("fsck.fat", "-n", volume, check=False)
    assert check.returncode == 0, check.stdout.decode()
    assert run("mcopy", "-n", "-i", volume, "::/code.py", "-").stdout == src.read_bytes()
    # mtools finds the partition through the table as well.
    assert run("mcopy", "-n", "-i", f"{image}@@512", "::/code.py", "-").stdout == src.read_bytes()


@need_exfat
def test_exfat_made_by_the_tool_takes_engine_writes(tmp_path):
    image = tmp_path / "x.img"
    image.write_bytes(bytes(16 * 1024 * 1024))
    run("mkfs.exfat", "-L", "TOOLVOL", image)
    assert tool(image, "type").stdout.decode().strip() == "4"
    assert tool(image, "label").stdout.decode().strip() == "TOOLVOL"
    expect = engine_session(image)
    check = run("fsck.exfat", "-n", image, check=False)
    assert check.returncode == 0, check.stdout.decode() + check.stderr.decode()
    for name, data in expect.items():
        assert tool(image, "cat", name).stdout == data, name
    assert run("tune.exfat", "-l", image).stdout.decode().strip().endswith("lumoradrv")


@need_exfat
def test_exfat_formatted_by_the_engine_passes_fsck(tmp_path):
    image = tmp_path / "e.img"
    image.write_bytes(bytes(8 * 1024 * 1024))
    tool(image, "mkfs", 0x0C, 0)
    check = run("fsck.exfat", "-n", image, check=False)
    assert check.returncode == 0, check.stdout.decode() + check.stderr.decode()
    expect = engine_session(image)
    check = run("fsck.exfat", "-n", image, check=False)
    assert check.returncode == 0, check.stdout.decode() + check.stderr.decode()
    for name, data in expect.items():
        assert tool(image, "cat", name).stdout == data, name
