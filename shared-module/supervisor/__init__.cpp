// Run control, the next-code record and the program's millisecond clock.
#include "shared-module/supervisor/__init__.h"

#include <cstring>

#include "supervisor/port_heap.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/display.h"

// Thin entry points hand reloads, clock reads and terminal restarts to the supervisor, while the
// next-code setter builds its record here and publishes it through the global
// next_code_configuration.
void common_hal_supervisor_reload(void) {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
}

bool common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory, uint8_t options) {
    // The old record goes first, so neither argument may point into it. Nulling the global keeps
    // the early returns below from leaving a dangling pointer.
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
    if (options == 0 && filename[0] == '\0') {
        return true;
    }
    size_t name_size = std::strlen(filename) + 1;
    size_t dir_size = working_directory != nullptr ? std::strlen(working_directory) + 1 : 0;
    // One block holds the struct and then both strings with their terminators: "main.py" and
    // "/lib" add 8 + 5 bytes, with the directory starting at name + 8. A single port_free thus
    // releases everything.
    auto *info = static_cast<supervisor_next_code_info_t *>(
        port_malloc(sizeof(supervisor_next_code_info_t) + name_size + dir_size, false));
    if (info == nullptr) {
        return false;
    }
    char *name = reinterpret_cast<char *>(info + 1);
    std::memcpy(name, filename, name_size);
    char *dir = nullptr;
    if (working_directory != nullptr) {
        dir = name + name_size;
        std::memcpy(dir, working_directory, dir_size);
    }
    info->options = static_cast<uint8_t>(options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
    info->filename = name;
    info->working_directory = dir;
    next_code_configuration = info;
    return true;
}

uint32_t common_hal_supervisor_ticks_ms(void) {
    return supervisor_ticks_ms_from_uptime(supervisor_ticks_ms64());
}

void common_hal_supervisor_reset_terminal(uint16_t x_pixels, uint16_t y_pixels) {
    supervisor_stop_terminal();
    supervisor_start_terminal(x_pixels, y_pixels);
}
