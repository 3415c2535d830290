// The kernel's random source, seeded from the hardware's entropy.
#pragma once

#include <cstddef>

// Fills dst with len unpredictable bytes; 0, or a negative error number when the source
// cannot deliver (dst is then undefined). Any thread.
int sys_csrand_get(void *dst, size_t len);
