// The questions a door asks: a line of free text, a number, yes or no, one
// key, a menu of hot keys, and words typed ahead. Each shows its prompt in
// the kit's colours (the prompt yellow, a hint green), waits with all of
// the kit's watches running (carrier, the time limit, the inactivity limit,
// the sysop's keys), and returns the answer. When the caller is gone or
// must go, a question throws CallerGone (kit/lifecycle/door_main.h) instead
// of returning; run_door then closes the visit. Prompts are shown as given,
// without display macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/lifecycle/door_main.h"  // CallerGone

namespace dorvex {

struct AskOptions {
    // Shown after the prompt in the hint's colour, as the kit shows
    // "(Enter)=none? ".
    std::string_view hint = {};
    // The answer in capitals (a to z only), as the kit's own prompts give it.
    bool upper_case = false;
    // Dots are echoed instead of what is typed (a password).
    bool hidden = false;
    // The caller's time, "(N used, M left) ", in front of the prompt, as the
    // board's own command prompts show it.
    bool time_left = false;
};

// Asks for a line of at most max characters (1 to 255) and returns it as
// typed, case kept unless asked otherwise; Enter alone gives "". The
// caller edits with backspace, tab and escape, and PCBoard's character
// filter applies.
std::string ask_line(std::string_view prompt, std::size_t max = 80, const AskOptions& options = {});

// Asks for a whole number from lowest to highest; Enter alone gives
// nothing. Any other answer is refused with "Please answer with a number
// from <lowest> to <highest>." and the question asked again. Without a hint
// of its own the hint is "(<lowest>-<highest>)? ".
std::optional<std::int32_t> ask_number(std::string_view prompt, std::int32_t lowest, std::int32_t highest,
                                       const AskOptions& options = {});

// Asks yes or no, one key: Y or N in either case, Enter for the default
// answer (shown in capitals in the hint "(Y/n)? " or "(y/N)? "); other keys
// are ignored. "Yes" or "No" is echoed and ends the line.
bool ask_yes_no(std::string_view prompt, bool default_answer);

// Waits for one key and returns it as typed, without echo or line end; with
// a prompt, the prompt is shown first. Keys the kit acts on itself (the
// sysop's function keys, a Ctrl-K) are not returned.
char ask_key(std::string_view prompt = {});

struct MenuChoice {
    char key;               // the hot key; letters match in either case
    std::string_view text;  // what it does
};

// Shows the title (when there is one), a line per choice ("   (V)  Vote"),
// then the prompt, and waits for one of the choices' keys: it is echoed,
// the line ended, and the choice's key returned as the choice gives it.
// Other keys are ignored.
char menu(std::string_view title, std::span<const MenuChoice> choices, std::string_view prompt = "Your choice?");
// menu with the choices written in braces where it is called.
char menu(std::string_view title, std::initializer_list<MenuChoice> choices, std::string_view prompt = "Your choice?");

// Words typed ahead. A caller who knows the questions to come may answer
// several at once ("D 100 Q" at the first, as on PCBoard): the words of an
// answer wait, and each ask_word takes the next instead of asking while
// any are left. Words end at a blank, ";" or ",".
//
// ask_words and ask_word throw CallerGone when the caller is gone already.
// An answer cut short by the caller's going (the time limit, the inactivity
// limit, the sysop) ends with what had been typed, as the board's own
// prompts take it, and its words wait like any others; a line lost with
// the carrier leaves none. The next question then throws. A door that must
// not act on an answer its caller did not finish asks caller_gone() first.

// The words wait as if the caller had typed them (up to 255 characters), in
// place of any waiting: a door's parameters, which PCBoard passes in the
// PCBDOOR environment variable, answer its first questions so.
void type_ahead(std::string_view words);
// True while anything typed ahead is left, even blanks or separators alone,
// for which next_word gives "".
bool words_waiting();
// Takes the next word typed ahead; "" when none is left.
std::string next_word();
// Asks for a line of words (up to 255 characters), which then wait in place
// of any waiting, for next_word and ask_word. A " NS" (or ";NS") that ends
// the line is cut off and switches "More:" paging off, as at the board's
// prompts.
void ask_words(std::string_view prompt, const AskOptions& options = {});
// The next word typed ahead; when none waits, asks first as ask_words does.
std::string ask_word(std::string_view prompt, const AskOptions& options = {});

}  // namespace dorvex
