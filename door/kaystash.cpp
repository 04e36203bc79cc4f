#include "door/kaystash.h"

#include "door/bank_dialogue.h"
#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "kit/board/command_line.h"
#include "kit/lifecycle/closing.h"
#include "kit/lifecycle/startup.h"
#include "kit/output/output_core.h"

namespace kaystash {

void main_routine()
{
    init_bank_file();
    init_transfer_intent();
    // Started under the door's own name, so that the status line and a
    // local visit's caller-log header say Kaystash rather than the name of
    // its configuration file.
    dorvex::kit_start_as("Kaystash");
    dorvex::new_line();
    dorvex::put_line(door_title);
    dorvex::new_line();
    bank_dialogue();
    dorvex::kit_close();
}

}  // namespace kaystash
