"""The board's USB device seen from a host computer through the simulated host port.

tests/integration/usb_host.py is the host (written apart from the board's code); the board is
the usb_board driver (drive and USB only). The host enumerates the device, speaks SCSI, and
changes the drive the way a real host's FAT driver would: it reads the whole disk, lets
mtools change the copy, writes back the sectors that differ and synchronises.
"""

import os
import re
import struct
import subprocess

import pytest

from usb_host import OK, OP_BULK_OUT, CommandFailed, UsbHost

BUILD_DIR = os.environ.get("LUMORA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
BOARD = os.path.join(BUILD_DIR, "tests", "usb_board")
LUMORA = os.path.join(BUILD_DIR, "lumora")

ILLEGAL_REQUEST, DATA_PROTECT = 0x05, 0x07
INVALID_COMMAND, LBA_OUT_OF_RANGE, WRITE_PROTECTED = 0x20, 0x21, 0x27


class Board:
    def __init__(self, state_dir):
        self.proc = subprocess.Popen([BOARD, str(state_dir)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        assert self.proc.stdout.readline() == "ready\n"

    def ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self.proc.stdout.readline()
            assert line, "the board stopped"
            lines.append(line.rstrip("\n"))
            if line.startswith("end ") or command in ("reload",) or command.startswith("usb-writable"):
                return lines

    def files(self, path="/"):
        lines = self.ask("ls " + path)
        assert lines[-1] == "end 0", lines
        return dict(line.rsplit(" ", 1) for line in lines[:-1])

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.flush()
        self.proc.wait(timeout=30)


@pytest.fixture
def board(tmp_path):
    b = Board(tmp_path)
    yield b
    b.close()


@pytest.fixture
def host(board, tmp_path):
    h = UsbHost(str(tmp_path))
    h.power_and_enumerate()
    yield h
    h.close()


def test_descriptors(host):
    (length, kind, bcd_usb, cls, sub, proto, ep0, vid, pid, bcd_dev, i_man, i_prod, i_ser,
     n_cfg) = struct.unpack("<BBHBBBBHHHBBBB", host.device)
    assert (length, kind, bcd_usb, cls, sub, proto, ep0) == (18, 1, 0x0200, 0xEF, 0x02, 0x01, 64)
    assert (vid, pid, bcd_dev, n_cfg, i_ser) == (0x1209, 0x000C, 0x0404, 1, 0)
    assert host.string(i_man) == "Raspberry Pi Foundation"
    assert host.string(i_prod) == "Raspberry Pi Pico"
    assert host.get_descriptor(3, 0)[2:] == b"\x09\x04"  # English (United States)
    cfg = host.config
    assert (cfg[5], cfg[7], cfg[8]) == (1, 0x80, 0x64)
    # The console channel (communication and data interfaces), then the mass-storage disk.
    classes = [(f["class"], f["subclass"], f["protocol"]) for f in host.interfaces]
    assert classes == [(0x02, 0x02, 0x00), (0x0A, 0x00, 0x00), (0x08, 0x06, 0x50)]
    assert host.string(host.interfaces[0]["name_index"]) == "Lumora Console"


def test_scsi_identity_capacity_and_errors(host):
    assert host.inquiry() == ("Zephyr", "FlashDisk", "0.00")
    host.scsi(bytes(6))  # TEST UNIT READY
    sectors, size = host.read_capacity()
    assert size == 512 and sectors > 100
    assert not host.write_protected()
    with pytest.raises(CommandFailed) as failed:
        host.scsi(bytes([0xC5] + [0] * 9))
    assert failed.value.sense[:2] == (ILLEGAL_REQUEST, INVALID_COMMAND)
    for lba, count in ((sectors, 1), (sectors - 1, 2), (0xFFFFFFFF, 1), (0xFFFFFFFF, 0xFFFF)):
        with pytest.raises(CommandFailed) as failed:
            host.scsi(struct.pack(">BBIBHB", 0x28, 0, lba, 0, count, 0), data_in=512)
        assert failed.value.sense[:2] == (ILLEGAL_REQUEST, LBA_OUT_OF_RANGE), (lba, count)
    assert host.request_sense() == (0, 0, 0)  # the sense was cleared when reported


def mtools(*args, image):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run([args[0], "-i", image + "@@512", *args[1:]], env=env, capture_output=True,
                          text=True, check=True).stdout


def test_host_changes_the_drive_with_mtools(board, host, tmp_path):
    sectors, _ = host.read_capacity()
    disk = host.read(0, sectors)
    image = str(tmp_path / "disk.img")
    with open(image, "wb") as f:
        f.write(disk)
    # Sector 0 is the partition table the host sees; the volume starts at sector 1.
    assert disk[510:512] == b"\x55\xaa" and disk[446 + 4] in (0x01, 0x04, 0x06, 0x0E)
    assert "code.py" in mtools("mdir", "-b", "::", image=image)
    payload = tmp_path / "new.py"
    payload.write_bytes(b"print('written by the host')\n" * 40)
    mtools("mcopy", str(payload), "::new.py", image=image)
    mtools("mmd", "::folder", image=image)
    with open(image, "rb") as f:
        changed = f.read()
    written = 0
    for lba in range(sectors):
        part = changed[lba * 512:(lba + 1) * 512]
        if part != disk[lba * 512:(lba + 1) * 512]:
            host.write(lba, part)
            written += 1
    assert written > 0
    assert board.ask("reload") == ["idle"]  # nothing until the host synchronises
    host.sync()
    files = board.files()
    assert files["new.py"] == str(len(payload.read_bytes()))
    assert "folder" in files
    lines = board.ask("cat /new.py")
    assert bytes.fromhex(lines[0]) == payload.read_bytes()
    assert board.ask("reload") == ["pending"]


def test_writes_refused_while_python_has_the_drive(board, host):
    assert board.ask("usb-writable 0") == ["ok"]
    assert host.write_protected()
    with pytest.raises(CommandFailed) as failed:
        host.write(5, bytes(512))
    assert failed.value.sense[:2] == (DATA_PROTECT, WRITE_PROTECTED)
    assert board.ask("usb-writable 1") == ["ok"]
    assert not host.write_protected()


def test_lumora_usb_commands(board, tmp_path):
    def usb(*args, check=True):
        r = subprocess.run([LUMORA, "usb", "--state", str(tmp_path), *args], capture_output=True, timeout=60)
        assert (r.returncode == 0) == check, r.stderr
        return r.stdout
    src = tmp_path / "data.bin"
    src.write_bytes(bytes(range(256)) * 9)
    usb("cp", str(src), ":data.bin")
    assert re.search(r"^ +2304  \d{4}-\d\d-\d\d \d\d:\d\d  data\.bin$", usb("ls").decode(), re.M)
    assert usb("cat", "data.bin") == src.read_bytes()
    out = tmp_path / "back.bin"
    usb("cp", ":data.bin", str(out))
    assert out.read_bytes() == src.read_bytes()
    assert board.files()["data.bin"] == "2304"
    usb("rm", "data.bin")
    assert "data.bin" not in board.files()
    usb("cat", "missing.txt", check=False)
    usb("sync")


def test_lumora_usb_cp_with_directories_and_a_full_drive(board, tmp_path):
    def usb(*args, check=True):
        r = subprocess.run([LUMORA, "usb", "--state", str(tmp_path), *args], capture_output=True, timeout=60)
        assert (r.returncode == 0) == check, r.stderr
        return r
    src = tmp_path / "mod.py"
    src.write_bytes(b"x = 1\n" * 50)
    # A directory on either side takes the file under its own name.
    for dest in (":/lib/", ":/lib", ":/"):
        usb("cp", str(src), dest)
    assert board.files("/lib")["mod.py"] == "300" and board.files()["mod.py"] == "300"
    out = tmp_path / "out"
    out.mkdir()
    usb("cp", ":/lib/mod.py", str(out))
    assert (out / "mod.py").read_bytes() == src.read_bytes()
    assert b"no such directory" in usb("cp", str(src), ":/nodir/", check=False).stderr
    assert "nodir" not in board.files()
    for args in (("cat", "/lib"), ("cp", ":/lib", str(tmp_path / "lib.bin"))):
        assert b"is a directory" in usb(*args, check=False).stderr
    # A file that does not fit changes nothing on the board.
    big = tmp_path / "big.bin"
    big.write_bytes(os.urandom(600 * 1024))
    assert b"full" in usb("cp", str(big), ":/big.bin", check=False).stderr
    assert "big.bin" not in board.files()
    # A source without end or one that cannot be read: a clear error, the old file kept.
    for source, reason in (("/dev/zero", b"larger than the drive's"), ("/proc/self/mem", b"read error")):
        assert reason in usb("cp", source, ":/mod.py", check=False).stderr
        assert board.files()["mod.py"] == "300"


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])


@pytest.mark.parametrize("cb", [
    bytes(6),                                             # TEST UNIT READY, which moves no data
    struct.pack(">BBIBHB", 0x2A, 0, 1 << 30, 0, 1, 0),    # a WRITE beyond the disk, refused
    struct.pack(">BBIBHB", 0x2A, 0, 100, 0, 1, 0),        # a WRITE of one sector
], ids=["no-data-command", "refused-write", "length-disagrees"])
def test_a_data_phase_the_device_will_not_write_costs_no_memory(board, host, cb):
    # The command block announces a 4 GiB data phase; the host streams 64 MiB of it. The board
    # drops what it will not write instead of keeping it.
    before = rss_kib(board.proc.pid)
    cbw = struct.pack("<IIIBBB", 0x43425355, 77, 0xFFFFFFFF, 0, 0, len(cb)) + cb.ljust(16, b"\0")
    assert host.request(OP_BULK_OUT, host.ep_out, cbw)[0] == OK
    chunk = bytes(128 * 1024)
    for _ in range(512):
        status, _ = host.request(OP_BULK_OUT, host.ep_out, chunk)
        if status != OK:
            break
    assert rss_kib(board.proc.pid) - before < 8 * 1024
    # After the host's reset the device serves commands again, and sector 100 is intact.
    assert host.control(0x21, 0xFF, 0, 0, 0)[0] == OK
    assert host.read_capacity()[1] == 512
    assert len(host.read(100, 1)) == 512
    assert "code.py" in board.files()
