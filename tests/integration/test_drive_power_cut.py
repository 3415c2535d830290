"""A board killed (SIGKILL: a power cut) at random moments while its program rewrites files on
the drive in a tight loop. After each kill the next start finishes any interrupted page update;
the volume must then be sound for fsck.fat, the files the program did not touch must be
intact, and each rewritten file must hold what it was last synced with, except the one being
saved at the kill (missing, emptied, old or new)."""

import random
import re
import signal
import subprocess

import pexpect

from board_fixture import LUMORA, board_dir, boot, drive, put  # noqa: F401 (fixture)

CODE = """import os
i = 0
while True:
    with open("/w%d.txt" % (i % 4), "w") as f:
        f.write(("%d:" % i) * 300)
    os.sync()
    print("synced", i)
    i += 1
"""
KEPT = {"/lib/kept.py": "KEEP = 1\n" * 400, "/notes.txt": "a note\n"}


def content(i):
    return ("%d:" % i) * 300


def fsck_findings(image):
    result = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True, timeout=60)
    lines = (result.stdout + result.stderr).splitlines()
    # Accepted: the label kept in the root directory only, and clusters a cut save had
    # allocated but not yet linked (space lost, no data).
    return [l for l in lines if l.strip() and not l.startswith("fsck.fat ") and not re.match(r"^\S+: \d+ files, ", l)
            and "label" not in l.lower() and "unused clusters" not in l and "Leaving filesystem" not in l]


def test_random_kills_of_a_writing_board(board_dir):
    put(board_dir, "boot.py", "import storage\nstorage.remount('/', False)\n")
    for name, text in KEPT.items():
        put(board_dir, name, text)
    put(board_dir, "code.py", CODE)
    rng = random.Random(2025)
    expected = {}
    for round_ in range(40):
        child = boot(board_dir)
        child.expect(r"synced (\d+)")
        wanted = rng.randint(0, 20)
        last = int(child.match.group(1))
        while last < wanted:
            child.expect(r"synced (\d+)")
            last = int(child.match.group(1))
        child.expect(pexpect.TIMEOUT, timeout=rng.uniform(0, 0.05))  # where in a save the cut falls
        child.kill(signal.SIGKILL)
        rest = child.read() if child.isalive() else ""
        child.close()
        for m in re.finditer(r"synced (\d+)", (child.before or "") + rest):
            last = max(last, int(m.group(1)))
        for i in range(last + 1):
            expected["/w%d.txt" % (i % 4)] = content(i)
        in_progress = "/w%d.txt" % ((last + 1) % 4)

        listing = drive(board_dir, "ls").decode()  # the drive's next start: finishes a cut update
        assert "code.py" in listing
        assert fsck_findings(str(board_dir / "drive.bin")) == [], round_
        for name, text in KEPT.items():
            assert drive(board_dir, "cat", name).decode() == text, (round_, name)
        for name, text in expected.items():
            got = subprocess.run([LUMORA, "drive", "cat", str(board_dir), name], capture_output=True, text=True,
                                 timeout=60)
            if name == in_progress:
                allowed = {text, content(last + 1), ""}
                assert got.returncode != 0 or got.stdout in allowed, (round_, name, got.stdout[:40])
                expected[name] = got.stdout if got.returncode == 0 else None
            else:
                assert got.stdout == text, (round_, name, got.stdout[:40])
        expected = {k: v for k, v in expected.items() if v is not None}
