#include "kit/sysop/node_chat.h"

namespace dorvex {

// Node chat comes with the sysop console; a single node never asks.
void check_chat_requests() {}

}  // namespace dorvex
