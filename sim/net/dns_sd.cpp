// Service announcements of the simulated network: printed on standard error, where the
// person who started the board sees the address to open.
#include "os/net/dns_sd.h"

#include <unistd.h>

#include <cstdio>

#include "os/printk.h"

int dns_sd_announce_tcp(const char *name, uint16_t port) {
    printk("dns-sd: %s on port %u\n", name, static_cast<unsigned>(port));
    // On standard error: standard output may be the console or a program's output.
    fprintf(stderr, "lumora: %s is on http://127.0.0.1:%u/%s", name, static_cast<unsigned>(port),
            isatty(STDERR_FILENO) ? "\r\n" : "\n");
    return 0;
}
