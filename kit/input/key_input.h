// The one place the door waits for the caller: get_key. While it waits it
// watches everything that can end or interrupt the visit (the time limit,
// carrier, keyboard inactivity, a Ctrl-K, the sysop's keyboard, a file of
// keys), keeps the status line fresh and warns with beeps before the
// inactivity limit strikes.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/support/text_file.h"

namespace dorvex {

inline constexpr std::uint8_t key_caller_gone = 227;  // no key: the caller is gone or must go
inline constexpr std::uint8_t key_ask_again = 255;    // a sysop key was handled
inline constexpr std::uint8_t key_ctrl_k = 11;        // output was cancelled

// The sysop may have the caller's keys typed from a file.
extern bool keys_from_file;
extern TextFile key_file;
// 1 while get_key watches the serial port, 0 once a key came from the local
// keyboard or the key file.
extern std::uint8_t key_from_caller;

std::uint8_t get_key();
void keyboard_time_expired();
// Stops running output and restarts a pending line input.
void cancel_listing();

void init_key_input();

}  // namespace dorvex
