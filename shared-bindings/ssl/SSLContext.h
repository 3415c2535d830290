// ssl.SSLContext: how wrapped sockets verify their peer.
#pragma once

#include "ports/zephyr-lm/common-hal/ssl/SSLContext.h"

extern const ox_obj_type_t ssl_sslcontext_type;
