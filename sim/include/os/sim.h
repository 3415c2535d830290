// Services of the simulated board that have no counterpart on the board, for the simulator's
// entry, its hardware models and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

// The program's arguments, for re-executing it on reboot. Call first thing in main.
void sim_save_argv(int argc, char **argv);
// True when this process was started by sys_reboot rather than by the user.
bool sim_is_warm_boot(void);
// Run, latest first, before a reboot re-executes the program (restore the terminal, flush
// files); at most 8.
void sim_at_reboot(void (*hook)(void));

// Orderly ends. Hooks run, latest first and once, before the simulator ends by a signal
// (SIGTERM, SIGHUP when its terminal goes, SIGQUIT, SIGINT unless taken below) or by
// sim_power_off: they write the drive's cache back, restore the terminal, remove sockets. At
// most 8. SIGKILL runs nothing; the drive must survive that as flash survives a power cut.
void sim_at_power_off(void (*hook)(void));
// Takes the ending signals on a thread of their own; call before any other thread starts, so
// that they reach only it. on_sigint, when not null, is called for SIGINT instead of ending.
void sim_signals_start(void (*on_sigint)(void));
// Runs the hooks (on the signals' thread) and ends the process with status; never returns.
[[noreturn]] void sim_power_off(int status);

// Sends printk to the file at path (appending after a warm boot, else truncating); stderr
// until then. 0, or a negative error number.
int sim_log_open(const char *path);

// The board's state directory; it also decides the device id. Null until set.
void sim_set_state_dir(const char *path);
const char *sim_state_dir(void);

// Runs fn(arg) in interrupt context on the calling thread: holding the interrupt lock, with
// k_is_in_isr() true, and ending any arch_cpu_idle. Drivers' receive and event threads
// deliver their "interrupts" through this.
void sim_isr_run(void (*fn)(void *arg), void *arg);

// The console's bytes as the host expects them in a pipe or a file: a CR directly before an LF
// is dropped (the board's consoles end lines with CR LF). For `lumora run`.
void sim_console_host_line_ends(bool on);

// Delivers bytes to the console's receiver as if they had arrived on the line (in interrupt
// context, on the calling thread). The terminal reader uses it; so do tests.
void sim_console_inject(const uint8_t *data, size_t len);

// Connects the console to the terminal (raw mode while it is a TTY, restored on exit; Ctrl-]
// quits the simulator) or, with pty, to a new pseudo-terminal whose device path is returned in
// pty_name. Starts the reader that delivers typed bytes. 0, or a negative error number.
int sim_console_start(bool pty, char *pty_name, size_t pty_name_len);

// The console's input for `lumora run`: standard input as it is (a terminal stays in its own
// mode, so Ctrl-C is a signal), line ends turned into Enter, the end of input into Ctrl-D.
int sim_console_start_program_input(void);
