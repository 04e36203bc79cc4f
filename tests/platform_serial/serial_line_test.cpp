// The emulated chip on real host lines: a pty, a socket, the door's own
// standard input and output. These wait on real I/O, each wait bounded.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/line/interrupts.h"
#include "platform/line/line_codec.h"
#include "platform/host/multitasker.h"
#include "platform/platform.h"
#include "platform/line/serial_line.h"
#include "platform/testing/far_side.h"
#include "platform/line/uart.h"

namespace {

using platform::io_in;
using platform::io_out;
namespace far = platform::testing;

constexpr std::uint16_t base = 0x3F8;
constexpr std::uint16_t rbr = base + 0;
constexpr std::uint16_t mcr = base + 4;
constexpr std::uint16_t lsr = base + 5;
constexpr std::uint16_t msr = base + 6;
constexpr int patience_ms = 5000;

// Waits on the line's reports until the condition holds. Every change the
// line thread makes is reported, so waiting out the five seconds is a
// failure even when the condition holds afterwards.
template <class Condition>
bool wait_until(std::uint16_t at, Condition condition)
{
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + std::chrono::milliseconds(patience_ms);
    while (!condition()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - clock::now()).count();
        if (left <= 0 || !platform::serial_line_wait(at, static_cast<int>(left))) {
            return false;
        }
    }
    return true;
}

// Whatever the chip has received, appended to `into`.
void drain_chip(std::string& into)
{
    while ((io_in(lsr) & 0x01) != 0) {
        into.push_back(static_cast<char>(io_in(rbr)));
    }
}

std::string receive(std::size_t count)
{
    std::string got;
    (void)wait_until(base, [&] {
        drain_chip(got);
        return got.size() >= count;
    });
    return got;
}

void send(std::string_view bytes)
{
    for (const char c : bytes) {
        ASSERT_TRUE(wait_until(base, [] { return (io_in(lsr) & 0x20) != 0; }));
        io_out(rbr, static_cast<std::uint8_t>(c));
    }
}

// Letters queued while the far side reads nothing, until the transmit FIFO
// stays full (16 MB at most): what the door sent, for the far side to check.
std::string send_until_full()
{
    std::string sent;
    while (sent.size() < (std::size_t{16} << 20)) {
        if ((io_in(lsr) & 0x20) == 0) {
            if (!platform::serial_line_wait(base, 200) && (io_in(lsr) & 0x20) == 0) {
                break;  // full, and staying full
            }
            continue;
        }
        const char c = static_cast<char>('a' + sent.size() % 26);
        io_out(rbr, static_cast<std::uint8_t>(c));
        sent.push_back(c);
    }
    return sent;
}

// True once MSR has shown carrier off; `deltas` collects the delta bits seen.
bool carrier_drops(std::uint8_t& deltas)
{
    return wait_until(base, [&] {
        const std::uint8_t value = io_in(msr);
        deltas |= static_cast<std::uint8_t>(value & 0x0F);
        return (value & 0x80) == 0;
    });
}

// What the far side does just before the door's next time slice sleeps.
int far_fd_before_wait = -1;
bool hang_up_before_wait = false;

void far_side_acts()
{
    if (far_fd_before_wait < 0) {
        return;
    }
    if (hang_up_before_wait) {
        far::close_descriptor(far_fd_before_wait);
    } else {
        (void)far::write_all(far_fd_before_wait, "k");
    }
    far_fd_before_wait = -1;
}

class HostLines : public ::testing::Test {
protected:
    void SetUp() override { platform::use_test_platform(); }
    void TearDown() override
    {
        platform::reset_uarts();
        for (const int fd : {pty.master, pty.slave, pair.near_end, pair.far_end}) {
            far::close_descriptor(fd);
        }
    }

    void open_pty()
    {
        const std::optional<far::PtyPair> opened = far::open_pty_pair();
        ASSERT_TRUE(opened.has_value());
        pty = *opened;
        platform::set_test_env("COMDEV", pty.slave_path);
    }

    void open_socket()
    {
        const std::optional<far::DescriptorPair> opened = far::open_socket_pair();
        ASSERT_TRUE(opened.has_value());
        pair = *opened;
        platform::set_test_env("COMDEV", "fd:" + std::to_string(pair.near_end));
    }

    void close_far_side()
    {
        far::close_descriptor(pty.master);
        far::close_descriptor(pair.far_end);
        pty.master = -1;
        pair.far_end = -1;
    }

    far::PtyPair pty;
    far::DescriptorPair pair;
};

TEST_F(HostLines, APtyCarriesBytesBothWaysRawAndIsPutBack)
{
    open_pty();
    ASSERT_TRUE(far::make_cooked(pty.slave));
    EXPECT_EQ(platform::serial_line_kind(base), platform::LineKind::pty);
    EXPECT_TRUE(far::terminal_is_raw(pty.slave));
    EXPECT_EQ(io_in(msr), 0xB0);  // a pty has no modem lines: carrier and CTS on

    ASSERT_TRUE(far::write_all(pty.master, "hello\r\n\x13\x03"));
    EXPECT_EQ(receive(9), "hello\r\n\x13\x03");  // no line editing, no flow control, no signals
    send("world\n");
    EXPECT_EQ(far::read_with_timeout(pty.master, 6, patience_ms), "world\n");  // no output processing

    // A fatal signal's restore puts the terminal back while the line is open.
    platform::restore_lines_from_signal();
    EXPECT_FALSE(far::terminal_is_raw(pty.slave));
    ASSERT_TRUE(far::make_cooked(pty.slave));

    platform::reset_uarts();
    EXPECT_FALSE(far::terminal_is_raw(pty.slave));
}

TEST_F(HostLines, WhatTheFarSideDoesNotTakeWaitsInTheFifo)
{
    // On telnet every FFh goes out twice, so writes to the far side end
    // mid-way through a byte's form as well as between bytes.
    for (const bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "telnet socket" : "pty");
        platform::reset_uarts();
        int far_fd = -1;
        if (telnet) {
            open_socket();
            platform::set_test_env("COMDEV", "telnet:fd:" + std::to_string(pair.near_end));
            far_fd = pair.far_end;
        } else {
            open_pty();
            far_fd = pty.master;
        }
        const auto byte_at = [&](std::size_t i) { return static_cast<char>(telnet && i % 3 == 0 ? 0xFF : 'a' + i % 26); };
        // Send until the far side, which reads nothing, has stopped taking bytes.
        std::size_t written = 0;
        bool stalled = false;
        while (!stalled && written < (std::size_t{8} << 20)) {
            if ((io_in(lsr) & 0x20) == 0) {
                // A full FIFO may still be emptying; stalled once it stays full.
                stalled = !platform::serial_line_wait(base, 200) && (io_in(lsr) & 0x20) == 0;
                continue;
            }
            io_out(rbr, static_cast<std::uint8_t>(byte_at(written)));
            ++written;
        }
        ASSERT_TRUE(stalled);
        EXPECT_EQ(io_in(lsr) & 0x60, 0x00);

        std::string expected = telnet ? "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F\xFF\xFD\x18" : "";
        for (std::size_t i = 0; i < written; ++i) {
            expected.push_back(byte_at(i));
            if (expected.back() == '\xFF') {
                expected.push_back('\xFF');
            }
        }
        const std::string got = far::read_with_timeout(far_fd, expected.size(), patience_ms);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_TRUE(wait_until(base, [] { return (io_in(lsr) & 0x60) == 0x60; }));
    }
}

TEST_F(HostLines, TelnetOnAnInheritedSocketGivesTheKitOnlyTheCallersBytes)
{
    open_socket();
    platform::set_test_env("COMDEV", "telnet:fd:" + std::to_string(pair.near_end));
    EXPECT_EQ(platform::serial_line_kind(base), platform::LineKind::descriptor);
    EXPECT_EQ(far::read_with_timeout(pair.far_end, 12, patience_ms),
              "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F\xFF\xFD\x18");
    const std::string client = std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 18) +
                               std::string("D 1\r\0\xFF\xFF", 7);
    ASSERT_TRUE(far::write_all(pair.far_end, client));
    EXPECT_EQ(receive(5), "D 1\r\xFF");
    const platform::CallerTerminal terminal = platform::serial_line_terminal(base);
    EXPECT_EQ(terminal.columns, 80);
    EXPECT_EQ(terminal.rows, 24);
    send("\xFF\rx");
    EXPECT_EQ(far::read_with_timeout(pair.far_end, 5, patience_ms), std::string("\xFF\xFF\r\0x", 5));
    close_far_side();
    std::uint8_t deltas = 0;
    EXPECT_TRUE(carrier_drops(deltas));
}

TEST(LoneLf, IsOneEnterAndCrLfStaysOne)
{
    struct Case {
        std::vector<std::string> reads;
        std::string kit;
    };
    const std::vector<Case> cases = {
        {{"D 100\n"}, "D 100\r"},
        {{"D 100\r\n"}, "D 100\r"},
        {{"D 100\r", "\nW 5\n"}, "D 100\rW 5\r"},  // CR LF split across reads
        {{"\n\n", "\r\r\n"}, "\r\r\r\r"},     // each bare LF is an Enter; CR CR LF is two
        {{"a\n\rb"}, "a\r\rb"},                     // LF CR: the CR is an Enter of its own
        {{"no line end"}, "no line end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kit);
        platform::LoneLfAsEnter state;
        std::string kit;
        for (std::string read : c.reads) {
            auto* bytes = reinterpret_cast<std::uint8_t*>(read.data());
            kit.append(read.data(), platform::lone_lf_as_enter(state, bytes, read.size()));
        }
        EXPECT_EQ(kit, c.kit);
    }
}

TEST_F(HostLines, OnSocketsABareLfIsTheCallersEnterAndTcpSendsAtOnce)
{
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "a TCP socket" : "a Unix socket");
        platform::reset_uarts();
        int far_fd = -1;
        int near_fd = -1;
        if (tcp) {
            const std::optional<far::Listener> listener = far::listen_on_loopback();
            ASSERT_TRUE(listener.has_value());
            pair.far_end = far::connect_to_loopback(listener->port);
            pair.near_end = far::accept_connection(*listener, patience_ms);
            far::close_descriptor(listener->fd);
            ASSERT_GE(pair.near_end, 0);
            EXPECT_EQ(far::tcp_nodelay_on(pair.near_end), false);  // as the host hands it over
            platform::set_test_env("COMDEV", "fd:" + std::to_string(pair.near_end));
        } else {
            open_socket();
        }
        far_fd = pair.far_end;
        near_fd = pair.near_end;
        // What nc or socat sends for "D 100", Enter, "W 5", Enter, "Q", Enter.
        ASSERT_TRUE(far::write_all(far_fd, "D 100\nW 5\r\nQ\n"));
        EXPECT_EQ(receive(12), "D 100\rW 5\rQ\r");
        if (tcp) {
            EXPECT_EQ(far::tcp_nodelay_on(near_fd), true);
            platform::reset_uarts();
            EXPECT_EQ(far::tcp_nodelay_on(near_fd), false);  // the host's socket as it was
        }
        far::close_descriptor(pair.far_end);
        far::close_descriptor(pair.near_end);
        pair = {};
    }
}

TEST_F(HostLines, AUtf8CallerOnAPty)
{
    open_pty();
    platform::set_test_env("CALLER_CHARSET", "utf-8");
    send("\xC9\x18\x1B[0m");
    EXPECT_EQ(far::read_with_timeout(pty.master, 10, patience_ms), "╔↑\x1B[0m");
    ASSERT_TRUE(far::write_all(pty.master, "é\r"));
    EXPECT_EQ(receive(2), "\x82\r");
}

TEST_F(HostLines, DtrLowOnAPtyIsRecordedOnly)
{
    open_pty();
    io_out(mcr, 0x00);
    EXPECT_EQ(io_in(mcr), 0x00);
    send("still here");
    EXPECT_EQ(far::read_with_timeout(pty.master, 10, patience_ms), "still here");
    ASSERT_TRUE(far::write_all(pty.master, "ok"));
    EXPECT_EQ(receive(2), "ok");
    EXPECT_EQ(io_in(msr) & 0x80, 0x80);
    io_out(mcr, 0x03);
    EXPECT_EQ(io_in(mcr), 0x03);
}

TEST_F(HostLines, CarrierDropsWhenTheFarSideCloses)
{
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pty");
        platform::reset_uarts();
        if (socket) {
            open_socket();
        } else {
            open_pty();
        }
        ASSERT_EQ(io_in(msr) & 0x80, 0x80);
        ASSERT_TRUE(far::write_all(socket ? pair.far_end : pty.master, "bye"));
        EXPECT_EQ(receive(3), "bye");
        close_far_side();
        std::uint8_t deltas = 0;
        EXPECT_TRUE(carrier_drops(deltas));
        EXPECT_EQ(deltas & 0x08, 0x08);

        // With nobody there, what the door sends goes nowhere instead of filling up.
        for (int i = 0; i < 10000; ++i) {
            io_out(rbr, 'z');
        }
        EXPECT_TRUE(wait_until(base, [] { return (io_in(lsr) & 0x60) == 0x60; }));
    }
}

// An interrupt handler that moves received bytes, as the door's does.
std::string handled;
void receive_handler()
{
    while ((io_in(base + 2) & 0x01) == 0) {
        if ((io_in(lsr) & 0x01) != 0) {
            handled.push_back(static_cast<char>(io_in(rbr)));
        }
    }
    io_out(0x20, 0x20);
}

TEST_F(HostLines, AnInheritedSocketThroughTheInterruptHandler)
{
    open_socket();
    handled.clear();
    EXPECT_EQ(platform::serial_line_kind(base), platform::LineKind::descriptor);
    platform::set_interrupt_vector(0x0C, receive_handler);
    io_out(base + 1, 0x01);
    io_out(mcr, 0x0B);
    io_out(0x21, 0xA8);

    ASSERT_TRUE(far::write_all(pair.far_end, "ping"));
    EXPECT_TRUE(wait_until(base, [] {
        platform::service_interrupts();
        return handled.size() >= 4;
    }));
    EXPECT_EQ(handled, "ping");
    send("pong");
    EXPECT_EQ(far::read_with_timeout(pair.far_end, 4, patience_ms), "pong");

    // The descriptor is the host's: left open and as it was.
    platform::reset_uarts();
    EXPECT_FALSE(far::is_nonblocking(pair.near_end));
    ASSERT_TRUE(far::write_all(pair.near_end, "x"));
    EXPECT_EQ(far::read_with_timeout(pair.far_end, 1, patience_ms), "x");
}

// A transmit interrupt's run of bytes goes straight into the line's FIFO,
// in order across the FIFO's end, and stops after one byte when a received
// byte waits: the handler's next IIR read shows that first.
TEST_F(HostLines, ATransmitRunFillsTheLineFifoAndStopsForAReceivedByte)
{
    open_socket();
    io_out(base + 1, 0x03);                 // IER: received data, transmit
    ASSERT_EQ(io_in(base + 2) & 0x0F, 0x02);
    for (int round = 0; round < 3; ++round) {  // 9000 bytes: past the FIFO's 8192
        std::string text(3000, static_cast<char>('a' + round));
        text.back() = '\n';
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        EXPECT_EQ(platform::uart_transmit_run(base, bytes, text.size()), text.size());
        EXPECT_EQ(far::read_with_timeout(pair.far_end, text.size(), patience_ms), text);
    }
    ASSERT_TRUE(far::write_all(pair.far_end, "k"));
    ASSERT_TRUE(wait_until(base, [] { return (io_in(lsr) & 0x01) != 0; }));
    EXPECT_EQ(platform::uart_transmit_run(base, reinterpret_cast<const std::uint8_t*>("xyz"), 3), 1U);
    EXPECT_EQ(io_in(base + 2) & 0x0F, 0x04);
    EXPECT_EQ(far::read_with_timeout(pair.far_end, 1, patience_ms), "x");
}

TEST_F(HostLines, TheCallerOnStandardInputAndOutput)
{
    const std::optional<far::DescriptorPair> input = far::open_pipe();
    const std::optional<far::DescriptorPair> output = far::open_pipe();
    ASSERT_TRUE(input && output);
    platform::set_test_env("COMDEV", "-");

    // Nothing may be checked while descriptor 1 is the pipe: the results are
    // kept and looked at once standard output is back.
    struct Results {
        bool redirected = false;
        platform::LineKind kind = platform::LineKind::none;
        std::string received;
        std::string sent;
        bool carrier_dropped = false;
        bool made_nonblocking = true;
    } results;
    results.redirected = far::redirect_stdio(input->near_end, output->far_end);
    if (results.redirected) {
        results.kind = platform::serial_line_kind(base);
        (void)far::write_all(input->far_end, "key");
        results.received = receive(3);
        for (const char c : std::string("screen")) {
            io_out(rbr, static_cast<std::uint8_t>(c));
        }
        results.sent = far::read_with_timeout(output->near_end, 6, patience_ms);
        far::close_descriptor(input->far_end);
        std::uint8_t deltas = 0;
        results.carrier_dropped = carrier_drops(deltas);
        results.made_nonblocking = far::is_nonblocking(input->near_end) || far::is_nonblocking(output->far_end);
        platform::reset_uarts();
    }
    far::restore_stdio();
    for (const int fd : {input->near_end, output->near_end, output->far_end}) {
        far::close_descriptor(fd);
    }

    ASSERT_TRUE(results.redirected);
    EXPECT_EQ(results.kind, platform::LineKind::stdio);
    EXPECT_EQ(results.received, "key");
    EXPECT_EQ(results.sent, "screen");
    EXPECT_TRUE(results.carrier_dropped);     // end of input is carrier loss
    EXPECT_FALSE(results.made_nonblocking);   // the host's pipes are left as they were
}

TEST_F(HostLines, ATerminalOnStandardInputIsRawForTheVisit)
{
    open_pty();
    ASSERT_TRUE(far::make_cooked(pty.slave));
    platform::set_test_env("COMDEV", "-");
    struct Results {
        bool redirected = false;
        platform::LineKind kind = platform::LineKind::none;
        bool raw = false;
        std::string received;
        std::string sent;
        bool raw_after = true;
    } results;
    results.redirected = far::redirect_stdio(pty.slave, pty.slave);
    if (results.redirected) {
        results.kind = platform::serial_line_kind(base);
        results.raw = far::terminal_is_raw(pty.slave);
        (void)far::write_all(pty.master, "a\r");
        results.received = receive(2);
        for (const char c : std::string("b\n")) {
            io_out(rbr, static_cast<std::uint8_t>(c));
        }
        results.sent = far::read_with_timeout(pty.master, 2, patience_ms);
        platform::reset_uarts();
        results.raw_after = far::terminal_is_raw(pty.slave);
    }
    far::restore_stdio();

    ASSERT_TRUE(results.redirected);
    EXPECT_EQ(results.kind, platform::LineKind::stdio);
    EXPECT_TRUE(results.raw);
    EXPECT_EQ(results.received, "a\r");
    EXPECT_EQ(results.sent, "b\n");
    EXPECT_FALSE(results.raw_after);
}

TEST_F(HostLines, AHangupSignalDropsCarrier)
{
    open_pty();
    ASSERT_EQ(io_in(msr) & 0x80, 0x80);
    platform::serial_line_hangup();
    std::uint8_t deltas = 0;
    EXPECT_TRUE(carrier_drops(deltas));
    // Only the caller's carrier: the line still carries bytes.
    send("gone");
    EXPECT_EQ(far::read_with_timeout(pty.master, 4, patience_ms), "gone");
}

TEST_F(HostLines, ATimeSliceEndsAtOnceForTheCallersByteOrHangUp)
{
    for (const bool hang_up : {false, true}) {
        SCOPED_TRACE(hang_up ? "hang-up" : "byte");
        platform::use_test_platform();
        open_socket();
        platform::use_host_clock();
        ASSERT_NE(io_in(msr) & 0x80, 0);  // opens the line
        ASSERT_TRUE(platform::serial_line_wait(base, patience_ms));  // the thread's first report
        far_fd_before_wait = pair.far_end;
        hang_up_before_wait = hang_up;
        platform::set_before_wait_hook(far_side_acts);
        platform::set_next_slice_ms(patience_ms);  // nothing else due: only the line can end it
        const auto start = std::chrono::steady_clock::now();
        platform::desqview_release_slice();
        const auto slept = std::chrono::steady_clock::now() - start;
        platform::set_before_wait_hook(nullptr);
        if (hang_up) {
            pair.far_end = -1;  // closed by the far side
            EXPECT_EQ(io_in(msr) & 0x80, 0);
        } else {
            EXPECT_EQ(io_in(lsr) & 0x01, 0x01);
            EXPECT_EQ(io_in(rbr), 'k');
        }
        // Well short of the slice's patience_ms: the line ended it, not the time.
        EXPECT_LT(slept, std::chrono::milliseconds(patience_ms / 2));
        platform::reset_uarts();
        far::close_descriptor(pair.near_end);
        far::close_descriptor(pair.far_end);
        pair = far::DescriptorPair{};
    }
}

// On the host's clock a pty's or socket's bytes are the door's to move: what
// it queues waits in the FIFO until it is about to wait (then it goes in
// one write, LSR showing the transmitter empty at once) or a gather's worth
// waits; what the far side does not take yet goes on through the line
// thread with no more help from the door, whole and in order.
TEST_F(HostLines, TheDoorWritesItsLineWhenItWaitsOrHasAGather)
{
    for (const bool on_socket : {true, false}) {
        SCOPED_TRACE(on_socket ? "socket" : "pty");
        platform::use_test_platform();
        int far_fd = -1;
        if (on_socket) {
            open_socket();
            far_fd = pair.far_end;
        } else {
            open_pty();
            far_fd = pty.master;
        }
        platform::use_host_clock();
        ASSERT_NE(io_in(msr) & 0x80, 0);  // opens the line

        send("first screen");
        EXPECT_EQ(io_in(lsr) & 0x40, 0x00);  // queued, not yet written
        platform::run_before_wait_hook();
        EXPECT_EQ(io_in(lsr) & 0x60, 0x60);  // written before the door sleeps
        EXPECT_EQ(far::read_with_timeout(far_fd, 12, patience_ms), "first screen");

        if (on_socket) {
            const std::string gather(platform::LineFifos::fast_gather_bytes, 'g');
            std::uint8_t lsr_seen = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(gather.data());
            ASSERT_EQ(platform::uart_send_run_if_ready(base, bytes, gather.size(), lsr_seen), gather.size());
            EXPECT_EQ(io_in(lsr) & 0x40, 0x40);  // a gather leaves at once, no wait needed
            EXPECT_EQ(far::read_with_timeout(far_fd, gather.size(), patience_ms), gather);
        }

        // More than the far side takes while it reads nothing: the rest is
        // the line thread's, and reaches the far side once it reads.
        const std::string sent = send_until_full();
        ASSERT_LT(sent.size(), std::size_t{16} << 20);
        EXPECT_EQ(far::read_with_timeout(far_fd, sent.size(), patience_ms), sent);
        platform::reset_uarts();
        for (int* fd : {&pty.master, &pty.slave, &pair.near_end, &pair.far_end}) {
            far::close_descriptor(*fd);
            *fd = -1;
        }
    }
}

// A pty takes a few KB at a time, and the rest of a chunk already copied
// for it is written from that copy: once the door clears the transmit FIFO
// (FCR), nothing of what it held may follow, only what is queued after.
TEST_F(HostLines, NothingOfAClearedTransmitFifoFollowsWhatTheFarSideTook)
{
    open_pty();
    platform::use_host_clock();
    ASSERT_NE(io_in(msr) & 0x80, 0);  // opens the line
    const std::string sent = send_until_full();
    ASSERT_LT(sent.size(), std::size_t{16} << 20);
    io_out(base + 2, 0x05);  // FCR: FIFOs on, transmit FIFO cleared
    send("AFTER");
    platform::run_before_wait_hook();
    std::string got;
    ASSERT_TRUE(far::read_until(pty.master, got, "AFTER", patience_ms));
    ASSERT_TRUE(got.ends_with("AFTER"));
    const std::size_t took = got.size() - 5;
    ASSERT_LT(took, sent.size());  // the FIFO still held some when it was cleared
    EXPECT_TRUE(got.compare(0, took, sent, 0, took) == 0);
}

// The line thread writes a pty in blocking writes: with a far side that
// reads nothing, a hang-up signal still drops the carrier at once, and
// closing the line still ends the write it is in; what had left by then is
// what was queued, in order.
TEST_F(HostLines, AHangUpOrAClosingEndsAWriteToAFarSideThatReadsNothing)
{
    for (const bool hang_up : {true, false}) {
        SCOPED_TRACE(hang_up ? "hang-up" : "closing");
        platform::use_test_platform();
        open_pty();
        platform::use_host_clock();
        ASSERT_NE(io_in(msr) & 0x80, 0);  // opens the line
        const std::string sent = send_until_full();
        ASSERT_LT(sent.size(), std::size_t{16} << 20);
        if (hang_up) {
            platform::serial_line_hangup();
            std::uint8_t deltas = 0;
            EXPECT_TRUE(carrier_drops(deltas));
        }
        platform::reset_uarts();  // closes the line; returns only once its thread has ended
        std::string got;
        (void)far::read_until(pty.master, got, "never", 200);
        ASSERT_FALSE(got.empty());
        EXPECT_TRUE(got.size() <= sent.size() && sent.compare(0, got.size(), got) == 0);
        for (int* fd : {&pty.master, &pty.slave}) {
            far::close_descriptor(*fd);
            *fd = -1;
        }
    }
}

TEST_F(HostLines, ComdevServesTheFirstBaseTheDoorUses)
{
    open_pty();
    EXPECT_EQ(io_in(0x2E8 + 6) & 0x80, 0x80);
    EXPECT_EQ(platform::serial_line_kind(0x2E8), platform::LineKind::pty);
    EXPECT_EQ(platform::serial_line_kind(base), platform::LineKind::none);
    EXPECT_EQ(io_in(lsr), 0xFF);
}

TEST_F(HostLines, ALineThatCannotBeOpenedLeavesAPortWithNobodyOnIt)
{
    open_pty();
    struct Case {
        const char* comdev;
        const char* charset;
    };
    for (const Case& c : {Case{"/nonexistent/ttyS9", ""}, Case{"telnet:fd:99999", ""}, Case{nullptr, "latin1"}}) {
        SCOPED_TRACE(c.comdev != nullptr ? c.comdev : c.charset);
        platform::reset_uarts();
        platform::set_test_env("COMDEV", c.comdev != nullptr ? std::string(c.comdev) : pty.slave_path);
        platform::set_test_env("CALLER_CHARSET", c.charset);
        EXPECT_EQ(platform::serial_line_kind(base), platform::LineKind::none);
        EXPECT_TRUE(platform::uart_present(base));
        EXPECT_EQ(io_in(msr) & 0x90, 0x10);  // no carrier; CTS on so that nothing waits
        io_out(rbr, 'x');
        EXPECT_EQ(io_in(lsr), 0x60);
    }
}

TEST_F(HostLines, TestsNeverOpenTheMachinesOwnPorts)
{
    EXPECT_EQ(platform::serial_line_kind(base), platform::LineKind::none);
    EXPECT_EQ(io_in(lsr), 0xFF);
    EXPECT_FALSE(platform::uart_present(0x2F8));
}

}  // namespace
