// Which host line serves a UART, and the line itself.
//
// COMDEV, when set, names the line for the port the door uses (else the
// host's drop file may, set_drop_file_line): a device or
// pty path, "-" for a caller on the door's own standard input and output
// (as Linux BBS hosts run native doors, on a pty or on plain pipes), or
// "fd:N" for an inherited, connected descriptor such as a socket whose
// telnet the host has already removed. "telnet:" before any of these
// ("telnet:-", "telnet:fd:N") says the line carries raw telnet, which the
// line then speaks itself; CALLER_CHARSET=utf-8 makes the caller's side of
// any line UTF-8. Without either the standard base addresses map to
// /dev/ttyS0 (3F8h), ttyS1 (2F8h), ttyS2 (3E8h) and ttyS3 (2E8h). On a
// socket or pipe line without telnet a bare LF is the caller's Enter; a
// socket sends each write at once (TCP_NODELAY, put back at close).
//
// A device is put in raw mode with its speed and framing left as found,
// and restored when the line closes (also on exit and on a fatal signal).
// A terminal on standard input is put in raw mode for the visit and
// restored. A pty has no modem lines: CTS is on, DCD is on until the far
// side closes. End of input, a hang-up or SIGHUP is carrier loss.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/line/telnet_line.h"
#include "platform/line/uart_registers.h"

namespace platform {

enum class LineKind : std::uint8_t { none, device, pty, stdio, descriptor };

// The line a host's drop file gives the door's port, in COMDEV's form
// (DOOR32.SYS's handle as "fd:N" or "telnet:fd:N"); used where COMDEV is
// unset, which still wins. Empty: none.
void set_drop_file_line(std::string name);

// Whether fd is an open descriptor of this process (a handle a drop file
// names must be one).
bool descriptor_is_open(int fd);

// The kind of line that serves the UART at base (opening it if needed);
// none when no line can be found for it.
LineKind serial_line_kind(std::uint16_t base);

// The host line open for the UART at base when it was chosen by the port's
// standard address (COM1 is /dev/ttyS0 ...) rather than named by COMDEV;
// empty otherwise.
std::string standard_line_in_use(std::uint16_t base);

// What a telnet caller's client reported of its terminal at base; empty on
// any other line, and until the client has said.
CallerTerminal serial_line_terminal(std::uint16_t base);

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
// something (bytes in, room out, the transmit FIFO empty, a modem line
// changed, the far side gone); true when it did. For tests and tools, which
// have no time-slice poll, and for the BIOS's status waits.
bool serial_line_wait(std::uint16_t base, int timeout_ms);

inline constexpr std::size_t cache_line_size = 64;

struct HostLine;  // serial_line.cpp's

// One direction of a chip's FIFOs, shared by the door's thread and the line
// thread without a lock: one side puts entries in and moves head, the other
// takes them out and moves tail. Both counts only grow; an entry lives in
// slot count % Capacity. Each count has a cache line of its own, so that the
// side moving it does not take the other side's line away on every byte.
template <class Entry, std::size_t Capacity>
struct FifoRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "the slot is the count's low bits");
    static constexpr std::size_t capacity = Capacity;
    alignas(cache_line_size) std::atomic<std::size_t> head{0};
    alignas(cache_line_size) std::atomic<std::size_t> tail{0};
    alignas(cache_line_size) std::array<Entry, Capacity> slots{};
};

template <class Entry, std::size_t Capacity>
std::size_t fifo_count(const FifoRing<Entry, Capacity>& ring)
{
    const std::size_t tail = ring.tail.load(std::memory_order_acquire);
    return ring.head.load(std::memory_order_acquire) - tail;
}

// The side that puts in: true when the entry went in, false when the FIFO
// was full. `waiting` is how many entries wait now, this one included (as
// far as this side has seen the other take them).
template <class Entry, std::size_t Capacity>
bool fifo_put(FifoRing<Entry, Capacity>& ring, Entry entry, std::size_t& waiting)
{
    const std::size_t head = ring.head.load(std::memory_order_relaxed);
    const std::size_t tail = ring.tail.load(std::memory_order_acquire);
    if (head - tail >= Capacity) {
        return false;
    }
    ring.slots[head & (Capacity - 1)] = entry;
    ring.head.store(head + 1, std::memory_order_release);
    waiting = head + 1 - tail;
    return true;
}

// What a chip shares with its host line's thread. The receive FIFO is filled
// by the line thread (or, on a simulated chip, by the test) and emptied by
// the door; the transmit FIFO the other way round. The door's register
// accesses take no lock: the FIFOs' counts and MSR are atomics, and the two
// threads wake each other only at the edges described at the flags.
//
// On a line without modem lines (a pty, a socket, pipes) the door moves the
// bytes itself where it can (door_moves): it writes what it queued when it
// is about to wait or has gathered gather_limit bytes, and reads the line
// when it waits; the line thread takes over only output the far side cannot
// take yet, and reads while it has output to move. Such a line has deep
// FIFOs: a pty or socket has large buffers of its own, and a Ctrl-S stops
// what the door queues next, not what the host holds. A real serial device
// keeps the small FIFO and the line thread moves everything, so that the
// caller's Ctrl-S stops output within a few characters.
struct LineFifos {
    static constexpr std::size_t receive_capacity = 65536;
    static constexpr std::size_t transmit_storage = 131072;
    // Room for two of the line thread's gathered writes: one goes out while
    // the door fills the other half. Kept small on a real device, as all of
    // it still goes out after the caller's Ctrl-S, at the line's speed.
    static constexpr std::size_t transmit_capacity = 8192;
    static constexpr std::size_t fast_transmit_capacity = transmit_storage;
    // While the door streams, the line thread gathers what follows a write
    // for a moment, or until this much waits (each write to a pty or a
    // socket costs about the same however small).
    static constexpr std::size_t gather_bytes = 4096;
    // What the door writes at once to a line it moves itself: at least a
    // whole segment of loopback TCP (about 64 KB), since Nagle's algorithm
    // holds a shorter write back until the last one is acknowledged.
    static constexpr std::size_t fast_gather_bytes = 65536;

    // Set when the line opens, before its thread starts; fixed after.
    std::size_t transmit_limit = transmit_capacity;
    std::size_t gather_limit = gather_bytes;
    // The room the line thread reports to a door that found the FIFO full:
    // as soon as there is any on a device, from half the FIFO on a line the
    // door moves itself.
    std::size_t resume_limit = transmit_capacity;
    bool door_moves = false;

    // Received bytes; the high byte holds the LSR error bits (1-4) that come
    // with it, and bit 15 once LSR has shown them. Only the door marks an
    // entry, and only entries it has yet to take.
    FifoRing<std::uint16_t, receive_capacity> received;
    FifoRing<std::uint8_t, transmit_storage> to_send;
    alignas(cache_line_size) std::atomic<std::uint8_t> msr{msr_cts | msr_dsr | msr_dcd};

    // How the line thread sleeps, as far as the door must know: busy (it
    // looks at the transmit FIFO again by itself), idle (nothing to send:
    // the door's next byte must wake it) or gathering (a few bytes wait
    // after a write while the door streams; it sends them after a moment,
    // or at once when the door has queued gather_limit bytes, is about to wait,
    // or finds the FIFO full).
    alignas(cache_line_size) std::atomic<std::uint8_t> line_sleep{0};
    // The receive FIFO was full, so the line thread stopped reading: the
    // door wakes it when it takes a byte.
    std::atomic<bool> receive_stalled{false};
    // The door found the transmit FIFO full: the line thread reports as soon
    // as it has made room, so the door never waits out a time slice for it.
    std::atomic<bool> room_wanted{false};
    // door_moves: the door hands the line thread output the far side did not
    // take (set before the door wakes it; the thread clears it).
    std::atomic<bool> hand_over{false};

    // Taking bytes out of the transmit FIFO: the line thread holds this
    // while it copies a chunk and while it moves tail; the door holds it
    // when it clears the FIFO (FCR, close), which is the one time the door
    // moves the transmit tail. taken is notified whenever tail moves.
    std::mutex take_lock;
    std::condition_variable taken;

    // The door's alone.
    int wake_fd = -1;                   // the line thread's eventfd; -1 without a line
    HostLine* host = nullptr;           // the line, while it is open
    std::int64_t held_since_ms = -1;    // door_moves: when the bytes waiting now began to wait
    bool line_closed = false;           // no line moves the bytes any more
    std::size_t unreported_errors = 0;  // entries whose error bits LSR has not shown
    bool overrun = false;               // a byte was lost to a full receive FIFO
};

// The modem inputs given in `which` (of bits 4-7) become those of `inputs`,
// with MSR's delta bit for each change (trailing edge only for RI). True
// when anything changed.
bool set_modem_inputs(LineFifos& fifos, std::uint8_t which, std::uint8_t inputs);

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
// LineFifos::line_sleep.
inline constexpr std::uint8_t line_busy = 0;
inline constexpr std::uint8_t line_idle = 1;
inline constexpr std::uint8_t line_gathering = 2;

// The door's side of the wake-ups, for the UART emulation. It put a byte in
// the transmit FIFO, which now holds `waiting` as far as it has seen: an
// idle line thread must be woken for it, a gathering one once gather_limit
// bytes wait. The count alone cannot tell: a door held up between reading the
// tail and moving the head sees bytes the thread has sent meanwhile. The
// fence pairs with the thread's between saying it sleeps and its last look
// at the FIFO, so that one side always sees the other.
//
// While the thread is busy (as when the door streams), or gathering with
// fewer than gather_limit queued (it looks again by itself), the fence is
// left out: a byte whose wake-up that loses is sent once the next byte sees
// the thread asleep, or at the latest when the door waits (the before-wait
// point wakes every line with bytes queued).
inline bool wakes_line(const LineFifos& fifos, std::size_t waiting)
{
    const std::uint8_t seen = fifos.line_sleep.load(std::memory_order_relaxed);
    if (seen == line_busy || (seen == line_gathering && waiting < fifos.gather_limit)) {
        return false;
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const std::uint8_t sleep = fifos.line_sleep.load(std::memory_order_relaxed);
    return sleep == line_idle || (sleep == line_gathering && waiting >= fifos.gather_limit);
}
void serial_line_bytes_queued(LineFifos& fifos);
// On a line the door moves (door_moves): writes what waits in the transmit
// FIFO now, as far as the far side takes it, and hands what it does not
// take to the line thread; with look_at_input, reads what the line has
// too. Nothing while the line thread is moving the output itself. True
// when bytes went.
bool serial_line_flush(LineFifos& fifos, bool look_at_input);
// The door queued bytes on a door_moves line that it will write itself:
// from now on they count as held (serial_lines_overdue).
void serial_line_held(LineFifos& fifos);
// Called by the DOS file layer at every call: bytes a door_moves line has
// held for held_patience_ms while the door works without waiting (a long
// search, a slow disk) go out now, so that a caller never waits long
// behind the door's file work for text it was already sent.
inline constexpr std::int64_t held_patience_ms = 10;
void serial_lines_overdue();
// It took a byte from the receive FIFO: a line thread that stopped reading
// at a full FIFO reads again.
void serial_line_byte_taken(LineFifos& fifos);
// It found the transmit FIFO full; true when, looking again after asking to
// be told, there is room after all.
bool serial_line_room_wanted(LineFifos& fifos);
// Just before the door waits (the multitasker's before-wait point): every
// line with bytes queued is awake to send them.
void serial_lines_before_wait();
// MCR's DTR and RTS, to the line's modem lines where it has them.
void serial_line_modem_control(std::uint16_t base, bool dtr, bool rts);

}  // namespace platform
