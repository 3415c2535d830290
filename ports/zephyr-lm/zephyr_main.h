// The operating system's entry into the firmware, on the main thread.
#pragma once

int zephyr_main(void);
