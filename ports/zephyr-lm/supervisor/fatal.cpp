// Broken invariants of the portable code end here: record where, then halt the system.
#include "os/fatal.h"
#include "os/printk.h"
#include "py/misc.h"

void ox_fatal_error(const char *what, const char *file, int line) {
    printk("%s:%d: %s\n", file, line, what);
    k_fatal_halt(what);
}
