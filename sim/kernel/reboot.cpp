// Warm reboot: the program executes itself again with the arguments it was started with.
#include <unistd.h>

#include <cstdlib>

#include "os/fatal.h"
#include "os/printk.h"
#include "os/reboot.h"
#include "os/sim.h"

namespace {

// Set across the re-execution, so the new process knows it is a warm boot.
constexpr const char *WARM_BOOT_ENV = "LUMORA_SIM_WARM_BOOT";

char **saved_argv;
bool warm_boot;
void (*reboot_hooks[8])(void);
int reboot_hook_count;

}  // namespace

void sim_save_argv(int argc, char **argv) {
    (void)argc;
    saved_argv = argv;
    const char *mark = getenv(WARM_BOOT_ENV);
    warm_boot = mark != nullptr;
    if (mark) {
        unsetenv(WARM_BOOT_ENV);
    }
}

bool sim_is_warm_boot(void) {
    return warm_boot;
}

void sim_at_reboot(void (*hook)(void)) {
    if (reboot_hook_count == static_cast<int>(sizeof reboot_hooks / sizeof reboot_hooks[0])) {
        k_fatal_halt("sim_at_reboot: too many hooks");
    }
    reboot_hooks[reboot_hook_count++] = hook;
}

void sys_reboot(int type) {
    (void)type;  // warm and cold are the same restart here
    if (saved_argv == nullptr) {
        k_fatal_halt("sys_reboot: no saved arguments to start again with");
    }
    printk("Rebooting\n");
    for (int i = reboot_hook_count - 1; i >= 0; i--) {
        reboot_hooks[i]();
    }
    setenv(WARM_BOOT_ENV, "1", 1);
    execv("/proc/self/exe", saved_argv);
    k_fatal_halt("sys_reboot: re-executing the program failed");
}
