// The modem's dialogue: hanging up at the end of a visit that ends by
// disconnection, and taking the modem off hook after the caller. Progress
// goes to the local screen only, never to the caller. Noticing a lost
// carrier is kit/board/carrier_check; its message is installed here.
#pragma once

namespace dorvex {

// Hangs up: output flushed, a pause for a slower modem to send what it holds,
// then DTR lowered.
void drop_carrier();
// Takes the modem off hook with the command PCBOARD.DAT gives, so no new call
// rings in while the node is busy.
void go_off_hook();
// A modem response line into stacked_commands, or "?" when none came
// within five seconds.
void read_modem_line();

// Installs carrier_lost_hook.
void init_modem();

}  // namespace dorvex
