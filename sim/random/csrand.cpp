// The random source: the host's entropy pool.
#include <sys/types.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "os/random.h"

int sys_csrand_get(void *dst, size_t len) {
    unsigned char *p = static_cast<unsigned char *>(dst);
    while (len > 0) {
#ifdef __EMSCRIPTEN__
        // The browser's source (crypto.getRandomValues) gives at most 256 bytes a call.
        size_t chunk = len < 256 ? len : 256;
        ssize_t n = getentropy(p, chunk) == 0 ? static_cast<ssize_t>(chunk) : -1;
#else
        ssize_t n = getrandom(p, len, 0);
#endif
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
