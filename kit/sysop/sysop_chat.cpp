#include "kit/sysop/sysop_chat.h"

namespace dorvex {

bool chat_active = false;

// Chat comes with the sysop console.
void sysop_chat() {}

void init_sysop_chat() { chat_active = false; }

}  // namespace dorvex
