// The kit's own UART driver: it programs the 8250/16450/16550 and the 8259
// directly, receives and transmits under interrupts, pauses output on the
// caller's pause character, honours CTS, and takes the caller's Ctrl-K as a
// request to cancel output.
#pragma once

#include <cstdint>
#include <string_view>

namespace dorvex {

// Takes the UART over: its registers and the vector saved, the handler
// installed, the FIFOs, received and transmit interrupts and the 8259's mask
// bit on.
void uart_open();
// Gives the UART back: output drained, the vector, registers and mask bit
// as they were found.
void uart_close();
// Queues the text in the transmit ring and starts sending.
void uart_send(std::string_view text);
// The next byte of the receive ring, or no_key.
std::uint8_t uart_receive();
// True while the UART's modem status shows carrier.
bool uart_carrier();
// Waits until at most limit bytes are queued. A caller holding CTS off or
// output paused must never hang the node: when 5 seconds pass without a
// byte leaving the ring, the rest is discarded and noted on the local
// screen, and unless the caller paused output with Ctrl-S the line is
// marked stalled (the visit ends as on a lost carrier).
void uart_drain(std::uint16_t limit);
// The handler on vector 08h + IRQ.
void uart_interrupt();
// One byte each, always with interrupts off.
void uart_receive_step();
// Sends what the ring holds while the UART will take it.
void uart_transmit_step();

}  // namespace dorvex
