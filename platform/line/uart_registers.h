// The 8250/16450/16550 UART's registers and their bits, as a PC's serial
// driver and the emulated chip both see them. Offsets are from the chip's
// base address; with LCR's DLAB set, offsets 0 and 1 are the divisor latch.
#pragma once

#include <cstdint>

namespace platform {

// Register offsets.
inline constexpr std::uint16_t uart_data = 0;     // RBR when read, THR when written; DLL with DLAB
inline constexpr std::uint16_t uart_ier = 1;      // DLM with DLAB
inline constexpr std::uint16_t uart_iir_fcr = 2;  // IIR when read, FCR when written
inline constexpr std::uint16_t uart_lcr = 3;
inline constexpr std::uint16_t uart_mcr = 4;
inline constexpr std::uint16_t uart_lsr = 5;
inline constexpr std::uint16_t uart_msr = 6;
inline constexpr std::uint16_t uart_scratch = 7;
inline constexpr std::uint16_t uart_register_count = 8;

// IER: the causes that raise the interrupt line.
inline constexpr std::uint8_t ier_received = 0x01;
inline constexpr std::uint8_t ier_transmit = 0x02;
inline constexpr std::uint8_t ier_line_status = 0x04;
inline constexpr std::uint8_t ier_modem_status = 0x08;
inline constexpr std::uint8_t ier_causes = 0x0F;

// IIR: bit 0 clear while a cause is pending, bits 1-3 the highest-priority
// one, bits 6-7 set while the FIFOs are on.
inline constexpr std::uint8_t iir_none = 0x01;
inline constexpr std::uint8_t iir_modem_status = 0x00;
inline constexpr std::uint8_t iir_transmit = 0x02;
inline constexpr std::uint8_t iir_received = 0x04;
inline constexpr std::uint8_t iir_line_status = 0x06;
inline constexpr std::uint8_t iir_timeout = 0x0C;  // received bytes below the trigger level
inline constexpr std::uint8_t iir_cause = 0x06;    // the cause as an 8250 shows it (no time-out bit)
inline constexpr std::uint8_t iir_fifos_on = 0xC0;

// FCR.
inline constexpr std::uint8_t fcr_enable = 0x01;
inline constexpr std::uint8_t fcr_clear_received = 0x02;
inline constexpr std::uint8_t fcr_clear_transmit = 0x04;
inline constexpr std::uint8_t fcr_trigger_shift = 6;  // bits 6-7: 1, 4, 8 or 14 bytes
inline constexpr std::uint8_t fcr_trigger_14 = 0xC0;

// LCR.
inline constexpr std::uint8_t lcr_dlab = 0x80;

// MCR.
inline constexpr std::uint8_t mcr_dtr = 0x01;
inline constexpr std::uint8_t mcr_rts = 0x02;
inline constexpr std::uint8_t mcr_out2 = 0x08;  // gates the chip's interrupt line on a PC
inline constexpr std::uint8_t mcr_bits = 0x1F;

// LSR.
inline constexpr std::uint8_t lsr_data_ready = 0x01;
inline constexpr std::uint8_t lsr_overrun = 0x02;
inline constexpr std::uint8_t lsr_errors = 0x1E;  // overrun, parity, framing, break
inline constexpr std::uint8_t lsr_thr_empty = 0x20;
inline constexpr std::uint8_t lsr_transmitter_empty = 0x40;
inline constexpr std::uint8_t lsr_fifo_error = 0x80;

// MSR: the modem inputs in bits 4-7 and their delta bits in 0-3.
inline constexpr std::uint8_t msr_delta_cts = 0x01;
inline constexpr std::uint8_t msr_delta_dsr = 0x02;
inline constexpr std::uint8_t msr_trailing_ri = 0x04;
inline constexpr std::uint8_t msr_delta_dcd = 0x08;
inline constexpr std::uint8_t msr_deltas = 0x0F;
inline constexpr std::uint8_t msr_cts = 0x10;
inline constexpr std::uint8_t msr_dsr = 0x20;
inline constexpr std::uint8_t msr_ri = 0x40;
inline constexpr std::uint8_t msr_dcd = 0x80;
inline constexpr std::uint8_t msr_inputs = 0xF0;

}  // namespace platform
