// Noticing that the caller is gone: the modem dropped the carrier, or the
// door got SIGHUP or SIGTERM (at the console too). Either ends the visit.
#pragma once

namespace dorvex {

// Sets disconnect_caller when the carrier is lost. Unless the visit is
// already ending, it first waits a second and, when the carrier is still
// gone in a mode that checks it, runs carrier_lost_hook.
void check_carrier();
// True when check_carrier would find nothing to do: not running already,
// the carrier there (or a local login) and no hang-up asked for. The port
// is read as check_carrier reads it, so a caller sure of the answer may
// leave check_carrier out.
bool carrier_check_quiet();

// Tells the caller and the log that the carrier was lost ("Carrier Lost
// ...", installed by init_modem).
extern void (*carrier_lost_hook)();

// The unit's start values (init_units runs it).
void init_carrier_check();

}  // namespace dorvex
