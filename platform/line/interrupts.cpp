#include "platform/line/interrupts.h"

#include <array>

#include "platform/line/uart.h"

namespace platform {

namespace {

constexpr std::uint16_t pic_command_port = 0x20;
constexpr std::uint16_t pic_data_port = 0x21;
constexpr std::uint8_t first_irq_vector = 0x08;
constexpr std::uint8_t mask_at_reset = 0xB8;  // timer, keyboard and cascade enabled
// A handler that never clears its chip's cause would be called again and
// again; the rest waits for the next service point.
constexpr int deliveries_per_service = 64;

// Every vector points somewhere, as on a PC: the BIOS's catch-all for an
// interrupt nobody claimed sends the end of interrupt and returns. A driver
// that saves a vector and puts it back so always has one to put back.
void unclaimed_interrupt();

std::array<InterruptHandler, 256> all_unclaimed()
{
    std::array<InterruptHandler, 256> table{};
    table.fill(unclaimed_interrupt);
    return table;
}

std::array<InterruptHandler, 256> vectors = all_unclaimed();
bool interrupt_flag = true;
std::uint8_t mask_register = mask_at_reset;
std::uint8_t in_service = 0;     // the 8259's ISR
std::uint8_t handler_running = 0;  // IRQs whose handler is on the stack
bool read_in_service = false;    // OCW3: port 20h reads ISR instead of IRR

std::uint8_t lowest_bit(std::uint8_t bits) { return static_cast<std::uint8_t>(bits & (~bits + 1U)); }

// Port 20h: OCW2 (end of interrupt) and OCW3 (which register port 20h
// reads). The initialisation words a BIOS sends are accepted and ignored.
void pic_command(std::uint8_t value)
{
    if ((value & 0x10) != 0) {
        return;  // ICW1
    }
    if ((value & 0x08) != 0) {
        if ((value & 0x02) != 0) {
            read_in_service = (value & 0x01) != 0;
        }
        return;
    }
    switch (value >> 5) {
    case 1:  // non-specific EOI: the highest-priority IRQ in service
        in_service = static_cast<std::uint8_t>(in_service & ~lowest_bit(in_service));
        break;
    case 3:  // specific EOI
        in_service = static_cast<std::uint8_t>(in_service & ~(1U << (value & 0x07)));
        break;
    default:
        break;  // rotations and priority settings: not used by a PC's software
    }
}

// The IRQ the 8259 would deliver now: requested, unmasked, with a handler,
// not already running, and of higher priority (a lower number) than every
// IRQ in service.
int deliverable_irq()
{
    const auto requests =
        static_cast<std::uint8_t>(uart_interrupt_lines() & ~mask_register & ~handler_running);
    if (requests == 0) {
        return -1;
    }
    for (int irq = 0; irq < 8; ++irq) {
        const auto bit = static_cast<std::uint8_t>(1U << irq);
        if ((in_service & (bit | (bit - 1U))) != 0) {
            return -1;  // this level or a higher one is in service
        }
        if ((requests & bit) != 0 && vectors[first_irq_vector + irq] != nullptr) {
            return irq;
        }
    }
    return -1;
}

// Runs one handler as the processor would: interrupts off on entry, back as
// they were on return, the IRQ in service until the handler's EOI.
void deliver(int irq)
{
    const auto bit = static_cast<std::uint8_t>(1U << irq);
    struct Restore {
        std::uint8_t bit;
        bool flag;
        ~Restore()
        {
            handler_running = static_cast<std::uint8_t>(handler_running & ~bit);
            interrupt_flag = flag;
        }
    } restore{bit, interrupt_flag};
    in_service |= bit;
    handler_running |= bit;
    interrupt_flag = false;
    vectors[first_irq_vector + irq]();
}

}  // namespace

InterruptHandler get_interrupt_vector(std::uint8_t vector) { return vectors[vector]; }

void set_interrupt_vector(std::uint8_t vector, InterruptHandler handler) { vectors[vector] = handler; }

void interrupts_off() { interrupt_flag = false; }

void interrupts_on()
{
    interrupt_flag = true;
    service_interrupts();
}

bool interrupts_enabled() { return interrupt_flag; }

bool interrupt_runs_at_once(std::uint8_t irq)
{
    return irq < 8 && interrupt_flag && (mask_register & (1U << irq)) == 0 && in_service == 0 &&
           handler_running == 0;
}

std::uint8_t io_in(std::uint16_t port)
{
    if (port == pic_command_port) {
        return read_in_service ? in_service : uart_interrupt_lines();
    }
    if (port == pic_data_port) {
        return mask_register;
    }
    std::uint8_t value = 0xFF;
    (void)uart_port_in(port, value);  // nothing there reads FFh, like an empty bus
    return value;
}

void io_out(std::uint16_t port, std::uint8_t value)
{
    if (port == pic_command_port) {
        pic_command(value);
    } else if (port == pic_data_port) {
        mask_register = value;
    } else {
        (void)uart_port_out(port, value);
    }
}

namespace {

void unclaimed_interrupt() { io_out(pic_command_port, 0x20); }

}  // namespace

void service_interrupts()
{
    for (int delivered = 0; delivered < deliveries_per_service && interrupt_flag; ++delivered) {
        const int irq = deliverable_irq();
        if (irq < 0) {
            return;
        }
        deliver(irq);
    }
}

std::uint8_t pic_mask() { return mask_register; }

void reset_interrupts()
{
    vectors = all_unclaimed();
    interrupt_flag = true;
    mask_register = mask_at_reset;
    in_service = 0;
    handler_running = 0;
    read_in_service = false;
}

}  // namespace platform
