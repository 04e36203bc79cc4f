#include "kit/board/message_slots.h"

namespace dorvex {

// Cleared by init_macros, with the rest of the macros' state.
BoundedString<128> macro_param2;
BoundedString<128> macro_param3;
BoundedString<128> macro_param4;
std::uint16_t macro_param5 = 0;
std::uint16_t macro_param6 = 0;
std::int32_t macro_param7 = 0;
MbfSingle macro_param8{};

}  // namespace dorvex
