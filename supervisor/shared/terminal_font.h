// The firmware's terminal font: 6 x 12 pixel cells for the printable ASCII characters.
#pragma once

#include "shared-module/fontio/BuiltinFont.h"

extern const fontio_builtinfont_t supervisor_terminal_font;
