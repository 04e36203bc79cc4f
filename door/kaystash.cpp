#include "door/kaystash.h"

#include "door/bank_dialogue.h"
#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/lifecycle/closing.h"
#include "kit/lifecycle/startup.h"
#include "kit/door/speech.h"

namespace kaystash {

void release_shared_files()
{
    drop_transfer();
    drop_bank_file();
}

void main_routine()
{
    init_bank_file();
    init_transfer_intent();
    // The bank is the caller's USERS credit: under a host's drop file that
    // names no USERS record the door cannot start.
    dorvex::users_record_required = true;
    dorvex::fatal_release_hook = release_shared_files;
    // Started under the door's own name, so that the status line and a
    // local visit's caller-log header say Kaystash rather than the name of
    // its configuration file.
    dorvex::kit_start_as("Kaystash");
    dorvex::say("");
    dorvex::say(door_title);
    dorvex::say("");
    bank_dialogue();
    dorvex::kit_close();
}

}  // namespace kaystash
