// Background callbacks: work that interrupt handlers and other threads hand to the main
// thread, which runs it at safe points (between bytecodes, in delays and wait loops).
//
// The queue is a doubly linked list of records that their owners keep (static storage or an
// object); it never allocates. A record is queued iff its prev is non-null or it is the head;
// both links are null otherwise. So a record is queued at most once at a time, and
// callbacks run in the order they were first queued. The links, callback_head and
// callback_tail change only inside the interrupt-disable section. Callbacks run on the main
// thread only, with interrupts enabled, never nested.
#pragma once

struct background_callback_t {
    void (*fun)(void *data);
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

// Sets fun and data, then queues. Any thread, and interrupt context; wakes the main thread.
void background_callback_add(background_callback_t *cb, void (*fun)(void *), void *data);
// Queues cb unless it is queued already.
void background_callback_add_core(background_callback_t *cb);
// Main thread: runs every callback queued before the call; those queued meanwhile (also a
// callback re-queueing itself) wait for the next call.
void background_callback_run_all(void);
// Main thread, when an interpreter is torn down: drops the records that live on the
// collected heap or whose data does.
void background_callback_reset(void);
// From the collector: marks every queued record's data as a root.
void background_callback_gc_collect(void);
