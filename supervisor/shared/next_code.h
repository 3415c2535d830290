// The next-code record: what the next run should execute, set by supervisor.set_next_code_file()
// and kept outside the collected heap (one port-heap block: the record, then the file name
// and the working directory, each NUL-terminated).
#pragma once

#include <cstdint>

enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 0x20,
};

struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory;  // null: stay in "/"
    const char *filename;           // may be empty: then only the options act
};

// At most one; null when none.
extern supervisor_next_code_info_t *next_code_configuration;
