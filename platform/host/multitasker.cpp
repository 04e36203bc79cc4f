#include "platform/host/multitasker.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/host/clock.h"

namespace platform {

namespace {

struct WakeSource {
    int fd = -1;
    WakeHandler on_ready = nullptr;
};

// A slice is never longer than this, whatever the waiting code named: a
// wake-up a second is nothing, and a clock set back cannot stall a wait.
constexpr std::uint32_t max_slice_ms = 1000;

// The caller's line, the sysop's keyboard and a spare: a handful at most.
constexpr std::size_t max_wake_sources = 8;
std::array<WakeSource, max_wake_sources> wake_sources{};
std::uint32_t next_slice_ms = time_slice_ms;
std::uint64_t slice_count = 0;
ServiceHook service_hook = nullptr;
WaitHook before_wait_hook = nullptr;
WaitHook lines_before_wait_hook = nullptr;
bool in_service_hook = false;

void wait_for_wake_sources(int timeout_ms)
{
    std::array<pollfd, max_wake_sources> fds{};
    std::array<WakeHandler, max_wake_sources> handlers{};
    nfds_t count = 0;
    for (const WakeSource& source : wake_sources) {
        if (source.fd >= 0) {
            fds[count] = pollfd{source.fd, POLLIN, 0};
            handlers[count] = source.on_ready;
            ++count;
        }
    }
    // A signal ends the wait as well (EINTR): the waiting code looks at
    // what it set.
    const int ready = ::poll(fds.data(), count, timeout_ms);
    if (ready <= 0) {
        return;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents != 0 && handlers[i] != nullptr) {
            handlers[i](fds[i].fd);
        }
    }
}

void release_slice()
{
    const std::uint32_t longest = next_slice_ms;
    next_slice_ms = time_slice_ms;
    ++slice_count;
    run_before_wait_hook();
    if (test_clock_in_use()) {
        advance_test_clock(time_slice_ms);
    } else {
        wait_for_wake_sources(static_cast<int>(std::min<std::uint32_t>(longest, max_slice_ms)));
    }
    run_service_hook();
}

}  // namespace

std::uint16_t desqview_version() { return 0x0100; }

std::uint8_t doubledos_status() { return 0; }

void desqview_release_slice() { release_slice(); }

void doubledos_release_slice() { release_slice(); }

void set_next_slice_ms(std::uint32_t ms) { next_slice_ms = std::max<std::uint32_t>(ms, 1); }

std::uint64_t slices_released() { return slice_count; }

void add_wake_source(int fd, WakeHandler on_ready)
{
    for (WakeSource& source : wake_sources) {
        if (source.fd == fd) {
            source.on_ready = on_ready;
            return;
        }
    }
    for (WakeSource& source : wake_sources) {
        if (source.fd < 0) {
            source = WakeSource{fd, on_ready};
            return;
        }
    }
}

void remove_wake_source(int fd)
{
    for (WakeSource& source : wake_sources) {
        if (source.fd == fd) {
            source = WakeSource{};
        }
    }
}

void set_service_hook(ServiceHook hook) { service_hook = hook; }

void run_service_hook()
{
    // The hook runs interrupt handlers, which may wait themselves; a wait
    // inside the hook does not enter it again.
    if (service_hook != nullptr && !in_service_hook) {
        in_service_hook = true;
        service_hook();
        in_service_hook = false;
    }
}

void set_before_wait_hook(WaitHook hook) { before_wait_hook = hook; }

void set_lines_before_wait_hook(WaitHook hook) { lines_before_wait_hook = hook; }

namespace {
std::uint64_t waits_so_far = 0;
std::uint32_t coming_wait = wait_length_unknown;
}  // namespace

std::uint64_t wait_count() { return waits_so_far; }

std::uint32_t coming_wait_ms() { return coming_wait; }

void run_before_wait_hook(std::uint32_t longest_ms)
{
    ++waits_so_far;
    coming_wait = longest_ms;
    // What the door queued for the caller is on its way before the door sleeps.
    if (lines_before_wait_hook != nullptr) {
        lines_before_wait_hook();
    }
    if (before_wait_hook != nullptr) {
        before_wait_hook();
    }
}

}  // namespace platform
