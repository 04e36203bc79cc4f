// Node status and chat requests from callers on other nodes.
#pragma once

namespace dorvex {

// Announces a chat request for this node, at most once a visit.
void check_chat_requests();

}  // namespace dorvex
