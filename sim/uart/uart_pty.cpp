// UART devices on pseudo-terminals: the board's UART 0 (when the board model says
// "uart0 pty") and the USB device's data channel (CDC ACM 1), each a new pseudo-terminal
// made when the firmware starts using the device, its path printed (on standard error) for picocom, screen, tio
// or a program with a serial library.
//
// Receiving: a reader thread per line keeps the bytes read from the terminal and offers
// them to the firmware's callback in interrupt context while receive interrupts are
// enabled; what the callback leaves is kept and offered again (once receive interrupts are
// enabled anew, or more bytes come), and while the kept bytes fill its buffer the reader
// reads no more, so the sender waits instead of bytes being lost. Sending: a byte nobody
// reads (no terminal program has the line open) is dropped, as on a line with nobody at its
// other end.
//
// The console channel (CDC ACM 0) is the simulator's console device itself (os/console.h);
// it has no receive interrupt of this kind here.
#include "os/uart.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "os/errno.h"
#include "os/printk.h"
#include "os/sim.h"
#include "sim/buses.h"

namespace {

constexpr size_t KEPT_SIZE = 4096;

struct line;
// The line whose callback is running now (interrupt context holds the interrupt lock, so
// only one runs at a time).
line *in_callback;

struct line {
    const char *name;   // the device's
    const char *title;  // for the printed path
    std::mutex lock;
    std::condition_variable changed;
    int fd = -1;
    bool failed = false;
    uart_irq_callback_user_data_t cb = nullptr;
    void *user_data = nullptr;
    const struct device *dev = nullptr;
    std::atomic<bool> rx_enabled = false;
    uint64_t enables = 0;  // counts uart_irq_rx_enable calls, so the reader sees a new one
    uint8_t kept[KEPT_SIZE];
    size_t kept_len = 0;
    size_t delivered = 0;  // of kept, taken by the callback running now

    // Makes the pseudo-terminal; false when that failed (logged).
    bool open_pty() {
        if (fd >= 0 || failed) {
            return fd >= 0;
        }
        int master = kept_pty();
#ifdef __EMSCRIPTEN__
        // The browser has no pseudo-terminals (and its C library aborts on their requests).
        errno = ENOSYS;
#else
        if (master < 0) {
            master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
#endif
        char path[64];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, path, sizeof path) != 0) {
            printk("uart: %s: cannot make a pseudo-terminal: %s\n", name, strerror(errno));
            if (master >= 0) {
                close(master);
            }
            failed = true;
            return false;
        }
        struct termios t;
        if (tcgetattr(master, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(master, TCSANOW, &t);
        }
        // Opened and closed once, the line reports a hang-up while nobody has it open.
        int slave = open(path, O_RDWR | O_NOCTTY);
        if (slave >= 0) {
            close(slave);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fd = master;
        keep_across_reboot();
        printk("uart: %s is on %s\n", name, path);
        // On standard error: standard output may be the console or a program's output.
        fprintf(stderr, "lumora: %s is on %s (for example: picocom %s)%s", title, path, path,
                isatty(STDERR_FILENO) ? "\r\n" : "\n");
        std::thread([this] { reader(); }).detach();
        return true;
    }

    // A warm reboot re-executes the simulator: the new process takes over this line's
    // pseudo-terminal (through the environment), so a terminal program stays attached.
    std::string kept_env() const {
        std::string env = std::string("LUMORA_SIM_") + name + "_PTY";
        for (char &c : env) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        return env;
    }

    int kept_pty() const {
        std::string env = kept_env();
        const char *mark = getenv(env.c_str());
        if (mark == nullptr) {
            return -1;
        }
        int kept = atoi(mark);
        unsetenv(env.c_str());
        char path[64];
        if (kept <= STDERR_FILENO || ptsname_r(kept, path, sizeof path) != 0) {
            return -1;
        }
        fcntl(kept, F_SETFD, FD_CLOEXEC);
        return kept;
    }

    void keep_across_reboot() {
        static line *lines[2];
        static size_t count;
        if (count < 2) {
            lines[count++] = this;
        }
        static bool registered;
        if (!registered) {
            registered = true;
            sim_at_reboot([] {
                for (size_t i = 0; i < count; i++) {
                    fcntl(lines[i]->fd, F_SETFD, 0);
                    setenv(lines[i]->kept_env().c_str(), std::to_string(lines[i]->fd).c_str(), 1);
                }
            });
        }
    }

    // Offers the kept bytes to the callback; how many it took.
    size_t deliver() {
        struct args_t {
            line *self;
        } args = {this};
        delivered = 0;
        lock.unlock();
        sim_isr_run([](void *a) {
            line *l = static_cast<args_t *>(a)->self;
            if (l->cb != nullptr && l->rx_enabled) {
                in_callback = l;
                l->cb(l->dev, l->user_data);
                in_callback = nullptr;
            }
        }, &args);
        lock.lock();
        size_t taken = delivered;
        kept_len -= taken;
        memmove(kept, kept + taken, kept_len);
        delivered = 0;
        return taken;
    }

    void reader() {
        std::unique_lock<std::mutex> held(lock);
        uint64_t seen_enables = enables;
        for (;;) {
            if (kept_len > 0 && rx_enabled && cb != nullptr) {
                size_t taken = deliver();
                if (taken == 0 && kept_len > 0) {
                    // The firmware has no room: wait until it enables receiving anew.
                    changed.wait_for(held, std::chrono::milliseconds(20), [&] { return enables != seen_enables; });
                    seen_enables = enables;
                }
            }
            if (kept_len == KEPT_SIZE || (kept_len > 0 && !rx_enabled)) {
                changed.wait_for(held, std::chrono::milliseconds(20));
                continue;
            }
            held.unlock();
            struct pollfd p = {fd, POLLIN, 0};
            int ready = poll(&p, 1, kept_len > 0 ? 5 : 100);
            held.lock();
            if (ready <= 0) {
                continue;
            }
            if ((p.revents & POLLIN) == 0) {
                // Nobody has the line open: wait for a user.
                held.unlock();
                usleep(50000);
                held.lock();
                continue;
            }
            ssize_t n = read(fd, kept + kept_len, KEPT_SIZE - kept_len);
            if (n > 0) {
                kept_len += static_cast<size_t>(n);
            }
        }
    }
};

// Never destroyed: their readers wait on them while the process exits.
line &uart0_line = *new line{"uart0", "UART0"};
line &cdc_acm_1_line = *new line{"cdc_acm_1", "the data channel"};

// The console channel: the firmware reaches it through the console device, not these calls.
const int console_marker = 0;

line *line_of(const struct device *dev) {
    if (dev == &uart0_device) {
        return &uart0_line;
    }
    if (dev == &cdc_acm_1_device) {
        return &cdc_acm_1_line;
    }
    return nullptr;
}

bool uart0_on_pty() {
    for (const sim_model_line *l : sim_board_model_for("uart0")) {
        if (l->model == "pty") {
            return true;
        }
    }
    return false;
}

}  // namespace

void sim_uart_bus_load(void) {
    for (const sim_model_line *l : sim_board_model_for("uart0")) {
        if (l->model != "pty") {
            l->reject("no such UART model (pty)");
        }
    }
}

const struct device uart0_device = {"uart0", &uart0_line, nullptr};
const struct device cdc_acm_0_device = {"cdc_acm_0", &console_marker, nullptr};
const struct device cdc_acm_1_device = {"cdc_acm_1", &cdc_acm_1_line, nullptr};

int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    line *l = line_of(dev);
    if (l == nullptr) {
        return -ENOSYS;
    }
    std::lock_guard<std::mutex> guard(l->lock);
    if (l == &uart0_line && !uart0_on_pty()) {
        return -ENOSYS;  // nothing attached to the UART: it receives nothing
    }
    if (!l->open_pty()) {
        return -EIO;
    }
    l->cb = cb;
    l->dev = dev;
    l->user_data = user_data;
    l->changed.notify_all();
    return 0;
}

void uart_irq_rx_enable(const struct device *dev) {
    if (line *l = line_of(dev)) {
        if (in_callback == l) {
            l->rx_enabled = true;  // the reader holds the line's lock for this callback
            return;
        }
        std::lock_guard<std::mutex> guard(l->lock);
        l->rx_enabled = true;
        l->enables++;
        l->changed.notify_all();
    }
}

void uart_irq_rx_disable(const struct device *dev) {
    if (line *l = line_of(dev)) {
        if (in_callback == l) {
            l->rx_enabled = false;
            return;
        }
        std::lock_guard<std::mutex> guard(l->lock);
        l->rx_enabled = false;
    }
}

int uart_irq_update(const struct device *) {
    return 1;
}

int uart_irq_rx_ready(const struct device *) {
    line *l = in_callback;
    return l != nullptr && l->delivered < l->kept_len ? 1 : 0;
}

int uart_fifo_read(const struct device *, uint8_t *buf, int size) {
    line *l = in_callback;
    if (l == nullptr || size <= 0) {
        return 0;
    }
    size_t n = std::min(static_cast<size_t>(size), l->kept_len - l->delivered);
    memcpy(buf, l->kept + l->delivered, n);
    l->delivered += n;
    return static_cast<int>(n);
}

void uart_poll_out(const struct device *dev, unsigned char c) {
    line *l = line_of(dev);
    if (l == nullptr) {
        return;
    }
    int fd;
    {
        std::lock_guard<std::mutex> guard(l->lock);
        if (l == &uart0_line && l->fd < 0 && uart0_on_pty()) {
            l->open_pty();
        }
        fd = l->fd;
    }
    if (fd < 0) {
        return;
    }
    for (;;) {
        ssize_t n = write(fd, &c, 1);
        if (n == 1 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return;
        }
        if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, -1) < 0 || (p.revents & POLLOUT) == 0) {
                return;  // nobody has the line open
            }
        }
    }
}
