"""Waiting until the simulated board's interpreter thread (named "main") is asleep in a
given kernel wait, so that a test can interrupt a program exactly while it waits."""

import os
import time


def asleep_in(pid, wait):
    """Whether the interpreter thread of process pid sleeps in a kernel function naming wait."""
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                if f.read().strip() != "main":
                    continue
            with open(f"/proc/{pid}/task/{task}/wchan") as f:
                return wait in f.read()
        except OSError:
            return False
    return False


def wait_until_asleep_in(pid, wait, timeout):
    deadline = time.monotonic() + timeout
    while not asleep_in(pid, wait):
        assert time.monotonic() < deadline, f"the program never waited in {wait}"
