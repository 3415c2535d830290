// A board with only its drive and its USB device, for tests that act as the host computer:
//   usb_board STATE_DIR
// Creates the drive on first boot, starts USB (the host port is STATE_DIR/usb.sock), prints
// "ready", then answers commands on standard input with the board's own view of its drive:
//   ls PATH      the directory listing through the board's FAT engine
//   cat PATH     a file's bytes, as hex
//   reload       "pending" when a host write has triggered auto-reload, else "idle"
//   usb-writable 0|1   whether the host may write (0: Python has the drive)
//   quit
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "lib/oofatfs/ff.h"
#include "os/sim.h"
#include "sim/flash.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/usb.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: usb_board STATE_DIR\n");
        return 2;
    }
    sim_set_state_dir(argv[1]);
    if (sim_flash_attach(argv[1]) != 0) {
        fprintf(stderr, "usb_board: cannot attach the flash files in %s\n", argv[1]);
        return 1;
    }
    port_init();
    port_heap_init();
    if (!filesystem_init(true, false)) {
        fprintf(stderr, "usb_board: no drive\n");
        return 1;
    }
    autoreload_enable();
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    usb_init();
    printf("ready\n");
    fflush(stdout);

    FATFS *fs = &filesystem_lumoradrv()->fatfs;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") {
            break;
        }
        if (line == "usb-writable 0" || line == "usb-writable 1") {
            filesystem_set_internal_writable_by_usb(line.back() == '1');
            printf("ok\n");
        } else if (line == "reload") {
            printf("%s\n", autoreload_pending() ? "pending" : "idle");
        } else if (line.rfind("ls ", 0) == 0) {
            FF_DIR dir;
            FILINFO info;
            FRESULT res = f_opendir(fs, &dir, line.c_str() + 3);
            while (res == FR_OK && f_readdir(&dir, &info) == FR_OK && info.fname[0] != '\0') {
                printf("%s %lu\n", info.fname, static_cast<unsigned long>(info.fsize));
            }
            if (res == FR_OK) {
                f_closedir(&dir);
            }
            printf("end %d\n", res);
        } else if (line.rfind("cat ", 0) == 0) {
            FIL f;
            FRESULT res = f_open(fs, &f, line.c_str() + 4, FA_READ);
            uint8_t buf[256];
            UINT n = 0;
            while (res == FR_OK && f_read(&f, buf, sizeof buf, &n) == FR_OK && n > 0) {
                for (UINT i = 0; i < n; i++) {
                    printf("%02x", buf[i]);
                }
            }
            if (res == FR_OK) {
                f_close(&f);
            }
            printf("\nend %d\n", res);
        } else {
            printf("unknown command\n");
        }
        fflush(stdout);
    }
    filesystem_flush();
    return 0;
}
