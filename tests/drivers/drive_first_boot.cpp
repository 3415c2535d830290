// Test driver: gives a state directory the internal drive a first boot creates (an existing
// drive is mounted, not replaced), then writes it out, as the board does before it runs code.
//
// Usage: drive_first_boot STATE_DIR. Exit status 0, 1 when the drive could not be had.
#include <cstdio>
#include <cstring>

#include "ports/zephyr-lm/supervisor/internal_flash.h"
#include "sim/flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: drive_first_boot STATE_DIR\n");
        return 2;
    }
    if (int rc = sim_flash_attach(argv[1])) {
        fprintf(stderr, "drive_first_boot: cannot open the flash of %s: %s\n", argv[1], strerror(-rc));
        return 1;
    }
    port_heap_init();
    if (!filesystem_init(true, false)) {
        fprintf(stderr, "drive_first_boot: no drive\n");
        return 1;
    }
    filesystem_flush();
    supervisor_flash_deinit();
    sim_flash_detach();
    printf("drive ready in %s\n", argv[1]);
    return 0;
}
