// `lumora run FILE.py [ARGS...]` (or a compiled FILE.oxb): one program in a fresh interpreter
// with the board's memory, output on standard output as the console would show it, and the program's fate as the
// exit status (0; 1 after an uncaught exception; 130 after KeyboardInterrupt; the SystemExit
// value). What ends the program (its traceback, a SystemExit message) goes to standard error,
// so that a pipe of its output holds only the output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/kernel.h"
#include "os/sim.h"
#include "ports/zephyr-lm/boards/board.h"
#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"
#include "ports/zephyr-lm/common-hal/wifi/__init__.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/reader.h"
#include "py/runtime_exec.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "extmod/vfs.h"
#include "sim/cli/commands.h"
#include "sim/cli/state_dir.h"
#include "sim/fd_io.h"
#include "sim/flash.h"
#include "sim/hostfs/vfs_hostdir.h"
#include "sim/net.h"
#include "sim/options.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/vm_memory.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"

namespace {


constexpr int EXIT_UNCAUGHT = 1;
constexpr int EXIT_BOARD_RESET = 3;
constexpr int EXIT_KEYBOARD_INTERRUPT = 130;

struct run_request_t {
    const char *path;
    const char *source;  // the whole file, NUL-terminated
    size_t source_len;
    int argc;            // program arguments, the program's path first
    char **argv;
    size_t heap_size;
    size_t pystack_size;
    const char *state_dir;  // null: the program's directory is "/"; else that board's drive
    bool stats;  // report the heap's size at the end on standard error
    int status;
};

constexpr const char *USAGE =
    "Usage: lumora run [--state DIR] [--heap BYTES] [--pystack BYTES] [--ram BYTES] [--net stack|board]\n"
    "                  [--wifi FILE] [--sd FILE] [--stats] FILE.py [ARGS...]\n"
    "Runs one program in a fresh interpreter with the board's memory and exits with its status:\n"
    "0, 1 after an uncaught exception, 3 when it reset the board (microcontroller.reset() or a\n"
    "fault that resets), 130 after KeyboardInterrupt, or the SystemExit value.\n"
    "FILE.py may also be a compiled module FILE.oxb (lumora compile).\n"
    "The directory holding FILE.py is the file system's \"/\" (the program imports the modules\n"
    "beside it and reads and writes files there, never outside it).\n"
    "  --state DIR      \"/\" is instead the drive of the stopped board whose state is in DIR\n"
    "                   (a new DIR gets a new drive, as on a first boot)\n"
    "  --heap BYTES     first collected-heap block (default 8192; the heap grows from the port heap)\n"
    "  --pystack BYTES  Python stack (default 2048)\n"
    "  --ram BYTES      port-heap size instead of the board's 88920 bytes\n"
    "  --net stack|board  the simulated network as for booting the board (default stack)\n"
    "  --wifi FILE      the access points Wi-Fi scans find (see lumora --help)\n"
    "  --sd FILE        the SD card's image (see lumora --help)\n"
    "  --stats          print the heap's size at the end on standard error\n"
    "\n"
    "Output: what the program prints goes to standard output; an uncaught exception's traceback\n"
    "and a sys.exit(\"message\") text go to standard error (on the board both share the console).\n"
    "Input: sys.stdin and input() read standard input; at its end (a pipe or a file ends, Ctrl-D\n"
    "at a terminal) reads return what is left and input() raises EOFError. At a terminal input()\n"
    "edits the line as the board's prompt does; Ctrl-C raises KeyboardInterrupt (status 130).\n";

bool parse_size(const char *text, size_t *out) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    errno = 0;
    char *end;
    unsigned long long v = strtoull(text, &end, 10);
    if (*end == 'K' || *end == 'k') {
        v *= 1024;
        end++;
    } else if (*end == 'M' || *end == 'm') {
        v *= 1024 * 1024;
        end++;
    }
    if (errno != 0 || *end != '\0' || v == 0 || v > 256ull * 1024 * 1024) {
        return false;
    }
    *out = static_cast<size_t>(v);
    return true;
}

// Standard error as a print sink, with the host's line ends.
void stderr_strn(void *, const char *str, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\r' && i + 1 < len && str[i + 1] == '\n') {
            sim_write_all(STDERR_FILENO, str + start, i - start);
            start = i + 1;
        }
    }
    sim_write_all(STDERR_FILENO, str + start, len - start);
}
const ox_print_t stderr_print = {nullptr, stderr_strn};

// SystemExit's value as an exit status, printing a non-integer value as Python does.
int system_exit_status(ox_obj_t exc) {
    ox_obj_t value = ox_obj_exception_get_value(exc);
    if (value == ox_const_none) {
        return 0;
    }
    if (ox_obj_is_int(value)) {
        return static_cast<int>(ox_obj_get_int_truncated(value)) & 0xFF;
    }
    ox_obj_print_helper(&stderr_print, value, PRINT_STR);
    ox_print_str(&stderr_print, "\n");
    return 1;
}

// sys.argv and the board's search path: the current directory, "/", "/lib". May raise.
void set_argv_and_path(run_request_t *req) {
    ox_obj_list_t *argv_list = &OX_STATE_VM(ox_sys_argv_obj);
    for (int i = 0; i < req->argc; i++) {
        ox_obj_list_append(OX_OBJ_FROM_PTR(argv_list), ox_obj_new_str(req->argv[i], strlen(req->argv[i])));
    }
    ox_obj_t path = OX_STATE_VM(sys_mutable)[0];
    ox_obj_list_append(path, OX_OBJ_NEW_QSTR(qstr_from_str("/")));
    ox_obj_list_append(path, OX_OBJ_NEW_QSTR(qstr_from_str("/lib")));
}

int run_program(run_request_t *req) {
    // The program's directory, in a plain buffer: nothing with a destructor may live where a
    // raise can pass.
    char dir[4096];
    const char *slash = strrchr(req->path, '/');
    size_t dir_len = slash == nullptr ? 0 : (slash == req->path ? 1 : static_cast<size_t>(slash - req->path));
    if (dir_len >= sizeof dir) {
        fprintf(stderr, "lumora run: the program's path is too long\n");
        return 2;
    }
    if (dir_len == 0) {
        strcpy(dir, ".");
    } else {
        memcpy(dir, req->path, dir_len);
        dir[dir_len] = '\0';
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        set_argv_and_path(req);
        if (req->state_dir == nullptr) {
            sim_hostdir_mount_root(dir);
        }
        ox_vfs_chdir(OX_OBJ_NEW_QSTR(qstr_from_str("/")));
        size_t path_len = strlen(req->path);
        if (path_len > 4 && strcmp(req->path + path_len - 4, ".oxb") == 0) {
            ox_reader_t reader;
            ox_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(req->source), req->source_len, 0);
            ox_raw_code_exec(&reader, OX_STATE_THREAD(dict_globals));
        } else {
            qstr file = qstr_from_str(req->path);
            ox_lexer_t *lex = ox_lexer_new_from_str_len(file, req->source, req->source_len, 0);
            ox_parse_compile_execute(lex, OX_PARSE_FILE_INPUT, OX_STATE_THREAD(dict_globals),
                                     OX_STATE_THREAD(dict_locals));
        }
        nlr_pop();
        return 0;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    if (ox_obj_exception_match(exc, &ox_type_SystemExit)) {
        return system_exit_status(exc);
    }
    ox_obj_print_exception(&stderr_print, exc);
    if (ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt)) {
        return EXIT_KEYBOARD_INTERRUPT;
    }
    return EXIT_UNCAUGHT;
}

// The allocation-failure walk's hook: LUMORA_FAIL_ALLOC=N makes the program's Nth allocation
// from the collected heap fail, LUMORA_FAIL_PORT_ALLOC=N its Nth from the port heap (counted
// from the moment the program starts to compile). tools/alloc_walk.py steps N.
unsigned long env_count(const char *name) {
    const char *text = getenv(name);
    return text == nullptr ? 0 : strtoul(text, nullptr, 10);
}

bool walking_allocations() {
    return env_count("LUMORA_FAIL_ALLOC") != 0 || env_count("LUMORA_FAIL_PORT_ALLOC") != 0;
}

void arm_allocation_failures() {
    gc_debug_fail_alloc_after(env_count("LUMORA_FAIL_ALLOC"));
    port_heap_debug_fail_after(env_count("LUMORA_FAIL_PORT_ALLOC"));
}

// After a run with a failure armed: the heap must be consistent before and after a collection
// (a broken heap aborts, as a crash would), and the walk learns whether the failure came.
void check_after_allocation_failures() {
    if (!walking_allocations()) {
        return;
    }
    bool reached = !gc_debug_fail_alloc_armed() && !port_heap_debug_fail_armed();
    gc_debug_fail_alloc_after(0);
    port_heap_debug_fail_after(0);
    for (int pass = 0; pass < 2; pass++) {
        if (const char *why = gc_check_heap()) {
            fprintf(stderr, "lumora run: heap check failed%s: %s\n", pass == 0 ? "" : " after a collection", why);
            abort();
        }
        gc_collect();
    }
    fprintf(stderr, "lumora run: the armed allocation failure %s\n", reached ? "came" : "was not reached");
}

// The interpreter thread: the board's main thread with its stack size.
void interpreter_thread(void *arg, void *, void *) {
    run_request_t *req = static_cast<run_request_t *>(arg);
    port_heap_init();
    void *pystack = port_malloc(req->pystack_size, false);
    void *heap = port_malloc(req->heap_size, false);
    if (pystack == nullptr || heap == nullptr) {
        fprintf(stderr, "lumora: the port heap cannot give %zu + %zu bytes\n", req->pystack_size, req->heap_size);
        req->status = 2;
        return;
    }
    ox_stack_set_top(port_stack_get_top());
    ox_stack_set_limit(static_cast<char *>(port_stack_get_top()) - static_cast<char *>(port_stack_get_limit()) -
                       ORVIX_STACK_CHECK_MARGIN);
    // A board that never booted gets its drive made as a first boot would make it.
    if (req->state_dir != nullptr && !filesystem_init(true, false)) {
        fprintf(stderr, "lumora run: the board in %s has no drive\n", req->state_dir);
        req->status = 2;
        return;
    }
    ox_pystack_init(pystack, static_cast<char *>(pystack) + req->pystack_size);
    gc_init(heap, static_cast<char *>(heap) + req->heap_size);
    qstr_init();
    ox_init();
    supervisor_status_bar_init();
    gc_clear_unused_stack();  // run_program's own buffers lie over what start-up left
    arm_allocation_failures();
    req->status = run_program(req);
    check_after_allocation_failures();
    if (req->stats) {
        gc_info_t info;
        gc_info(&info);
        fprintf(stderr, "heap: %zu bytes in its areas at the end, %zu of them in use; peak %zu bytes\n", info.total,
                info.used, info.peak_total);
    }
    socketpool_user_reset();
    wifi_user_reset();
    gc_sweep_all();
    if (req->state_dir != nullptr) {
        filesystem_flush();
    }
    ox_deinit();
    gc_deinit();
    port_free(heap);
    port_free(pystack);
}

void schedule_keyboard_interrupt(void *) {
    ox_sched_keyboard_interrupt();
    port_wake_main_task();  // a program waiting for input rests until woken
}

// Ctrl-C reaches the program as the console's interrupt character would: a pending
// KeyboardInterrupt, raised at the interpreter's next check point.
void on_sigint() {
    sim_isr_run(schedule_keyboard_interrupt, nullptr);
}

// A program stopped by a signal keeps what it wrote to a board's drive.
void write_back_drive_cache() {
    port_internal_flash_flush();
}

// A run is one program: a reset of the board ends it (the board would start afresh, which
// here would run the program again and again) instead of restarting the process.
void end_run_at_reset(void) {
    fflush(stdout);
    fputs("lumora run: the program reset the board\n", stderr);
    _exit(EXIT_BOARD_RESET);
}

bool read_file(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out->append(buf, n);
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

}  // namespace

int sim_command_run(int argc, char **argv) {
    run_request_t req = {};
    req.heap_size = SUPERVISOR_DEFAULT_HEAP_START_SIZE;
    req.pystack_size = SUPERVISOR_DEFAULT_PYSTACK_SIZE;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *opt = argv[i];
        if (strcmp(opt, "-h") == 0 || strcmp(opt, "--help") == 0) {
            fputs(USAGE, stdout);
            return 0;
        }
        if (strcmp(opt, "--state") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                fprintf(stderr, "lumora run: --state needs a directory\n");
                return 2;
            }
            req.state_dir = argv[++i];
            continue;
        }
        if (strcmp(opt, "--net") == 0 && i + 1 < argc) {
            const char *kind = argv[++i];
            if (strcmp(kind, "stack") == 0 || strcmp(kind, "board") == 0) {
                sim_options.net = kind[0] == 's' ? sim_net_kind::stack : sim_net_kind::board;
                continue;
            }
            fprintf(stderr, "lumora run: --net is stack or board, not '%s'\n", kind);
            return 2;
        }
        if (strcmp(opt, "--wifi") == 0 && i + 1 < argc) {
            if (sim_wifi_load(argv[++i], stderr) != 0) {
                return 2;
            }
            continue;
        }
        if (strcmp(opt, "--sd") == 0 && i + 1 < argc) {
            sim_options.sd_file = argv[++i];
            continue;
        }
        if (strcmp(opt, "--stats") == 0) {
            req.stats = true;
            continue;
        }
        size_t *target = nullptr;
        size_t ram = 0;
        if (strcmp(opt, "--heap") == 0) {
            target = &req.heap_size;
        } else if (strcmp(opt, "--pystack") == 0) {
            target = &req.pystack_size;
        } else if (strcmp(opt, "--ram") == 0) {
            target = &ram;
        } else {
            fprintf(stderr, "lumora run: unknown option '%s'\n%s", opt, USAGE);
            return 2;
        }
        if (i + 1 >= argc || !parse_size(argv[i + 1], target)) {
            fprintf(stderr, "lumora run: %s wants a byte count\n", opt);
            return 2;
        }
        i++;
        size_t floor = target == &req.heap_size ? SUPERVISOR_MIN_HEAP_START_SIZE
                       : target == &req.pystack_size ? SUPERVISOR_MIN_PYSTACK_SIZE
                                                     : 0;
        if (*target < floor) {
            fprintf(stderr, "lumora run: %s wants at least %zu bytes\n", opt, floor);
            return 2;
        }
        if (target == &ram) {
            if (ram < BOARD_RAM_REGION_SIZE) {
                fprintf(stderr, "lumora run: --ram wants at least %zu bytes\n", BOARD_RAM_REGION_SIZE);
                return 2;
            }
            // The port heap keeps this region for the whole process.
            port_heap_set_ram_region(malloc(ram), ram);
        }
    }
    if (i >= argc) {
        fprintf(stderr, "lumora run: no program given\n%s", USAGE);
        return 2;
    }
    req.path = argv[i];
    std::string source;
    if (!read_file(req.path, &source)) {
        fprintf(stderr, "lumora run: can't open file '%s': %s\n", req.path, strerror(errno));
        return 2;
    }
    req.source = source.c_str();
    req.source_len = source.size();
    req.argc = argc - i;
    req.argv = argv + i;

    sim_signals_start(on_sigint);
    // The kernel log is for the board; a program run here shows only its own output.
    sim_log_open("/dev/null");
    if (req.state_dir != nullptr) {
        if (int e = sim_make_state_dir(req.state_dir)) {
            fprintf(stderr, "lumora run: cannot create the state directory %s: %s\n", req.state_dir, strerror(e));
            return 2;
        }
        sim_set_state_dir(req.state_dir);
        if (int rc = sim_flash_attach(req.state_dir)) {
            fprintf(stderr, "lumora run: cannot use the board in %s: %s\n", req.state_dir, strerror(-rc));
            return 2;
        }
        sim_at_power_off(write_back_drive_cache);
    }
    sim_console_host_line_ends(true);
    sim_at_reboot(end_run_at_reset);

    port_serial_init();
    sim_console_start_program_input();

    static k_thread thread;
    k_thread_create(&thread, nullptr, BOARD_MAIN_STACK_SIZE, interpreter_thread, &req, nullptr, nullptr, 0, 0,
                    K_NO_WAIT);
    k_thread_name_set(&thread, "main");
    k_thread_join(&thread, K_FOREVER);
    fflush(stdout);
    return req.status;
}
