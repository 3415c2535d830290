// The console device of the simulated board: the terminal (standard input and output), or a
// pseudo-terminal that picocom, screen or tio attach to.
#include "os/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/kernel.h"
#include "os/sim.h"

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
bool program_input;  // lumora run: the host's lines end with LF, its end of input is Ctrl-D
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

// A signal that ends the simulator (kill, a closed terminal) must not leave the terminal
// raw: the handler restores it, then the signal acts as it would have (the handler is reset
// before it runs, so raising it again ends the process with that signal).
void restore_terminal_and_die(int sig) {
    if (terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    }
    raise(sig);
}

void restore_terminal_on_signals() {
    struct sigaction action = {};
    action.sa_handler = restore_terminal_and_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    static const int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
    for (int sig : ending_signals) {
        sigaction(sig, &action, nullptr);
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

// The pseudo-terminal is non-blocking (for the writer): the reader waits here instead. False
// after an interruption.
bool wait_for_input() {
    struct pollfd p = {in_fd, POLLIN, 0};
    return poll(&p, 1, -1) > 0;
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
        if (console_is_pty && !wait_for_input()) {
            continue;
        }
        uint8_t *buf = pending + pending_len;
        ssize_t n = read(in_fd, buf, PENDING_SIZE - pending_len);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0 && errno == EIO) {
            usleep(100000);  // a pseudo-terminal with nobody attached: wait for a user
            continue;
        }
        if (n <= 0) {
            // End of input: what is held back still goes in, then (lumora run) Ctrl-D.
            while (pending_len > 0) {
                offer_pending();
                if (pending_len > 0) {
                    usleep(RETRY_MS * 1000);
                }
            }
            static const uint8_t end_of_input = 0x04;
            while (program_input && offer(&end_of_input, 1) == 0) {
                usleep(RETRY_MS * 1000);
            }
            return nullptr;  // the board keeps running without a keyboard
        }
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == HOST_ESCAPE && in_fd == STDIN_FILENO) {
                restore_terminal();
                _exit(0);
            }
            if (program_input && buf[i] == '\n') {
                buf[i] = '\r';  // the board's line editor ends a line on Enter (CR)
            }
        }
        pending_len += static_cast<size_t>(n);
    }
}

// Waits until the pseudo-terminal takes more output. False when nobody has it open: a board
// whose serial terminal is closed goes on running, so what does not fit is dropped.
bool wait_for_room() {
    struct pollfd p = {out_fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return (p.revents & POLLOUT) != 0;
}

int write_all(const char *buf, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(out_fd, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN && console_is_pty) {
                if (!wait_for_room()) {
                    return 0;
                }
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

int sim_console_start_program_input(void) {
    program_input = true;
    in_fd = STDIN_FILENO;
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
            master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
                return -errno;
            }
        }
        if (ptsname_r(master, pty_name, pty_name_len) != 0) {
            return -errno;
        }
        struct termios t;
        if (tcgetattr(master, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(master, TCSANOW, &t);
        }
        // Opened and closed once, the line reports a hang-up for as long as nobody has it open
        // (a line never opened does not), which is how the writer tells that nobody listens.
        int slave = open(pty_name, O_RDWR | O_NOCTTY);
        if (slave >= 0) {
            close(slave);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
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
                restore_terminal_on_signals();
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
