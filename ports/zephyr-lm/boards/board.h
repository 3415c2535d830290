// The board definition: memory layout and thread sizes of the Wi-Fi board.
#pragma once

#include <cstddef>

#include "os/kernel.h"

// RAM left over after the operating system's static data, from the end of the kernel's data
// to the top of RAM at 0x20042000. It becomes the port heap (ram_bounds).
constexpr size_t BOARD_RAM_REGION_SIZE = 88920;

// The largest pool the port heap's allocator is set up for: all 264 KiB of RAM.
constexpr size_t lumoradrv_max_ram_size = 0x42000;

// The main thread runs the supervisor, the interpreter and its compiler, whose recursion
// (nested expressions, calls, printing nested containers) dominates its stack use. 24 KiB
// is what a 264 KiB part spares for it beside the kernel's other threads, the drive's cache
// and the port heap, and keeps Python recursion depth in the range users of such boards
// know; the interpreter stops 1 KiB short of the end.
constexpr size_t BOARD_MAIN_STACK_SIZE = 24 * 1024;

// Bytes at the top of a thread's stack that the kernel keeps for itself; the interpreter's
// stack top lies below them.
constexpr size_t BOARD_STACK_RESERVED_DELTA = K_THREAD_STACK_RESERVED;

// The operating system's own heap (the system allocator), which the port heap falls back to.
constexpr size_t BOARD_SYS_HEAP_SIZE = 16 * 1024;
