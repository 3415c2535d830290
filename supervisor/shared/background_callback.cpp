// The background-callback queue.
#include "supervisor/shared/background_callback.h"

#include "py/gc.h"
#include "shared-bindings/microcontroller/interrupts.h"
#include "supervisor/port.h"

// Hands work to the main thread through a list threaded through the callers' own records. Adding
// appends at the tail with interrupts off, then wakes the main task; draining detaches the whole
// list and runs it record by record. Reset filters the same list, and the collector walks it to
// mark each data pointer.
static background_callback_t *volatile callback_head;
static background_callback_t *volatile callback_tail;
// Non-zero while a drain runs, so a callback that drains again returns at once.
static int background_prevention_count;

void background_callback_add(background_callback_t *cb, void (*fun)(void *), void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    // The head's prev is null too, so it needs its own test: a lone record added twice would
    // become its own next, and a walk would never end.
    if (cb->prev != nullptr || callback_head == cb) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    }
    if (callback_head == nullptr) {
        callback_head = cb;
    }
    callback_tail = cb;
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_run_all(void) {
    port_background_task();
    if (callback_head == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count = 1;
    background_callback_t *cb = callback_head;
    // Later adds now start a new list. With A and B queued, A re-adding itself waits for the next
    // call, while B, its prev still set, cannot be queued twice and runs in this one.
    callback_head = nullptr;
    callback_tail = nullptr;
    while (cb != nullptr) {
        // Saved first because the links are cleared before the callback, which may queue cb again
        // and rewrite them.
        background_callback_t *next = cb->next;
        cb->prev = nullptr;
        cb->next = nullptr;
        void (*fun)(void *) = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    background_prevention_count--;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset(void) {
    common_hal_mcu_disable_interrupts();
    background_callback_t *new_head = nullptr;
    // link is the pointer the next kept record goes into, so the first needs no special case. From
    // A, H, B with H on the heap, A's next becomes B and B's prev becomes A.
    background_callback_t **link = &new_head;
    background_callback_t *kept_tail = nullptr;
    for (background_callback_t *cb = callback_head; cb != nullptr;) {
        background_callback_t *next = cb->next;
        if (gc_ptr_on_heap(cb) || gc_ptr_on_heap(cb->data)) {
            // Null links mark the record as not queued, so a later add accepts it.
            cb->next = nullptr;
            cb->prev = nullptr;
        } else {
            cb->prev = kept_tail;
            *link = cb;
            link = &cb->next;
            kept_tail = cb;
        }
        cb = next;
    }
    *link = nullptr;
    callback_head = new_head;
    callback_tail = kept_tail;
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect(void) {
    common_hal_mcu_disable_interrupts();
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
    common_hal_mcu_enable_interrupts();
}
