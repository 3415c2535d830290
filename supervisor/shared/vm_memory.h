// The sizes of the two blocks each interpreter run takes from the port heap: the Python stack
// and the collected heap's first area (it grows by further areas as needed). Settings
// (LUMORADRV_PYSTACK_SIZE, LUMORADRV_HEAP_START_SIZE) and `lumora run` options choose them;
// a size below the floor, where an interpreter cannot even start or run boot.py, is not used.
#pragma once

#include <cstddef>

constexpr size_t SUPERVISOR_DEFAULT_PYSTACK_SIZE = 2048;
constexpr size_t SUPERVISOR_MIN_PYSTACK_SIZE = 1024;
constexpr size_t SUPERVISOR_DEFAULT_HEAP_START_SIZE = 8192;
constexpr size_t SUPERVISOR_MIN_HEAP_START_SIZE = 1024;
