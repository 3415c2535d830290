# The supervisor module as a program sees it under `lumora run` (no board around it: no USB
# host, no drive, no settings file). Run control itself is tested on the booted board.
import supervisor


def attempt(label, f):
    try:
        result = f()
    except Exception as e:
        print(label, "->", type(e).__name__, e)
    else:
        print(label, "=", result)


print(sorted(m for m in dir(supervisor.RunReason) if not m.startswith("__")))
print(supervisor.RunReason.STARTUP, repr(supervisor.RunReason.REPL_RELOAD))
print(supervisor.runtime.run_reason is supervisor.RunReason.STARTUP)
print(type(supervisor.RunReason.AUTO_RELOAD).__name__, type(supervisor.runtime).__name__)
attempt("RunReason()", supervisor.RunReason)
print(supervisor.SafeModeReason)

rt = supervisor.runtime
print(type(rt.usb_connected).__name__, type(rt.serial_connected).__name__, type(rt.serial_bytes_available).__name__)
print(rt.ble_workflow, type(rt.rgb_status_brightness).__name__, rt.display)
attempt("safe_mode_reason", lambda: rt.safe_mode_reason)
for name, value in (("usb_connected", True), ("run_reason", None), ("ble_workflow", True),
                    ("rgb_status_brightness", 50), ("display", 3), ("display", None)):
    attempt("set " + name, lambda: setattr(rt, name, value))
was = rt.autoreload
rt.autoreload = True
print(rt.autoreload)
rt.autoreload = False
print(rt.autoreload)
rt.autoreload = was

bar = supervisor.status_bar
print(type(bar).__name__)
for value in (False, True):
    bar.console = value
    bar.display = value
    print(bar.console, bar.display)

t = supervisor.ticks_ms()
print(type(t).__name__, 0 <= t < 2 ** 29)
print(supervisor.get_previous_traceback())
print(supervisor.get_setting("MISSING"), supervisor.get_setting("MISSING", 5))

attempt("set_next_code_file(3)", lambda: supervisor.set_next_code_file(3))
attempt("missing file", lambda: supervisor.set_next_code_file("no_such_file.py"))
attempt("a directory", lambda: supervisor.set_next_code_file("/"))
attempt("missing directory", lambda: supervisor.set_next_code_file(None, working_directory="/no_such_dir"))
attempt("working_directory int",
        lambda: supervisor.set_next_code_file(None, working_directory=4))
attempt("flags are keywords", lambda: supervisor.set_next_code_file(None, None, True))
attempt("clear", lambda: supervisor.set_next_code_file(None))
attempt("reset_terminal", lambda: supervisor.reset_terminal(240, 135))
attempt("reset_terminal str", lambda: supervisor.reset_terminal("240", 135))
attempt("set_usb_identification", lambda: supervisor.set_usb_identification("Maker", "Board"))
