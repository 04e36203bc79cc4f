// A door program's whole life in one call: the host's platform, the command
// line, the kit's units in their order, and the door's main routine under
// the kit's exit hook. A door's main() is then one line.
#pragma once

#include <exception>
#include <functional>
#include <string_view>

namespace dorvex {

// Thrown by the door API's questions (dorvex/door.h) when the caller is gone
// or must go: carrier lost, time up, the inactivity limit, too many input
// errors, the sysop's disconnect. run_door catches it and closes the visit
// normally, so a door's code after a question runs only while the caller is
// there; what must be saved either way belongs in a destructor or a catch.
struct CallerGone : std::exception {
    // "the caller is gone".
    [[nodiscard]] const char* what() const noexcept override { return "the caller is gone"; }
};

// What a door that names itself asks of its start, besides its name.
struct StartOptions {
    // The door cannot go on without the caller's USERS record (a bank of the
    // caller's credit): under a host's drop file that names no record
    // (DORINFOn.DEF, a short DOOR.SYS), or without PCBDAT, the start then
    // ends with one line that says what is missing, before the door runs.
    bool users_record_required = false;
};

// Runs door_program (which calls kit_start first and kit_close last) and
// gives the exit code: 0 after the closing, 99 after a fatal error. A
// CallerGone that leaves door_program runs kit_close.
int run_door(int argc, char** argv, void (*door_program)());

// The whole visit for a door that names itself: kit_start_as(name) as
// options ask, the door, then kit_close, also when the door returns or a
// CallerGone leaves it. The exit code is run_door's.
int run_door(int argc, char** argv, std::string_view name, std::function<void()> door,
             const StartOptions& options = {});
// That visit under the exit hook once the platform, the command line and the
// units are set up (run_door does that first; a test sets them itself).
int run_visit(std::string_view name, std::function<void()> door, const StartOptions& options = {});

}  // namespace dorvex
