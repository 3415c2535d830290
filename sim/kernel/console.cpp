// The console device of the simulated board: the terminal (standard input and output), or a
// pseudo-terminal that picocom, screen or tio attach to.
#include "os/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/kernel.h"
#include "os/sim.h"
#include "sim/kernel/console_pty.h"

namespace {

bool host_line_ends;
console_rx_cb_t rx_callback;

struct rx_run_t {
    const uint8_t *data;
    size_t len;
    size_t taken;
};

void deliver(void *arg) {
    rx_run_t *run = static_cast<rx_run_t *>(arg);
    run->taken = rx_callback != nullptr ? rx_callback(run->data, run->len) : run->len;
}

// Offers bytes to the receiver; returns how many it took.
size_t offer(const uint8_t *data, size_t len) {
    rx_run_t run = {data, len, 0};
    sim_isr_run(deliver, &run);
    return run.taken;
}

bool pending_cr;  // a CR held back until the next byte shows whether an LF follows
int out_fd = STDOUT_FILENO;
int in_fd = -1;
bool terminal_raw;
bool program_input;  // lumora run: standard input as it is, with its end
bool program_tty;    // ... and it is a terminal, which edits lines itself except while the
                     // board's line editor reads
bool console_is_pty;
struct termios saved_termios;

// The host escape: Ctrl-] quits the simulator (the board never sees it).
constexpr uint8_t HOST_ESCAPE = 0x1D;

void restore_terminal() {
    if (terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
        terminal_raw = false;
    }
}

// Ending by a signal or the host escape restores the terminal too (a power-off hook), keeping
// what was typed ahead for the shell.
void restore_terminal_now() {
    if (terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        terminal_raw = false;
    }
}

// Bytes read from the line that the receiver has not taken yet. While the receiver is full
// the reader keeps them and, once it has no room either, reads no more: the sender then
// waits in the host's buffers, as it waits behind a board that stops accepting, instead of
// bytes being lost. A paste longer than the board's queue arrives whole.
constexpr size_t PENDING_SIZE = 4096;
constexpr int RETRY_MS = 1;
uint8_t pending[PENDING_SIZE];
size_t pending_len;

void offer_pending() {
    size_t taken = offer(pending, pending_len);
    pending_len -= taken;
    std::memmove(pending, pending + taken, pending_len);
}

// Waits a moment for more bytes on the line: true when a read will not block.
bool wait_for_line() {
    struct pollfd p = {in_fd, POLLIN, 0};
    return poll(&p, 1, RETRY_MS) > 0;
}


// Hands the end of the input to the receiver, after the bytes held back.
void offer_end(size_t kind) {
    while (pending_len > 0) {
        offer_pending();
        if (pending_len > 0) {
            usleep(RETRY_MS * 1000);
        }
    }
    while (offer(nullptr, kind) == 0) {
        usleep(RETRY_MS * 1000);
    }
}

void *reader_thread(void *) {
    for (;;) {
        if (pending_len > 0) {
            offer_pending();
        }
        if (pending_len == PENDING_SIZE) {
            usleep(RETRY_MS * 1000);  // no room to read into: the sender waits
            continue;
        }
        if (pending_len > 0 && !wait_for_line()) {
            continue;  // offer the held bytes again
        }
        uint8_t *buf = pending + pending_len;
        ssize_t n;
        if (console_is_pty) {
            n = pty_line_read(buf, PENDING_SIZE - pending_len);
            if (n == 0) {
                continue;  // a pseudo-terminal never ends: nobody there, or nothing typed yet
            }
        } else {
            n = read(in_fd, buf, PENDING_SIZE - pending_len);
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
#ifdef __EMSCRIPTEN__
            // The page's keyboard never blocks a read: nothing typed yet is "try again", and
            // each read is a call into the page, so they come no more often than this.
            usleep(10000);
#endif
            continue;
        }
        if (n == 0 && program_tty) {
            offer_end(CONSOLE_RX_END_ONCE);  // Ctrl-D at the terminal; typing may go on
            continue;
        }
        if (n <= 0) {
            // The board keeps running without a keyboard; a program's input has ended.
            if (program_input) {
                offer_end(CONSOLE_RX_END_FOR_GOOD);
            }
            return nullptr;
        }
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == HOST_ESCAPE && in_fd == STDIN_FILENO && !program_input) {
                sim_power_off(0);
            }
            if (program_tty && buf[i] == '\n') {
                buf[i] = '\r';  // the board's line editor ends a line on Enter (CR)
            }
        }
        pending_len += static_cast<size_t>(n);
    }
}

int write_all(const char *buf, size_t len) {
    if (console_is_pty) {
        return pty_line_write(buf, len);
    }
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(out_fd, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// A warm reboot re-executes the simulator: the new process takes over the pseudo-terminal of
// the old one, so the terminal program attached to it stays attached.
constexpr const char *KEPT_PTY_ENV = "LUMORA_SIM_CONSOLE_PTY";

void keep_pty_across_reboot() {
    char fd_text[16];
    snprintf(fd_text, sizeof fd_text, "%d", out_fd);
    fcntl(out_fd, F_SETFD, 0);
    setenv(KEPT_PTY_ENV, fd_text, 1);
}

// The pseudo-terminal handed over by the process before a warm reboot, or -1.
int kept_pty() {
    const char *mark = getenv(KEPT_PTY_ENV);
    if (mark == nullptr) {
        return -1;
    }
    int fd = atoi(mark);
    unsetenv(KEPT_PTY_ENV);
    char name[64];
    return fd > STDERR_FILENO && ptsname_r(fd, name, sizeof name) == 0 ? fd : -1;
}

}  // namespace

namespace {

// While the board's line editor reads at lumora run's terminal, keys come one by one and
// unechoed, Ctrl-C and Ctrl-D among them, as from the board's own terminal; output keeps the
// terminal's line ends.
void line_editing_mode(bool on) {
    if (!on) {
        restore_terminal_now();
        return;
    }
    if (terminal_raw || tcgetattr(STDIN_FILENO, &saved_termios) != 0) {
        return;
    }
    struct termios keys = saved_termios;
    keys.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    keys.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) {
        terminal_raw = true;
    }
}

}  // namespace

bool console_is_interactive(void) {
    return !program_input || program_tty;
}

void console_line_editing(bool on) {
    if (program_tty) {
        line_editing_mode(on);
    }
}

int sim_console_start_program_input(void) {
    program_input = true;
    in_fd = STDIN_FILENO;
    program_tty = isatty(STDIN_FILENO);
    if (program_tty) {
        atexit(restore_terminal_now);
        sim_at_power_off(restore_terminal_now);
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, reader_thread, nullptr) != 0) {
        return -EAGAIN;
    }
    pthread_detach(thread);
    return 0;
}

int sim_console_start(bool pty, char *pty_name, size_t pty_name_len) {
    if (pty) {
        int master = kept_pty();
        if (master < 0) {
#ifdef __EMSCRIPTEN__
            return -ENOSYS;  // no pseudo-terminals in the browser
#else
            master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
                return -errno;
            }
#endif
        }
        if (ptsname_r(master, pty_name, pty_name_len) != 0) {
            return -errno;
        }
        struct termios t;
        if (tcgetattr(master, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(master, TCSANOW, &t);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        pty_line_start(master);
        out_fd = master;
        in_fd = master;
        console_is_pty = true;
        sim_at_reboot(keep_pty_across_reboot);
    } else {
        in_fd = STDIN_FILENO;
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
            // Raw mode: Ctrl-C, Ctrl-D and Ctrl-A reach the board as bytes; the board ends its
            // lines with CR LF itself.
            struct termios raw = saved_termios;
            cfmakeraw(&raw);
            if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) {
                terminal_raw = true;
                atexit(restore_terminal);
                sim_at_power_off(restore_terminal_now);
                sim_at_reboot(restore_terminal);
            }
        }
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, reader_thread, nullptr) != 0) {
        return -EAGAIN;
    }
    pthread_detach(thread);
    return 0;
}

void console_set_rx_callback(console_rx_cb_t cb) {
    unsigned key = irq_lock();
    rx_callback = cb;
    irq_unlock(key);
}

void sim_console_inject(const uint8_t *data, size_t len) {
    offer(data, len);
}

namespace {

// A CR still held back when the program ends has no LF after it: it is part of the output.
void write_held_cr() {
    if (pending_cr) {
        pending_cr = false;
        write_all("\r", 1);
    }
}

}  // namespace

void sim_console_host_line_ends(bool on) {
    static bool flush_registered;
    if (on && !flush_registered) {
        flush_registered = true;
        atexit(write_held_cr);
    }
    host_line_ends = on;
}

int console_write(const char *buf, size_t len) {
    if (!host_line_ends) {
        int err = write_all(buf, len);
        return err != 0 ? err : static_cast<int>(len);
    }
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (pending_cr) {
            pending_cr = false;
            if (buf[i] != '\n' && write_all("\r", 1) != 0) {
                return -errno;
            }
        }
        if (buf[i] == '\r') {
            if (int err = write_all(buf + start, i - start)) {
                return err;
            }
            pending_cr = true;
            start = i + 1;
        }
    }
    int err = write_all(buf + start, len - start);
    return err != 0 ? err : static_cast<int>(len);
}
