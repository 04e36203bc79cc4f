// Protected files and programs outside the door: PCBoard's file-security
// list (which files need a security level or a password), the level and
// password test of one of its entries, and DOS commands run for the door
// while the caller stays connected.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/bounded_string.h"

namespace dorvex {

// False when the caller may not have the file (at most 128 characters).
// The list (PCBoard's "directory,pattern,level,password" lines) decides by
// its first entry whose directory (empty: any) and pattern fit the file; a
// file no entry fits is allowed. A missing list is the fatal error 701.
bool file_access_allowed(std::string_view file, std::string_view list_name);
// The caller's level against level, then one try at the password (no
// password: allowed). A refusal is shown and logged, never the password.
bool password_access(std::string_view shown, std::int16_t level, std::string_view password,
                     std::string_view denial);

// Runs a command line through the command processor (COMSPEC), with the
// caller's records written out and the port handed back around it (unless
// NOSAVE is set); afterwards the records are read again, $DOOR.CMD becomes
// the typed-ahead commands and $DOOR.RES is shown.
//
// The command's macros are expanded first. The host runs it with a POSIX
// shell, and what the caller controls never becomes the shell's text: each
// value a macro brings in from the caller (expand_macros marks them: name,
// city, phones, the records' other texts, the slots) and each of
// caller_words, the words typed after the command (not expanded), goes to
// the shell in an environment variable of its own (DORVEX_VALUE1...,
// DORVEX_WORD1...), and the command holds a reference to it written for
// the quoting where it lands (shell_quoting.h). Where no reference keeps
// the sysop's meaning (shell arithmetic, bash's $'...', right after a $),
// the command does not run: the local screen and the caller log say which
// and why. Values and words lose any <, > and |. Commands of 126
// characters or more, as DOS would have counted them (values in place),
// are refused.
void run_dos_command(std::string_view command, std::string_view caller_words = {});
// A command line of 126 characters or more is logged with a warning and
// emptied: DOS could not have run it.
void check_command_length(BoundedString<255>& command);

}  // namespace dorvex
