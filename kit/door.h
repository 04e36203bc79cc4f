// The door author's API: the kit in today's C++, over the kit's own units.
// Texts go in as string views and come out as strings, questions return
// their answers and throw CallerGone when the caller is gone, a door's own
// data file is shared between nodes with the bank's locking, and nothing
// global needs resetting by hand. Installed as <dorvex/door.h>, and
// included by <dorvex/dorvex.h>.
//
//   void hello()
//   {
//       dorvex::show("$YELLOW$Hello, @FIRST@!");
//       const std::string colour = dorvex::ask_line("Your favourite colour?", 30);
//       dorvex::say("So it is " + colour + ".");
//       dorvex::log("Favourite colour: " + colour);
//   }
//   int main(int argc, char** argv) { return dorvex::run_door(argc, argv, "Hello", hello); }
#pragma once

#include "kit/door/listing.h"
#include "kit/door/questions.h"
#include "kit/door/record_file.h"
#include "kit/door/record_journal.h"
#include "kit/door/screen.h"
#include "kit/door/speech.h"
#include "kit/door/visit.h"
#include "kit/lifecycle/door_main.h"
