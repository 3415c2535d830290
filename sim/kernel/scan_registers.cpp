// The collector's register capture where the platform keeps the values (wasm32 locals): the
// platform spills them and hands the spilled words to the scan.
#include "py/gc.h"
#include "py/oxconfig.h"

#if ORVIX_GC_PORT_REGISTERS
#include <emscripten.h>

void ox_port_scan_registers(void (*scan)(void *begin, void *end)) {
    emscripten_scan_registers(scan);
}
#endif
