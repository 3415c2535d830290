// The kernel log: stderr, or the file the simulator chose.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "os/printk.h"
#include "os/sim.h"

namespace {

// Formats each message completely before taking the lock, then writes it to the current descriptor
// while holding it, so messages from different threads stay apart. The descriptor starts as
// stderr, and opening a log file swaps it under the same lock. A replaced log file is closed only
// after the swap, when no writer can still be using it.
pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
int log_fd = STDERR_FILENO;  // guarded by log_lock

void write_all(int fd, const char *text, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The rest of the message is dropped, and the caller is not told.
            return;
        }
        text += n;
        len -= static_cast<size_t>(n);
    }
}

}  // namespace

void vprintk(const char *fmt, va_list args) {
    char small[512];
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, fmt, args);
    char *text = small;
    // n leaves out the terminator: 511 characters fit, 512 need the heap.
    if (n >= static_cast<int>(sizeof small)) {
        text = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (text) {
            vsnprintf(text, static_cast<size_t>(n) + 1, fmt, again);
        } else {
            text = small;
            n = sizeof small - 1;
        }
    }
    va_end(again);
    if (n > 0) {
        pthread_mutex_lock(&log_lock);
        write_all(log_fd, text, static_cast<size_t>(n));
        pthread_mutex_unlock(&log_lock);
    }
    if (text != small) {
        free(text);
    }
}

void printk(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintk(fmt, args);
    va_end(args);
}

int sim_log_open(const char *path) {
    // sim_save_argv must have run before this, or a warm boot would truncate the log.
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (sim_is_warm_boot() ? 0 : O_TRUNC);
    int fd = open(path, flags, 0644);
    if (fd < 0) {
        return -errno;
    }
    pthread_mutex_lock(&log_lock);
    int old = log_fd;
    log_fd = fd;
    pthread_mutex_unlock(&log_lock);
    if (old != STDERR_FILENO) {
        close(old);
    }
    return 0;
}
