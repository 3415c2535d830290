// User-facing message texts. Every such text of the firmware is written as
// OX_ERROR_TEXT("...") at its point of use; this is the one way a message enters the system,
// so that the build can find every message and store it in one form.
#pragma once

typedef const char *ox_rom_error_text_t;

#define OX_ERROR_TEXT(text) (static_cast<ox_rom_error_text_t>(text))
