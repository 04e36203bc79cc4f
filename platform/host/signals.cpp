#include "platform/host/signals.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include "platform/host/clock.h"
#include "platform/host/multitasker.h"

namespace platform {

namespace {

volatile std::sig_atomic_t hangup = 0;
// Ends the door's time-slice wait when SIGHUP or SIGTERM comes just before
// it sleeps (one that comes while it sleeps ends the poll by itself).
int hangup_wake_fd = -1;
// Read by the handlers, so lock-free atomics.
std::atomic<SignalHook> hangup_hook{nullptr};
std::atomic<SignalHook> fatal_hook{nullptr};
static_assert(std::atomic<SignalHook>::is_always_lock_free);

extern "C" void on_hangup(int /*signal*/)
{
    hangup = 1;
    if (const SignalHook hook = hangup_hook.load(); hook != nullptr) {
        hook();
    }
    if (hangup_wake_fd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(hangup_wake_fd, &one, sizeof one);
    }
}

void take_wake(int fd)
{
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
}

extern "C" void on_fatal(int signal)
{
    if (const SignalHook hook = fatal_hook.load(); hook != nullptr) {
        hook();
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void install_door_signals()
{
    if (test_clock_in_use()) {
        return;  // tests keep their own handlers
    }
    // SIGXFSZ too: a file-size limit is then an ordinary failed write (EFBIG)
    // that the door reports and ends on, instead of a silent death.
    for (const int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ}) {
        handle(signal, SIG_IGN);
    }
    if (hangup_wake_fd < 0) {
        hangup_wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (hangup_wake_fd >= 0) {
            add_wake_source(hangup_wake_fd, take_wake);
        }
    }
    for (const int signal : {SIGHUP, SIGTERM}) {
        handle(signal, on_hangup);
    }
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        handle(signal, on_fatal);
    }
}

void set_signal_hooks(SignalHook on_hangup, SignalHook on_fatal)
{
    hangup_hook.store(on_hangup);
    fatal_hook.store(on_fatal);
}

bool hangup_requested() { return hangup != 0; }

void simulate_hangup() { hangup = 1; }

void reset_signals() { hangup = 0; }

}  // namespace platform
