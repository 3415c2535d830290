// Diagnostics to the kernel log, never to the console.
#pragma once

// One call writes one piece of text in one go, so lines from different threads do not mix as
// long as each call ends with its newline. Any thread and interrupt context may call.
void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, __builtin_va_list args) __attribute__((format(printf, 1, 0)));
