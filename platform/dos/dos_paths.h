// DOS names on the host's file system.
//
// A drive letter maps to a host directory through DOSDRIVE_<letter>
// (DOSDRIVE_C=/srv/bbs); C: without a setting is "/", and other drives
// without one do not exist (path not found). "\" and "/" both separate.
// A name without a drive is on the current drive; one without a leading
// separator is relative to the current directory. Each component is taken
// as written when it exists, else the first entry of its directory that
// equals it ignoring ASCII case; a file that does not exist yet is created
// under the name as given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct HostPath {
    std::string path;           // the host path, resolved as far as it exists
    bool directory_exists = true;  // false: a directory on the way is missing
};

// nullopt when the drive does not exist.
std::optional<HostPath> host_path(std::string_view dos_name);

// The DOS name of an existing host file or directory named by its host
// path, as a Linux host passes it ("/bbs/node3/door32.sys"): each component
// is found as written or ignoring case, then the drive whose host directory
// holds its folder most closely gives the name ("C:\NODE3\door32.sys").
// nullopt when the name is not an absolute host path, nothing is there, or
// no drive holds it.
std::optional<std::string> dos_name_of_host_path(std::string_view host_name);

// The current drive as a letter, and the current directory in DOS form
// without the drive ("\PCB\DOORS"). The current drive is the one whose host
// directory holds the process's working directory most closely.
char current_drive();
std::string current_directory();     // "\PCB\DOORS"; "\" at the root
std::string current_dos_path();      // "C:\PCB\DOORS"
bool change_directory(std::string_view dos_name);   // drive and directory
// The host directory that relative names are found in, for telling a
// sysop where a file went; empty for the memory file store.
std::string host_working_directory();

// For fuzzers (and tests) that must not move the process: DOS names are then
// relative to this host directory, and change_directory moves it instead of
// the process's working directory. An empty path goes back to the process's.
void use_dos_working_directory(const std::string& host_directory);

}  // namespace platform
