// build/lumora: the simulated board's entry, as the board's reset vector and kernel start.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/kernel.h"
#include "os/sim.h"
#include "ports/zephyr-lm/boards/board.h"
#include "ports/zephyr-lm/zephyr_main.h"
#include "sim/cli/commands.h"
#include "sim/cli/state_dir.h"
#include "sim/buses.h"
#include "sim/flash.h"
#include "sim/gpio.h"
#include "sim/net.h"
#include "sim/options.h"
#include "sim/usb_host_port.h"
#include "sim/window.h"
#include "supervisor/shared/flash.h"
#include "py/gc.h"
#include "supervisor/port_heap.h"

namespace {

int firmware_status;
std::atomic<bool> firmware_done;
std::string board_state_dir;

void run_firmware(void *, void *, void *) {
    firmware_status = zephyr_main();
    firmware_done.store(true);
}

// What Python wrote in the last second is still in the drive's RAM cache: an orderly end
// (a signal, Ctrl-]) writes it to flash first.
void write_back_drive_cache() {
    port_internal_flash_flush();
}

// The allocation-failure walk's hook for a boot (tools/alloc_walk.py --boot):
// LUMORA_FAIL_ALLOC=N fails the Nth allocation of the collected heap from power-on (across
// boot.py, code.py and the prompt), LUMORA_FAIL_PORT_ALLOC=N the Nth of the port heap. Once:
// a reset of the board starts again without it.
void arm_boot_allocation_failures() {
    const char *gc_n = getenv("LUMORA_FAIL_ALLOC");
    const char *port_n = getenv("LUMORA_FAIL_PORT_ALLOC");
    gc_debug_fail_alloc_after(gc_n == nullptr ? 0 : strtoul(gc_n, nullptr, 10));
    port_heap_debug_fail_after(port_n == nullptr ? 0 : strtoul(port_n, nullptr, 10));
    unsetenv("LUMORA_FAIL_ALLOC");
    unsetenv("LUMORA_FAIL_PORT_ALLOC");
    if (gc_n != nullptr || port_n != nullptr) {
        // The walk reads this file to learn whether the boot went as far as the failure.
        sim_at_power_off([] {
            bool reached = !gc_debug_fail_alloc_armed() && !port_heap_debug_fail_armed();
            if (FILE *f = fopen((board_state_dir + "/alloc_walk.txt").c_str(), "w")) {
                fprintf(f, "the armed allocation failure %s\n", reached ? "came" : "was not reached");
                fclose(f);
            }
        });
    }
}

// Closing the panel window ends the board as the terminal's escape does: the power-off hooks
// write the drive's cache back first.
void close_window() {
    sim_power_off(0);
}

// A stopped board leaves no sockets behind for a host to find.
void remove_sockets() {
    unlink((board_state_dir + "/" + USB_HOST_PORT_SOCKET).c_str());
    unlink((board_state_dir + "/" + SIM_PINS_SOCKET).c_str());
}

}  // namespace

int main(int argc, char **argv) {
    sim_save_argv(argc, argv);
    if (argc > 1) {
        if (const sim_command_t *command = sim_command_find(argv[1])) {
            return command->main(argc - 1, argv + 1);
        }
    }
    int status = sim_options_parse(argc, argv, &sim_options, stdout, stderr);
    if (status >= 0) {
        return status;
    }

    if (sim_options.wifi_file != nullptr && sim_wifi_load(sim_options.wifi_file, stderr) != 0) {
        return 2;
    }

    // Before any thread starts, so that the ending signals reach only their own thread.
    sim_signals_start(nullptr);
    std::string state_dir = sim_options.state_dir;
    if (int e = sim_make_state_dir(state_dir)) {
        fprintf(stderr, "lumora: cannot create the state directory %s: %s\n", state_dir.c_str(), strerror(e));
        return 1;
    }
    // One board per directory: its flash files are held while it runs. Another one is refused
    // before it touches the log or the sockets.
    if (int rc = sim_flash_attach(state_dir.c_str())) {
        if (rc == -EBUSY) {
            fprintf(stderr, "lumora: the board of %s is running; stop it first\n", state_dir.c_str());
        } else {
            fprintf(stderr, "lumora: cannot open the board's flash in %s: %s\n", state_dir.c_str(), strerror(-rc));
        }
        return 1;
    }
    sim_set_state_dir(state_dir.c_str());
    board_state_dir = state_dir;
    sim_at_power_off(remove_sockets);
    sim_at_power_off(write_back_drive_cache);
    std::string log_path = state_dir + "/log.txt";
    if (int rc = sim_log_open(log_path.c_str())) {
        fprintf(stderr, "lumora: cannot open the log %s: %s\n", log_path.c_str(), strerror(-rc));
        return 1;
    }
    // The board runs on without the pins' control socket; the log tells why it is missing.
    sim_pins_port_start();
    sim_buses_start();

    if (sim_options.ram_bytes > 0) {
        void *ram = mmap(nullptr, sim_options.ram_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (ram == MAP_FAILED) {
            fprintf(stderr, "lumora: cannot reserve %zu bytes of RAM\n", sim_options.ram_bytes);
            return 1;
        }
        port_heap_set_ram_region(ram, sim_options.ram_bytes);
    }

    char pty_name[64] = "";
    if (int rc = sim_console_start(sim_options.console == sim_console_kind::pty, pty_name, sizeof pty_name)) {
        fprintf(stderr, "lumora: cannot open the console: %s\n", strerror(-rc));
        return 1;
    }
    if (pty_name[0] != '\0') {
        printf("lumora: the console is on %s (for example: picocom %s); Ctrl-C here stops the board\n", pty_name,
               pty_name);
        fflush(stdout);
    } else if (isatty(STDIN_FILENO)) {
        fprintf(stderr, "lumora: press Ctrl-] to quit\r\n");
    }

    arm_boot_allocation_failures();
    static k_thread main_thread;
    k_thread_create(&main_thread, nullptr, BOARD_MAIN_STACK_SIZE, run_firmware, nullptr, nullptr, nullptr, 0, 0,
                    K_NO_WAIT);
    k_thread_name_set(&main_thread, "main");
    if (sim_options.display == sim_display_kind::window) {
        std::string why;
        if (!sim_window_run(&firmware_done, close_window, &why)) {
            fprintf(stderr, "lumora: no window (%s); the board runs without one\r\n", why.c_str());
        }
    }
    k_thread_join(&main_thread, K_FOREVER);
    return firmware_status;
}
