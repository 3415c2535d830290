// Interpreter core choices for the board (and for the simulated board, which mirrors it).
#pragma once

// The board's processor cannot do an unaligned word load, and neither do we rely on one.
#define ORVIX_UNALIGNED_WORD_OK (0)
