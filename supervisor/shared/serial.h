// The console's output side as the rest of the firmware sees it.
#pragma once

#include <cstddef>

void serial_write_substring(const char *text, size_t length);
void serial_write(const char *text);
