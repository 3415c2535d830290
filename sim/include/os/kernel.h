// Kernel services: uptime and time-outs, threads, synchronisation objects, timers, the
// system work queue, the interrupt lock.
//
// Contexts. "Threads" are the firmware's main thread, the drivers' threads and the system
// work-queue thread. "Interrupt context" is the timer context (every k_timer expiry runs
// there, on one shared timer thread) and the drivers' receive and event handlers; code in
// interrupt context holds the interrupt lock for as long as it runs, and k_is_in_isr() is
// true there. Hence a thread that holds irq_lock() excludes every interrupt handler, exactly
// as masking interrupts does on the board.
//
// Who may call what:
// - anywhere (threads and interrupt context): uptime and time points, k_event_post/set/
//   clear/test, k_sem_give, k_sem_count_get, k_msgq_put and k_msgq_get with K_NO_WAIT,
//   k_msgq_num_used_get, k_timer_start/stop/status_get, k_work_schedule/reschedule/
//   cancel_delayable, irq_lock/irq_unlock, k_is_in_isr, arch_cpu_idle's wake-ups (every post
//   or give ends an idle);
// - threads only, since they may block: every call with a time-out other than K_NO_WAIT,
//   k_mutex_lock/unlock, k_sleep and friends, k_thread_*, k_sched_lock/unlock,
//   k_timer_status_sync, k_work_cancel_delayable_sync, arch_cpu_idle itself.
// Never block while holding irq_lock(): whatever would end the wait may need an interrupt.
//
// Every object below is a plain record; a zero-filled static one is a valid, initialised
// object (an unlocked mutex, an event with no bits, a stopped timer, an idle work item),
// except semaphores and message queues, which need k_sem_init/k_msgq_init or the DEFINE
// macros because their limit and buffer cannot be zero. The fields are the kernel's; callers
// use only the functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/errno.h"

// ---------------------------------------------------------------------------------------------
// Time

// The kernel's clock: ticks since boot, 10,000 a second.
#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 10000

typedef int64_t k_ticks_t;

int64_t k_uptime_ticks(void);
int64_t k_uptime_get(void);  // milliseconds since boot
uint32_t k_uptime_get_32(void);

// A time-out, relative or absolute. ticks >= 0: that many ticks from the call; -1: never;
// <= -2: the absolute uptime tick (-2 - ticks).
struct k_timeout_t {
    k_ticks_t ticks;
};

#define K_TICKS_FOREVER ((k_ticks_t)-1)
// The largest tick an absolute time-out can name.
#define K_TICK_ABS_MAX ((k_ticks_t)(INT64_MAX - 2))

inline constexpr k_timeout_t K_NO_WAIT{0};
inline constexpr k_timeout_t K_FOREVER{K_TICKS_FOREVER};

// Negative relative counts mean "now".
constexpr k_timeout_t K_TICKS(k_ticks_t t) {
    return k_timeout_t{t < 0 ? 0 : t};
}
constexpr k_timeout_t K_USEC(int64_t us) {
    return K_TICKS((us * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999999) / 1000000);
}
constexpr k_timeout_t K_MSEC(int64_t ms) {
    return K_TICKS(ms * (CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1000));
}
constexpr k_timeout_t K_SECONDS(int64_t s) {
    return K_TICKS(s * CONFIG_SYS_CLOCK_TICKS_PER_SEC);
}
// Clamped to [0, K_TICK_ABS_MAX]: a target in the past expires at once.
constexpr k_timeout_t K_TIMEOUT_ABS_TICKS(k_ticks_t t) {
    return k_timeout_t{-2 - (t < 0 ? 0 : t > K_TICK_ABS_MAX ? K_TICK_ABS_MAX : t)};
}
constexpr bool K_TIMEOUT_EQ(k_timeout_t a, k_timeout_t b) {
    return a.ticks == b.ticks;
}

// An absolute instant: the uptime tick at which a time-out ends. UINT64_MAX is "never".
struct k_timepoint_t {
    uint64_t tick;
};

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
// The time-out that ends at tp: K_FOREVER for "never", K_NO_WAIT once tp has passed.
k_timeout_t sys_timepoint_timeout(k_timepoint_t tp);
// -1, 0 or 1 as a is earlier than, equal to or later than b.
int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b);
bool sys_timepoint_expired(k_timepoint_t tp);

// ---------------------------------------------------------------------------------------------
// Threads

// Waiters on one object; the kernel's.
struct k_wait_q {
    void *head;
};

struct k_thread {
    void *impl;  // the kernel's record of a thread it created; null for the others
    int prio;
};
typedef struct k_thread *k_tid_t;
typedef void (*k_thread_entry_t)(void *p1, void *p2, void *p3);

// The kernel provides every thread's stack: `stack` must be null. The stack holds exactly
// stack_size bytes, the top K_THREAD_STACK_RESERVED of them taken by the kernel's start-up
// frame; running past its bottom is a fault. The thread starts after `delay`.
k_tid_t k_thread_create(struct k_thread *thread, void *stack, size_t stack_size,
                        k_thread_entry_t entry, void *p1, void *p2, void *p3, int prio,
                        uint32_t options, k_timeout_t delay);
#define K_THREAD_STACK_RESERVED 128

// 0 once the thread has ended; -EBUSY (K_NO_WAIT) or -EAGAIN while it runs; -EDEADLK for the
// calling thread itself.
int k_thread_join(struct k_thread *thread, k_timeout_t timeout);
int k_thread_name_set(k_tid_t thread, const char *name);

// Every thread has an identity, also those the kernel did not create.
k_tid_t k_current_get(void);
// Priorities are recorded, not enforced: the host schedules.
int k_thread_priority_get(k_tid_t thread);
void k_thread_priority_set(k_tid_t thread, int prio);
// The calling thread's stack: [*start, *start + *size).
void k_current_stack_info(uintptr_t *start, size_t *size);

int32_t k_sleep(k_timeout_t timeout);  // 0: slept the whole time
int32_t k_msleep(int32_t ms);
int32_t k_usleep(int32_t us);
void k_busy_wait(uint32_t usec);
void k_yield(void);

// ---------------------------------------------------------------------------------------------
// Interrupt lock and scheduler lock

// Takes the process-wide interrupt lock; nests. The key is the nesting depth before the
// call (0: interrupts were enabled). Keys are given back in reverse order.
unsigned irq_lock(void);
void irq_unlock(unsigned key);
// Shares the interrupt lock (a scheduler-locked thread also holds interrupts off); nests.
void k_sched_lock(void);
void k_sched_unlock(void);
bool k_is_in_isr(void);
// Sleeps the calling thread until some other context posts, gives, puts or runs an interrupt.
void arch_cpu_idle(void);

// ---------------------------------------------------------------------------------------------
// Mutexes: recursive for the owner.

struct k_mutex {
    struct k_thread *owner;
    uint32_t lock_count;
    struct k_wait_q wait_q;
};
#define K_MUTEX_DEFINE(name) struct k_mutex name = {}

int k_mutex_init(struct k_mutex *mutex);
// 0; -EBUSY when K_NO_WAIT finds it held by another thread; -EAGAIN when the time-out expires.
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
// 0; -EPERM when the caller is not the owner; -EINVAL when it is not locked.
int k_mutex_unlock(struct k_mutex *mutex);

// ---------------------------------------------------------------------------------------------
// Counting semaphores

#define K_SEM_MAX_LIMIT UINT32_MAX

struct k_sem {
    uint32_t count;
    uint32_t limit;
    struct k_wait_q wait_q;
};
#define K_SEM_DEFINE(name, initial, max) struct k_sem name = {(initial), (max), {}}

// -EINVAL when limit is 0 or initial exceeds it.
int k_sem_init(struct k_sem *sem, uint32_t initial_count, uint32_t limit);
// A give at the limit is lost.
void k_sem_give(struct k_sem *sem);
// 0; -EBUSY (K_NO_WAIT) or -EAGAIN (time-out expired) when no count was available.
int k_sem_take(struct k_sem *sem, k_timeout_t timeout);
uint32_t k_sem_count_get(struct k_sem *sem);
void k_sem_reset(struct k_sem *sem);

// ---------------------------------------------------------------------------------------------
// Events: a 32-bit set of bits that threads wait on.

struct k_event {
    uint32_t events;
    struct k_wait_q wait_q;
};
#define K_EVENT_DEFINE(name) struct k_event name = {}

void k_event_init(struct k_event *event);
// Sets bits (or) and wakes waiters; returns the bits before.
uint32_t k_event_post(struct k_event *event, uint32_t events);
// Replaces all bits; returns the bits before.
uint32_t k_event_set(struct k_event *event, uint32_t events);
uint32_t k_event_clear(struct k_event *event, uint32_t events);
uint32_t k_event_test(struct k_event *event, uint32_t events_mask);
// Waits until any bit of `events` is set; returns the matching bits, 0 when the time-out
// expires. reset_first clears all bits before waiting. The bits stay set.
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset_first,
                      k_timeout_t timeout);
// As k_event_wait, and also clears the bits it returns, in the same step.
uint32_t k_event_wait_safe(struct k_event *event, uint32_t events, bool reset_first,
                           k_timeout_t timeout);

// ---------------------------------------------------------------------------------------------
// Message queues: fixed-size messages copied into a caller-supplied ring.

struct k_msgq {
    char *buffer;
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t used;
    uint32_t read_index;
    struct k_wait_q wait_q;
};
#define K_MSGQ_DEFINE(name, size, count, align)                  \
    alignas(align) static char name##_ring[(size) * (count)];   \
    struct k_msgq name = {name##_ring, (size), (count), 0, 0, {}}

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
// 0; when full: -ENOMSG with K_NO_WAIT, -EAGAIN when the time-out expires.
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
// 0; when empty: -ENOMSG with K_NO_WAIT, -EAGAIN when the time-out expires.
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
// 0, or -ENOMSG when empty; the message stays queued.
int k_msgq_peek(struct k_msgq *msgq, void *data);
// Drops every queued message; blocked senders then find room.
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

// ---------------------------------------------------------------------------------------------
// Timers. Expiry functions run in timer context (interrupt context, above); stop functions
// run in the context that calls k_timer_stop.

struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry_fn;
    k_timer_stop_t stop_fn;
    k_ticks_t deadline;  // uptime tick of the next expiry, while active
    k_ticks_t period;    // 0: one-shot
    uint32_t status;     // expiries since the status was last read
    uint32_t generation; // bumped by every start and stop, so a stale expiry is dropped
    bool active;
    struct k_timer *next_active;
    void *user_data;
    struct k_wait_q wait_q;
};

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
// Restarts a running timer. The first expiry is after `duration` (K_FOREVER: never, so the
// timer stays stopped); then every `period` (K_NO_WAIT or K_FOREVER: once). Periodic
// expiries stay on the grid first + n * period: lateness does not accumulate, and periods
// missed entirely (the host was busy) are skipped and not run in a burst.
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
// Calls the stop function if the timer was running. When it returns, no expiry of this
// timer runs any more (unless called from that expiry itself).
void k_timer_stop(struct k_timer *timer);
uint32_t k_timer_status_get(struct k_timer *timer);  // and resets it to 0
// Waits until the timer expires (its expiry function has returned) or stops; returns and
// resets the status. Threads only.
uint32_t k_timer_status_sync(struct k_timer *timer);
k_ticks_t k_timer_remaining_ticks(struct k_timer *timer);
void k_timer_user_data_set(struct k_timer *timer, void *user_data);
void *k_timer_user_data_get(const struct k_timer *timer);

// ---------------------------------------------------------------------------------------------
// Delayable work on the system work queue: one thread (not interrupt context) that runs each
// due item's handler.

struct k_work;
typedef void (*k_work_handler_t)(struct k_work *work);

// Busy-state bits, as k_work_delayable_busy_get and the cancel calls report them.
enum : uint32_t {
    K_WORK_RUNNING = 1u << 0,
    K_WORK_DELAYED = 1u << 3,
};

struct k_work {
    k_work_handler_t handler;
    uint32_t flags;
};

struct k_work_delayable {
    struct k_work work;
    k_ticks_t deadline;  // uptime tick at which it runs, while K_WORK_DELAYED
    struct k_work_delayable *next_delayed;
};

struct k_work_sync {
    uint32_t unused;
};

void k_work_init_delayable(struct k_work_delayable *dwork, k_work_handler_t handler);
// The delayable item that holds `work` (for handlers).
struct k_work_delayable *k_work_delayable_from_work(struct k_work *work);
// Runs the item after `delay` unless it is already waiting to run: 1 when scheduled, 0 when
// it was waiting already (its time is not changed). K_FOREVER schedules nothing.
int k_work_schedule(struct k_work_delayable *dwork, k_timeout_t delay);
// As k_work_schedule, but a waiting item is moved to the new time; always 1 (K_FOREVER
// cancels the waiting run and returns 0).
int k_work_reschedule(struct k_work_delayable *dwork, k_timeout_t delay);
// Takes the item off the queue; returns its busy state afterwards (K_WORK_RUNNING when its
// handler is running right now, else 0).
int k_work_cancel_delayable(struct k_work_delayable *dwork);
// Also waits for a running handler to finish (unless called from that handler); true if the
// item was waiting or running.
bool k_work_cancel_delayable_sync(struct k_work_delayable *dwork, struct k_work_sync *sync);
uint32_t k_work_delayable_busy_get(const struct k_work_delayable *dwork);
bool k_work_delayable_is_pending(const struct k_work_delayable *dwork);
k_ticks_t k_work_delayable_remaining_get(const struct k_work_delayable *dwork);

// ---------------------------------------------------------------------------------------------
// Polling: one wait on several objects. A poll signal is raised once and stays raised until
// reset; k_poll reports which events are ready without consuming them (a semaphore keeps its
// count, a queue its messages).

struct k_poll_signal {
    unsigned int signaled;
    int result;
};

void k_poll_signal_init(struct k_poll_signal *sig);
void k_poll_signal_reset(struct k_poll_signal *sig);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
// Raises the signal with result and wakes its pollers. Anywhere.
int k_poll_signal_raise(struct k_poll_signal *sig, int result);

enum : uint32_t {
    K_POLL_TYPE_IGNORE = 0,
    K_POLL_TYPE_SIGNAL = 1u << 0,
    K_POLL_TYPE_SEM_AVAILABLE = 1u << 1,
    K_POLL_TYPE_MSGQ_DATA_AVAILABLE = 1u << 2,
};
enum : uint32_t {
    K_POLL_STATE_NOT_READY = 0,
    K_POLL_STATE_SIGNALED = 1u << 0,
    K_POLL_STATE_SEM_AVAILABLE = 1u << 1,
    K_POLL_STATE_MSGQ_DATA_AVAILABLE = 1u << 2,
};
#define K_POLL_MODE_NOTIFY_ONLY 0

struct k_poll_event {
    uint32_t type;
    uint32_t state;  // set by k_poll
    int mode;
    void *obj;  // the k_poll_signal, k_sem or k_msgq
};

void k_poll_event_init(struct k_poll_event *event, uint32_t type, int mode, void *obj);
// Waits until at least one event is ready and sets every event's state: 0; -EAGAIN when the
// time-out expires first (states all K_POLL_STATE_NOT_READY). Threads only.
int k_poll(struct k_poll_event *events, int num_events, k_timeout_t timeout);
