// The bank's dialogue: the caller's record found or created, then the
// commands D (deposit), W (withdraw) and Q (back to the BBS) until the
// caller quits or the visit must end; the record is written back in every
// case, so the bank and the credit the kit writes to USERS always agree.
// It talks to the caller through the door API (kit/door.h) alone.
#pragma once

#include <string>

namespace kaystash {

void bank_dialogue();
// One transfer each, the amount taken as the next word typed ahead or asked
// for. Each gives back that word ("" when it read none), which ends the
// dialogue when it begins with Q.
std::string deposit();
std::string withdraw();

}  // namespace kaystash
