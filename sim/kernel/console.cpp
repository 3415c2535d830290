// The console device of the simulated board: standard output for now.
#include "os/console.h"

#include <cerrno>
#include <unistd.h>

int console_write(const char *buf, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(STDOUT_FILENO, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(len);
}
