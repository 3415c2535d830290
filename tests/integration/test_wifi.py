"""The wifi module on the simulated board: scans against a --wifi file (channel order, bounds,
what a Network reports), a bad file, Ctrl-C during a scan, two programs in a row that both
scan, the host-name rules, and the radio's argument checks.

Waits are on printed markers or on the interpreter thread being asleep, never fixed times.
"""

import signal
import subprocess
import textwrap

import pexpect

from main_thread import wait_until_asleep_in
from board_fixture import LUMORA, TIMEOUT, board_dir, drive, put, quit_board  # noqa: F401 (fixture)

# One access point on every channel, two on channel 6, every auth mode, a quoted SSID.
ACCESS_POINTS = """\
# simulated access points
dwell_ms = 0
"Six A"            02:00:00:00:06:0a  6  -40  wpa2
six-b              02:00:00:00:06:0b  6  -45  open
one                02:00:00:00:00:01  1  -50  wep
eleven             02:00:00:00:00:0b  11 -51  wpa
three              02:00:00:00:00:03  3  -52  wpa3
nine               02:00:00:00:00:09  9  -53  wpa2-enterprise
thirteen           02:00:00:00:00:0d  13 -54  open
two                02:00:00:00:00:02  2  -55  open
four               02:00:00:00:00:04  4  -56  open
eight              02:00:00:00:00:08  8  -57  open
twelve             02:00:00:00:00:0c  12 -58  open
five               02:00:00:00:00:05  5  -59  open
seven              02:00:00:00:00:07  7  -60  open
ten                02:00:00:00:00:0a  10 -61  open
fourteen           02:00:00:00:00:0e  14 -62  open
"quote \\" and 32 bytes long......."  02:00:00:00:00:ff  14 -128  open
"""


def run(tmp_path, source, *options):
    program = tmp_path / "prog.py"
    program.write_text(textwrap.dedent(source))
    result = subprocess.run([LUMORA, "run", *options, "prog.py"], cwd=tmp_path, capture_output=True, text=True,
                            timeout=TIMEOUT)
    return result.returncode, result.stdout, result.stderr


def wifi_file(tmp_path, text=ACCESS_POINTS):
    path = tmp_path / "aps.txt"
    path.write_text(text)
    return str(path)


SCAN_ORDER = """\
import wifi
r = wifi.radio
for bounds in ({}, {"start_channel": 11, "stop_channel": 1}, {"start_channel": 1, "stop_channel": 14},
               {"start_channel": 13, "stop_channel": 13}):
    print(" ".join(str(n.channel) for n in r.start_scanning_networks(**bounds)))
    r.stop_scanning_networks()
for n in r.start_scanning_networks(stop_channel=14):
    if n.channel in (6, 9, 14) or n.ssid == "one":
        print(repr(n.ssid), n.bssid.hex(), n.rssi, n.authmode, n.country)
r.stop_scanning_networks()
"""


def test_scan_order_and_results_from_the_wifi_file(tmp_path):
    rc, out, err = run(tmp_path, SCAN_ORDER, "--wifi", wifi_file(tmp_path))
    assert (rc, err) == (0, "")
    assert out.splitlines() == [
        "6 6 1 11 3 9 2 4 8 5 7 10",
        "6 6 1 11 3 9 2 4 8 5 7 10",
        "6 6 1 11 3 9 13 2 4 8 12 5 7 10 14 14",
        "13",
        "'Six A' 02000000060a -40 [wifi.AuthMode.WPA2, wifi.AuthMode.PSK] None",
        "'six-b' 02000000060b -45 [wifi.AuthMode.OPEN] None",
        "'one' 020000000001 -50 [wifi.AuthMode.WEP] None",
        "'nine' 020000000009 -53 [wifi.AuthMode.WPA2, wifi.AuthMode.ENTERPRISE] None",
        "'fourteen' 02000000000e -62 [wifi.AuthMode.OPEN] None",
        "'quote \" and 32 bytes long.......' 0200000000ff -128 [wifi.AuthMode.OPEN] None",
    ]


def test_the_built_in_networks_without_a_file(tmp_path):
    rc, out, _ = run(tmp_path, "import wifi\nprint(len(list(wifi.radio.start_scanning_networks())) > 0)\n")
    assert (rc, out) == (0, "True\n")


def test_a_bad_wifi_file_is_refused_with_its_line(tmp_path):
    cases = [
        ("ssid 02:00:00:00:00:01 15 -40 open\n", "aps.txt:1: the channel must be 1 to 14"),
        ("\n\nssid 02:00:00:00:01 6 -40 open\n", "aps.txt:3: the BSSID must be six hex bytes"),
        ("ssid 02:00:00:00:00:01 6 -40 wpa9\n", "aps.txt:1: the auth mode must be open"),
        ("ssid 02:00:00:00:00:01 6 5 open\n", "aps.txt:1: the RSSI must be a dBm value"),
        ("\"" + "x" * 33 + "\" 02:00:00:00:00:01 6 -40 open\n", "aps.txt:1: the SSID must be 1 to 32 bytes"),
        ("dwell_ms = soon\n", "aps.txt:1: dwell_ms must be a number"),
    ]
    for text, message in cases:
        rc, out, err = run(tmp_path, "print('ran')\n", "--wifi", wifi_file(tmp_path, text))
        assert (rc, out) == (2, ""), text
        assert message in err, (text, err)
    rc, _, err = run(tmp_path, "print('ran')\n", "--wifi", str(tmp_path / "missing.txt"))
    assert rc == 2 and "missing.txt" in err


def test_ctrl_c_during_a_scan_ends_it(tmp_path):
    # Every channel takes a minute: the scan is surely waiting when Ctrl-C comes.
    aps = wifi_file(tmp_path, "dwell_ms = 60000\nslow 02:00:00:00:00:01 6 -40 open\n")
    program = tmp_path / "prog.py"
    program.write_text("import wifi\nprint('scanning')\n"
                       "found = [n.ssid for n in wifi.radio.start_scanning_networks()]\nprint('ended', found)\n")
    proc = subprocess.Popen([LUMORA, "run", "--wifi", aps, "prog.py"], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    assert proc.stdout.readline() == "scanning\n"
    wait_until_asleep_in(proc.pid, "futex", TIMEOUT)
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=TIMEOUT)
    assert proc.returncode == 130
    assert "ended" not in out and err.endswith("KeyboardInterrupt: \n")


# Each program leaves its scan running: no stop_scanning_networks().
LEAVE_SCAN = """\
import wifi
scan = wifi.radio.start_scanning_networks(start_channel=1, stop_channel=14)
print("{} saw", next(scan).ssid)
"""


def test_programs_in_a_row_that_all_scan(board_dir, tmp_path):
    # boot.py's import starts Wi-Fi; code.py and the prompt find it started, which used to leave
    # code.py's scan current after its heap was gone.
    put(board_dir, "boot.py", LEAVE_SCAN.format("boot"))
    put(board_dir, "code.py", LEAVE_SCAN.format("code"))
    aps = wifi_file(tmp_path, "dwell_ms = 0\nfirst 02:00:00:00:00:01 6 -40 open\nlast 02:00:00:00:00:02 14 -40 open\n")
    child = pexpect.spawn(LUMORA, ["--state", str(board_dir), "--wifi", aps], timeout=TIMEOUT, encoding="utf-8",
                          codec_errors="replace", dimensions=(40, 200))
    child.expect_exact("code saw first")
    child.expect_exact("Press any key to enter the REPL")
    child.send("\r")
    child.expect_exact(">>> ")
    child.send("import wifi; print(sorted(n.ssid for n in wifi.radio.start_scanning_networks(stop_channel=14)))\r")
    child.expect_exact("['first', 'last']")
    child.expect_exact(">>> ")
    quit_board(child)
    assert "boot saw first" in drive(board_dir, "cat", "boot_out.txt").decode()


HOSTNAMES = """\
import wifi
r = wifi.radio
cases = ["lumora", "-lead", "a..b", "trailing.", "label-.x", "a.-b", "under_score", "sp ace", "1.2.3.4",
         "a" * 63, "a" * 64, "a" * 63 + "." + "b" * 63, ("a" * 63 + ".") * 3 + "a" * 61,
         ("a" * 63 + ".") * 3 + "a" * 62, "", b"bytes-ok", ".lead"]
for name in cases:
    try:
        r.hostname = name
        print(len(name), "set", r.hostname == (name if isinstance(name, str) else name.decode()))
    except ValueError as e:
        print(len(name), "ValueError", e)
"""


def test_hostname_rules(tmp_path):
    rc, out, _ = run(tmp_path, HOSTNAMES)
    invalid = "ValueError invalid hostname"
    assert rc == 0
    assert out.splitlines() == [
        "6 set True",
        "5 " + invalid,
        "4 " + invalid,
        "9 set True",
        "8 set True",
        "4 " + invalid,
        "11 " + invalid,
        "6 " + invalid,
        "7 set True",
        "63 set True",
        "64 " + invalid,
        "127 set True",
        "253 set True",
        "254 ValueError hostname length must be 1-253",
        "0 ValueError hostname length must be 1-253",
        "8 set True",
        "5 " + invalid,
    ]


def test_default_hostname_and_the_setting(board_dir, tmp_path):
    program = tmp_path / "prog.py"
    program.write_text("import wifi\nprint(wifi.radio.hostname)\nprint(wifi.radio.mac_address.hex())\n")
    out = subprocess.run([LUMORA, "run", "--state", str(board_dir), str(program)], capture_output=True, text=True,
                         timeout=TIMEOUT).stdout.splitlines()
    assert out[0] == "lmy-raspberrypi_rpi_pico_w_zephyr-" + out[1]
    put(board_dir, "settings.toml", 'LUMORADRV_SAFE_MODE_DELAY = 0\nLUMORADRV_WIFI_HOSTNAME = "bench-7"\n')
    out = subprocess.run([LUMORA, "run", "--state", str(board_dir), str(program)], capture_output=True, text=True,
                         timeout=TIMEOUT).stdout.splitlines()
    assert out[0] == "bench-7"


RADIO_CHECKS = """\
import wifi
r = wifi.radio
cases = [
    ("connect('')", lambda: r.connect("")),
    ("connect 33 bytes", lambda: r.connect("x" * 33)),
    ("password of 7", lambda: r.connect("net", "1234567")),
    ("password of 64 non-hex", lambda: r.connect("net", "g" * 64)),
    ("password of 64 hex", lambda: r.connect("net", "aB" * 32)),
    ("bssid of 5", lambda: r.connect("net", bssid=b"12345")),
    ("connect", lambda: r.connect("net", "password", channel=6, bssid=b"123456", timeout=1)),
    ("start_ap OPEN", lambda: r.start_ap("ap", authmode=[wifi.AuthMode.OPEN])),
    ("start_ap OPEN with password", lambda: r.start_ap("ap", "password", authmode=[wifi.AuthMode.OPEN])),
    ("start_ap default mode short password", lambda: r.start_ap("ap", "short")),
    ("start_ap channel 14", lambda: r.start_ap("ap", channel=14)),
    ("start_ap bad authmode", lambda: r.start_ap("ap", authmode=[1])),
    ("power UNKNOWN", lambda: setattr(r, "power_management", wifi.PowerManagement.UNKNOWN)),
    ("power 1", lambda: setattr(r, "power_management", 1)),
    ("power MIN", lambda: setattr(r, "power_management", wifi.PowerManagement.MIN)),
    ("start_channel 0", lambda: r.start_scanning_networks(start_channel=0)),
    ("stop_channel 15", lambda: r.start_scanning_networks(stop_channel=15)),
    ("Monitor channel 14", lambda: wifi.Monitor(channel=14)),
    ("Monitor queue -1", lambda: wifi.Monitor(queue=-1)),
    ("Monitor channel set 20", lambda: setattr(wifi.Monitor(), "channel", 20)),
    ("set_ipv4_address without gateway", lambda: r.set_ipv4_address(ipv4=1, netmask=2)),
    ("ping timeout 'x'", lambda: r.ping("1.2.3.4", timeout="x")),
]
for name, op in cases:
    try:
        print(name, "->", op())
    except Exception as e:
        print(name, "->", type(e).__name__, e)
s = r.start_scanning_networks()
list(s)
for name in ("after the iteration ended", "twice"):
    try:
        r.start_scanning_networks()
    except RuntimeError as e:
        print(name, "->", e)
r.stop_scanning_networks()
r.enabled = False
for name, op in (("scan disabled", r.start_scanning_networks), ("connect disabled", lambda: r.connect("net"))):
    try:
        op()
    except RuntimeError as e:
        print(name, "->", e)
r.enabled = True
print("enabled again", r.enabled)
"""


def test_radio_argument_checks(tmp_path):
    rc, out, _ = run(tmp_path, RADIO_CHECKS)
    assert rc == 0
    assert out.splitlines() == [
        "connect('') -> ValueError ssid length must be 1-32",
        "connect 33 bytes -> ValueError ssid length must be 1-32",
        "password of 7 -> ValueError password length must be 8-64",
        "password of 64 non-hex -> ValueError Invalid hex password",
        "password of 64 hex -> None",
        "bssid of 5 -> ValueError Invalid BSSID",
        "connect -> None",
        "start_ap OPEN -> None",
        "start_ap OPEN with password -> ValueError AuthMode.OPEN is not used with password",
        "start_ap default mode short password -> ValueError password length must be 8-64",
        "start_ap channel 14 -> ValueError channel must be 1-13",
        "start_ap bad authmode -> TypeError authmode must be of type AuthMode, not int",
        "power UNKNOWN -> ValueError Invalid power_management",
        "power 1 -> TypeError power_management must be of type PowerManagement, not int",
        "power MIN -> None",
        "start_channel 0 -> ValueError start_channel must be 1-14",
        "stop_channel 15 -> ValueError stop_channel must be 1-14",
        "Monitor channel 14 -> ValueError channel must be 1-13",
        "Monitor queue -1 -> ValueError queue must be >= 0",
        "Monitor channel set 20 -> ValueError channel out of bounds",
        "set_ipv4_address without gateway -> TypeError 'gateway' argument required",
        "ping timeout 'x' -> TypeError can't convert str to float",
        "after the iteration ended -> Already scanning for wifi networks",
        "twice -> Already scanning for wifi networks",
        "scan disabled -> WiFi is not enabled",
        "connect disabled -> WiFi is not enabled",
        "enabled again True",
    ]
