// Start-up and the run cycle of the firmware.
//
// What exists so far: the port (priority, tick, time base, idling), the port heap, and
// interpreter instances made of a collected heap, a Python stack and the interned strings.
// The board starts, brings one interpreter instance up and down to show that its memory
// works, reports what it has on the console, and stops.
#include "main.h"

#include "py/gc.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"

static constexpr size_t DEFAULT_HEAP_START_SIZE = 8192;
static constexpr size_t DEFAULT_PYSTACK_SIZE = 2048;

static void print_line(const char *label, long value, const char *unit) {
    serial_write(label);
    ox_print_int(&ox_plat_print, value);
    serial_write(unit);
    serial_write("\n");
}

// One interpreter instance: heap and Python stack from the port heap, interned strings, and
// everything given back at the end. Returns false when the memory could not be had.
static bool run_interpreter_instance() {
    void *heap = port_malloc(DEFAULT_HEAP_START_SIZE, false);
    void *pystack = port_malloc(DEFAULT_PYSTACK_SIZE, false);
    if (heap == nullptr || pystack == nullptr) {
        port_free(heap);
        port_free(pystack);
        return false;
    }
    ox_stack_set_top(port_stack_get_top());
    ox_stack_set_limit(static_cast<char *>(port_stack_get_top()) - static_cast<char *>(port_stack_get_limit()) -
                       ORVIX_STACK_CHECK_MARGIN);
    ox_pystack_init(pystack, static_cast<char *>(pystack) + DEFAULT_PYSTACK_SIZE);
    gc_init(heap, static_cast<char *>(heap) + DEFAULT_HEAP_START_SIZE);
    qstr_init();

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr_from_str("lumora_self_check");
        size_t n_pool, n_qstr, n_data, n_total;
        qstr_pool_info(&n_pool, &n_qstr, &n_data, &n_total);
        gc_info_t info;
        gc_info(&info);
        serial_write("interned strings: ");
        ox_print_int(&ox_plat_print, static_cast<long>(OX_QSTRnumber_of));
        serial_write(" built in, ");
        ox_print_int(&ox_plat_print, static_cast<long>(n_qstr));
        serial_write(" made at run time in ");
        ox_print_int(&ox_plat_print, static_cast<long>(n_total));
        serial_write(" bytes\n");
        print_line("interpreter heap: ", static_cast<long>(info.total), " bytes");
        print_line("heap free, growth included: ", static_cast<long>(info.free + info.max_new_split), " bytes");
        nlr_pop();
    } else {
        ox_obj_print_exception(&ox_plat_print, reinterpret_cast<ox_obj_t>(nlr.ret_val));
    }

    qstr_reset();
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    return true;
}

// A raise that found no handler: the interpreter cannot go on.
void nlr_jump_fail(void *) {
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

int lumora_main() {
    safe_mode_t safe_mode = port_init();
    if (safe_mode != SAFE_MODE_NONE) {
        set_safe_mode(safe_mode);
    }
    port_heap_init();

    serial_write("Lumora 10.3.0-alpha.4 on 2026-07-23; simulated board\n");
    print_line("port heap: ", static_cast<long>(port_heap_get_largest_free_size()), " bytes free");
    if (!run_interpreter_instance()) {
        serial_write("no memory for an interpreter\n");
        return 1;
    }
    serial_write("The run cycle is not part of this build yet; stopping.\n");
    return 0;
}
