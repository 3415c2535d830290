"""The simulated buses seen from outside: the board model file in the state directory places
the peripherals, and the transaction log each bus keeps (read with `lumora bus log`) shows
what a program sent, with the message flags and the results. A long SPI transfer is stopped
by Ctrl-C on a booted board."""

import os
import subprocess
import textwrap

import pexpect

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, put, quit_board  # noqa: F401 (fixture)


def run(state_dir, source):
    program = state_dir.parent / (state_dir.name + "_prog.py")
    program.write_text(textwrap.dedent(source))
    return subprocess.run([LUMORA, "run", "--state", str(state_dir), str(program)], capture_output=True, text=True,
                          timeout=TIMEOUT)


def bus(state_dir, *args):
    return subprocess.run([LUMORA, "bus", "--state", str(state_dir), *args], capture_output=True, text=True,
                          timeout=TIMEOUT)


def test_the_log_shows_each_i2c_transaction_with_its_flags_and_result(tmp_path):
    state = tmp_path / "board"
    result = run(state, """\
        import board
        i2c = board.I2C()
        i2c.try_lock()
        i2c.writeto(0x40, bytes([0x05, 0xA1, 0xB2]))
        got = bytearray(2)
        i2c.writeto_then_readfrom(0x40, b"\\x05", got)
        i2c.readfrom_into(0x40, got, end=1)
        i2c.writeto(0x40, b"")
        for address in (0x41, 0x42, 0x50):
            try:
                i2c.writeto(address, b"\\x01")
            except OSError as e:
                print(hex(address), e.args[0])
        print(got.hex())
        """)
    assert result.returncode == 0, result.stderr
    # The register pointer went on from 0x05 past the two registers read.
    assert result.stdout == "0x41 16\n0x42 95\n0x50 5\n00b2\n"
    # Written on first boot: the defaults, documented in the file itself.
    model = (state / "board_model.txt").read_text()
    assert "i2c0 registers address=0x40 size=256" in model and model.startswith("#")
    log = bus(state, "log", "i2c0")
    assert log.returncode == 0
    assert log.stdout.splitlines() == [
        "i2c0 0x40 W(2):05a1b2 -> 0",
        "i2c0 0x40 W(0):05 R(7):a1b2 -> 0",
        "i2c0 0x40 R(3):00 -> 0",
        "i2c0 0x40 W(2):- -> 0",
        "i2c0 0x41 W(2):01 -> -16",
        "i2c0 0x42 W(2):01 -> -95",
        "i2c0 0x50 W(2):01 -> -5",
    ]


MODEL = """\
# a test board
i2c0 registers address=0x10 size=16
i2c0 registers address=0x68
i2c0 busy address=0x77
i2c0 registers address=0x10      # taken: left out
i2c0 thermometer address=0x20    # no such model: left out
spi0 scripted reply=c0ffee
pio0_spi0 scripted reply=01 delay_ms=600000
"""


def test_scan_finds_the_devices_of_the_board_model(tmp_path):
    state = tmp_path / "board"
    state.mkdir()
    (state / "board_model.txt").write_text(MODEL)
    result = run(state, """\
        import board
        i2c = board.I2C()
        i2c.try_lock()
        print([hex(a) for a in i2c.scan()])
        try:
            i2c.writeto(0x10, bytes([16, 1]))   # beyond the 16 registers: not acknowledged
        except OSError as e:
            print("beyond", e.args[0])
        spi = board.SPI()
        spi.try_lock()
        got = bytearray(4)
        spi.readinto(got)
        print(got.hex())
        """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "['0x10', '0x68', '0x77']\nbeyond 5\nc0ffeec0\n"
    assert (state / "board_model.txt").read_text() == MODEL  # the user's file is left as it is
    assert bus(state, "log", "spi0").stdout == "spi0 100000Hz mode=0 bits=8 out=00000000 in=c0ffeec0 -> 0\n"
    assert bus(state, "model").stdout == MODEL


LONG_TRANSFER = """\
import board
spi = board.PIO0_SPI0()
spi.try_lock()
for attempt in ("first", "second"):
    buf = bytearray(4096)
    try:
        print("started", attempt)
        spi.readinto(buf, write_value=0x55)
    except KeyboardInterrupt:
        print("interrupted", attempt)
print("done")
"""


def test_ctrl_c_stops_a_long_spi_transfer_and_the_bus_stays_usable(board_dir):
    """Also: the board reports the model's bad lines in its log and leaves them out."""
    (board_dir / "board_model.txt").write_text(MODEL)
    put(board_dir, "code.py", LONG_TRANSFER)
    child = boot(board_dir)
    for attempt in ("first", "second"):
        child.expect_exact("started " + attempt)
        child.sendcontrol("c")
        child.expect_exact("interrupted " + attempt)
    child.expect_exact("done")
    child.expect_exact("Code done running.")
    quit_board(child)
    lines = bus(board_dir, "log", "pio0_spi0").stdout.splitlines()
    assert len(lines) == 2
    for line in lines:
        assert line.startswith("pio0_spi0 100000Hz mode=0 bits=8 out=")
        assert "(cancelled after " in line and " of 4096 bytes) -> -125" in line
    log = (board_dir / "log.txt").read_text()
    assert "board model: line 5 (i2c0 registers): another device has that address" in log
    assert "board model: line 6 (i2c0 thermometer): no such I2C model" in log
