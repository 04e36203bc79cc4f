// The serial drivers on a real pty, with the host's clock and time slices:
// bytes per second from com_send to the far side through the interrupt and
// the BIOS driver, against writing the same bytes to the pty directly; and
// the processor time an open port with no traffic costs over 10 seconds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/lifecycle/caller_records.h"
#include "kit/lifecycle/unit_init.h"
#include "kit/serial/com_port.h"
#include "kit/util/dates.h"
#include "kit/util/multitasking.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/platform.h"
#include "platform/testing/far_side.h"
#include "platform/testing/process_cpu.h"
#include "platform/uart.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace far = platform::testing;

constexpr std::size_t transfer_bytes = std::size_t{2} << 20;  // 2 MiB a run
constexpr int runs = 3;
constexpr int idle_seconds = 10;
constexpr int reader_patience_ms = 60000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Printable text, in lines, as a display file would send it.
std::string display_bytes()
{
    std::string bytes;
    bytes.reserve(transfer_bytes);
    while (bytes.size() < transfer_bytes) {
        for (int c = 0x20; c < 0x7F && bytes.size() < transfer_bytes; ++c) {
            bytes.push_back(static_cast<char>(c));
        }
        bytes += "\r\n";
    }
    bytes.resize(transfer_bytes);
    return bytes;
}

// The test platform's pieces (an environment table, a console without a
// terminal) with the host's clock, so that waits and time slices are real.
bool open_port(const far::PtyPair& pty, bool bios)
{
    platform::use_test_platform();
    platform::use_host_clock();
    platform::set_test_env("COMDEV", pty.slave_path);
    dorvex::init_units();
    dorvex::local_login = false;
    dorvex::com_port.port_number = 1;
    dorvex::com_port.use_bios_driver = bios;
    dorvex::com_open();
    return dorvex::com_port.port_number == 1 && dorvex::com_carrier();
}

void close_port()
{
    dorvex::com_close();
    platform::reset_uarts();
}

// One transfer: the time until the far side has read everything; 0 when it
// did not get it all.
template <class Send>
double transfer(int far_fd, const std::string& bytes, Send send)
{
    std::string got;
    std::thread reader([&] { got = far::read_with_timeout(far_fd, bytes.size(), reader_patience_ms); });
    const auto start = Clock::now();
    send(bytes);
    reader.join();
    const double seconds = seconds_since(start);
    return got == bytes ? seconds : 0.0;
}

void report_rate(const char* what, std::vector<double> seconds)
{
    if (std::find(seconds.begin(), seconds.end(), 0.0) != seconds.end()) {
        std::printf("%-44s  failed: the far side did not get every byte\n", what);
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("%-44s %10.0f bytes/s  (%.3f s for %zu bytes, median of %d)\n", what,
                static_cast<double>(transfer_bytes) / median, median, transfer_bytes, runs);
}

void send_through_driver(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        dorvex::com_send(bytes.substr(at, 255));
    }
    dorvex::com_flush();
}

void bench_driver(const char* what, bool bios, const std::string& bytes)
{
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const std::optional<far::PtyPair> pty = far::open_pty_pair();
        if (!pty || !open_port(*pty, bios)) {
            std::printf("%-44s  failed: no port on the pty\n", what);
            return;
        }
        seconds.push_back(transfer(pty->master, bytes, send_through_driver));
        close_port();
        far::close_descriptor(pty->master);
        far::close_descriptor(pty->slave);
    }
    report_rate(what, seconds);
}

void bench_direct(const std::string& bytes)
{
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const std::optional<far::PtyPair> pty = far::open_pty_pair();
        if (!pty) {
            std::printf("no pty\n");
            return;
        }
        seconds.push_back(transfer(pty->master, bytes, [&](std::string_view b) { (void)far::write_all(pty->slave, b); }));
        far::close_descriptor(pty->master);
        far::close_descriptor(pty->slave);
    }
    report_rate("write_all straight to the pty", seconds);
}

// The door waiting for a key that never comes, as get_key does: look for a
// byte and for carrier, give up the time slice until the next second it
// compares, again.
void bench_idle(const char* what, bool bios)
{
    const std::optional<far::PtyPair> pty = far::open_pty_pair();
    if (!pty || !open_port(*pty, bios)) {
        std::printf("%-44s  failed: no port on the pty\n", what);
        return;
    }
    const std::int64_t cpu_before = far::process_cpu_microseconds_self();
    const auto start = Clock::now();
    long passes = 0;
    while (seconds_since(start) < idle_seconds) {
        (void)dorvex::com_char_ready();
        (void)dorvex::com_carrier();
        dorvex::give_up_time_slice_for(1000 - dorvex::milliseconds_of_day() % 1000);
        ++passes;
    }
    const double wall = seconds_since(start);
    const std::int64_t cpu = far::process_cpu_microseconds_self() - cpu_before;
    std::printf("%-44s %10lld us CPU in %.1f s (%.3f%%), %ld passes of the wait loop\n", what,
                static_cast<long long>(cpu), wall, static_cast<double>(cpu) / (wall * 1e4), passes);
    close_port();
    far::close_descriptor(pty->master);
    far::close_descriptor(pty->slave);
}

}  // namespace

// With an argument (uart, bios, direct, idle) only that part runs, for
// profiling one path at a time.
int main(int argc, char** argv)
{
    const std::string_view only = argc > 1 ? argv[1] : "";
    const auto wanted = [&](std::string_view part) { return only.empty() || only == part; };
    const std::string bytes = display_bytes();
    if (only != "idle") {
        std::printf("Serial throughput to the far side of a pty\n");
    }
    if (wanted("uart")) {
        bench_driver("com_send, interrupt driver", false, bytes);
    }
    if (wanted("bios")) {
        bench_driver("com_send, BIOS driver", true, bytes);
    }
    if (wanted("direct")) {
        bench_direct(bytes);
    }
    if (wanted("idle")) {
        std::printf("\nAn open port with no traffic, %d s of a key wait\n", idle_seconds);
        bench_idle("idle, interrupt driver", false);
        bench_idle("idle, BIOS driver", true);
    }
    return 0;
}
