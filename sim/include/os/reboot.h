// Restarting the system.
#pragma once

enum : int {
    SYS_REBOOT_WARM = 0,
    SYS_REBOOT_COLD = 1,
};

// Starts the system again from the beginning, as after a reset; never returns. Any thread.
[[noreturn]] void sys_reboot(int type);
