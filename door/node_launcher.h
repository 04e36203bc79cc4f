// kaystash-node, the node launcher for a board with no BBS host in front:
// inetd or a systemd socket starts it once per connection, with the
// connection as the caller's line. It takes the first free node folder of
// the ones it is given (a lock file in each, held for the door's whole
// life, so N connections get N different nodes), writes that node's
// PCBOARD.SYS for the visit from a template (the caller the sysop chose,
// logged on now), and becomes the door on that node. When every node is
// taken the caller is told "All nodes are busy" and let go.
//
//   kaystash-node [--visit FILE] [--door PROGRAM] CONFIG_FILE NODE_DIR...
//
// The settings the door reads (DOSDRIVE_C, COMDEV, CALLER_CHARSET ...) pass
// through to it unchanged, and so does the working directory, the door's
// folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaystash {

// Each node folder's lock file.
inline constexpr std::string_view node_lock_name = "KAYSTASH.LCK";
// What a caller is told when no node is free, and when the door cannot be
// started at all.
inline constexpr std::string_view all_nodes_busy = "All nodes are busy; please call again later.\r\n";
inline constexpr std::string_view door_unavailable = "Sorry, the door cannot be started now; please call again later.\r\n";

struct LaunchOptions {
    std::string visit = "VISIT.SYS";  // DOS name of the visit's template
    std::string door;                 // the door program; empty: kaystash beside the launcher
    std::string config;               // the door's CONFIG_FILE
    std::vector<std::string> nodes;   // DOS names of the node folders, in the order tried
};

// The options, or the reason the command line is wrong.
struct ParsedLaunch {
    std::optional<LaunchOptions> options;
    std::string error;
};
ParsedLaunch parse_launch_options(const std::vector<std::string>& arguments);

// A node taken: its folder and the descriptor that holds its lock.
struct TakenNode {
    std::string folder;
    int lock = -1;
};
// The first node folder whose lock is free, locked; nullopt when none is.
// A folder that cannot serve (missing, without its PCBOARD.DAT, its lock
// file not writable) is passed over with a line in `problems`.
std::optional<TakenNode> take_free_node(const std::vector<std::string>& nodes, std::vector<std::string>& problems);

// The template of a node's visits: the node folder's own VISIT.SYS when it
// has one (a node kept for one caller), else the one the command line names.
std::string visit_template(std::string_view fallback, std::string_view node_folder);

// The node's PCBOARD.SYS for this visit: the template's bytes with the
// logon minute and time set to now, written beside it and renamed into
// place. Empty on success, else what went wrong.
std::string write_visit(std::string_view visit, std::string_view node_folder);

// The whole launcher: returns only when the door was not started (the exit
// status), after telling the caller and the log why.
int run_node_launcher(const std::vector<std::string>& arguments);

}  // namespace kaystash
