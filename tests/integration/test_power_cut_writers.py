"""Power cuts (SIGKILL) while the drive is written from outside the board: by the simulated USB
host (`lumora usb cp`) and by the web workflow's file service (HTTP PUT), at random moments,
one writer per round. After each cut the next start finishes any interrupted page update;
the volume must then be sound for fsck.fat, files no one wrote must be intact, and each
written file must hold one of its complete saves, except the one in flight at the cut (which
may hold anything).
(Python as the writer: test_drive_power_cut.py.)"""

import base64
import http.client
import os
import random
import signal
import subprocess
import threading

import pexpect

from board_fixture import LUMORA, TIMEOUT, board_dir, boot, drive, put  # noqa: F401 (fixture)
from test_drive_power_cut import fsck_findings
from test_web_workflow import PASSWORD, free_port, settings

AUTH = {"Authorization": "Basic " + base64.b64encode(b":" + PASSWORD.encode()).decode()}
KEPT = {"/lib/kept.py": "KEEP = 1\n" * 400, "/notes.txt": "a note\n"}
FILES = 3


def content(writer, round_, i):
    return ("%s-%d-%d:" % (writer, round_, i)) * (150 + 40 * (i % 5))  # 1.6 to 4.6 KB: several clusters


def usb_write(state_dir, name, text, scratch):
    scratch.write_text(text)
    result = subprocess.run([LUMORA, "usb", "--state", str(state_dir), "cp", str(scratch), ":" + name],
                            capture_output=True, text=True, timeout=TIMEOUT)
    return result.returncode == 0 or result.stderr


def web_write(port, name, text):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request("PUT", "/fs" + name, body=text.encode(), headers={**AUTH, "X-Timestamp": "1700000000000"})
        response = conn.getresponse()
        response.read()
        return response.status in (201, 204) or "status %d" % response.status
    except OSError:
        return False  # the board was cut mid-request
    finally:
        conn.close()


def test_random_cuts_while_usb_and_web_write(board_dir, tmp_path):
    port = free_port()
    put(board_dir, "settings.toml", settings(port))
    put(board_dir, "code.py", "import time\nwhile True:\n    time.sleep(0.01)\n")
    for name, text in KEPT.items():
        put(board_dir, name, text)
    rng = random.Random(2027)
    saved = {}  # every complete text each written file may hold
    done = {"usb": 0, "web": 0}  # saves the writers saw complete
    for round_ in range(int(os.environ.get("LUMORA_POWER_CUT_ROUNDS", "16"))):  # more by hand
        writer = "usb" if round_ % 2 == 0 else "web"
        child = boot(board_dir)
        child.expect("lumora: the web workflow is on")
        scratch = tmp_path / ("scratch%d.txt" % round_)
        wanted = rng.randint(1, 6)
        for i in range(wanted):
            name = "/f%d.txt" % (i % FILES)
            text = content(writer, round_, i)
            for attempt in range(2):  # a host tries a failed copy once more (a slow machine's time-out)
                ok = usb_write(board_dir, name, text, scratch) if writer == "usb" else web_write(port, name, text)
                if ok is True:
                    break
            assert ok is True, (round_, writer, i, ok)
            done[writer] += 1
            saved.setdefault(name, set()).add(text)
        # One more save, cut at a random moment.
        name = "/f%d.txt" % (wanted % FILES)
        text = content(writer, round_, wanted)
        target = usb_write if writer == "usb" else web_write
        args = (board_dir, name, text, scratch) if writer == "usb" else (port, name, text)
        t = threading.Thread(target=target, args=args)
        t.start()
        child.expect(pexpect.TIMEOUT, timeout=rng.uniform(0, 0.3))
        child.kill(signal.SIGKILL)
        child.close()
        t.join(timeout=TIMEOUT)

        listing = drive(board_dir, "ls").decode()  # the drive's next start: finishes a cut update
        assert "code.py" in listing
        assert fsck_findings(str(board_dir / "drive.bin")) == [], (round_, writer)
        for kept, kept_text in KEPT.items():
            assert drive(board_dir, "cat", kept).decode() == kept_text, (round_, kept)
        for j in range(FILES):
            f = "/f%d.txt" % j
            got = subprocess.run([LUMORA, "drive", "cat", str(board_dir), f], capture_output=True, text=True,
                                 timeout=TIMEOUT)
            now = got.stdout if got.returncode == 0 else None
            if f == name:
                # The file in flight may hold anything: absent, emptied, cut short, or the new
                # save's first sectors over the old save's last ones (a host rewriting in place).
                if now is not None:
                    saved.setdefault(f, set()).add(now)  # what the next round may find there
            else:
                assert now is None and f not in saved or now in saved.get(f, set()), (round_, f, (now or "")[:40])
        saved[name] = saved.get(name, set()) | {text}
    assert done["usb"] > 10 and done["web"] > 10
