// The serial drivers on a real pty, with the host's clock and time slices:
// bytes per second from com_send to the far side through the interrupt and
// the BIOS driver, against writing the same bytes to the pty directly and
// against cat of them to the same kind of pty, with the ratios; the
// same to a telnet caller on a loopback TCP socket (COMDEV=telnet:fd:N),
// against cat writing the same bytes to the same kind of socket; and the
// processor time an open port with no traffic costs over 10 seconds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/scratch_folder.h"
#include "kit/board/caller_records.h"
#include "kit/lifecycle/unit_init.h"
#include "kit/serial/com_port.h"
#include "kit/util/dates.h"
#include "kit/util/multitasking.h"
#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/host/multitasker.h"
#include "platform/platform.h"
#include "platform/testing/door_process.h"
#include "platform/testing/far_side.h"
#include "platform/testing/process_cpu.h"
#include "platform/line/uart.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace far = platform::testing;

constexpr std::size_t transfer_bytes = std::size_t{16} << 20;  // 16 MiB a run: cat starts in a few ms
constexpr int runs = 5;
constexpr int telnet_runs = 5;
constexpr int idle_seconds = 10;
constexpr int reader_patience_ms = 60000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Printable text, in lines, as a display file would send it.
std::string display_bytes(std::size_t size = transfer_bytes)
{
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        for (int c = 0x20; c < 0x7F && bytes.size() < size; ++c) {
            bytes.push_back(static_cast<char>(c));
        }
        bytes += "\r\n";
    }
    bytes.resize(size);
    return bytes;
}

// The test platform's pieces (an environment table, a console without a
// terminal) with the host's clock, so that waits and time slices are real.
bool open_port(const std::string& comdev, bool bios)
{
    platform::use_test_platform();
    platform::use_host_clock();
    platform::set_test_env("COMDEV", comdev);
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

void report_rate(const char* what, std::vector<double> seconds, std::size_t size)
{
    if (std::find(seconds.begin(), seconds.end(), 0.0) != seconds.end()) {
        std::printf("%-44s  failed: the far side did not get every byte\n", what);
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("%-46s %11.0f bytes/s  (%.3f s for %zu bytes, median of %zu)\n", what,
                static_cast<double>(size) / median, median, size, seconds.size());
}

// The bytes each com_send takes: 255, the most one takes, unless a third
// argument asks for smaller pieces, such as a display's (about 26 bytes).
std::size_t piece_bytes = 255;

void send_through_driver(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size(); at += piece_bytes) {
        dorvex::com_send(bytes.substr(at, piece_bytes));
    }
    dorvex::com_flush();
    // A door waits for the caller next: what a pty or socket line still
    // holds goes before it sleeps (the BIOS driver's flush does nothing).
    platform::run_before_wait_hook();
}

// One transfer through a driver on a fresh pty; 0 when it failed.
double driver_run(bool bios, const std::string& bytes)
{
    const std::optional<far::PtyPair> pty = far::open_pty_pair();
    if (!pty) {
        return 0.0;
    }
    double seconds = 0.0;
    if (open_port(pty->slave_path, bios)) {
        seconds = transfer(pty->master, bytes, send_through_driver);
    }
    close_port();
    far::close_descriptor(pty->master);
    far::close_descriptor(pty->slave);
    return seconds;
}

// The same bytes written to a fresh pty's slave in one write_all.
double direct_run(const std::string& bytes)
{
    const std::optional<far::PtyPair> pty = far::open_pty_pair();
    if (!pty) {
        return 0.0;
    }
    const double seconds =
        transfer(pty->master, bytes, [&](std::string_view b) { (void)far::write_all(pty->slave, b); });
    far::close_descriptor(pty->master);
    far::close_descriptor(pty->slave);
    return seconds;
}

// cat of a file holding the bytes, its output on a fresh pty's slave; its
// start is in the figure, as a door's would be.
double cat_run(const std::filesystem::path& file, std::size_t size)
{
    const std::optional<far::PtyPair> pty = far::open_pty_pair();
    if (!pty) {
        return 0.0;
    }
    std::string got;
    std::thread reader([&] { got = far::read_with_timeout(pty->master, size, reader_patience_ms); });
    const auto start = Clock::now();
    {
        far::DoorOptions cat;
        cat.program = "/bin/cat";
        cat.arguments = {file.string()};
        cat.directory = file.parent_path().string();
        cat.caller_socket = pty->slave;  // any descriptor: it becomes cat's standard output
        cat.socket_on_stdio = true;
        far::DoorProcess process(cat);
        (void)process.wait_exit(reader_patience_ms);
    }
    reader.join();
    const double seconds = seconds_since(start);
    far::close_descriptor(pty->master);
    far::close_descriptor(pty->slave);
    return got.size() == size ? seconds : 0.0;
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Each driver against write_all and cat to the same kind of pty, the runs
// of all four taken in turn so that the machine's load weighs on each alike.
void bench_pty(const std::string& bytes, bool uart, bool bios)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kaystash-bench-serial-" + std::to_string(std::random_device{}()) + ".txt");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<double> uart_seconds;
    std::vector<double> bios_seconds;
    std::vector<double> direct_seconds;
    std::vector<double> cat_seconds;
    for (int run = 0; run < runs; ++run) {
        if (uart) {
            uart_seconds.push_back(driver_run(false, bytes));
        }
        if (bios) {
            bios_seconds.push_back(driver_run(true, bytes));
        }
        direct_seconds.push_back(direct_run(bytes));
        cat_seconds.push_back(cat_run(file, bytes.size()));
    }
    std::filesystem::remove(file);
    const double direct = median_of(direct_seconds);
    const double cat = median_of(cat_seconds);
    const auto report = [&](const char* what, const std::vector<double>& seconds) {
        report_rate(what, seconds, bytes.size());
        const double median = median_of(seconds);
        if (median > 0 && direct > 0 && cat > 0) {
            std::printf("%-46s %11.2f x write_all, %.2f x cat  (bytes/s over theirs)\n", "", direct / median,
                        cat / median);
        }
    };
    if (uart) {
        report("com_send, interrupt driver", uart_seconds);
    }
    if (bios) {
        report("com_send, BIOS driver", bios_seconds);
    }
    report_rate("write_all straight to the pty", direct_seconds, bytes.size());
    report_rate("cat of the same bytes to the pty", cat_seconds, bytes.size());
}

// A connected pair of loopback TCP sockets: the door's end, the caller's.
std::optional<far::DescriptorPair> tcp_pair()
{
    const std::optional<far::Listener> listener = far::listen_on_loopback();
    if (!listener) {
        return std::nullopt;
    }
    const int caller = far::connect_to_loopback(listener->port);
    const int door = far::accept_connection(*listener, 5000);
    far::close_descriptor(listener->fd);
    if (caller < 0 || door < 0) {
        far::close_descriptor(caller);
        far::close_descriptor(door);
        return std::nullopt;
    }
    return far::DescriptorPair{door, caller};
}

constexpr std::size_t telnet_opening_bytes = 12;  // WILL ECHO, WILL SGA, DO NAWS, DO TTYPE

// com_send to a telnet caller (the interrupt driver), against cat of the
// same bytes to the same kind of socket. Neither sends an FFh, so the
// caller reads the same bytes from both, the door's opening aside.
void bench_telnet()
{
    // More than the pty's runs: a TCP socket takes them faster, and cat's
    // start must not weigh on its figure.
    const std::string bytes = display_bytes(std::size_t{32} << 20);
    std::vector<double> door_seconds;
    std::vector<double> cat_seconds;
    const bench::ScratchFolder scratch("kaystash-bench-telnet-");
    if (scratch.path().empty()) {
        return;
    }
    const std::filesystem::path file = scratch.path() / "telnet.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (int run = 0; run < telnet_runs; ++run) {
        std::optional<far::DescriptorPair> pair = tcp_pair();
        if (!pair || !open_port("telnet:fd:" + std::to_string(pair->near_end), false)) {
            std::printf("telnet: no port on a loopback socket\n");
            return;
        }
        platform::run_before_wait_hook();  // the door's first wait: the opening goes
        if (far::read_with_timeout(pair->far_end, telnet_opening_bytes, 5000).size() != telnet_opening_bytes) {
            std::printf("telnet: the door's opening did not come\n");
            return;
        }
        door_seconds.push_back(transfer(pair->far_end, bytes, send_through_driver));
        close_port();
        far::close_descriptor(pair->near_end);
        far::close_descriptor(pair->far_end);

        pair = tcp_pair();
        if (!pair) {
            return;
        }
        const int socket = pair->near_end;
        cat_seconds.push_back(transfer(pair->far_end, bytes, [&](std::string_view) {
            far::DoorOptions cat;
            cat.program = "/bin/cat";
            cat.arguments = {file.string()};
            cat.directory = file.parent_path().string();
            cat.caller_socket = socket;
            cat.socket_on_stdio = true;
            far::DoorProcess process(cat);
            far::close_descriptor(socket);
            (void)process.wait_exit(reader_patience_ms);
        }));
        far::close_descriptor(pair->far_end);
    }
    std::filesystem::remove(file);
    report_rate("com_send to a telnet caller, TCP loopback", door_seconds, bytes.size());
    report_rate("cat of the same bytes to a TCP loopback socket", cat_seconds, bytes.size());
    std::sort(door_seconds.begin(), door_seconds.end());
    std::sort(cat_seconds.begin(), cat_seconds.end());
    const double door_median = door_seconds[door_seconds.size() / 2];
    const double cat_median = cat_seconds[cat_seconds.size() / 2];
    if (door_median > 0 && cat_median > 0) {
        std::printf("%-46s %11.2f  (door's bytes/s over cat's)\n", "ratio", cat_median / door_median);
    }
}

// The door waiting for a key that never comes, as get_key does: look for a
// byte and for carrier, give up the time slice until the next second it
// compares, again.
void bench_idle(const char* what, bool bios)
{
    const std::optional<far::PtyPair> pty = far::open_pty_pair();
    if (!pty || !open_port(pty->slave_path, bios)) {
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

// With an argument (uart, bios, direct, telnet, idle) only that part runs (the
// pty baselines run with either driver, and alone with "direct"), for
// profiling one path at a time. The second sets the MiB of a pty transfer,
// the third the bytes of each com_send.
int main(int argc, char** argv)
{
    const std::string_view only = argc > 1 ? argv[1] : "";
    const auto wanted = [&](std::string_view part) { return only.empty() || only == part; };
    // A second argument sets the MiB of a pty transfer: smaller for a run
    // under valgrind's callgrind, which counts the instructions per byte.
    const std::size_t mebibytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (argc > 3) {
        piece_bytes = std::clamp<std::size_t>(std::strtoul(argv[3], nullptr, 10), 1, 255);
    }
    const std::string bytes = mebibytes > 0 ? display_bytes(mebibytes << 20) : display_bytes();
    if (only != "idle") {
        std::printf("Serial throughput to the far side of a pty\n");
    }
    if (wanted("uart") || wanted("bios") || wanted("direct")) {
        bench_pty(bytes, wanted("uart"), wanted("bios"));
    }
    if (wanted("telnet")) {
        std::printf("\nTo a telnet caller on a loopback TCP socket\n");
        bench_telnet();
    }
    if (wanted("idle")) {
        std::printf("\nAn open port with no traffic, %d s of a key wait\n", idle_seconds);
        bench_idle("idle, interrupt driver", false);
        bench_idle("idle, BIOS driver", true);
    }
    return 0;
}
