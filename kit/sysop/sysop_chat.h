// Sysop chat: keyboard to keyboard with the caller.
#pragma once

namespace dorvex {

// True while a chat runs; the time limit and the keyboard time-out wait.
extern bool chat_active;

void sysop_chat();

void init_sysop_chat();

}  // namespace dorvex
