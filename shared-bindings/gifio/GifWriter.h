// gifio's Python face shared between its classes.
#pragma once

#include "py/obj.h"

// file as a binary stream offering ops (OX_STREAM_OP_*): a path (a str) is opened with mode
// and *opened set; anything else must already be such a stream (TypeError "file must be a
// file opened in byte mode").
ox_obj_t gifio_binary_file(ox_obj_t file, qstr mode, unsigned ops, bool *opened);
