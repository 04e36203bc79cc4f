// The 8259 and interrupt delivery: handlers run on the door's thread when
// interrupts come back on and at every time slice, gated as on a PC by the
// chip's IER and OUT2, the mask register and the in-service register.
#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "platform/line/interrupts.h"
#include "platform/host/multitasker.h"
#include "platform/platform.h"
#include "platform/line/uart.h"

namespace {

using platform::io_in;
using platform::io_out;

constexpr std::uint16_t base = 0x3F8;
constexpr std::uint8_t irq = 4;
constexpr std::uint8_t vector = 0x08 + irq;
constexpr std::uint16_t pic_command = 0x20;
constexpr std::uint16_t pic_mask_port = 0x21;

// What the handlers saw. Handlers are plain functions, as interrupt
// vectors are, so their state is here.
struct Seen {
    int calls = 0;
    int depth = 0;
    int deepest = 0;
    bool interrupts_were_off = true;
    std::string received;
    std::string to_send;
    bool one_byte_per_call = false;
    bool eoi = true;
    bool interrupts_on_inside = false;
    std::string order;
};
Seen seen;

// A handler shaped as a UART driver's: every cause until IIR shows none,
// then the end of interrupt.
void driver_handler()
{
    ++seen.calls;
    seen.deepest = std::max(seen.deepest, ++seen.depth);
    seen.interrupts_were_off = seen.interrupts_were_off && !platform::interrupts_enabled();
    std::uint8_t cause = 0;
    while (((cause = io_in(base + 2)) & 0x01) == 0) {
        const int kind = cause & 0x0E;
        if (kind == 0x04 || kind == 0x0C) {
            seen.received.push_back(static_cast<char>(io_in(base)));
            if (seen.one_byte_per_call) {
                break;
            }
        } else if (kind == 0x02) {
            if (!seen.to_send.empty()) {
                io_out(base, static_cast<std::uint8_t>(seen.to_send.front()));
                seen.to_send.erase(0, 1);
            }
        } else if (kind == 0x06) {
            (void)io_in(base + 5);
        } else {
            (void)io_in(base + 6);
        }
    }
    if (seen.eoi) {
        io_out(pic_command, 0x20);
    }
    if (seen.interrupts_on_inside) {
        platform::interrupts_on();
    }
    --seen.depth;
}

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::use_test_platform();
        seen = Seen{};
        platform::use_simulated_uart(base, irq);
        platform::set_interrupt_vector(vector, driver_handler);
        io_out(base + 1, 0x01);                       // received data
        io_out(base + 4, 0x0B);                       // DTR, RTS, OUT2
        io_out(pic_mask_port, static_cast<std::uint8_t>(io_in(pic_mask_port) & ~(1U << irq)));
    }
    void TearDown() override { platform::reset_uarts(); }

    static std::uint8_t in_service()
    {
        io_out(pic_command, 0x0B);  // OCW3: read ISR
        const std::uint8_t isr = io_in(pic_command);
        io_out(pic_command, 0x0A);  // back to IRR
        return isr;
    }
};

TEST(InterruptVectors, KeptUntilReset)
{
    platform::use_test_platform();
    // Every vector points somewhere, as the BIOS leaves them.
    const platform::InterruptHandler unclaimed = platform::get_interrupt_vector(0x0C);
    EXPECT_NE(unclaimed, nullptr);
    platform::set_interrupt_vector(0x0C, driver_handler);
    platform::set_interrupt_vector(0xFF, driver_handler);
    EXPECT_EQ(platform::get_interrupt_vector(0x0C), driver_handler);
    EXPECT_EQ(platform::get_interrupt_vector(0xFF), driver_handler);
    io_out(pic_mask_port, 0xA8);
    EXPECT_EQ(io_in(pic_mask_port), 0xA8);
    EXPECT_EQ(platform::pic_mask(), 0xA8);
    platform::interrupts_off();
    EXPECT_FALSE(platform::interrupts_enabled());

    platform::reset_interrupts();
    EXPECT_EQ(platform::get_interrupt_vector(0x0C), unclaimed);
    EXPECT_EQ(platform::get_interrupt_vector(0xFF), unclaimed);
    EXPECT_EQ(platform::pic_mask(), 0xB8);
    EXPECT_TRUE(platform::interrupts_enabled());
}

TEST_F(Interrupts, HandlerRunsWhenInterruptsComeBackOn)
{
    platform::interrupts_off();
    platform::sim_feed("hi");
    platform::run_service_hook();
    EXPECT_EQ(seen.calls, 0);

    platform::interrupts_on();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.received, "hi");
    EXPECT_TRUE(seen.interrupts_were_off);
    EXPECT_TRUE(platform::interrupts_enabled());
    EXPECT_EQ(in_service(), 0x00);
}

TEST_F(Interrupts, HandlerRunsAtATimeSliceAndAWait)
{
    platform::sim_feed("a");
    platform::desqview_release_slice();
    EXPECT_EQ(seen.received, "a");
    platform::sim_feed("b");
    platform::wait_ms(1);
    EXPECT_EQ(seen.received, "ab");
    EXPECT_EQ(seen.calls, 2);
}

TEST_F(Interrupts, NothingArrivesWithoutEveryGateOpen)
{
    struct Gate {
        const char* name;
        void (*close)();
        void (*open)();
    };
    const Gate gates[] = {
        {"OUT2", [] { io_out(base + 4, 0x03); }, [] { io_out(base + 4, 0x0B); }},
        {"IER", [] { io_out(base + 1, 0x00); }, [] { io_out(base + 1, 0x01); }},
        {"8259 mask", [] { io_out(pic_mask_port, 0xB8 | 0x10); }, [] { io_out(pic_mask_port, 0xA8); }},
        {"vector", [] { platform::set_interrupt_vector(vector, nullptr); },
         [] { platform::set_interrupt_vector(vector, driver_handler); }},
    };
    for (const Gate& gate : gates) {
        seen = Seen{};
        gate.close();
        platform::sim_feed("x");
        platform::interrupts_on();
        EXPECT_EQ(seen.calls, 0) << gate.name;
        gate.open();
        platform::interrupts_on();
        EXPECT_EQ(seen.received, "x") << gate.name;
    }
}

TEST_F(Interrupts, InServiceUntilTheEndOfInterrupt)
{
    seen.eoi = false;
    platform::sim_feed("1");
    platform::interrupts_on();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(in_service(), 0x10);

    platform::sim_feed("2");
    platform::interrupts_on();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(io_in(pic_command), 0x10);  // IRR: the chip's line is up

    io_out(pic_command, 0x20);            // non-specific EOI
    EXPECT_EQ(in_service(), 0x00);
    platform::interrupts_on();
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.received, "12");
}

TEST_F(Interrupts, AHandlerTurningInterruptsOnDoesNotNestIntoItself)
{
    seen.one_byte_per_call = true;      // leaves a cause pending each time
    seen.interrupts_on_inside = true;   // after its EOI
    platform::interrupts_off();
    platform::sim_feed("abc");
    platform::interrupts_on();
    EXPECT_EQ(seen.received, "abc");
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(seen.deepest, 1);
}

TEST_F(Interrupts, TransmitsThroughTheHandlerUntilNothingIsLeft)
{
    seen.to_send = "hello";
    io_out(base + 1, 0x03);  // enabling the transmit interrupt raises it at once
    platform::interrupts_on();
    EXPECT_EQ(platform::sim_take_sent(), "hello");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(io_in(base + 2) & 0x01, 0x01);  // the handler's last IIR read cleared the cause
}

void irq3_handler()
{
    seen.order.push_back('3');
    (void)io_in(0x2F8 + 2);
    io_out(pic_command, 0x20);
}

void irq4_handler()
{
    seen.order.push_back('4');
    (void)io_in(base + 2);
    io_out(pic_command, 0x20);
}

TEST_F(Interrupts, LowerIrqFirst)
{
    platform::use_simulated_uart(0x2F8, 3);
    platform::set_interrupt_vector(0x0B, irq3_handler);
    platform::set_interrupt_vector(vector, irq4_handler);
    io_out(0x2F8 + 4, 0x08);
    io_out(pic_mask_port, 0xA0);
    platform::interrupts_off();
    io_out(base + 1, 0x02);
    io_out(0x2F8 + 1, 0x02);
    platform::interrupts_on();
    EXPECT_EQ(seen.order, "34");
}

}  // namespace
