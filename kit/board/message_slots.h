// The message slots: numbered values ($2$ to $8S$ in a text) that whoever
// shows a message sets just before it, so that the record I/O's and the
// fatal path's messages can name a file, a count or a position.
#pragma once

#include <cstdint>

#include "kit/util/bounded_string.h"
#include "kit/util/mbf.h"

namespace dorvex {

extern BoundedString<128> macro_param2;
extern BoundedString<128> macro_param3;
extern BoundedString<128> macro_param4;
extern std::uint16_t macro_param5;
extern std::uint16_t macro_param6;
extern std::int32_t macro_param7;
extern MbfSingle macro_param8;

}  // namespace dorvex
