// The leak checker's settings, built only into the sanitized programs.
// ncurses keeps one block (its "prescreen") for the life of the process,
// which the checker would report as a leak at every exit of a program that
// drew the sysop's terminal.

// The sanitizer runtime looks these names up; they are its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }  // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }  // NOLINT(bugprone-reserved-identifier)
