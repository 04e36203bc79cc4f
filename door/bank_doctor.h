// kaystash-bank doctor: whether the file system that holds the bank's
// folder can be shared by nodes on several machines, and what to set when
// it cannot. Nodes on several machines share the board's folder over a
// network file system; the door's record locks, commits and renames hold
// there only with the right mount and volume options (docs/CLUSTER.md).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kaystash {

// One unsafe setting: what it does to the board, and what to set.
struct DoctorFinding {
    std::string what;
    std::string remedy;
};

// A GlusterFS mount, from its FUSE client's command line and the volume
// graph the client runs (the mount's .meta/cmdline and
// .meta/graphs/active/volfile).
struct GlusterCheck {
    std::string volume;  // for the gluster commands
    std::vector<DoctorFinding> unsafe;
    int ping_timeout = 42;  // seconds before a client gives up on a server
};
GlusterCheck check_gluster(std::string_view command_line, std::string_view volfile);

// The command: the mount of the folder that holds bank_file, reported on
// out. 0 when it is safe (a local file system, or GlusterFS set as several
// machines need), 1 when it is unsafe or a network file system the door was
// never tried on, 2 when the folder or the mount's settings cannot be read.
int run_doctor(const std::string& bank_file, std::ostream& out, std::ostream& err);

}  // namespace kaystash
