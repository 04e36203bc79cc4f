#include "kit/door/questions.h"

#include <algorithm>

#include "kit/board/carrier_check.h"
#include "kit/board/fatal_error.h"
#include "kit/door/speech.h"
#include "kit/input/command_words.h"
#include "kit/input/key_input.h"
#include "kit/input/line_editor.h"
#include "kit/input/prompts.h"
#include "kit/input/visit_limits.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/util/bounded_string.h"
#include "kit/util/numbers.h"
#include "kit/util/text.h"

namespace dorvex {

namespace {

// The colour table's entries the kit's prompts use.
constexpr std::size_t prompt_colour = 3;  // yellow
constexpr std::size_t hint_colour = 2;    // green
constexpr std::size_t choice_key_colour = 7;  // white
constexpr std::size_t number_answer_max = 11;  // "-2147483648"

void throw_if_gone()
{
    if (disconnect_caller) {
        throw CallerGone{};
    }
}

// As prompt_line shows the kit's prompts, but the texts as given, and the
// hint's colour only with a hint: after a prompt alone, the caller's answer
// follows in the prompt's colour, as after the board's own command prompts.
void show_prompt(std::string_view prompt, std::string_view hint, bool time_left = false)
{
    if (time_left) {
        show_time_prompt(true);
    }
    if (prompt.empty() && hint.empty()) {
        return;
    }
    output_text(colour_of(prompt_colour));
    say(prompt, LineEnd::no);
    if (!prompt.empty()) {
        output_char(' ');
    }
    if (!hint.empty()) {
        output_text(colour_of(hint_colour));
        say(hint, LineEnd::no);
    }
}

// The next key the caller or the sysop typed for the door.
char next_key()
{
    for (;;) {
        throw_if_gone();
        check_disconnect_warning();
        const std::uint8_t key = get_key();
        if (key == key_caller_gone) {
            check_carrier();
            throw CallerGone{};
        }
        if (key == key_ctrl_k) {
            line_count = 1;  // the cancel acted on output; the question goes on
            continue;
        }
        if (key != key_ask_again) {
            return static_cast<char>(key);
        }
    }
}

// A question answered by keys: the page count starts again, as at a line
// input, and the node's chat requests are looked at.
void begin_key_question()
{
    line_count = 1;
    if (line_input_hook != nullptr) {
        line_input_hook();
    }
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string ask_line(std::string_view prompt, std::size_t max, const AskOptions& options)
{
    throw_if_gone();
    show_prompt(prompt, options.hint, options.time_left);
    BoundedString<255> answer;
    edit_line(answer, std::clamp<std::size_t>(max, 1, 255), !options.hidden, false);
    if (disconnect_caller || answer == caller_gone_marker) {
        throw CallerGone{};
    }
    new_line();
    if (options.upper_case) {
        upper_case(answer);
    }
    return answer.str();
}

std::optional<std::int32_t> ask_number(std::string_view prompt, std::int32_t lowest, std::int32_t highest,
                                       const AskOptions& options)
{
    const BoundedString<60> range = concat(int32_text(lowest), "-", int32_text(highest));
    AskOptions asked = options;
    const BoundedString<64> hint = concat("(", range, ")? ");
    if (asked.hint.empty()) {
        asked.hint = hint.view();
    }
    asked.hidden = false;
    for (;;) {
        BoundedString<255> answer = ask_line(prompt, number_answer_max, asked);
        strip_leading(answer);
        strip_trailing(answer);
        if (answer.empty()) {
            return std::nullopt;
        }
        std::int32_t value = 0;
        if (decimal_int32(answer, value) && value >= lowest && value <= highest) {
            return value;
        }
        say(concat("Please answer with a number from ", int32_text(lowest), " to ", int32_text(highest), "."));
    }
}

bool ask_yes_no(std::string_view prompt, bool default_answer)
{
    throw_if_gone();
    show_prompt(prompt, default_answer ? "(Y/n)? " : "(y/N)? ");
    begin_key_question();
    for (;;) {
        const char key = upper(next_key());
        if (key == 'Y' || key == 'N' || key == '\r') {
            const bool yes = key == '\r' ? default_answer : key == 'Y';
            default_colour();
            say(yes ? "Yes" : "No");
            return yes;
        }
    }
}

char ask_key(std::string_view prompt)
{
    throw_if_gone();
    show_prompt(prompt, {});
    begin_key_question();
    return next_key();
}

char menu(std::string_view title, std::span<const MenuChoice> choices, std::string_view prompt)
{
    throw_if_gone();
    if (!title.empty()) {
        output_text(colour_of(prompt_colour));
        say(title);
    }
    for (const MenuChoice& choice : choices) {
        output_text(colour_of(choice_key_colour));
        say(concat("   (", std::string_view(&choice.key, 1), ")  "), LineEnd::no);
        output_text(colour_of(hint_colour));
        say(choice.text);
    }
    show_prompt(prompt, {});
    begin_key_question();
    for (;;) {
        const char key = upper(next_key());
        const auto chosen = std::find_if(choices.begin(), choices.end(),
                                          [key](const MenuChoice& choice) { return upper(choice.key) == key; });
        if (chosen != choices.end()) {
            default_colour();
            say(std::string_view(&chosen->key, 1));
            return chosen->key;
        }
    }
}

char menu(std::string_view title, std::initializer_list<MenuChoice> choices, std::string_view prompt)
{
    return menu(title, std::span<const MenuChoice>(choices.begin(), choices.size()), prompt);
}

void type_ahead(std::string_view words) { stacked_commands = words; }

bool words_waiting() { return !stacked_commands.empty(); }

std::string next_word()
{
    read_input();
    return input_line.str();
}

void ask_words(std::string_view prompt, const AskOptions& options)
{
    throw_if_gone();
    show_prompt(prompt, options.hint, options.time_left);
    // Read straight into the kit's words typed ahead, as its own prompts
    // read, so that whatever looks at them meanwhile finds what they would.
    stacked_commands.clear();
    edit_line(stacked_commands, stacked_commands.max_size, !options.hidden, false);
    if (stacked_commands == caller_gone_marker) {
        stacked_commands.clear();
    }
    if (options.upper_case) {
        upper_case(stacked_commands);
    }
    new_line();
    cut_nonstop(stacked_commands);
}

std::string ask_word(std::string_view prompt, const AskOptions& options)
{
    throw_if_gone();
    if (!words_waiting()) {
        ask_words(prompt, options);
    }
    return next_word();
}

}  // namespace dorvex
