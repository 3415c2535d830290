// The (key, default=None) arguments that os.getenv and supervisor.get_setting share.
#pragma once

#include "py/map.h"
#include "py/obj.h"

// Parses the call's arguments, raises TypeError unless key is a str, stores the default and
// returns the key's text.
const char *setting_key_args_parse(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args, ox_obj_t *default_out);
