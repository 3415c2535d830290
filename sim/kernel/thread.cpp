// Threads: host threads on stacks the kernel maps, each with a guard page below it.
//
// A created thread's stack is [stack_start, stack_start + stack_size), its top at the
// start-up frame (trampoline below), so the size is exactly what was asked for and the
// firmware meets its limits where the board would. The host's thread record and static TLS
// live above that top in the same mapping.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "os/fatal.h"
#include "sim/kernel/internal.h"

using simk::lock_guard;

namespace {

// Room above the stack for the host's thread record and static TLS.
constexpr size_t TLS_SLACK = 64 * 1024;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's frames are several times larger than plain ones; scaling the stacks keeps
// the same programs within them.
constexpr size_t STACK_SCALE = 4;
#else
constexpr size_t STACK_SCALE = 1;
#endif

struct thread_impl {
    pthread_t handle;
    char *map;
    size_t map_len;
    uintptr_t stack_start;
    size_t stack_size;
    k_thread_entry_t entry;
    void *p1, *p2, *p3;
    int64_t start_deadline;
    bool done;
    k_wait_q done_q;
};

thread_local k_thread *current_thread;
thread_local k_thread foreign_thread;

thread_impl *impl_of(k_thread *t) {
    return static_cast<thread_impl *>(t->impl);
}

__attribute__((noinline)) void run_entry(thread_impl *impl) {
    impl->entry(impl->p1, impl->p2, impl->p3);
}

void *trampoline(void *arg) {
    k_thread *thread = static_cast<k_thread *>(arg);
    thread_impl *impl = impl_of(thread);
    current_thread = thread;

    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~uintptr_t{15};
    impl->stack_start = top - impl->stack_size;
    uintptr_t guard = (impl->stack_start & ~(page - 1)) - page;
    if (guard < reinterpret_cast<uintptr_t>(impl->map)) {
        k_fatal_halt("thread stack mapping too small for the host's thread record");
    }
    mprotect(reinterpret_cast<void *>(guard), page, PROT_NONE);

    if (impl->start_deadline > k_uptime_ticks()) {
        k_sleep(K_TIMEOUT_ABS_TICKS(impl->start_deadline));
    }
    // The reserved top of the stack belongs to this frame; the thread's code runs below it.
    void *reserved = __builtin_alloca(K_THREAD_STACK_RESERVED);
    asm volatile("" : : "r"(reserved) : "memory");
    run_entry(impl);

    lock_guard guard_lock;
    impl->done = true;
    simk::wake_all(&impl->done_q);
    return nullptr;
}

}  // namespace

k_tid_t k_thread_create(k_thread *thread, void *stack, size_t stack_size, k_thread_entry_t entry,
                        void *p1, void *p2, void *p3, int prio, uint32_t options,
                        k_timeout_t delay) {
    (void)options;
    if (stack != nullptr) {
        k_fatal_halt("k_thread_create: the kernel provides thread stacks; pass null");
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    stack_size *= STACK_SCALE;
    size_t map_len = (stack_size + TLS_SLACK + 2 * page + page - 1) & ~(page - 1);
    void *map = mmap(nullptr, map_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                     -1, 0);
    if (map == MAP_FAILED) {
        k_fatal_halt("k_thread_create: no memory for the stack");
    }
    thread_impl *impl = new thread_impl{};
    impl->map = static_cast<char *>(map);
    impl->map_len = map_len;
    impl->stack_size = stack_size;
    impl->entry = entry;
    impl->p1 = p1;
    impl->p2 = p2;
    impl->p3 = p3;
    impl->start_deadline = K_TIMEOUT_EQ(delay, K_NO_WAIT) ? 0 : simk::deadline_of(delay);
    thread->impl = impl;
    thread->prio = prio;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, map, map_len);
    int rc = pthread_create(&impl->handle, &attr, trampoline, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        k_fatal_halt("k_thread_create: the host refused a thread");
    }
    return thread;
}

int k_thread_join(k_thread *thread, k_timeout_t timeout) {
    if (thread == k_current_get()) {
        return -EDEADLK;
    }
    thread_impl *impl = impl_of(thread);
    if (impl == nullptr) {
        return 0;
    }
    {
        lock_guard guard;
        int64_t deadline = simk::deadline_of(timeout);
        while (!impl->done) {
            if (K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
                return -EBUSY;
            }
            if (deadline != simk::NEVER && k_uptime_ticks() >= deadline) {
                return -EAGAIN;
            }
            simk::wait(&impl->done_q, deadline);
        }
    }
    pthread_join(impl->handle, nullptr);
    munmap(impl->map, impl->map_len);
    thread->impl = nullptr;
    delete impl;
    return 0;
}

int k_thread_name_set(k_tid_t thread, const char *name) {
    char short_name[16];
    strncpy(short_name, name, sizeof short_name - 1);
    short_name[sizeof short_name - 1] = '\0';
    thread_impl *impl = impl_of(thread);
    pthread_t handle = impl ? impl->handle : pthread_self();
    if (impl == nullptr && thread != k_current_get()) {
        return -EINVAL;
    }
#ifdef __EMSCRIPTEN__
    (void)handle;
    (void)short_name;
    return 0;  // the browser's workers carry no names
#else
    return -pthread_setname_np(handle, short_name);
#endif
}

k_tid_t k_current_get(void) {
    if (current_thread == nullptr) {
        current_thread = &foreign_thread;
    }
    return current_thread;
}

int k_thread_priority_get(k_tid_t thread) {
    return thread->prio;
}

void k_thread_priority_set(k_tid_t thread, int prio) {
    thread->prio = prio;
}

void k_current_stack_info(uintptr_t *start, size_t *size) {
    thread_impl *impl = impl_of(k_current_get());
    if (impl) {
        *start = impl->stack_start;
        *size = impl->stack_size;
        return;
    }
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t len = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &len);
        pthread_attr_destroy(&attr);
    }
    *start = reinterpret_cast<uintptr_t>(addr);
    *size = len;
}
