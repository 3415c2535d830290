// Interpreter core choices for the board (and for the simulated board, which mirrors it).
#pragma once

// The board in a browser page (wasm32, the same 32-bit word and pointers): wasm code can read
// neither registers nor return addresses, so non-local return goes through setjmp/longjmp and
// the collector has the platform spill the registers it scans.
#if defined(__wasm32__)
#define ORVIX_NLR_SETJMP (1)
#define ORVIX_GC_PORT_REGISTERS (1)
#endif

// The board's processor cannot do an unaligned word load, and neither do we rely on one.
#define ORVIX_UNALIGNED_WORD_OK (0)

// The operating system's mbedTLS is there to call (hashing, later TLS). The host build links
// Debian's; the board build turns this off when its toolchain has no mbedTLS headers, and
// the modules built on it are then left out.
#ifndef LUMORADRV_HAS_MBEDTLS
#define LUMORADRV_HAS_MBEDTLS (1)
#endif

// The GIF and JPEG decoders the port provides (the host build links Debian's); the board build
// turns these off when its toolchain has no headers for them, leaving out gifio.OnDiskGif and
// jpegio.
#ifndef LUMORADRV_HAS_GIFLIB
#define LUMORADRV_HAS_GIFLIB (1)
#endif
#ifndef LUMORADRV_HAS_JPEGLIB
#define LUMORADRV_HAS_JPEGLIB (1)
#endif
