// Giving the processor away while the door waits. Under DESQview or
// DoubleDOS an idle door that spins takes time from the other nodes, so
// every waiting loop of the kit calls give_up_time_slice in each pass. On
// Linux the platform answers as DESQview and the slice becomes a wait on
// the door's input, as long as the waiting loop says nothing is due.
#pragma once

#include <cstdint>

namespace dorvex {

inline constexpr std::uint8_t multitasker_desqview = 0;
inline constexpr std::uint8_t multitasker_doubledos = 1;
inline constexpr std::uint8_t multitasker_none = 2;
inline constexpr std::uint8_t multitasker_not_tested = 3;

// Which multitasker runs the door: tested at the first time-slice release,
// then never changed.
extern std::uint8_t multitasker_kind;

// DESQview's version query (INT 15h AX=1022h), then DoubleDOS's status
// (INT 21h AH=E4h); sets multitasker_kind.
void detect_multitasker();

// Tells the multitasker the door is idle; nothing without one.
void give_up_time_slice();
// The same, for a wait that has nothing due for the next ms milliseconds:
// on Linux the slice may then sleep that long, unless input comes first.
void give_up_time_slice_for(std::int32_t ms);

// Waits ms milliseconds on the DOS clock, giving up the time slice in every
// pass; a wait of 0 still gives up one slice. The wait ends early when the
// clock passes midnight rather than lasting a whole day.
void idle_ms(std::int32_t ms);

// The unit's start values (init_units runs it).
void init_multitasking();

}  // namespace dorvex
