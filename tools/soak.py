#!/usr/bin/python3
"""Long runs of a board with the port heap watched: after every run of Python the supervisor
logs "port heap: N bytes in use after the run" (DIR/log.txt); over many runs the figure must
not grow. The board must be stopped (a state directory whose drive exists).

    tools/soak.py STATE_DIR reload N     code.py reloads itself (supervisor.reload) N times
    tools/soak.py STATE_DIR ctrl-d N     Ctrl-D at the prompt, N soft reboots
    tools/soak.py STATE_DIR usb N        code.py rewritten over USB N times: auto-reload

Prints the port-heap figure of the first and the last runs and the runs counted; exit status
1 when it grew or the board stopped answering."""
import os
import re
import subprocess
import sys

import pexpect

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LUMORA = os.environ.get("LUMORA", os.path.join(ROOT, "build", "lumora"))
FIGURE = re.compile(r"port heap: (\d+) bytes in use after the run")


def drive_put(state_dir, name, text):
    local = os.path.join(state_dir, "soak_" + name)
    with open(local, "w") as f:
        f.write(text)
    subprocess.run([LUMORA, "drive", "cp", state_dir, local, ":" + name], check=True, capture_output=True,
                   timeout=60)


def figures(state_dir):
    with open(os.path.join(state_dir, "log.txt"), errors="replace") as f:
        return [int(m.group(1)) for m in FIGURE.finditer(f.read())]


def soak(state_dir, mode, n, timeout=60):
    """Runs the soak; returns the port-heap figures logged, one per run."""
    if mode == "reload":
        # The count of runs lives in nonvolatile memory, which survives the reloads.
        drive_put(state_dir, "code.py",
                  "import microcontroller, supervisor\n"
                  "nvm = microcontroller.nvm\n"
                  "count = int.from_bytes(nvm[0:4], 'little')\n"
                  "if count < %d:\n"
                  "    nvm[0:4] = (count + 1).to_bytes(4, 'little')\n"
                  "    supervisor.reload()\n"
                  "print('soak done', count)\n" % n)
    else:
        drive_put(state_dir, "code.py", "print('run')\n")
    child = pexpect.spawn(LUMORA, ["--state", state_dir], timeout=timeout, encoding="utf-8", codec_errors="replace",
                          dimensions=(40, 200))
    try:
        if mode == "reload":
            child.send("")
            child.expect("Press any key")  # first boot's code.py sets the count to 0 first
            child.sendline("")
            child.expect(">>> ")
            child.send("import microcontroller\r")
            child.expect(">>> ")
            child.send("microcontroller.nvm[0:4] = bytes(4)\r")
            child.expect(">>> ")
            child.sendcontrol("d")
            child.expect(r"soak done (\d+)", timeout=max(timeout, n // 20))
        elif mode == "ctrl-d":
            child.expect("Press any key")
            child.send("\r")
            child.expect(">>> ")
            for _ in range(n):
                child.sendcontrol("d")
                child.expect("Press any key")
                child.send("\r")
                child.expect(">>> ")
        else:
            child.expect("Press any key")
            for i in range(n):
                with open(os.path.join(state_dir, "soak_code.py"), "w") as f:
                    f.write("print('run %d')\n" % i)
                subprocess.run([LUMORA, "usb", "--state", state_dir, "cp", os.path.join(state_dir, "soak_code.py"),
                                ":code.py"], check=True, capture_output=True, timeout=60)
                child.expect("run %d\r\n" % i)
                child.expect("Press any key")
        child.send("\r")
        child.expect(">>> ")
        child.send("1+1\r")
        child.expect("\r\n2\r\n>>> ")
        child.sendcontrol("]")
        child.expect(pexpect.EOF)
    finally:
        child.close(force=True)
    return figures(state_dir)


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("reload", "ctrl-d", "usb"):
        print(__doc__, file=sys.stderr)
        return 2
    state_dir, mode, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    try:
        got = soak(state_dir, mode, n, timeout=120)  # a cold boot starts the log anew
    except (pexpect.TIMEOUT, pexpect.EOF) as e:
        print("the board stopped answering:", type(e).__name__)
        return 1
    print("%s: %d runs; port heap in use after the first %d bytes, after the last %d bytes, most %d" % (
        mode, len(got), got[0], got[-1], max(got)))
    # The first runs may set up what stays (the traceback kept, buffers made once).
    settled = got[min(3, len(got) - 1):]
    return 1 if max(settled) > settled[0] else 0


if __name__ == "__main__":
    sys.exit(main())
