// The interpreter state record.
#include "py/oxstate.h"

ox_state_ctx_t ox_state_ctx;
