"""A board killed (SIGKILL: a power cut) at random moments while its program rewrites files on
the drive in a tight loop. After each kill the next start finishes any interrupted page update;
the volume must then be sound for fsck.fat, the files the program did not touch must be
intact, and each rewritten file must hold what it was last synced with, except the one being
saved at the kill (missing, emptied, old or new)."""

import os
import random
import re
import signal
import subprocess

import pexpect

from board_fixture import LUMORA, board_dir, boot, drive, put  # noqa: F401 (fixture)

CODE = """import os
with open("/round.txt") as f:
    r = f.read()
i = 0
while True:
    with open("/w%d.txt" % (i % 4), "w") as f:
        f.write(("%s-%d:" % (r, i)) * 300)
    os.sync()
    print("synced", i)
    i += 1
"""
KEPT = {"/lib/kept.py": "KEEP = 1\n" * 400, "/notes.txt": "a note\n"}


def content(round_, i):
    return ("%d-%d:" % (round_, i)) * 300


def index_in(round_, text):
    """The save number of this round that text is, or None."""
    m = re.match(r"^%d-(\d+):" % round_, text)
    return int(m.group(1)) if m and text == content(round_, int(m.group(1))) else None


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
    files = {}  # what each rewritten file held after the last round
    for round_ in range(int(os.environ.get("LUMORA_POWER_CUT_ROUNDS", "40"))):  # more by hand
        put(board_dir, "round.txt", str(round_))
        child = boot(board_dir)
        wanted = rng.randint(0, 20)
        last = -1
        while last < wanted:
            child.expect(r"synced (\d+)")
            last = int(child.match.group(1))
        child.expect(pexpect.TIMEOUT, timeout=rng.uniform(0, 0.05))  # where in a save the cut falls
        child.kill(signal.SIGKILL)
        child.close()

        listing = drive(board_dir, "ls").decode()  # the drive's next start: finishes a cut update
        assert "code.py" in listing
        assert fsck_findings(str(board_dir / "drive.bin")) == [], round_
        for name, text in KEPT.items():
            assert drive(board_dir, "cat", name).decode() == text, (round_, name)
        now = {}
        for j in range(4):
            got = subprocess.run([LUMORA, "drive", "cat", str(board_dir), "/w%d.txt" % j], capture_output=True,
                                 text=True, timeout=60)
            now[j] = got.stdout if got.returncode == 0 else None
        # The saves of this round that reached the drive form a run 0..newest (at least as far
        # as the last marker seen); the file of save newest + 1 may be missing or emptied, any
        # other holds its latest save of the round or, if not yet saved this round, what it held.
        done = [index_in(round_, t) for t in now.values() if t and index_in(round_, t) is not None]
        newest = max(done, default=-1)
        assert newest >= last, (round_, newest, last)
        for j, text in now.items():
            latest = max((i for i in range(newest + 1) if i % 4 == j), default=None)
            if latest is not None and text == content(round_, latest):
                continue
            if j == (newest + 1) % 4 and text in (None, "", files.get(j)):
                continue
            assert latest is None and text == files.get(j), (round_, j, newest, (text or "")[:40])
        files = now
