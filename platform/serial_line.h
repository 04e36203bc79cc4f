// Which host line serves a UART, and the line itself.
//
// COMDEV, when set, names the line for the port the door uses: a device or
// pty path, "-" for a caller on the door's own standard input and output
// (as Linux BBS hosts run native doors, on a pty or on plain pipes), or
// "fd:N" for an inherited, connected descriptor such as a socket whose
// telnet the host has already removed. Without COMDEV the standard base
// addresses map to /dev/ttyS0 (3F8h), ttyS1 (2F8h), ttyS2 (3E8h) and
// ttyS3 (2E8h).
//
// A device is put in raw mode with its speed and framing left as found,
// and restored when the line closes (also on exit and on a fatal signal).
// A terminal on standard input is put in raw mode for the visit and
// restored. A pty has no modem lines: CTS is on, DCD is on until the far
// side closes. End of input, a hang-up or SIGHUP is carrier loss.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace platform {

enum class LineKind : std::uint8_t { none, device, pty, stdio, descriptor };

// The kind of line that serves the UART at base (opening it if needed);
// none when no line can be found for it.
LineKind serial_line_kind(std::uint16_t base);

// Restores and closes every host line; safe to call more than once.
void close_serial_lines();

// Called from the SIGHUP handler (and SIGTERM's): marks the caller's line as
// hung up, so DCD drops at the next look.
void serial_line_hangup();

// From a fatal signal: puts every terminal the platform changed (the
// caller's line, the sysop's terminal) back as it was found. Only
// async-signal-safe calls.
void restore_lines_from_signal();

// A terminal that another piece (the sysop's console) changes: its state
// now is what restore_lines_from_signal puts back. forget_terminal_state
// once that piece has restored it itself.
void remember_terminal_state(int fd);
void forget_terminal_state(int fd);

// Waits up to timeout_ms of real time for the line at base to report
// something (bytes in, room out, a modem line changed, the far side gone);
// true when it did. For tests and tools, which have no time-slice poll.
bool serial_line_wait(std::uint16_t base, int timeout_ms);

// What a chip shares with its host line's thread: the FIFOs and the modem
// status, under one lock. Nothing else of the chip is touched by that
// thread.
struct LineFifos {
    static constexpr std::size_t receive_capacity = 65536;
    static constexpr std::size_t transmit_capacity = 4096;

    std::mutex lock;
    std::condition_variable sent;       // to_send got shorter, or the line went
    // Received bytes; the high byte holds the LSR error bits (1-4) that come
    // with it, and bit 15 once LSR has shown them.
    std::deque<std::uint16_t> received;
    std::size_t unreported_errors = 0;  // entries whose error bits LSR has not shown
    bool overrun = false;               // a byte was lost to a full receive FIFO
    std::deque<std::uint8_t> to_send;
    bool line_closed = false;           // no line moves the bytes any more
    bool dcd = true;
    bool cts = true;
    bool dsr = true;
    bool ri = false;
    std::uint8_t msr_deltas = 0;        // MSR bits 0-3, cleared when MSR is read
};

// Under the lock: the modem inputs as they are now, with MSR's delta bits
// for each change (trailing edge only for RI).
void set_modem_inputs(LineFifos& fifos, bool dcd, bool cts, bool dsr, bool ri);

// For the UART emulation: the host line for the chip at base.
enum class LineOpen : std::uint8_t { not_mapped, opened, failed };
struct LineSettings {
    std::uint8_t lcr = 0x03;            // framing as found: 8 data bits, no parity, 1 stop bit
    std::uint16_t divisor = 1;          // 115200 / speed
    bool dtr = true;
    bool rts = true;
};
// Finds and opens the line that serves base and starts its thread on fifos,
// which must outlive the line. not_mapped: no line belongs to base; failed:
// one does, but it cannot be used (the reason went to standard error).
LineOpen open_serial_line(std::uint16_t base, LineFifos& fifos, LineSettings& found);
// The door put bytes in an empty transmit FIFO, or took bytes from a full
// receive FIFO: the line thread has work again.
void serial_line_kick(std::uint16_t base);
// MCR's DTR and RTS, to the line's modem lines where it has them.
void serial_line_modem_control(std::uint16_t base, bool dtr, bool rts);

}  // namespace platform
