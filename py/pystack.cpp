// The Python stack: strictly nested blocks for frames and temporary argument arrays.
#include "py/gc.h"
#include "py/oxstate.h"
#include "py/runtime.h"

// Hands out blocks by moving one per-thread pointer, pystack_cur, up through a region that must be
// set here before the first allocation. Freeing moves the pointer back to the given block, which
// also releases everything allocated after it, so blocks must be released in reverse order.
void ox_pystack_init(void *start, void *end) {
    OX_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    OX_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(end);
    OX_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void *ox_pystack_alloc(size_t n_bytes) {
    // A request for 5 bytes takes 8, so blocks stay 8-byte aligned if the start is.
    n_bytes = OX_ALIGN_UP(n_bytes, static_cast<size_t>(8));
    uint8_t *cur = OX_STATE_THREAD(pystack_cur);
    // Comparing with the space left avoids forming a pointer beyond the region; on failure
    // pystack_cur is unchanged.
    if (n_bytes > static_cast<size_t>(OX_STATE_THREAD(pystack_end) - cur)) {
        nlr_raise(ox_obj_new_exception_arg1(&ox_type_RuntimeError, OX_OBJ_NEW_QSTR(OX_QSTR_pystack_space_exhausted)));
    }
    OX_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

void ox_pystack_free(void *ptr) {
    uint8_t *p = static_cast<uint8_t *>(ptr);
    ox_assert(p >= OX_STATE_THREAD(pystack_start) && p <= OX_STATE_THREAD(pystack_cur));
    OX_STATE_THREAD(pystack_cur) = p;
}

size_t ox_pystack_usage() {
    return OX_STATE_THREAD(pystack_cur) - OX_STATE_THREAD(pystack_start);
}
