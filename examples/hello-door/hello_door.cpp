// Hello, a door on the Dorvex kit: it greets the caller with display
// macros, asks one question, answers it and hands the caller back to the
// board. Run it as PCBoard would (HELLO.CNF C:\PCB\NODE1) or at the
// console: hello-door NONE C:\PCB LOCAL.
#include <dorvex/dorvex.h>

namespace {

void hello_door()
{
    dorvex::kit_start();  // command line, PCBOARD.SYS, USERS, port, status line
    dorvex::program_name = "Hello";

    dorvex::new_line();
    dorvex::show_line("$YELLOW$Hello, @FIRST@!$GREEN$ You have @TIMELEFT@ minutes left.");
    dorvex::new_line();

    // The answer goes into stacked_commands, upper-cased; read_input takes
    // its first word into input_line.
    dorvex::prompt_for("$WHITE$What is your favourite colour", "(Enter)=none? ");
    dorvex::read_input();
    if (dorvex::input_line.empty()) {
        dorvex::show_line("$CYAN$No colour at all, then.");
    } else {
        // Message texts take their variable parts from the macro slots.
        dorvex::macro_param2 = dorvex::input_line;
        dorvex::show_line("$GREEN$$2$ it is. Goodbye!");
        dorvex::log_message("Favourite colour: $2$", false);  // to the caller log
    }

    dorvex::kit_close();  // the caller's records back to PCBoard; never returns
}

}  // namespace

int main(int argc, char** argv) { return dorvex::run_door(argc, argv, hello_door); }
