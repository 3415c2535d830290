// The simulator's orderly ends: a signal that ends the process and the host escape first run
// the power-off hooks, then the process ends as the signal (or the escape) says.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "os/kernel.h"
#include "os/sim.h"

namespace {

constexpr int POWER_OFF_REQUEST = SIGUSR2;  // sim_power_off from another thread

void (*hooks[8])(void);
std::atomic<int> hook_count;
std::atomic<bool> powering_off;
void (*sigint_action)(void);
std::atomic<int> requested_status;
sigset_t taken_signals;

void run_hooks() {
    if (powering_off.exchange(true)) {
        return;
    }
    for (int i = hook_count.load() - 1; i >= 0; i--) {
        hooks[i]();
    }
}

[[noreturn]] void end_by_signal(int sig) {
    run_hooks();
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);  // the signal was ignored by whoever started us: end as it would have
}

// A kernel thread, so that hooks may take the kernel's mutexes (the drive's cache) as any
// other thread of the board does.
void signal_thread(void *, void *, void *) {
    for (;;) {
        siginfo_t info;
        int sig = sigwaitinfo(&taken_signals, &info);
        if (sig < 0) {
            continue;
        }
        if (sig == SIGINT && sigint_action != nullptr) {
            sigint_action();
        } else if (sig == POWER_OFF_REQUEST) {
            run_hooks();
            _exit(requested_status.load());
        } else {
            end_by_signal(sig);
        }
    }
}

}  // namespace

void sim_at_power_off(void (*hook)(void)) {
    int n = hook_count.load();
    if (n < static_cast<int>(sizeof hooks / sizeof hooks[0])) {
        hooks[n] = hook;
        hook_count.store(n + 1);
    }
}

void sim_signals_start(void (*on_sigint)(void)) {
    sigint_action = on_sigint;
    sigemptyset(&taken_signals);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, POWER_OFF_REQUEST}) {
        sigaddset(&taken_signals, sig);
    }
    pthread_sigmask(SIG_BLOCK, &taken_signals, nullptr);
    static k_thread thread;
    k_thread_create(&thread, nullptr, 64 * 1024, signal_thread, nullptr, nullptr, nullptr, 0, 0, K_NO_WAIT);
    k_thread_name_set(&thread, "signals");
}

void sim_power_off(int status) {
    requested_status.store(status);
    kill(getpid(), POWER_OFF_REQUEST);
    for (;;) {
        pause();
    }
}
