// FAT time stamps (a fixed time unless overridden) and volume serial numbers.
#include "supervisor/shared/fattime.h"

#include "lib/oofatfs/diskio.h"
#include "os/hwinfo.h"
#include "os/random.h"

// Picks the time stamp and the serial number that the FAT engine asks for; serials come from
// random bytes, else from the first four device id bytes, else are 0.
static uint32_t fattime_override;

void override_fattime(uint32_t time) {
    fattime_override = time;
}

DWORD get_fattime(void) {
    return fattime_override != 0 ? fattime_override : FILESYSTEM_DEFAULT_FATTIME;
}

DWORD make_volid(void) {
    uint8_t bytes[4];
    if (sys_csrand_get(bytes, sizeof bytes) != 0) {
        uint8_t id[HWINFO_DEVICE_ID_LENGTH];
        if (hwinfo_get_device_id(id, sizeof id) < static_cast<ptrdiff_t>(sizeof bytes)) {
            return 0;
        }
        for (unsigned i = 0; i < sizeof bytes; i++) {
            bytes[i] = id[i];
        }
    }
    // The first byte ends up lowest: 01 02 03 04 becomes 0x04030201.
    return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
           static_cast<DWORD>(bytes[3]) << 24;
}
