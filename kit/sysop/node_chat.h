// Chat requests from callers on other nodes: now and then, while the
// caller is at a line input, the node status file is read for records
// that ask this node for a chat, and the caller is told who asks.
#pragma once

#include <cstdint>

namespace dorvex {

// True until a request has been announced: a caller is told once a visit.
extern bool node_chat_checks;
// Seconds of the day of the last check; after midnight a day is added.
extern std::int32_t last_chat_check;

// The check, at most every chat_check_seconds, on a networked board only.
void check_chat_requests();

// The unit's start values; installs line_input_hook (init_units runs it).
void init_node_chat();

}  // namespace dorvex
