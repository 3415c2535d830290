"""Run control from Python on the booted board: the next-code record and how long it stays,
sys.exit and supervisor.reload, settings through os.getenv, handing the drive to Python
with storage.remount, and erasing the drive.

Each test boots `lumora` on a state directory whose drive exists (the board_dir fixture of
board_fixture), writes its files with `lumora drive cp`, and waits for printed markers.
"""

import subprocess

from board_fixture import LUMORA, board_dir, boot, drive, put, quit_board  # noqa: F401 (fixture)

WAITING = "Press any key to enter the REPL"

SET_NEXT = "import supervisor\nsupervisor.set_next_code_file('next.py'{options})\nprint('first')\n"


def expect_without(child, marker, absent):
    """Waits for marker and checks that absent was not printed before it."""
    child.expect_exact(marker)
    assert absent not in child.before, "%r printed before %r" % (absent, marker)


def test_reload_on_success_starts_the_next_run_at_once(board_dir):
    put(board_dir, "code.py", SET_NEXT.format(options=", reload_on_success=True"))
    put(board_dir, "next.py", "print('second')\n")
    child = boot(board_dir)
    child.expect_exact("first")
    # The options act on the run that the record starts, not on the run that set it.
    child.expect_exact(WAITING)
    child.sendcontrol("d")
    child.expect_exact("next.py output:")
    child.expect_exact("second")
    child.expect_exact("Code done running.")
    # next.py succeeded: the run after it starts at once. The record (not sticky on success)
    # is gone, so that run is code.py's, which sets it again and then waits.
    expect_without(child, "soft reboot", WAITING)
    child.expect_exact("code.py output:")
    child.expect_exact("first")
    child.expect_exact(WAITING)
    quit_board(child)


def test_record_set_during_a_run_survives_an_error_and_is_dropped_after_success(board_dir):
    put(board_dir, "code.py", SET_NEXT.format(options="") + "1/0\n")
    put(board_dir, "next.py", "print('second')\n")
    child = boot(board_dir)
    child.expect_exact("first")
    child.expect_exact("ZeroDivisionError")
    child.expect_exact(WAITING)
    child.sendcontrol("d")
    child.expect_exact("soft reboot")
    child.expect_exact("next.py output:")
    child.expect_exact("second")
    child.expect_exact(WAITING)
    child.sendcontrol("d")
    child.expect_exact("soft reboot")
    child.expect_exact("code.py output:")
    child.expect_exact("first")
    quit_board(child)


def test_sticky_on_error_keeps_the_record_through_errors_only(board_dir):
    put(board_dir, "code.py", SET_NEXT.format(options=", sticky_on_error=True"))
    # Fails when the run before it succeeded; otherwise shows that run's traceback and succeeds.
    put(board_dir, "next.py",
        "import supervisor\n"
        "tb = supervisor.get_previous_traceback()\n"
        "if tb is None:\n"
        "    raise ValueError('fail once')\n"
        "print('recovered after:', tb.splitlines()[-1])\n")
    child = boot(board_dir)
    child.expect_exact("first")
    child.expect_exact(WAITING)
    child.sendcontrol("d")
    child.expect_exact("next.py output:")
    child.expect_exact("ValueError: fail once")
    child.expect_exact(WAITING)
    child.sendcontrol("d")  # kept: the run ended in an error
    child.expect_exact("next.py output:")
    child.expect_exact("recovered after: ValueError: fail once")
    child.expect_exact(WAITING)
    child.sendcontrol("d")  # dropped: that run succeeded
    child.expect_exact("soft reboot")
    child.expect_exact("code.py output:")
    quit_board(child)


def test_sys_exit_with_a_status_goes_to_the_prompt(board_dir):
    put(board_dir, "code.py", "import sys\nprint('exiting')\nsys.exit(3)\n")
    child = boot(board_dir)
    child.expect_exact("exiting")
    child.expect_exact("Code done running.")
    expect_without(child, ">>> ", WAITING)
    child.send("print(6 * 7)\r")
    child.expect_exact("42")
    quit_board(child)


def test_supervisor_reload_runs_the_program_again_at_once(board_dir):
    put(board_dir, "code.py",
        "import supervisor\n"
        "print('reason', supervisor.runtime.run_reason)\n"
        "if supervisor.runtime.run_reason is supervisor.RunReason.STARTUP:\n"
        "    supervisor.reload()\n"
        "    while True:\n"
        "        pass\n")
    child = boot(board_dir)
    child.expect_exact("reason supervisor.RunReason.STARTUP")
    expect_without(child, "Code done running.", "Code stopped by auto-reload")
    expect_without(child, "soft reboot", WAITING)
    child.expect_exact("reason supervisor.RunReason.SUPERVISOR_RELOAD")
    child.expect_exact(WAITING)
    quit_board(child)


def test_settings_reach_python_as_text_and_as_values(board_dir):
    put(board_dir, "settings.toml",
        "LUMORADRV_SAFE_MODE_DELAY = 0\n"
        "GREETING = \"hello there\"  # quoted\n"
        "COUNT = 42\n")
    put(board_dir, "code.py",
        "import os, supervisor\n"
        "print(repr(os.getenv('GREETING')), repr(os.getenv('COUNT')), supervisor.get_setting('COUNT') + 1)\n"
        "print(os.getenv('MISSING', 'default'))\n")
    child = boot(board_dir)
    child.expect_exact("'hello there' '42' 43")
    child.expect_exact("default")
    quit_board(child)


def test_remount_lets_python_write_what_the_host_then_reads(board_dir):
    put(board_dir, "code.py",
        "try:\n"
        "    with open('/from_python.txt', 'w') as f:\n"
        "        f.write('written by Python\\n')\n"
        "    print('wrote it')\n"
        "except OSError as e:\n"
        "    print('refused', e.errno)\n")
    child = boot(board_dir)
    child.expect_exact("refused 30")  # the host owns the drive at start
    child.expect_exact(WAITING)
    quit_board(child)

    put(board_dir, "boot.py", "import storage\nstorage.remount('/', False)\n")
    child = boot(board_dir)
    child.expect_exact("wrote it")
    child.expect_exact(WAITING)
    # Never two writers: while Python holds the drive, the host may read but not write.
    usb = [LUMORA, "usb", "--state", str(board_dir)]
    assert subprocess.run(usb + ["cat", "from_python.txt"], capture_output=True, check=True,
                          timeout=60).stdout == b"written by Python\n"
    host_file = board_dir / "host_file.txt"
    host_file.write_text("from the host\n")
    assert subprocess.run(usb + ["cp", str(host_file), ":host_file.txt"], capture_output=True,
                          timeout=60).returncode != 0
    quit_board(child)
    assert drive(board_dir, "cat", "from_python.txt") == b"written by Python\n"
    assert b"host_file.txt" not in drive(board_dir, "ls", "/")


def test_erase_filesystem_makes_a_new_drive_and_resets(board_dir):
    put(board_dir, "code.py", "print('custom program')\n")
    put(board_dir, "extra.txt", "data\n")
    child = boot(board_dir)
    child.expect_exact("custom program")
    child.expect_exact(WAITING)
    child.send("x")
    child.expect_exact(">>> ")
    child.send("import storage\r")
    child.expect_exact(">>> ")
    child.send("storage.erase_filesystem()\r")
    # The board starts again on a new drive with its starter program.
    child.expect_exact("Hello World!")
    child.expect_exact(WAITING)
    quit_board(child)
    listing = drive(board_dir, "ls", "/").decode()
    assert "extra.txt" not in listing
    assert drive(board_dir, "cat", "code.py") == b'print("Hello World!")\n'


def test_missing_next_code_file_falls_back_to_the_program_in_the_top_directory(board_dir):
    put(board_dir, "boot.py", "import storage\nstorage.remount('/', False)\n")
    put(board_dir, "lib/gone.py", "print('never')\n")
    put(board_dir, "code.py",
        "import os, supervisor\n"
        "print('code.py in', os.getcwd())\n"
        "if supervisor.runtime.run_reason is supervisor.RunReason.STARTUP:\n"
        "    supervisor.set_next_code_file('gone.py', working_directory='/lib')\n"
        "    os.remove('/lib/gone.py')\n")
    child = boot(board_dir)
    child.expect_exact("code.py in /")
    child.expect_exact(WAITING)
    child.sendcontrol("d")
    child.expect_exact("gone.py not found.")
    expect_without(child, "code.py in /", "Code done running.")
    child.expect_exact(WAITING)
    quit_board(child)
