// The states the kit packs into numbers: the bands of line_count (the line
// counter that also carries the paging state) and the codes get_key
// returns besides ordinary characters. Each has its one definition here.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/control_chars.h"

namespace dorvex {

// Bands of line_count, each named by its first value. 1 up to page_length
// is plain counting ("More:" is due above it); new_line never counts a
// line_count into the next band, only the stops, a cancel and the questions
// move it there.
inline constexpr std::int16_t lines_stopped = 1000;    // the caller stopped a listing at "More:"
inline constexpr std::int16_t lines_cancelled = 2000;  // output was cancelled with Ctrl-K
// Above 3000, as the line editor tests it: a Ctrl-K came in and nothing has
// been written since, so the prompt is drawn again.
inline constexpr std::int16_t lines_ctrl_k_unshown = 3001;
// Above 8000: a Ctrl-K has just come in; the next output_text shows "^K"
// and moves line_count down to lines_cancelled.
inline constexpr std::int16_t lines_ctrl_k_received = 8001;
inline constexpr std::int16_t lines_ctrl_k = 9000;  // what cancel_output sets
// Negative: paging is off.
inline constexpr std::int16_t lines_nonstop = -30000;  // "$NONSTOP$" or a non-stop answer; the word 8AD0h
inline constexpr std::int16_t lines_closing = -10000;  // what the door shows while it closes never pauses

// Codes of get_key besides ordinary characters.
// 227 (E3h): no key, the caller is gone or must go. Never taken as a typed
// character: the serial driver drops a received one (its empty receive
// returns it too), output drops a typed-ahead one, a local one becomes 255.
inline constexpr std::uint8_t key_caller_gone = 0xE3;
// 255 (FFh): nothing usable happened (a sysop key was handled); ask again.
inline constexpr std::uint8_t key_ask_again = 0xFF;
// 11: output was cancelled (line_count is lines_cancelled or more).
inline constexpr std::uint8_t key_ctrl_k = ctrl_k;

// key_caller_gone as a one-character text, which is what a line input
// holds when the caller went away during it.
inline constexpr char caller_gone_char = static_cast<char>(key_caller_gone);
inline constexpr std::string_view caller_gone_marker{&caller_gone_char, 1};

}  // namespace dorvex
