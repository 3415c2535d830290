// Halting after an unrecoverable fault.
#pragma once

// Log the reason and stop the whole system at once. Never returns. Any thread may call it.
[[noreturn]] void k_fatal_halt(const char *reason);
