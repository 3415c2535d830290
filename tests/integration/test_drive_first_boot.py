"""The drive a first boot creates, checked with the host's own FAT tools, and `lumora drive` on
a stopped board's image.

fsck.fat must find nothing wrong except the label remark (the engine writes the label into the
root directory only, so the boot sector keeps "NO NAME"). mtools must see FAT12 with one sector
per cluster, one FAT and 512 root entries over the 1008 sectors of the partition, the starter
files with their exact sizes, and the free space that leaves: every data cluster but the five
that the three directories and the two non-empty files take.

`lumora drive` then lists, reads, copies in and out, removes and makes directories on the
image through the firmware's own cache and engine, leaves it clean for fsck.fat, cleans up a
copy that did not fit, and refuses the image of a board that is running.
"""
import os
import re
import select
import subprocess
import time

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("LUMORA_BUILD_DIR", os.path.join(ROOT, "build"))
DRIVER = os.path.join(BUILD, "tests", "drive_first_boot")
LUMORA = os.path.join(BUILD, "lumora")

AREA_BYTES = 127 * 4096
VOLUME_SECTORS = 1008
STARTER_FILES = {
    "/.fseventsd/no_log": 0,
    "/.metadata_never_index": 0,
    "/.Trashes": 0,
    "/.Trash-1000": 0,
    "/sd/placeholder.txt": 57,
    "/settings.toml": 0,
    "/code.py": 22,
}
STARTER_DIRS = ["/.fseventsd", "/sd", "/lib"]
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0", LC_ALL="C")


def run(*args, check=True, input=None):
    result = subprocess.run(args, capture_output=True, input=input, env=MTOOLS_ENV, timeout=60)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} failed ({result.returncode}):\n{result.stdout!r}\n{result.stderr!r}")
    return result


def fsck_remarks(image):
    """fsck.fat's findings (read-only check), without its banner and summary lines."""
    result = run("fsck.fat", "-n", image, check=False)
    lines = result.stdout.decode().splitlines() + result.stderr.decode().splitlines()
    remarks = [l for l in lines if l.strip() and not l.startswith("fsck.fat ") and not re.match(r"^\S+: \d+ files, ", l)]
    return result.returncode, remarks


def without_label_remark(remarks):
    """All remarks but the one we accept: a label kept in the root directory only."""
    return [l for l in remarks if "label" not in l.lower()]


@pytest.fixture(scope="module")
def board(tmp_path_factory):
    state = tmp_path_factory.mktemp("board")
    out = run(DRIVER, str(state)).stdout.decode()
    assert "drive ready" in out
    return state


def image_of(state):
    return str(state / "drive.bin")


def test_image_is_the_drive_area_with_the_volume_at_its_start(board):
    image = image_of(board)
    assert os.path.getsize(image) == AREA_BYTES
    with open(image, "rb") as f:
        boot = f.read(512)
    assert boot[510:512] == b"\x55\xaa"
    assert boot[3:11] == b"MSDOS5.0"
    assert int.from_bytes(boot[19:21], "little") == VOLUME_SECTORS


def test_fsck_finds_nothing_but_the_label(board):
    code, remarks = fsck_remarks(image_of(board))
    assert without_label_remark(remarks) == [], remarks
    assert code == 0 or remarks, "a failed check names its findings"


def test_mtools_sees_fat12_with_the_geometry(board):
    info = run("minfo", "-i", image_of(board), "::").stdout.decode()
    fields = dict(re.findall(r"^([a-z][a-z ()]*[a-z)]): (\S+)", info, re.M))
    assert fields["sector size"] == "512"
    assert fields["cluster size"] == "1"
    assert fields["reserved (boot) sectors"] == "1"
    assert fields["fats"] == "1"
    assert fields["max available root directory slots"] == "512"
    assert fields["small size"] == str(VOLUME_SECTORS)
    assert fields["hidden sectors"] == "1"
    assert 'disk label="LUMORADRV  "' in info
    layout = run("fsck.fat", "-v", "-n", image_of(board)).stdout.decode()
    assert "1 FATs, 12 bit entries" in layout


def names(image, path):
    """What mdir lists in one directory: full names, directories ending in '/'."""
    out = run("mdir", "-a", "-b", "-i", image, "::" + path).stdout.decode()
    return [l[len("::"):] for l in out.splitlines() if l.startswith("::")]


def test_starter_files_have_their_sizes(board):
    image = image_of(board)
    listed = names(image, "/") + names(image, "/.fseventsd") + names(image, "/sd") + names(image, "/lib")
    expected = sorted(list(STARTER_FILES) + [d + "/" for d in STARTER_DIRS])
    assert sorted(listed) == expected
    for path, size in STARTER_FILES.items():
        assert len(run("mtype", "-i", image, "::" + path).stdout) == size, path
    assert run("mtype", "-i", image, "::/code.py").stdout == b'print("Hello World!")\n'


def bytes_free(image):
    out = run("mdir", "-a", "-i", image, "::/").stdout.decode()
    return int(re.search(r"([\d ]+) bytes free", out).group(1).replace(" ", ""))


def test_free_space_is_every_data_cluster_but_five(board):
    # 1008 sectors: 1 boot sector, 3 FAT sectors (972 twelve-bit entries), 32 of root
    # directory, 972 one-sector clusters; the three directories and the two files with
    # content take one each.
    assert bytes_free(image_of(board)) == (VOLUME_SECTORS - 1 - 3 - 32 - 5) * 512


def test_a_second_boot_keeps_the_drive(board):
    image = image_of(board)
    before = open(image, "rb").read()
    run(DRIVER, str(board))
    assert open(image, "rb").read() == before


# -------------------------------------------------------------------------------------------------
# lumora drive


def drive(*args, check=True, input=None):
    return run(LUMORA, "drive", *[str(a) for a in args], check=check, input=input)


@pytest.fixture
def stopped_board(tmp_path):
    state = tmp_path / "board"
    state.mkdir()
    run(DRIVER, str(state))
    return state


def test_drive_ls_and_cat(stopped_board):
    out = drive("ls", stopped_board).stdout.decode()
    names = {line.split()[-1] for line in out.splitlines()}
    assert {"code.py", "settings.toml", "lib/", "sd/", ".fseventsd/", ".Trashes"} <= names
    assert re.search(r"^\s+22\s+2016-09-01 16:43\s+code\.py$", out, re.M), out
    assert drive("ls", stopped_board, "/sd").stdout.decode().split()[-1] == "placeholder.txt"
    assert drive("cat", stopped_board, "code.py").stdout == b'print("Hello World!")\n'
    assert drive("cat", stopped_board, ":/sd/placeholder.txt").stdout.endswith(b"from Python.\n")


def test_drive_cp_rm_mkdir_keep_the_volume_clean(stopped_board, tmp_path):
    payload = os.urandom(20000)
    host = tmp_path / "lib_module.py"
    host.write_bytes(payload)
    drive("mkdir", stopped_board, "/lib/pkg")
    drive("cp", stopped_board, host, ":/lib/pkg")
    drive("cp", stopped_board, host, ":/renamed.bin")
    drive("rm", stopped_board, "/settings.toml")
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    drive("cp", stopped_board, ":/lib/pkg/lib_module.py", out_dir)
    assert (out_dir / "lib_module.py").read_bytes() == payload

    image = image_of(stopped_board)
    assert run("mtype", "-i", image, "::/renamed.bin").stdout == payload
    assert run("mtype", "-i", image, "::/lib/pkg/lib_module.py").stdout == payload
    assert "/settings.toml" not in names(image, "/")
    _, remarks = fsck_remarks(image)
    assert without_label_remark(remarks) == [], remarks


def test_drive_errors(stopped_board, tmp_path):
    assert drive("cat", stopped_board, "/missing.py", check=False).returncode == 1
    assert drive("rm", stopped_board, "/lib/nothing", check=False).returncode == 1
    assert drive("cp", stopped_board, "a", "b", check=False).returncode == 2
    assert drive("frobnicate", stopped_board, check=False).returncode == 2
    empty = tmp_path / "empty"
    empty.mkdir()
    result = drive("ls", empty, check=False)
    assert result.returncode == 1 and b"no drive" in result.stderr
    assert not (empty / "drive.bin").exists(), "looking does not create a drive"
    big = tmp_path / "big.bin"
    big.write_bytes(os.urandom(600 * 1024))
    result = drive("cp", stopped_board, big, ":/big.bin", check=False)
    assert result.returncode == 1 and b"full" in result.stderr
    assert "/big.bin" not in names(image_of(stopped_board), "/")
    assert bytes_free(image_of(stopped_board)) == (VOLUME_SECTORS - 1 - 3 - 32 - 5) * 512


def test_drive_cp_that_cannot_be_done_leaves_the_drive_as_it_was(stopped_board, tmp_path):
    image = image_of(stopped_board)
    kept = os.urandom(300 * 1024)
    host = tmp_path / "kept.bin"
    host.write_bytes(kept)
    drive("cp", stopped_board, host, ":/lib/")
    # A copy onto the file that does not fit even in the file's own clusters: refused before
    # the old content is touched.
    bigger = tmp_path / "bigger.bin"
    bigger.write_bytes(os.urandom(600 * 1024))
    result = drive("cp", stopped_board, bigger, ":/lib/kept.bin", check=False)
    assert result.returncode == 1 and b"full" in result.stderr
    assert run("mtype", "-i", image, "::/lib/kept.bin").stdout == kept
    # One that fits in them replaces it.
    smaller = os.urandom(350 * 1024)
    bigger.write_bytes(smaller)
    drive("cp", stopped_board, bigger, ":/lib/kept.bin")
    assert run("mtype", "-i", image, "::/lib/kept.bin").stdout == smaller
    # A destination written as a directory must be one; directories are not files to read.
    result = drive("cp", stopped_board, host, ":/nodir/", check=False)
    assert result.returncode == 1 and b"no such directory" in result.stderr
    assert "/nodir" not in names(image, "/")
    for args in (("cat", "/lib"), ("cp", ":/lib", tmp_path / "out.bin"), ("cat", "/")):
        result = drive(args[0], stopped_board, *args[1:], check=False)
        assert result.returncode == 1 and b"is a directory" in result.stderr, args
    assert not (tmp_path / "out.bin").exists()
    _, remarks = fsck_remarks(image)
    assert without_label_remark(remarks) == [], remarks


def test_drive_cp_from_a_source_that_fails_keeps_the_old_file(stopped_board, tmp_path):
    image = image_of(stopped_board)
    # An endless device, a directory and a source whose read fails: each is refused with its
    # own reason and code.py stays as it was.
    cases = (("/dev/zero", b"larger than the drive's"), (tmp_path, b"is a directory"),
             ("/proc/self/mem", b"read error"))
    for source, reason in cases:
        result = drive("cp", stopped_board, source, ":code.py", check=False)
        assert result.returncode == 1 and reason in result.stderr, (source, result.stderr)
        assert run("mtype", "-i", image, "::/code.py").stdout == b'print("Hello World!")\n', source
    # A pipe is read like a file.
    drive("cp", stopped_board, "/dev/stdin", ":piped.txt", input=b"through a pipe\n")
    assert run("mtype", "-i", image, "::/piped.txt").stdout == b"through a pipe\n"
    _, remarks = fsck_remarks(image)
    assert without_label_remark(remarks) == [], remarks


def wait_for(stream, marker, limit=60):
    """Reads the board's output until marker appears; the limit only bounds a hung board."""
    seen = b""
    deadline = time.monotonic() + limit
    while marker not in seen:
        left = deadline - time.monotonic()
        assert left > 0, f"no {marker!r} in {seen!r}"
        ready, _, _ = select.select([stream], [], [], left)
        if ready:
            chunk = os.read(stream.fileno(), 4096)
            assert chunk, f"the board ended before {marker!r}: {seen!r}"
            seen += chunk
    return seen


def test_drive_refuses_a_running_board(tmp_path):
    state = tmp_path / "running"
    board = subprocess.Popen([LUMORA, "--state", str(state)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    try:
        wait_for(board.stdout, b"Hello World!")
        result = drive("ls", state, check=False)
        assert result.returncode == 1 and b"running" in result.stderr, result
    finally:
        board.kill()
        board.wait()
    out = drive("ls", state).stdout.decode()
    assert "code.py" in out and "boot_out.txt" in out


def test_drive_help_is_listed():
    assert "drive ls|cat|cp|rm|mkdir" in run(LUMORA, "--help").stdout.decode()
    assert "lumora drive cp DIR HOSTFILE :PATH" in drive("--help").stdout.decode()
