// Services of the simulated board that have no counterpart on the board, for the simulator's
// entry, its hardware models and its tests.
#pragma once

// The program's arguments, for re-executing it on reboot. Call first thing in main.
void sim_save_argv(int argc, char **argv);
// True when this process was started by sys_reboot rather than by the user.
bool sim_is_warm_boot(void);
// Run, latest first, before a reboot re-executes the program (restore the terminal, flush
// files); at most 8.
void sim_at_reboot(void (*hook)(void));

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
