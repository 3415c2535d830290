// Small shared definitions of the interpreter core: machine integer types, branch hints,
// fatal assertions.
#pragma once

#include <cstddef>
#include <cstdint>

// The value word, pointers and machine integers are 32 bits, on the board and in the host build.
static_assert(sizeof(void *) == 4, "Lumora is built for a 32-bit address space");

typedef intptr_t ox_int_t;
typedef uintptr_t ox_uint_t;
typedef float ox_float_t;

#define OX_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define OX_LIKELY(x) __builtin_expect(!!(x), 1)
#define OX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define OX_NORETURN [[noreturn]]
#define OX_ALIGN_UP(x, a) (((x) + ((a) - 1)) & ~((a) - 1))

// A broken invariant inside the firmware: log where and stop (the port decides how).
OX_NORETURN void ox_fatal_error(const char *what, const char *file, int line);

#define ox_assert(cond) \
    do { \
        if (OX_UNLIKELY(!(cond))) { \
            ox_fatal_error("assertion failed: " #cond, __FILE__, __LINE__); \
        } \
    } while (0)
