// Sysop chat: keyboard to keyboard with the caller. Both sides type into
// one text, shown on the caller's terminal and the local screen, each in
// its own colour; lines wrap at word boundaries. Only the sysop ends it.
#pragma once

#include "kit/input/key_input.h"  // chat_active

namespace dorvex {


// Runs one chat (F10) until ESC at the local keyboard or the caller is gone.
void sysop_chat();

// The unit's start values (init_units runs it).
void init_sysop_chat();

}  // namespace dorvex
