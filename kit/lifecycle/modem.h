// Between the serial driver and the rest of the kit: noticing that the
// caller's modem dropped the line, hanging up at the end of a visit that
// ends by disconnection, and taking the modem off hook after the caller.
// Progress goes to the local screen only, never to the caller.
#pragma once

namespace dorvex {

void check_carrier();
void drop_carrier();
void go_off_hook();
// A modem response line into stacked_commands, or "?" when none came
// within five seconds.
void read_modem_line();

void init_modem();

}  // namespace dorvex
