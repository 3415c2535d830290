// Fatal halt of the simulated system: the board would stop; the simulator aborts, so that
// a debugger or a test harness sees the fault where it happened.
#include "os/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "os/printk.h"

void k_fatal_halt(const char *reason) {
    printk("FATAL: %s\n", reason);
    // The log may be a file; make sure a person at the terminal also sees why we stopped.
    std::fprintf(stderr, "lumora: fatal: %s\n", reason);
    std::abort();
}
