// Start-up and the endless run cycle of the firmware: boot.py once, then the program, the wait
// for a reload or a key, the prompt, and so on, each run in a fresh interpreter instance.
#include "main.h"

#include <cstring>

#include "extmod/vfs.h"
#include "lib/oofatfs/ff.h"
#include "os/hwinfo.h"
#include "os/printk.h"
#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"
#include "ports/zephyr-lm/common-hal/wifi/__init__.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/messages.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "shared-module/epaperdisplay/EPaperDisplay.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/vm_memory.h"
#include "supervisor/shared/web_workflow/web_workflow.h"
#include "supervisor/usb.h"

// Drives the board through successive interpreter instances: lumora_main brings up the port, the
// filesystem and the safe mode, run_boot_py runs the boot program, and the loop then moves between
// run_code_py and the prompt. start_ox and cleanup_after_vm bracket an instance, so what must
// outlive it, such as the traceback text and this next-code record, is kept outside the
// interpreter heap. _exec_result carries a program's outcome from maybe_run_list to the code that
// decides what comes next, and settle_next_code frees the record once an outcome no longer keeps
// it.
supervisor_next_code_info_t *next_code_configuration;

namespace {

constexpr const char *BOARD_ID = "raspberrypi_rpi_pico_w_zephyr";
constexpr const char *ERASE_LINE = "\x1b[2K\x1b[0G";
constexpr uint32_t AUTORELOAD_SETTLE_POLL_TICKS = 10;  // about 10 ms
// A cleanup_after_vm argument that keeps the traceback of the last program run.
const ox_obj_t KEEP_TRACEBACK = OX_OBJ_SENTINEL;

// The exception field points into the interpreter heap, so it must be used before cleanup_after_vm
// frees that heap and set to null afterwards.
pyexec_result_t _exec_result;
const char *_current_executing_filename;
// Owned port-heap text; null when the last program ended without an exception, was stopped by a
// reload, or left no room for the copy.
char *prev_traceback_string;
bool _vm_is_running;
// Set by start_ox and freed by cleanup_after_vm; a second start_ox without a cleanup between would
// lose both blocks.
void *_heap;
void *_pystack;

// Allocates the size the setting asks for (the default in safe mode, or when the setting is
// absent, below the working minimum or too large for the port heap); resets into safe mode
// when not even the default can be had.
void *allocate_memory(safe_mode_t safe_mode, const char *key, size_t default_size, size_t min_size, size_t *size) {
    *size = default_size;
    // The sign test must come before the cast: -1 would turn into the largest size_t and pass the
    // minimum check.
    ox_int_t setting;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(key, &setting) == SETTINGS_OK &&
        setting > 0 && static_cast<size_t>(setting) >= min_size) {
        *size = static_cast<size_t>(setting);
    }
    void *p = port_malloc(*size, false);
    // A retry makes sense only when the setting asked for another size; the same request would
    // just fail again.
    if (p == nullptr && *size != default_size) {
        *size = default_size;
        p = port_malloc(*size, false);
    }
    if (p == nullptr) {
        // run_boot_py tests for this reason and returns before start_ox, so the boot step does not
        // repeat the allocation that failed.
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    return p;
}

// A failed change leaves the directory as it was.
void change_directory(const char *path) {
    nlr_buf_t nlr;
    // nlr_push returns 0 on the direct path and non-zero when a raise lands here. The raise has
    // then already unlinked the buffer, so nlr_pop belongs only to the path without one.
    if (nlr_push(&nlr) == 0) {
        ox_vfs_chdir(OX_OBJ_NEW_QSTR(qstr_from_str(path)));
        nlr_pop();
    }
}

// Builds a fresh instance. The stack bounds, the Python stack and the heap come first because the
// interpreter's own set-up and the path entries below depend on them. Must be paired with
// cleanup_after_vm.
void start_ox(safe_mode_t safe_mode) {
    ox_stack_set_top(port_stack_get_top());
    // The limit is a byte count measured down from the top. With the board's 24 KiB stack and a 1
    // KiB margin it is 23 KiB, less what the kernel reserves at the top.
    ox_stack_set_limit(static_cast<char *>(port_stack_get_top()) - static_cast<char *>(port_stack_get_limit()) -
                       ORVIX_STACK_CHECK_MARGIN);
    filesystem_flush();
    size_t pystack_size, heap_size;
    _pystack = allocate_memory(safe_mode, "LUMORADRV_PYSTACK_SIZE", SUPERVISOR_DEFAULT_PYSTACK_SIZE,
                               SUPERVISOR_MIN_PYSTACK_SIZE, &pystack_size);
    // The end is computed from the size allocate_memory reports, which may be the default instead
    // of the setting.
    ox_pystack_init(_pystack, static_cast<char *>(_pystack) + pystack_size);
    _heap = allocate_memory(safe_mode, "LUMORADRV_HEAP_START_SIZE", SUPERVISOR_DEFAULT_HEAP_START_SIZE,
                            SUPERVISOR_MIN_HEAP_START_SIZE, &heap_size);
    gc_init(_heap, static_cast<char *>(_heap) + heap_size);
    qstr_init();
    ox_init();
    readline_init0();
    // Modules are looked up in list order, so one in the root hides one of the same name in the
    // library folder.
    ox_obj_t path = OX_STATE_VM(sys_mutable)[0];
    ox_obj_list_append(path, OX_OBJ_NEW_QSTR(qstr_from_str("/")));
    ox_obj_list_append(path, OX_OBJ_NEW_QSTR(OX_QSTR__slash_lib));
    change_directory("/");
    // Changed before supervisor_workflow_reset, as in cleanup_after_vm, so that call finds
    // vm_is_running() already giving the new state.
    _vm_is_running = true;
    supervisor_workflow_reset();
}

// Keeps the traceback text of the exception that ended a program, outside the heap.
void keep_traceback(ox_obj_t exception) {
    port_free(prev_traceback_string);
    prev_traceback_string = nullptr;
    if (exception == OX_OBJ_NULL || exception == OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception))) {
        return;
    }
    // The length is unknown beforehand, so the exception is printed twice: once to count, once to
    // fill. For 120 characters n is 120, 121 bytes are allocated, left ends at 0 and the
    // terminator goes to text[120].
    size_t n = 0;
    ox_print_t counter = {&n, [](void *data, const char *, size_t len) { *static_cast<size_t *>(data) += len; }};
    ox_obj_print_exception(&counter, exception);
    char *text = static_cast<char *>(port_malloc(n + 1, false));
    if (text == nullptr) {
        return;
    }
    struct fill_t {
        char *p;
        size_t left;
    } fill = {text, n};
    ox_print_t filler = {&fill, [](void *data, const char *s, size_t len) {
                             fill_t *f = static_cast<fill_t *>(data);
                             // Should the second print give more text than the first, the excess
                             // is dropped; should it give less, the terminator moves forward by
                             // what is left.
                             size_t take = len < f->left ? len : f->left;
                             std::memcpy(f->p, s, take);
                             f->p += take;
                             f->left -= take;
                         }};
    ox_obj_print_exception(&filler, exception);
    text[n - fill.left] = '\0';
    prev_traceback_string = text;
}

// Takes an instance down in order of need: the exception is printed while its objects still exist,
// user sockets, Wi-Fi and the port are reset next, and the memory goes back to the port heap last,
// after gc_deinit.
void cleanup_after_vm(ox_obj_t exception) {
    reset_port_early();
    // A prompt session passes the marker, so the last program's traceback stays readable during
    // and after it.
    if (exception != KEEP_TRACEBACK) {
        keep_traceback(exception);
    }
    socketpool_user_reset();
    wifi_user_reset();
    reset_port();
    reset_board();
    filesystem_flush();
    _vm_is_running = false;
    ox_vfs_deinit();
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    port_free(_heap);
    port_free(_pystack);
    _heap = nullptr;
    _pystack = nullptr;
    supervisor_workflow_reset();
    // What the supervisor keeps between runs; a figure that grows run after run is a leak.
    printk("port heap: %u bytes in use after the run\n", static_cast<unsigned>(tlsf_heap_used));
}

// Runs the first of the names that is a file. False when none exists.
bool maybe_run_list(const char *const *filenames, size_t n) {
    // Cleared before the search, so when no file is found the caller sees return code 0 and no
    // exception, not the previous run's outcome.
    _exec_result.return_code = 0;
    _exec_result.exception = OX_OBJ_NULL;
    _exec_result.exception_line = 0;
    const char *found = nullptr;
    // Array order is priority, and a directory does not count: with a folder code.txt and a file
    // code.py, code.py runs.
    for (size_t i = 0; i < n && found == nullptr; i++) {
        if (ox_import_stat(filenames[i]) == OX_IMPORT_STAT_FILE) {
            found = filenames[i];
        }
    }
    if (found == nullptr) {
        _current_executing_filename = nullptr;
        return false;
    }
    _current_executing_filename = found;
    serial_write(ERASE_LINE);
    ox_hal_stdout_tx_str(found);
    serial_write_compressed(OX_ERROR_TEXT(" output:\n"));
    supervisor_status_bar_update();
    pyexec_file(found, &_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    // True means the file was run, not that it succeeded; the outcome is in _exec_result.
    return true;
}

// Compares the captured boot output with /boot_out.txt: true when they differ (or the file
// cannot be read).
bool boot_output_changed(FATFS *fs, const vstr_t *captured) {
    FIL f;
    if (f_open(fs, &f, "/boot_out.txt", FA_READ) != FR_OK) {
        return true;
    }
    // One byte more than the captured length exposes a longer file: for 300 captured bytes, a
    // 305-byte file reads as 301 and counts as changed. The buffer comes from the interpreter
    // heap, so this must run before cleanup_after_vm.
    char *buf = static_cast<char *>(gc_alloc(captured->len + 1, 0));
    UINT n = 0;
    // The order of the tests matters: no read into a null buffer, and no comparison unless the
    // lengths match.
    bool changed = buf == nullptr || f_read(&f, buf, static_cast<UINT>(captured->len + 1), &n) != FR_OK ||
                   n != captured->len || std::memcmp(buf, captured->buf, n) != 0;
    f_close(&f);
    return changed;
}

// Except after a heap failure, an instance is started and cleaned up even when no boot program may
// run, because the USB defaults are set inside it.
void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool ok = filesystem_present() && safe_mode == SAFE_MODE_NONE && OX_STATE_VM(vfs_mount_table) != nullptr;
    start_ox(safe_mode);
    usb_set_defaults();
    if (ok) {
        supervisor_status_bar_suspend();
        vstr_t captured;
        vstr_init(&captured, 512);
        // Output is captured from here on. The banner and board lines are part of the text, so a
        // new firmware banner also causes /boot_out.txt to be rewritten.
        boot_output = &captured;
        fs_user_mount_t *drive = filesystem_lumoradrv();
        filesystem_set_ignore_write_protection(drive, true);
        ox_printf(&ox_plat_print, "%s\nBoard ID:%s\n", pyexec_banner, BOARD_ID);
        uint8_t uid[32] = {};
        hwinfo_get_device_id(uid, sizeof uid);
        ox_printf(&ox_plat_print, "UID:");
        // The whole array is printed whatever the length of the id: an 8-byte id gives 16 digits
        // followed by 48 zeros.
        for (uint8_t b : uid) {
            ox_printf(&ox_plat_print, "%02X", b);
        }
        ox_printf(&ox_plat_print, "\n");
        port_boot_info();
        static const char *const boot_files[] = {"boot.py", "boot.txt"};
        maybe_run_list(boot_files, 2);
        // The buffer is a local variable, so the global pointer must be cleared before this
        // function returns.
        boot_output = nullptr;
        supervisor_status_bar_resume();
        FATFS *fs = &drive->fatfs;
        if (boot_output_changed(fs, &captured)) {
            // Rewriting only on a change spares the flash and the delay on ordinary boots.
            ox_hal_delay_ms(1000);
            FIL f;
            if (f_open(fs, &f, "/boot_out.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
                UINT n;
                f_write(&f, captured.buf, static_cast<UINT>(captured.len), &n);
                f_close(&f);
            }
            filesystem_flush();
        }
        filesystem_set_ignore_write_protection(drive, false);
    }
    cleanup_after_vm(_exec_result.exception);
    // The object went with the heap just freed, so the pointer must not survive.
    _exec_result.exception = OX_OBJ_NULL;
}

// The wait after a run: a reload, Ctrl-D (reload) or another key (the prompt). Returns the
// skip-prompt flag.
bool wait_for_reload_or_key(safe_mode_t safe_mode, uint8_t *situation) {
    bool printed = false;
    for (;;) {
        background_callback_run_all();
        // Checked before the keyboard, so a ready reload wins over a waiting key. The extra
        // situation bit lets settle_next_code keep a record marked sticky on reload.
        if (autoreload_ready()) {
            *situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            return true;
        }
        if (serial_connected() && serial_bytes_available() > 0 && !autoreload_pending()) {
            // The key is consumed here; the one that opens the prompt does not appear in it.
            char c = serial_read();
            if (c == 4) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                return true;
            }
            return false;
        }
        if (!printed && serial_connected() && !autoreload_pending()) {
            serial_write(ERASE_LINE);
            if (autoreload_is_enabled()) {
                serial_write_compressed(OX_ERROR_TEXT(
                    "Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\n"));
            } else {
                serial_write_compressed(OX_ERROR_TEXT("Auto-reload is off.\n"));
            }
            if (safe_mode != SAFE_MODE_NONE) {
                serial_write_compressed(OX_ERROR_TEXT("Running in safe mode! Not running saved code.\n"));
                print_safe_mode_message(safe_mode);
            }
            serial_write("\r\n");
            serial_write_compressed(OX_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\n"));
            printed = true;
        }
        // Forgetting the message when the console disconnects makes the next terminal to connect
        // get it again.
        printed = printed && serial_connected();
        // Sleep until something happens: a key, a queued callback and a reload all wake the
        // board. A recorded auto-reload becomes ready only as time passes, with nothing to
        // wake it then, so while one settles the board looks again every few milliseconds.
        if (autoreload_pending()) {
            port_interrupt_after_ticks(AUTORELOAD_SETTLE_POLL_TICKS);
        }
        // An e-paper refresh begun by the program ends (its stop sequence) while the board
        // waits here.
        if (uint32_t ms = maybe_refresh_epaperdisplay()) {
            // Ticks run at about one per millisecond, so the delay is passed on unconverted.
            port_interrupt_after_ticks(ms);
        }
        port_idle_until_interrupt();
    }
}

// Drops the next-code record unless this run's outcome keeps it.
void settle_next_code(uint8_t situation) {
    // One shared bit is enough to keep the record. After a successful run it survives if it is
    // sticky on success, or if the program has just set it, since run_code_py clears the newly-set
    // bit beforehand.
    if (next_code_configuration != nullptr && (next_code_configuration->options & situation) == 0) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
}

// Returns true to go straight to another run and false to open the prompt.
bool run_code_py(safe_mode_t safe_mode) {
    uint8_t situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    bool skip;
    filesystem_flush();
    // In safe mode, or while a reload is still settling, no interpreter is started; the board only
    // waits.
    if (safe_mode != SAFE_MODE_NONE || autoreload_pending()) {
        skip = wait_for_reload_or_key(safe_mode, &situation);
        settle_next_code(situation);
        return skip;
    }
    start_ox(safe_mode);
    usb_setup_with_vm();
    uint8_t options = 0;
    bool found = false;
    if (next_code_configuration != nullptr) {
        next_code_configuration->options &= static_cast<uint8_t>(~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
        // Copied because the program may replace the record while it runs; the choice after the
        // run must follow the options it was started with.
        options = next_code_configuration->options;
        const char *name = next_code_configuration->filename;
        // An empty name means the record only carries options, and the usual program names are
        // tried.
        if (name[0] != '\0') {
            const char *directory = next_code_configuration->working_directory;
            if (directory != nullptr) {
                change_directory(directory);
            }
            found = maybe_run_list(&name, 1);
            if (!found) {
                serial_write(name);
                serial_write_compressed(OX_ERROR_TEXT(" not found.\n"));
                // The usual program names are looked up where every run starts.
                if (directory != nullptr) {
                    change_directory("/");
                }
            }
        }
    }
    if (!found) {
        static const char *const supported[] = {"code.txt", "code.py", "main.py", "main.txt"};
        static const char *const double_extension[] = {
            "code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
            "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py",
        };
        found = maybe_run_list(supported, 4);
        // maybe_run_list returns after the program has ended, so the warning appears below its
        // output.
        if (!found && maybe_run_list(double_extension, 8)) {
            serial_write_compressed(OX_ERROR_TEXT("WARNING: Your code filename has two extensions\n"));
        }
    }
    // Stays 0 when no program was found, so that case is treated below as a successful run.
    int rc = _exec_result.return_code;
    if ((rc & PYEXEC_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
        serial_write_compressed(OX_ERROR_TEXT("\nCode stopped by auto-reload. Reloading soon.\n"));
    } else {
        serial_write_compressed(OX_ERROR_TEXT("\nCode done running.\n"));
    }
    // Cleared early so the resets in cleanup_after_vm already find no program running; the clear
    // in there serves its other callers.
    _vm_is_running = false;
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = OX_OBJ_NULL;

    if (rc & PYEXEC_RELOAD) {
        situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
        // A reload the program asked for starts the next run at once. An auto-reload goes through
        // the wait instead, which returns when autoreload_ready() says the changes have settled.
        skip = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
    } else if (rc != 0) {
        situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
        skip = options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
    } else {
        situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
        skip = options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
    }
    // Tested after situation is set, because the record must still be settled; the prompt then
    // opens without waiting for a key.
    if (rc & PYEXEC_FORCED_EXIT) {
        settle_next_code(situation);
        return false;
    }
    if (!skip) {
        skip = wait_for_reload_or_key(safe_mode, &situation);
    }
    settle_next_code(situation);
    return skip;
}

}  // namespace

// A raise that found no handler: the interpreter cannot go on.
void nlr_jump_fail(void *) {
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

bool vm_is_running(void) {
    return _vm_is_running;
}

const char *supervisor_current_executing_filename(void) {
    return _current_executing_filename;
}

// The text is freed when the next program's outcome is recorded, so a caller must not hold the
// pointer across runs.
const char *supervisor_previous_traceback(void) {
    return prev_traceback_string;
}

int lumora_main() {
    set_safe_mode(port_init());
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    serial_write(ERASE_LINE);
    stack_init();
    supervisor_status_bar_init();
    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        // A failed mount also skips the safe-mode window below, so its reason is not overwritten.
        set_safe_mode(SAFE_MODE_NO_LUMORADRV);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    serial_write(ERASE_LINE);
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    // Read once, after the last change above; the loop uses this value until the board resets.
    safe_mode_t safe_mode = get_safe_mode();
    if (safe_mode == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    run_boot_py(safe_mode);
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    // Starting with a forced exit sends the first pass into the program branch, while first_run
    // holds back the soft reboot message.
    int exit_code = PYEXEC_FORCED_EXIT;
    bool skip_repl = true;
    bool first_run = true;
    for (;;) {
        // A forced exit or a reload begins a new program cycle, 0 opens the prompt again in a new
        // instance, and other codes leave the loop.
        if (exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            if (!first_run) {
                serial_write_compressed(OX_ERROR_TEXT("soft reboot\n"));
            }
            first_run = false;
            // In raw mode the saved program is passed over and the prompt opens directly.
            skip_repl = pyexec_mode_kind == PYEXEC_MODE_FRIENDLY_REPL ? run_code_py(safe_mode) : false;
        } else if (exit_code != 0) {
            break;
        }
        if (skip_repl) {
            // exit_code is unchanged, so the next pass takes the program branch again.
            continue;
        }
        filesystem_flush();
        start_ox(safe_mode);
        usb_setup_with_vm();
        // Saving files does not restart the board while the prompt is in use; the matching resume
        // follows the cleanup.
        autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
        if (safe_mode == SAFE_MODE_NONE) {
            static const char *const repl_files[] = {"repl.py"};
            maybe_run_list(repl_files, 1);
        }
        if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
            // Raw mode is a protocol spoken by host tools, and status bar text mixed into it would
            // corrupt their exchange.
            supervisor_status_bar_suspend();
            exit_code = pyexec_raw_repl();
            supervisor_status_bar_resume();
        } else {
            _current_executing_filename = "REPL";
            supervisor_status_bar_update();
            exit_code = pyexec_friendly_repl();
            _current_executing_filename = nullptr;
            supervisor_status_bar_update();
        }
        cleanup_after_vm(KEEP_TRACEBACK);
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);
        // Recorded once the session is over, so the program run that follows sees the prompt as
        // its cause.
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        skip_repl = false;
    }
    ox_deinit();
    return exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD);
}
