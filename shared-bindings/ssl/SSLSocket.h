// ssl.SSLSocket: a TLS session over a stream socket (made by SSLContext.wrap_socket).
#pragma once

#include "ports/zephyr-lm/common-hal/ssl/SSLSocket.h"

extern const ox_obj_type_t ssl_sslsocket_type;
