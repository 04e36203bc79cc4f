#include "kit/board/carrier_check.h"

#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/serial/com_port.h"
#include "kit/util/multitasking.h"
#include "platform/host/signals.h"

namespace dorvex {

void (*carrier_lost_hook)() = nullptr;

namespace {

bool checking_carrier = false;

}  // namespace

void check_carrier()
{
    if (checking_carrier) {
        return;
    }
    checking_carrier = true;
    // SIGHUP or SIGTERM ends the visit as a lost carrier does, at the
    // console too.
    if ((!local_login && !com_carrier()) || platform::hangup_requested()) {
        if (!disconnect_caller && logoff_state != logoff_begun) {
            idle_ms(1000);
            if (!com_carrier() && door_mode_checked() && carrier_lost_hook != nullptr) {
                carrier_lost_hook();
            }
        }
        // One loss seen by the first test ends the visit, even when the
        // carrier came back within the second.
        disconnect_caller = true;
    }
    checking_carrier = false;
}

bool carrier_check_quiet()
{
    return !checking_carrier && (local_login || com_carrier()) && !platform::hangup_requested();
}

void init_carrier_check() { checking_carrier = false; }

}  // namespace dorvex
