// Hello, a door on the Dorvex kit: it greets the caller, asks one question
// and hands the caller back to the board. Run it as PCBoard would
// (hello-door HELLO.CNF C:\PCB\NODE1) or at the console:
// hello-door NONE C:\PCB LOCAL.
#include <dorvex/dorvex.h>

#include <string>

namespace {

void hello()
{
    // show expands the display macros: colours, and facts about the caller.
    dorvex::show("$YELLOW$Hello, @FIRST@!$GREEN$ You have @TIMELEFT@ minutes left.");

    // The answer comes back as typed; a caller who hangs up here ends the
    // door, and run_door closes the visit.
    const std::string colour = dorvex::ask_line("What is your favourite colour?", 30, {.hint = "(Enter)=none? "});
    if (colour.empty()) {
        dorvex::say("No colour at all, then.");
        return;
    }
    // say sends the caller's own text as it is: no macros in it act.
    dorvex::say(colour + " it is. Goodbye, " + dorvex::visit().first_name + "!");
    dorvex::log("Favourite colour: " + colour);  // to the caller log
}

}  // namespace

int main(int argc, char** argv) { return dorvex::run_door(argc, argv, "Hello", hello); }
