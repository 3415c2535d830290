// The random source: the host's entropy pool.
#include <sys/random.h>

#include <cerrno>

#include "os/random.h"

int sys_csrand_get(void *dst, size_t len) {
    unsigned char *p = static_cast<unsigned char *>(dst);
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}
