"""SD cards over SPI: the board model's simulated card, backed by an image file formatted here
with mkfs.fat, is mounted at /sd with storage.VfsFat and written from Python; afterwards
fsck.fat and mtools read the image. Also the card protocol as the bus log shows it (command
frames with their CRC, one multi-block write for consecutive writes, byte or block
addressing), the capacity of cards above 32 GiB, and cards that misbehave."""

import os
import re
import subprocess
import textwrap

import pytest

from board_fixture import LUMORA, TIMEOUT

CS = "GP17"


def run(tmp_path, program, model, image):
    """Runs program on a board whose model is the given line, with the card's image; returns
    (status, output, spi0 log)."""
    state = tmp_path / "board"
    state.mkdir(exist_ok=True)
    (state / "board_model.txt").write_text(model + "\n")
    (tmp_path / "prog.py").write_text(textwrap.dedent(program))
    args = [LUMORA, "run", "--state", str(state)]
    if image is not None:
        args += ["--sd", str(image)]
    result = subprocess.run(args + [str(tmp_path / "prog.py")], capture_output=True, text=True,
                            timeout=TIMEOUT * 3)
    log = subprocess.run([LUMORA, "bus", "--state", str(state), "log", "spi0"], capture_output=True, text=True,
                         timeout=TIMEOUT).stdout
    return result.returncode, result.stdout + result.stderr, log


def frames_sent(log):
    """The command frames in the log's outgoing bytes, as hex strings."""
    return re.findall(r" out=(4[0-9a-f]|[5-7][0-9a-f])([0-9a-f]{10}) ", log)


def image(tmp_path, size_mb=16, fat="16"):
    path = tmp_path / "card.img"
    with open(path, "wb") as f:
        f.truncate(size_mb * 1024 * 1024)
    subprocess.run(["mkfs.fat", "-F", fat, "-n", "SDCARD", str(path)], check=True, capture_output=True)
    return path


WRITE_FILES = """\
    import board, os, sdcardio, storage
    sd = sdcardio.SDCard(board.SPI(), board.GP17, baudrate=4000000)
    print("count", sd.count())
    if "sd" not in os.listdir("/"):
        os.mkdir("/sd")
    storage.mount(storage.VfsFat(sd), "/sd")
    print("label", storage.getmount("/sd").label)
    with open("/sd/hello.txt", "w") as f:
        f.write("hello from the board\\n" * 50)
    os.mkdir("/sd/data")
    with open("/sd/data/Long File Name.bin", "wb") as f:
        f.write(bytes(range(256)) * 20)
    print(sorted(os.listdir("/sd")), os.stat("/sd/data/Long File Name.bin")[6])
    storage.umount("/sd")
    sd.deinit()
    print("done")
"""


def test_a_card_formatted_on_the_host_is_mounted_written_and_checked_by_the_host_tools(tmp_path):
    img = image(tmp_path)
    status, out, _ = run(tmp_path, WRITE_FILES, "spi0 sdcard cs=" + CS, img)
    assert status == 0, out
    assert "count 32768" in out and "label SDCARD" in out
    assert "['data', 'hello.txt'] 5120" in out and "done" in out
    fsck = subprocess.run(["fsck.fat", "-n", str(img)], capture_output=True, text=True)
    assert fsck.returncode == 0, fsck.stdout + fsck.stderr
    listing = subprocess.run(["mdir", "-i", str(img), "-b", "::/data"], capture_output=True, text=True, check=True)
    assert "::/data/Long File Name.bin" in listing.stdout
    text = subprocess.run(["mtype", "-i", str(img), "::/hello.txt"], capture_output=True, text=True, check=True)
    assert text.stdout == "hello from the board\n" * 50
    data = subprocess.run(["mtype", "-i", str(img), "::/data/Long File Name.bin"], capture_output=True,
                          check=True).stdout
    assert data == bytes(range(256)) * 20


BLOCKS = """\
    import board, sdcardio
    sd = sdcardio.SDCard(board.SPI(), cs=board.GP17)
    print("count", sd.count())
    a = bytearray(b"A" * 512 + b"B" * 512)
    sd.writeblocks(10, a)
    sd.writeblocks(12, b"C" * 512)
    back = bytearray(1536)
    sd.readblocks(10, back)
    print("back", back == a + b"C" * 512)
    one = bytearray(512)
    sd.readblocks(11, one)
    print("one", one == b"B" * 512)
    for call in (lambda: sd.readblocks(0, bytearray(1000)), lambda: sd.writeblocks(0, b"x")):
        try:
            call()
        except ValueError as e:
            print("ValueError", e)
    try:
        sdcardio.SDCard(3, board.GP18)
    except TypeError as e:
        print("TypeError", e)
    sd.deinit()
    for call in (sd.count, sd.sync, lambda: sd.readblocks(0, one)):
        try:
            call()
        except ValueError as e:
            print("deinitialised", e)
"""


@pytest.mark.parametrize("kind,byte_addressed", [("sdhc", False), ("sdsc", True), ("v1", True)])
def test_blocks_frames_and_addressing(tmp_path, kind, byte_addressed):
    img = tmp_path / "card.img"
    with open(img, "wb") as f:
        f.truncate(8 * 1024 * 1024)
    status, out, log = run(tmp_path, BLOCKS, "spi0 sdcard cs=%s type=%s" % (CS, kind), img)
    assert status == 0, out
    assert "count 16384" in out and "back True" in out and "one True" in out
    assert out.count("ValueError Buffer must be a multiple of 512 bytes") == 2
    assert "TypeError spi must be of type SPI, not int" in out
    assert out.count("deinitialised") == 3
    frames = frames_sent(log)
    assert ("40", "0000000095") in frames  # CMD0 with its CRC
    if kind != "v1":
        assert ("48", "000001aa87") in frames  # CMD8
    else:
        assert ("48", "000001aa87") in frames and not any(c == "77" for c, _ in frames)  # no CMD55 for v1
    # Blocks 10-11 then 12: one CMD25 (0x59); the read after it ends the write with the stop token.
    unit = 512 if byte_addressed else 1
    writes = [rest for c, rest in frames if c == "59"]
    assert writes == ["%08x" % (10 * unit) + writes[0][8:]]
    assert re.search(r" out=fdff ", log)
    reads = [rest[:8] for c, rest in frames if c in ("51", "52")]
    assert reads == ["%08x" % (10 * unit), "%08x" % (11 * unit)]
    with open(img, "rb") as f:
        f.seek(10 * 512)
        assert f.read(1536) == b"A" * 512 + b"B" * 512 + b"C" * 512


def test_a_card_above_32_gib_reports_its_whole_capacity(tmp_path):
    img = tmp_path / "big.img"
    with open(img, "wb") as f:
        f.truncate(33 * 1024 ** 3)  # sparse: device size 67583 needs all 22 bits
    status, out, _ = run(tmp_path, "import board, sdcardio\nprint(sdcardio.SDCard(board.SPI(), board.GP17).count())\n",
                         "spi0 sdcard cs=" + CS, img)
    assert status == 0, out
    assert out.split() == [str(33 * 2 ** 21)]


FAULTY = """\
    import board, sdcardio
    sd = sdcardio.SDCard(board.SPI(), board.GP17)
    try:
        sd.writeblocks(3, b"W" * 1024)
        sd.sync()
        print("written")
        b = bytearray(1024)
        sd.readblocks(3, b)
        print("read", b == b"W" * 1024)
    except OSError as e:
        print("OSError", e.errno)
"""


@pytest.mark.parametrize("fault,expected", [
    ("read_token", "written\nOSError 5"),  # a block whose data token never comes
    ("stop_status", "written\nOSError 5"),  # no status after stop transmission: the wait ends
    ("data_response", "written\nread True"),  # no data-response token, busy released: written
])
def test_cards_that_misbehave(tmp_path, fault, expected):
    img = tmp_path / "card.img"
    with open(img, "wb") as f:
        f.truncate(1024 * 1024)
    status, out, _ = run(tmp_path, FAULTY, "spi0 sdcard cs=%s fault=%s" % (CS, fault), img)
    assert status == 0, out
    assert out.strip() == expected


def test_the_default_image_in_the_state_directory_and_an_empty_slot(tmp_path):
    program = """\
        import board, sdcardio
        try:
            print("count", sdcardio.SDCard(board.SPI(), board.GP17).count())
        except OSError as e:
            print("OSError", e)
        """
    status, out, _ = run(tmp_path, program, "spi0 sdcard cs=" + CS, None)
    assert status == 0, out
    assert out.strip() == "OSError no SD card"
    with open(tmp_path / "board" / "sd.img", "wb") as f:
        f.truncate(2 * 1024 * 1024)
    status, out, _ = run(tmp_path, program, "spi0 sdcard cs=" + CS, None)
    assert status == 0, out
    assert out.strip() == "count 4096"
