#include "platform/line/uart.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/environment.h"
#include "platform/line/interrupts.h"
#include "platform/host/multitasker.h"
#include "platform/line/serial_line.h"
#include "platform/line/uart_registers.h"

namespace platform {

namespace {

// A received entry: the byte, LSR's error bits for it in the high byte, and
// bit 15 once LSR has shown them.
constexpr std::uint16_t entry_error_shift = 8;
constexpr std::uint16_t entry_errors = lsr_errors << entry_error_shift;
constexpr std::uint16_t entry_reported = 0x8000;

// No UART sits below 100h: that is the system board's (8259, timer, DMA).
constexpr std::uint16_t lowest_uart_base = 0x100;
constexpr std::size_t max_chips = 8;

struct Chip {
    std::uint16_t base = 0;
    std::uint8_t irq = 4;
    bool simulated = false;
    bool has_line = false;       // a host line thread moves the bytes

    std::uint8_t ier = 0;
    std::uint8_t lcr = 0x03;  // 8 data bits, no parity, 1 stop bit
    std::uint8_t mcr = mcr_dtr | mcr_rts;
    std::uint8_t fcr = 0;
    int fcr_writes = 0;
    std::uint8_t scratch = 0;
    std::uint16_t divisor = 3;
    bool fifos_on = false;
    std::size_t trigger_level = 1;
    bool thre_pending = false;   // the transmit cause, as latched by the chip
    bool transmit_was_full = false;
    std::uint8_t last_received = 0;

    // The simulated far side.
    bool far_side_held = false;
    std::string sent;
    SimResponder responder;
    std::string responder_line;                  // taken since the last CR
    std::vector<std::string> lines_for_responder;  // complete, not yet answered
    std::multimap<std::int64_t, bool> dcd_changes;  // test clock moment -> DCD

    // Shared with the line thread; everything above is the door's thread's.
    LineFifos fifos;
};

std::array<std::unique_ptr<Chip>, max_chips> chips{};
// The chips there are, in slot order, for the interrupt lines.
std::array<Chip*, max_chips> chips_in_use{};
std::size_t chips_in_use_count = 0;
Chip* sim_chip = nullptr;
Chip* recent_chip = nullptr;              // the chip of the last port used
std::set<std::uint16_t> bases_looked_up;  // host lines looked for already

// After a chip came or went.
void list_chips()
{
    recent_chip = nullptr;
    chips_in_use_count = 0;
    for (const auto& chip : chips) {
        if (chip) {
            chips_in_use[chips_in_use_count++] = chip.get();
        }
    }
}

std::uint8_t standard_irq(std::uint16_t base)
{
    switch (base) {
    case 0x3F8:
    case 0x3E8:
        return 4;
    case 0x2F8:
    case 0x2E8:
        return 3;
    default:
        return 4;
    }
}

// The IRQ the emulated board wires a host chip to: COMIRQ when it names one
// of the first 8259's (as the door reads it: digits only), else the PC's
// usual IRQ for the base.
std::uint8_t host_irq(std::uint16_t base)
{
    const std::string text = env_value("COMIRQ").value_or("");
    unsigned value = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10U + static_cast<unsigned>(c - '0'), 1000U);
        }
    }
    if (value >= 1 && value <= 7) {
        return static_cast<std::uint8_t>(value);
    }
    return standard_irq(base);
}

Chip* add_chip(std::unique_ptr<Chip> chip)
{
    for (auto& slot : chips) {
        if (!slot) {
            slot = std::move(chip);
            list_chips();
            set_service_hook(service_interrupts);
            return slot.get();
        }
    }
    return nullptr;
}

bool chip_has_port(const Chip& chip, std::uint16_t port)
{
    return static_cast<std::uint16_t>(port - chip.base) < uart_register_count;
}

Chip* find_chip(std::uint16_t port)
{
    for (const auto& chip : chips) {
        if (chip && chip_has_port(*chip, port)) {
            return chip.get();
        }
    }
    return nullptr;
}

// A host chip, created at the first access of its base when a host line
// belongs to it. A line that cannot be opened still leaves a chip, one with
// nobody on it: no carrier, and what it sends goes nowhere.
Chip* attach_host_chip(std::uint16_t base)
{
    const bool slot_free = std::any_of(chips.begin(), chips.end(), [](const auto& chip) { return !chip; });
    if (base < lowest_uart_base || bases_looked_up.count(base) != 0 || !slot_free) {
        return nullptr;
    }
    bases_looked_up.insert(base);
    auto chip = std::make_unique<Chip>();
    chip->base = base;
    chip->irq = host_irq(base);
    LineSettings found;
    const LineOpen result = open_serial_line(base, chip->fifos, found);
    if (result == LineOpen::not_mapped) {
        return nullptr;
    }
    chip->lcr = found.lcr;
    chip->divisor = found.divisor;
    chip->mcr = static_cast<std::uint8_t>((found.dtr ? mcr_dtr : 0) | (found.rts ? mcr_rts : 0));
    if (result == LineOpen::failed) {
        chip->fifos.line_closed = true;
        (void)set_modem_inputs(chip->fifos, msr_dcd | msr_dsr, 0);
    } else {
        chip->has_line = true;
    }
    return add_chip(std::move(chip));
}

// Kept out of line: it is seldom needed, and inlined it would weigh on
// every register access.
[[gnu::noinline]] Chip* look_for_chip(std::uint16_t port)
{
    Chip* chip = find_chip(port);
    if (chip == nullptr) {
        chip = attach_host_chip(static_cast<std::uint16_t>(port & ~7U));
        if (chip != nullptr && !chip_has_port(*chip, port)) {
            chip = nullptr;
        }
    }
    if (chip != nullptr) {
        recent_chip = chip;
    }
    return chip;
}

// Every register access comes here; the door talks to one chip at a time, so
// the last one found answers without a search.
Chip* chip_for_port(std::uint16_t port)
{
    Chip* chip = recent_chip;
    return chip != nullptr && chip_has_port(*chip, port) ? chip : look_for_chip(port);
}

// The door put bytes in a host line's transmit FIFO, which now holds
// `waiting`: a line the door moves itself is written at once when a
// gather's worth waits and its thread is not moving the output (else it
// goes before the door next waits); otherwise the line thread is woken as
// wakes_line says. The bytes waiting after it.
//
// (The before-wait point writes what is held; so does the DOS file layer
// once it has been held for held_patience_ms.)
std::size_t bytes_queued(LineFifos& fifos, std::size_t waiting)
{
    if (fifos.door_moves) {
        if (waiting >= fifos.gather_limit && fifos.line_sleep.load(std::memory_order_relaxed) != line_busy) {
            (void)serial_line_flush(fifos, true);
            return fifo_count(fifos.to_send);
        }
        if (fifos.held_since_ms < 0) {
            serial_line_held(fifos);
        }
    } else if (wakes_line(fifos, waiting)) {
        serial_line_bytes_queued(fifos);
    }
    return waiting;
}

// What leaves the chip goes straight to the far side: a simulated far side
// that is not held, or a host line that is gone.
bool sends_at_once(const Chip& chip) { return chip.fifos.line_closed || (chip.simulated && !chip.far_side_held); }

// Room for one more byte, given how many wait. A full FIFO asks the line
// thread to report the room it makes: the door may be about to wait for it.
bool transmit_room(Chip& chip, std::size_t waiting)
{
    if (waiting < chip.fifos.transmit_limit || sends_at_once(chip)) {
        return true;
    }
    return chip.has_line && serial_line_room_wanted(chip.fifos);
}

bool transmit_room(Chip& chip) { return transmit_room(chip, fifo_count(chip.fifos.to_send)); }

// The chip raises its transmit cause again when the far side has made room
// in a FIFO that was full.
[[gnu::noinline]] void transmit_room_again(Chip& chip)
{
    if (transmit_room(chip)) {
        chip.transmit_was_full = false;
        if ((chip.ier & ier_transmit) != 0) {
            chip.thre_pending = true;
        }
    }
}

void refresh_transmit(Chip& chip)
{
    if (chip.transmit_was_full) {
        transmit_room_again(chip);
    }
}

using ReceiveFifo = decltype(LineFifos::received);

// The entry the next RBR read takes; the FIFO must not be empty.
std::uint16_t& head_entry(LineFifos& fifos)
{
    ReceiveFifo& ring = fifos.received;
    return ring.slots[ring.tail.load(std::memory_order_relaxed) & (ReceiveFifo::capacity - 1)];
}

// The error bits LSR shows for the next byte, given how many are received.
std::uint8_t head_errors(LineFifos& fifos, std::size_t received)
{
    if (fifos.unreported_errors == 0 || received == 0 || (head_entry(fifos) & entry_reported) != 0) {
        return 0;
    }
    return static_cast<std::uint8_t>((head_entry(fifos) >> entry_error_shift) & lsr_errors);
}

// The highest-priority pending cause, as IIR bits 0-3.
std::uint8_t pending_cause(Chip& chip)
{
    const std::uint8_t ier = chip.ier;
    if (ier == 0) {
        return iir_none;
    }
    LineFifos& fifos = chip.fifos;
    const std::size_t received = (ier & (ier_received | ier_line_status)) != 0 ? fifo_count(fifos.received) : 0;
    if ((ier & ier_line_status) != 0 && (fifos.overrun || head_errors(fifos, received) != 0)) {
        return iir_line_status;
    }
    if ((ier & ier_received) != 0 && received != 0) {
        // Fewer bytes than the trigger level: the FIFO's character time-out.
        return chip.fifos_on && received < chip.trigger_level ? iir_timeout : iir_received;
    }
    if ((ier & ier_transmit) != 0 && chip.thre_pending) {
        return iir_transmit;
    }
    if ((ier & ier_modem_status) != 0 && (fifos.msr.load(std::memory_order_acquire) & msr_deltas) != 0) {
        return iir_modem_status;
    }
    return iir_none;
}

std::uint8_t line_status(Chip& chip)
{
    LineFifos& fifos = chip.fifos;
    const std::size_t received = fifo_count(fifos.received);
    const std::size_t waiting = fifo_count(fifos.to_send);
    std::uint8_t lsr = head_errors(fifos, received);
    if (received != 0) {
        lsr |= lsr_data_ready;
    }
    if (fifos.overrun) {
        lsr |= lsr_overrun;
    }
    if (transmit_room(chip, waiting)) {
        lsr |= lsr_thr_empty;
    }
    if (waiting == 0 || sends_at_once(chip)) {
        lsr |= lsr_transmitter_empty;
    }
    if (chip.fifos_on && fifos.unreported_errors > 0) {
        lsr |= lsr_fifo_error;
    }
    return lsr;
}

void answer_far_side(Chip& chip);

// A byte the simulated far side takes.
void far_side_takes(Chip& chip, std::uint8_t byte)
{
    chip.sent.push_back(static_cast<char>(byte));
    if (chip.responder) {
        chip.responder_line.push_back(static_cast<char>(byte));
        if (byte == '\r') {
            chip.lines_for_responder.push_back(std::move(chip.responder_line));
            chip.responder_line.clear();
        }
    }
}

// The carrier changes whose moment has come (a simulated chip's only).
[[gnu::noinline]] void make_due_changes(Chip& chip)
{
    const std::int64_t now = test_clock_ms();
    while (!chip.dcd_changes.empty() && chip.dcd_changes.begin()->first <= now) {
        (void)set_modem_inputs(chip.fifos, msr_dcd, chip.dcd_changes.begin()->second ? msr_dcd : 0);
        chip.dcd_changes.erase(chip.dcd_changes.begin());
    }
}

void apply_due_changes(Chip& chip)
{
    if (!chip.dcd_changes.empty()) {
        make_due_changes(chip);
    }
}

std::uint8_t read_received(Chip& chip)
{
    LineFifos& fifos = chip.fifos;
    ReceiveFifo& ring = fifos.received;
    const std::size_t tail = ring.tail.load(std::memory_order_relaxed);
    if (ring.head.load(std::memory_order_acquire) == tail) {
        return chip.last_received;  // an empty FIFO repeats the last byte
    }
    const std::uint16_t entry = ring.slots[tail & (ReceiveFifo::capacity - 1)];
    ring.tail.store(tail + 1, std::memory_order_release);
    if ((entry & entry_reported) == 0 && (entry & entry_errors) != 0) {
        --fifos.unreported_errors;
    }
    chip.last_received = static_cast<std::uint8_t>(entry & 0xFF);
    if (chip.has_line) {
        serial_line_byte_taken(fifos);
    }
    return chip.last_received;
}

// A byte written to THR. A full FIFO loses it, as the chip's would.
void write_transmit(Chip& chip, std::uint8_t byte)
{
    LineFifos& fifos = chip.fifos;
    refresh_transmit(chip);
    std::size_t waiting = 0;  // in the FIFO after this byte
    if (fifos.line_closed) {
        // Nobody on the line: the byte goes nowhere.
    } else if (chip.simulated && !chip.far_side_held) {
        far_side_takes(chip, byte);
        if (!chip.lines_for_responder.empty()) {
            answer_far_side(chip);
        }
    } else if (fifo_count(fifos.to_send) >= fifos.transmit_limit || !fifo_put(fifos.to_send, byte, waiting)) {
        waiting = fifos.transmit_limit;
    } else if (chip.has_line) {
        waiting = bytes_queued(fifos, waiting);
    }
    // Writing THR clears the transmit cause; it comes back at once while
    // the FIFO still has room.
    const bool room = transmit_room(chip, waiting);
    chip.thre_pending = (chip.ier & ier_transmit) != 0 && room;
    if (!room) {
        chip.transmit_was_full = true;
    }
}

std::uint8_t read_iir(Chip& chip)
{
    refresh_transmit(chip);
    const std::uint8_t cause = pending_cause(chip);
    if (cause == iir_transmit) {
        chip.thre_pending = false;  // reading IIR clears the transmit cause it shows
    }
    return static_cast<std::uint8_t>((chip.fifos_on ? iir_fifos_on : 0) | cause);
}

[[gnu::noinline]] std::uint8_t read_lsr_in_full(Chip& chip)
{
    refresh_transmit(chip);
    LineFifos& fifos = chip.fifos;
    const std::uint8_t lsr = line_status(chip);
    fifos.overrun = false;
    if (head_errors(fifos, fifo_count(fifos.received)) != 0) {
        head_entry(fifos) |= entry_reported;
        --fifos.unreported_errors;
    }
    return lsr;
}

// A driver reads LSR for every byte it moves. Without an error or an overrun
// to show and with room in the transmit FIFO, as nearly always, that is a
// look at the two FIFOs' counts.
std::uint8_t read_lsr(Chip& chip)
{
    LineFifos& fifos = chip.fifos;
    if (chip.transmit_was_full || fifos.unreported_errors != 0 || fifos.overrun) {
        return read_lsr_in_full(chip);
    }
    const std::size_t waiting = fifo_count(fifos.to_send);
    if (waiting >= fifos.transmit_limit) {
        return read_lsr_in_full(chip);
    }
    std::uint8_t lsr = fifo_count(fifos.received) != 0 ? lsr_data_ready | lsr_thr_empty : lsr_thr_empty;
    if (waiting == 0 || sends_at_once(chip)) {
        lsr |= lsr_transmitter_empty;
    }
    return lsr;
}

std::uint8_t read_msr(Chip& chip)
{
    std::atomic<std::uint8_t>& msr = chip.fifos.msr;
    const std::uint8_t value = msr.load(std::memory_order_acquire);
    if ((value & msr_deltas) == 0) {
        return value;  // no delta to clear
    }
    // Reading clears the deltas, also one the line sets at this moment.
    return msr.fetch_and(msr_inputs, std::memory_order_acq_rel);
}

void write_ier(Chip& chip, std::uint8_t value)
{
    const std::uint8_t old = chip.ier;
    chip.ier = static_cast<std::uint8_t>(value & ier_causes);
    // Enabling the transmit interrupt with room in the FIFO raises it at once.
    if ((old & ier_transmit) == 0 && (chip.ier & ier_transmit) != 0 && transmit_room(chip)) {
        chip.thre_pending = true;
    }
}

// Empties the transmit FIFO from the door's side.
void clear_transmit(LineFifos& fifos)
{
    {
        const std::lock_guard<std::mutex> guard(fifos.take_lock);
        fifos.to_send.tail.store(fifos.to_send.head.load(std::memory_order_relaxed), std::memory_order_release);
    }
    fifos.taken.notify_all();
}

// FCR. Bit 0 must be set for the other bits to count. The emulation's FIFOs
// stay deep whatever FCR says (they stand for the host line's buffers, and
// a door that turns the chip's FIFOs off at close must not lose what it
// queued last); only the clear bits empty them.
void write_fcr(Chip& chip, std::uint8_t value)
{
    static constexpr std::array<std::size_t, 4> trigger_levels = {1, 4, 8, 14};
    chip.fcr = value;
    ++chip.fcr_writes;
    if ((value & fcr_enable) == 0) {
        chip.fifos_on = false;
        return;
    }
    chip.fifos_on = true;
    chip.trigger_level = trigger_levels[(value >> fcr_trigger_shift) & 0x03];
    LineFifos& fifos = chip.fifos;
    if ((value & fcr_clear_received) != 0) {
        ReceiveFifo& ring = fifos.received;
        ring.tail.store(ring.head.load(std::memory_order_acquire), std::memory_order_release);
        fifos.unreported_errors = 0;
        if (chip.has_line) {
            serial_line_byte_taken(fifos);
        }
    }
    if ((value & fcr_clear_transmit) != 0) {
        if (fifo_count(fifos.to_send) >= fifos.transmit_limit) {
            chip.transmit_was_full = true;
        }
        clear_transmit(fifos);
        refresh_transmit(chip);
    }
}

void write_mcr(Chip& chip, std::uint8_t value)
{
    const std::uint8_t old = chip.mcr;
    chip.mcr = static_cast<std::uint8_t>(value & mcr_bits);
    const std::uint8_t modem_lines = mcr_dtr | mcr_rts;
    if (chip.has_line && ((old ^ chip.mcr) & modem_lines) != 0) {
        serial_line_modem_control(chip.base, (chip.mcr & mcr_dtr) != 0, (chip.mcr & mcr_rts) != 0);
    }
}

std::uint8_t chip_in(Chip& chip, std::uint16_t offset)
{
    apply_due_changes(chip);
    const bool dlab = (chip.lcr & lcr_dlab) != 0;
    switch (offset) {
    case uart_data:
        return dlab ? static_cast<std::uint8_t>(chip.divisor & 0xFF) : read_received(chip);
    case uart_ier:
        return dlab ? static_cast<std::uint8_t>(chip.divisor >> 8) : chip.ier;
    case uart_iir_fcr:
        return read_iir(chip);
    case uart_lcr:
        return chip.lcr;
    case uart_mcr:
        return chip.mcr;
    case uart_lsr:
        return read_lsr(chip);
    case uart_msr:
        return read_msr(chip);
    case uart_scratch:
    default:
        return chip.scratch;
    }
}

void chip_out(Chip& chip, std::uint16_t offset, std::uint8_t value)
{
    apply_due_changes(chip);
    const bool dlab = (chip.lcr & lcr_dlab) != 0;
    switch (offset) {
    case uart_data:
        if (dlab) {
            chip.divisor = static_cast<std::uint16_t>((chip.divisor & 0xFF00) | value);
        } else {
            write_transmit(chip, value);
        }
        break;
    case uart_ier:
        if (dlab) {
            chip.divisor = static_cast<std::uint16_t>((chip.divisor & 0x00FF) | (value << 8));
        } else {
            write_ier(chip, value);
        }
        break;
    case uart_iir_fcr:
        write_fcr(chip, value);
        break;
    case uart_lcr:
        // Speed and framing are recorded only: the host line keeps its own.
        chip.lcr = value;
        break;
    case uart_mcr:
        write_mcr(chip, value);
        break;
    case uart_scratch:
        chip.scratch = value;
        break;
    default:
        break;  // LSR and MSR are read-only here (their factory-test writes do nothing)
    }
}

// What the simulated far side sends: into the receive FIFO, or lost to a
// full one.
void feed_entry(Chip& chip, std::uint16_t entry)
{
    LineFifos& fifos = chip.fifos;
    std::size_t waiting = 0;
    if (!fifo_put(fifos.received, entry, waiting)) {
        fifos.overrun = true;
        return;
    }
    if ((entry & entry_errors) != 0) {
        ++fifos.unreported_errors;
    }
}

// Each complete line goes to the responder and its answer into the receive
// FIFO. A responder may use the sim_ functions, and may replace itself.
void answer_far_side(Chip& chip)
{
    std::vector<std::string> lines;
    lines.swap(chip.lines_for_responder);
    for (const std::string& line : lines) {
        const SimResponder responder = chip.responder;
        if (!responder) {
            return;
        }
        for (const char c : responder(line)) {
            feed_entry(chip, static_cast<std::uint8_t>(c));
        }
    }
}

}  // namespace

void use_simulated_uart(std::uint16_t base, std::uint8_t irq)
{
    for (auto& chip : chips) {
        if (chip && chip->base == base) {
            if (chip.get() == sim_chip) {
                sim_chip = nullptr;
            }
            chip.reset();
        }
    }
    list_chips();
    auto chip = std::make_unique<Chip>();
    chip->base = base;
    chip->irq = irq;
    chip->simulated = true;
    sim_chip = add_chip(std::move(chip));
}

void sim_feed(std::string_view bytes)
{
    if (sim_chip == nullptr) {
        return;
    }
    for (const char c : bytes) {
        feed_entry(*sim_chip, static_cast<std::uint8_t>(c));
    }
}

void sim_feed_with_error(std::uint8_t byte, std::uint8_t lsr_error_bits)
{
    if (sim_chip == nullptr) {
        return;
    }
    feed_entry(*sim_chip, static_cast<std::uint16_t>(byte | ((lsr_error_bits & lsr_errors) << entry_error_shift)));
}

std::string sim_take_sent()
{
    if (sim_chip == nullptr) {
        return {};
    }
    std::string sent;
    sent.swap(sim_chip->sent);
    return sent;
}

void sim_set_dcd(bool on)
{
    if (sim_chip != nullptr) {
        (void)set_modem_inputs(sim_chip->fifos, msr_dcd, on ? msr_dcd : 0);
    }
}

void sim_set_cts(bool on)
{
    if (sim_chip != nullptr) {
        (void)set_modem_inputs(sim_chip->fifos, msr_cts, on ? msr_cts : 0);
    }
}

void sim_hold_far_side(bool hold)
{
    if (sim_chip == nullptr) {
        return;
    }
    Chip& chip = *sim_chip;
    chip.far_side_held = hold;
    if (!hold) {
        // The simulated chip has no line thread: the far side takes what
        // waited here, on the door's thread.
        auto& ring = chip.fifos.to_send;
        const std::size_t head = ring.head.load(std::memory_order_relaxed);
        for (std::size_t at = ring.tail.load(std::memory_order_relaxed); at != head; ++at) {
            far_side_takes(chip, ring.slots[at & (LineFifos::transmit_storage - 1)]);
        }
        ring.tail.store(head, std::memory_order_release);
        refresh_transmit(chip);
    }
    answer_far_side(chip);
}

void sim_set_responder(SimResponder responder)
{
    if (sim_chip == nullptr) {
        return;
    }
    sim_chip->responder = std::move(responder);
    sim_chip->responder_line.clear();
    sim_chip->lines_for_responder.clear();
}

void sim_set_dcd_after(std::uint32_t ms, bool on)
{
    if (sim_chip != nullptr) {
        sim_chip->dcd_changes.emplace(test_clock_ms() + ms, on);
    }
}

UartRegisters sim_registers()
{
    UartRegisters registers;
    if (sim_chip == nullptr) {
        return registers;
    }
    Chip& chip = *sim_chip;
    apply_due_changes(chip);
    registers.ier = chip.ier;
    registers.lcr = chip.lcr;
    registers.mcr = chip.mcr;
    registers.fcr = chip.fcr;
    registers.fcr_writes = chip.fcr_writes;
    registers.lsr = line_status(chip);
    registers.msr = chip.fifos.msr.load(std::memory_order_acquire);
    registers.divisor = chip.divisor;
    return registers;
}

void reset_uarts()
{
    // The lines go first: their threads use the chips' FIFOs.
    close_serial_lines();
    for (auto& chip : chips) {
        chip.reset();
    }
    list_chips();
    sim_chip = nullptr;
    bases_looked_up.clear();
}

bool uart_present(std::uint16_t base) { return chip_for_port(base) != nullptr; }

bool uart_port_in(std::uint16_t port, std::uint8_t& value)
{
    Chip* chip = chip_for_port(port);
    if (chip == nullptr) {
        return false;
    }
    value = chip_in(*chip, static_cast<std::uint16_t>(port - chip->base));
    return true;
}

bool uart_port_out(std::uint16_t port, std::uint8_t value)
{
    Chip* chip = chip_for_port(port);
    if (chip == nullptr) {
        return false;
    }
    chip_out(*chip, static_cast<std::uint16_t>(port - chip->base), value);
    return true;
}

bool uart_read_status(std::uint16_t base, std::uint8_t& lsr, std::uint8_t& msr)
{
    Chip* chip = chip_for_port(base);
    if (chip == nullptr || chip->base != base) {
        return false;
    }
    lsr = chip_in(*chip, uart_lsr);
    msr = chip_in(*chip, uart_msr);
    return true;
}

namespace {

// What a driver's look at MSR and LSR would let through at once: the chip at
// its base with DLAB off, CTS on and no modem deltas, errors or a full
// transmitter pending.
bool may_send_at_once(const Chip& chip, std::uint16_t base)
{
    if (chip.base != base || (chip.lcr & lcr_dlab) != 0 || !chip.dcd_changes.empty()) {
        return false;
    }
    const std::uint8_t msr = chip.fifos.msr.load(std::memory_order_acquire);
    if ((msr & msr_cts) == 0 || (msr & msr_deltas) != 0) {
        return false;  // held back, or deltas that reading MSR would clear
    }
    return !chip.transmit_was_full && chip.fifos.unreported_errors == 0 && !chip.fifos.overrun;
}

// On a host line: as many of the bytes as the transmit FIFO has room for,
// with one head move and one look at the line thread's sleep, and LSR and
// the transmit cause as THR writes of each would leave them. 0 when full.
std::size_t queue_on_line(Chip& chip, const std::uint8_t* bytes, std::size_t count, std::uint8_t& lsr)
{
    LineFifos& fifos = chip.fifos;
    auto& ring = fifos.to_send;
    constexpr std::size_t storage = LineFifos::transmit_storage;
    const std::size_t capacity = fifos.transmit_limit;
    const std::size_t head = ring.head.load(std::memory_order_relaxed);
    const std::size_t before = head - ring.tail.load(std::memory_order_acquire);
    if (before >= capacity) {
        return 0;
    }
    const std::size_t n = std::min(count, capacity - before);
    const std::size_t at = head & (storage - 1);
    const std::size_t first = std::min(n, storage - at);
    std::copy_n(bytes, first, ring.slots.begin() + static_cast<std::ptrdiff_t>(at));
    if (n != first) {
        std::copy_n(bytes + first, n - first, ring.slots.begin());
    }
    // LSR as the last byte found it.
    lsr = fifo_count(fifos.received) != 0 ? lsr_data_ready | lsr_thr_empty : lsr_thr_empty;
    if (before + n - 1 == 0) {
        lsr |= lsr_transmitter_empty;
    }
    ring.head.store(head + n, std::memory_order_release);
    const std::size_t waiting = bytes_queued(fifos, before + n);
    // As a THR write: the transmit cause comes back at once while there is room.
    const bool room = transmit_room(chip, waiting);
    chip.thre_pending = (chip.ier & ier_transmit) != 0 && room;
    if (!room) {
        chip.transmit_was_full = true;
    }
    return n;
}

}  // namespace

namespace {

// Room in the transmit FIFO for bytes that bring it to `waiting`, with no
// write of the door's own on the way: short of the gather that the door
// writes out (and reads the line at), unless the line thread is moving the
// output, which the door then leaves to it.
bool room_at_once(const LineFifos& fifos, std::size_t waiting)
{
    return waiting < fifos.transmit_limit &&
           (waiting < fifos.gather_limit || fifos.line_sleep.load(std::memory_order_relaxed) == line_busy);
}

}  // namespace

bool uart_takes_at_once(std::uint16_t base, std::size_t count)
{
    Chip* chip = chip_for_port(base);
    if (chip == nullptr || !chip->has_line || chip->fifos.line_closed || !chip->fifos.door_moves ||
        !may_send_at_once(*chip, base) || fifo_count(chip->fifos.received) != 0) {
        return false;
    }
    return room_at_once(chip->fifos, fifo_count(chip->fifos.to_send) + count);
}

bool uart_send_if_ready(std::uint16_t base, std::uint8_t byte, std::uint8_t& lsr)
{
    Chip* chip = chip_for_port(base);
    if (chip == nullptr || !may_send_at_once(*chip, base)) {
        return false;
    }
    if (!chip->has_line || chip->fifos.line_closed) {
        if (fifo_count(chip->fifos.to_send) >= chip->fifos.transmit_limit) {
            return false;
        }
        lsr = read_lsr(*chip);
        write_transmit(*chip, byte);
        return true;
    }
    // A host line, as nearly always: LSR's look and THR's write in one, on
    // the transmit FIFO's counts read once.
    return queue_on_line(*chip, &byte, 1, lsr) == 1;
}

std::size_t uart_send_run_if_ready(std::uint16_t base, const std::uint8_t* bytes, std::size_t count,
                                  std::uint8_t& lsr)
{
    Chip* chip = chip_for_port(base);
    if (chip == nullptr || !chip->has_line || chip->fifos.line_closed) {
        // A test's far side may act on each byte: one at a time, as ever.
        std::size_t sent = 0;
        while (sent < count && uart_send_if_ready(base, bytes[sent], lsr)) {
            ++sent;
        }
        return sent;
    }
    // Each round is what uart_send_if_ready does for every byte of it: the
    // same checks, then the bytes that fit.
    std::size_t sent = 0;
    while (sent < count && may_send_at_once(*chip, base)) {
        const std::size_t n = queue_on_line(*chip, bytes + sent, count - sent, lsr);
        if (n == 0) {
            break;
        }
        sent += n;
    }
    return sent;
}

namespace {

// Whether the handler's IIR read after a THR write would show the transmit
// cause with nothing before it, so that its next step is the same again.
// The check leaves IIR as it was; the caller clears the transmit cause as
// the read would.
bool asks_for_next_byte(Chip& chip) { return !chip.transmit_was_full && pending_cause(chip) == iir_transmit; }

// Received data is the one cause above the transmit cause that arrives
// while a driver writes (the line thread puts bytes in at any moment). None
// pending: the chip asks for byte after byte while its FIFO has room.
bool only_transmit_pending(const Chip& chip)
{
    if ((chip.ier & ier_transmit) == 0) {
        return false;
    }
    return (chip.ier & ier_received) == 0 || fifo_count(chip.fifos.received) == 0;
}

}  // namespace

std::size_t uart_transmit_run(std::uint16_t base, const std::uint8_t* bytes, std::size_t count)
{
    Chip* chip = chip_for_port(base);
    if (chip == nullptr || count == 0) {
        return 0;
    }
    const bool on_line = chip->has_line && !chip->fifos.line_closed;
    std::size_t sent = 0;
    for (;;) {
        // The step: LSR shows room, MSR CTS with nothing for the read to clear.
        if (!may_send_at_once(*chip, base)) {
            break;
        }
        if (on_line) {
            // Bytes that arrive while these are copied count as arriving
            // after them, as they might have on the wire.
            const std::size_t wanted = only_transmit_pending(*chip) ? count - sent : 1;
            std::uint8_t lsr = 0;
            const std::size_t n = queue_on_line(*chip, bytes + sent, wanted, lsr);
            if (n == 0) {
                break;
            }
            sent += n;
        } else {
            // A test's far side may answer any byte: one at a time.
            if (!transmit_room(*chip)) {
                break;
            }
            write_transmit(*chip, bytes[sent]);
            ++sent;
        }
        if (sent == count || !asks_for_next_byte(*chip)) {
            break;
        }
        chip->thre_pending = false;  // the IIR read that showed it
    }
    return sent;
}

bool uart_send_at_once(std::uint16_t base, std::uint8_t irq, const std::uint8_t* bytes, std::size_t count)
{
    Chip* chip = chip_for_port(base);
    if (chip == nullptr || count == 0 || chip->irq != irq || !chip->has_line || chip->fifos.line_closed ||
        !chip->fifos.door_moves || (chip->mcr & mcr_out2) == 0 || (chip->ier & ier_transmit) == 0 ||
        !may_send_at_once(*chip, base) || fifo_count(chip->fifos.received) != 0 || uart_interrupt_lines() != 0) {
        return false;
    }
    if (!room_at_once(chip->fifos, fifo_count(chip->fifos.to_send) + count)) {
        return false;
    }
    std::uint8_t lsr = 0;
    const std::size_t sent = queue_on_line(*chip, bytes, count, lsr);
    chip->thre_pending = false;  // the handler's IIR read after its run
    return sent == count;        // the door alone adds to the FIFO: always all
}

bool uart_transmit_idle(std::uint16_t base)
{
    Chip* chip = chip_for_port(base);
    if (chip == nullptr || chip->base != base || !chip->dcd_changes.empty() || chip->transmit_was_full ||
        chip->fifos.unreported_errors != 0 || chip->fifos.overrun || pending_cause(*chip) != iir_transmit) {
        return false;
    }
    chip->thre_pending = false;  // the IIR read that showed it
    return true;
}

bool uart_wait_for_line(std::uint16_t base, std::uint32_t step_ms)
{
    Chip* chip = chip_for_port(base);
    if (chip == nullptr || !chip->has_line || chip->fifos.line_closed || test_clock_in_use()) {
        return false;
    }
    run_before_wait_hook(step_ms);
    (void)serial_line_wait(base, static_cast<int>(step_ms));
    run_service_hook();
    return true;
}

std::uint8_t uart_interrupt_lines()
{
    std::uint8_t lines = 0;
    for (std::size_t i = 0; i < chips_in_use_count; ++i) {
        Chip& chip = *chips_in_use[i];
        if ((chip.mcr & mcr_out2) == 0 || chip.irq > 7) {
            continue;
        }
        apply_due_changes(chip);
        refresh_transmit(chip);
        if (pending_cause(chip) != iir_none) {
            lines = static_cast<std::uint8_t>(lines | (1U << chip.irq));
        }
    }
    return lines;
}

}  // namespace platform
