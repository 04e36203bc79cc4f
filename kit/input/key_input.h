// The one place the door waits for the caller: get_key. While it waits it
// watches everything that can end or interrupt the visit (the time limit,
// carrier, keyboard inactivity, a Ctrl-K, the sysop's keyboard, a file of
// keys), keeps the status line fresh and warns with beeps before the
// inactivity limit strikes. Its codes besides characters (key_caller_gone,
// key_ask_again, key_ctrl_k) are named in kit/util/kit_states.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/support/text_file.h"
#include "kit/util/kit_states.h"

namespace dorvex {

// The sysop may have the caller's keys typed from a file.
extern bool keys_from_file;
extern TextFile key_file;
// 1 while get_key watches the serial port, 0 once a key came from the local
// keyboard or the key file.
extern std::uint8_t key_from_caller;
// True while a chat runs; the time limit and the keyboard time-out wait.
// The sysop's chat sets it.
extern bool chat_active;
// Redraws the sysop's status line as it stands; the status line installs
// it at start-up, and until then nothing is drawn.
extern void (*status_line_refresh)();
// Runs status_line_refresh, when the status line has installed it.
void refresh_status_line();

// The next key from the sysop's type-ahead, a key file, the local keyboard or
// the caller, with every watch running while it waits; or one of the codes
// key_caller_gone, key_ask_again, key_ctrl_k.
std::uint8_t get_key();
// Ends the visit for inactivity: "Keyboard Time Expired!" shown and logged,
// disconnect_caller set.
void keyboard_time_expired();
// Stops running output and restarts a pending line input.
void cancel_listing();

// The unit's start values: no key file, no chat (init_units runs it).
void init_key_input();

}  // namespace dorvex
