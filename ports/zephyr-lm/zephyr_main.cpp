// What the operating system's main does: hand over to the firmware.
#include "ports/zephyr-lm/zephyr_main.h"

#include "main.h"

int zephyr_main(void) {
    return lumora_main();
}
