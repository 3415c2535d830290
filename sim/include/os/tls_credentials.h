// Credentials the operating system provisions for TLS.
#pragma once

#include <cstddef>
#include <cstdint>

// A certificate bundle provisioned in place of the firmware's built-in one (same format), or
// null when there is none. The block stays valid until the program ends. Any thread.
const uint8_t *tls_credential_ca_bundle(size_t *size);
