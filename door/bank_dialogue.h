// The bank's dialogue: the caller's record found or created, then the
// commands D (deposit), W (withdraw) and Q (back to the BBS) until the
// caller quits or the visit must end; the record is written back in every
// case, so the bank and the credit the kit writes to USERS always agree.
#pragma once

namespace kaystash {

void bank_dialogue();
void deposit();
void withdraw();

}  // namespace kaystash
