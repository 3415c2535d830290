// mbedTLS as the board's operating-system build configures it, on top of the library's
// defaults: one thread uses it (no locking), there is no file system or socket layer of its
// own (the firmware moves the bytes), and the record buffers are the library's default size.
#pragma once

#undef MBEDTLS_THREADING_C
#undef MBEDTLS_THREADING_PTHREAD
#undef MBEDTLS_FS_IO
#undef MBEDTLS_NET_C
#undef MBEDTLS_TIMING_C
#undef MBEDTLS_PSA_ITS_FILE_C
#undef MBEDTLS_PSA_CRYPTO_STORAGE_C
#undef MBEDTLS_HAVEGE_C
