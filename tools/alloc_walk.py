#!/usr/bin/python3
"""The allocation-failure walk: runs programs with `lumora run`, making their Nth allocation
from the collected heap (or the port heap) fail, for N = 1, 2, ... until the failure is no
longer reached. Every run must end as the program would, or in MemoryError: a crash, a hang,
a heap the consistency check refuses, or any other exception counts as a fault.

    tools/alloc_walk.py [--lumora build/lumora] [--port] [--stride K] [--limit N] PROGRAM...
    tools/alloc_walk.py --boot STATE_DIR [--port] [--stride K] [--limit N]

With --boot it walks a board's boot instead (a state directory whose drive exists): power on,
code.py, the prompt, `1+1` answered (after a MemoryError the prompt must answer the next
`1+1`), then Ctrl-] to quit; safe mode and a reset of the board are accepted ends, a hang or
a crash is not.

Prints one line per fault and a summary (runs, steps walked, outcomes); exit status 1 when
there were faults."""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_once(lumora, program, n, port, timeout=30):
    env = dict(os.environ)
    env.pop("LUMORA_FAIL_ALLOC", None)
    env.pop("LUMORA_FAIL_PORT_ALLOC", None)
    if n > 0:
        env["LUMORA_FAIL_PORT_ALLOC" if port else "LUMORA_FAIL_ALLOC"] = str(n)
    try:
        p = subprocess.run([lumora, "run", os.path.abspath(program)], env=env, capture_output=True, timeout=timeout,
                           stdin=subprocess.DEVNULL, cwd=os.path.dirname(os.path.abspath(program)))
    except subprocess.TimeoutExpired:
        return "hang", "no end after %d s" % timeout, True
    err = p.stderr.decode(errors="replace").splitlines()
    # A run that never got as far as the armed failure (or never ran) ends the walk.
    reached = any("armed allocation failure came" in line for line in err)
    lines = [line for line in err if not line.startswith("lumora run: the armed allocation failure")]
    if p.returncode < 0 or any("heap check failed" in line or "ERROR: AddressSanitizer" in line or
                               "runtime error:" in line for line in err):
        return "crash", (lines[-1] if lines else "signal %d" % -p.returncode), reached
    if p.returncode == 0:
        return "completed", "", reached
    last = lines[-1] if lines else ""
    # The MemoryError may start a chain: a file closed on the way out then fails as well.
    # The JPEG decoder's own result code for its memory has a text of its own.
    memory = [line for line in lines if line.startswith(("MemoryError", "OSError: [Errno 12]",
                                                         "RuntimeError: Insufficient memory pool for the image"))]
    if p.returncode == 1 and memory:
        return "MemoryError", memory[0], reached  # a stream can only report ENOMEM
    return "other", "status %d: %s" % (p.returncode, last), reached


def walk(lumora, program, port=False, stride=1, limit=100000):
    """Yields (n, outcome, detail) for N = 1, 1 + stride, ... until the failure is not reached.
    A run may also end as the program ends without any failure (a program that ends in an
    exception of its own, where the failed allocation had a fallback)."""
    baseline = run_once(lumora, program, 0, port)[:2]
    n = 1
    while n <= limit:
        outcome, detail, reached = run_once(lumora, program, n, port)
        if outcome == "other" and baseline[0] == "other" and detail.split(":")[:2] == baseline[1].split(":")[:2]:
            outcome = "as without failure"  # the program's own exception (its message may be lost)
        yield n, outcome, detail
        if not reached:
            return
        n += stride


def boot_once(lumora, state_dir, n, port, timeout=30):
    """One boot with the Nth allocation failing: (outcome, detail, reached)."""
    import pexpect
    env = dict(os.environ)
    env["LUMORA_FAIL_PORT_ALLOC" if port else "LUMORA_FAIL_ALLOC"] = str(n)
    child = pexpect.spawn(lumora, ["--state", state_dir], env=env, timeout=timeout, encoding="utf-8",
                          codec_errors="replace", dimensions=(40, 200))
    outcome = "prompt"
    try:
        i = child.expect(["Press any key to enter the REPL", "safe mode", ">>> "])
        if i == 1:
            outcome = "safe mode"
            child.expect("Press any key to enter the REPL")
        child.send("\r")
        if child.expect([">>> ", "Press any key to enter the REPL"]) == 1:
            # No memory to start the prompt's interpreter: the board resets (this board keeps
            # no safe-mode word across a reset, so it comes back normally).
            outcome = "reset"
            child.send("\r")
            child.expect(">>> ")
        for attempt in range(2):
            child.send("1+1\r")
            if child.expect(["\r\n2\r\n>>> ", "MemoryError"]) == 0:
                break
            outcome = "MemoryError"
            child.expect(">>> ")
        else:
            return "other", "the prompt did not recover after a MemoryError", True
        child.sendcontrol("]")
        child.expect(pexpect.EOF)
    except pexpect.TIMEOUT:
        return "hang", (child.before or "")[-300:], True
    except pexpect.EOF:
        return "crash", (child.before or "")[-300:], True
    finally:
        child.close(force=True)
    try:
        with open(os.path.join(state_dir, "alloc_walk.txt")) as f:
            reached = "came" in f.read()
        os.unlink(os.path.join(state_dir, "alloc_walk.txt"))
    except FileNotFoundError:
        reached = True  # the board ended without its power-off: keep walking
    return outcome, "", reached


def walk_boot(lumora, state_dir, port=False, stride=1, limit=100000):
    """Yields (n, outcome, detail) for boots with N = 1, 1 + stride, ... until not reached."""
    n = 1
    while n <= limit:
        outcome, detail, reached = boot_once(lumora, state_dir, n, port)
        yield n, outcome, detail
        if not reached:
            return
        n += stride


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lumora", default=os.path.join(ROOT, "build", "lumora"))
    ap.add_argument("--port", action="store_true", help="fail port-heap allocations instead")
    ap.add_argument("--stride", type=int, default=1)
    ap.add_argument("--limit", type=int, default=100000)
    ap.add_argument("--boot", metavar="STATE_DIR", help="walk a boot of the board in STATE_DIR")
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()
    faults = 0
    for program in ([args.boot] if args.boot else args.programs):
        counts = {}
        steps = 0
        steps_of = walk_boot if args.boot else walk
        for n, outcome, detail in steps_of(args.lumora, program, args.port, args.stride, args.limit):
            steps = n
            counts[outcome] = counts.get(outcome, 0) + 1
            if outcome in ("crash", "hang", "other"):
                faults += 1
                print("%s: allocation %d: %s: %s" % (program, n, outcome, detail), flush=True)
        print("%s: walked to allocation %d: %s" % (program, steps, ", ".join(
            "%s %d" % kv for kv in sorted(counts.items()))), flush=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
