// PCBoard's node status file: one 53-byte record per node, the record at
// position r (from 1) being node r's, saying what the node is doing and
// who is on it. The kit only reads it; the sysop's Alt-M lists it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/util/byte_image.h"

namespace dorvex {

inline constexpr std::uint16_t node_record_size = 53;
// Records read from the file at a time.
inline constexpr std::uint16_t node_records_buffered = 20;

struct NodeStatusRecord : ByteImage<node_record_size> {
    static constexpr ByteField status{0};
    // Byte 1 is not read.
    // A node number as text; a blank first character: the record is not in use.
    static constexpr TextField node{2, 2};
    static constexpr TextField caller_name{4, 25};
    static constexpr TextField caller_city{29, 24};
};

struct NodeStatusText {
    char code;
    std::string_view text;
};
inline constexpr std::array<NodeStatusText, 13> node_status_table = {{
    {' ', "No caller online"},
    {'A', "Available for Chat"},
    {'D', "Running a DOOR"},
    {'E', "Entering a Message"},
    {'G', "Group Chat"},
    {'L', "Logoff Pending"},
    {'O', "Logging Into System"},
    {'P', "Paging the Sysop"},
    {'R', "Chat Request Sent"},
    {'T', "Transfering a File"},
    {'U', "Unavailable for Chat"},
    {'X', "Drop to DOS Pending"},
    {'@', "Node going down"},
}};

// The table's text for a status code; a code it does not hold is a node
// number: "Chatting with node".
std::string_view node_status_text(char code);
// True when the record belongs to a node (its node field is not blank).
bool node_record_in_use(const NodeStatusRecord& record);

// Alt-M: every node in use with its status and caller, paged by "More:".
// A file that cannot be opened shows nothing at all.
void node_status_list();

}  // namespace dorvex
