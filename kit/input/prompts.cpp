#include "kit/input/prompts.h"

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/board/fatal_error.h"
#include "kit/board/message_slots.h"
#include "kit/board/time_limits.h"
#include "kit/input/command_words.h"
#include "kit/input/line_editor.h"
#include "kit/input/visit_limits.h"
#include "kit/output/caller_log.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/support/local_screen.h"
#include "kit/util/text.h"

namespace dorvex {

void (*help_file_hook)(std::string_view name) = nullptr;
void (*answer_translation_hook)(std::string_view table_name) = nullptr;
std::int16_t answer_depth = 0;

namespace {

constexpr std::string_view more_question = "More:";
constexpr std::string_view more_hint = "(Enter) or (Y)es, (N)o, (NS)non-stop? ";
constexpr std::uint16_t more_asking_limit = 20;
// A full-screen ANSI picture is paged by screen row: only a plain count of
// lines below this, far from the state bands, is replaced by the cursor row.
constexpr std::int16_t screen_sized_count = 100;

// One more answer being carried out while it lives, however it is left.
struct AnswerNesting {
    AnswerNesting() { ++answer_depth; }
    ~AnswerNesting() { --answer_depth; }
    AnswerNesting(const AnswerNesting&) = delete;
    AnswerNesting& operator=(const AnswerNesting&) = delete;
    AnswerNesting(AnswerNesting&&) = delete;
    AnswerNesting& operator=(AnswerNesting&&) = delete;
};

}  // namespace

bool nested_request_allowed(std::string_view request)
{
    if (answer_depth <= answer_depth_limit) {
        return true;
    }
    macro_param3 = request;  // shown as it is, never read as macros
    log_message("Refused nested request: $3$", true);
    return false;
}

void prompt_line(std::string_view prompt, std::string_view hint)
{
    BoundedString<255> text = "$YELLOW$";  // 177 characters at most: nothing is cut
    text.append(BoundedString<80>(prompt));
    text.append(" $GREEN$");
    text.append(BoundedString<80>(hint));
    show_text(text);
}

void read_answer(int erase)
{
    input_text(stacked_commands, 255);
    upper_case(stacked_commands);
    if (erase > 0) {
        erase_line(static_cast<int>(stacked_commands.size()));
    } else {
        new_line();
    }
    cut_nonstop(stacked_commands);
}

void cut_nonstop(BoundedString<255>& words)
{
    BoundedString<255> capitals = words;
    upper_case(capitals);
    std::size_t at = capitals.find(" NS");
    if (at == std::string_view::npos) {
        at = capitals.find(";NS");
    }
    if (at != std::string_view::npos && capitals.size() == at + 3) {
        words.resize(at);
        line_count = lines_nonstop;
    }
}

void prompt_for(std::string_view prompt, std::string_view hint)
{
    prompt_line(prompt, hint);
    read_answer(0);
}

void prompt_none(std::string_view prompt) { prompt_for(prompt, "(Enter)=none? "); }

void more_prompt(std::string_view question, std::string_view hint)
{
    const BoundedString<80> q = question;
    const BoundedString<80> h = hint;
    prompt_line(q, h);
    read_answer(static_cast<int>(q.size() + h.size() + 12));
    if (answer_translation_hook != nullptr) {
        const AnswerNesting nesting;
        answer_translation_hook("VEXXMORE");
    }
    line_count = 1;
}

void wait_for_enter()
{
    new_line();
    input_line.clear();
    stacked_commands.clear();
    more_prompt("Press (Enter) to continue:", "");
}

void wait_if_lines()
{
    if (!expert_mode() && line_count >= 2 && line_count < lines_stopped && !nonstop_mode) {
        wait_for_enter();
    }
}

void init_prompts()
{
    wait_macro_hook = wait_for_enter;
    answer_depth = 0;
}

bool page_check()
{
    check_time_exceeded();
    if (disconnect_caller || line_count >= lines_stopped) {
        return true;
    }
    // A full-screen ANSI picture is paged by screen row rather than by lines
    // sent. The row is read only then: reading it puts the local screen's
    // waiting output into its cells.
    if (cursor_moved) {
        const int row = local_where_y();
        if (row > 1 && row < local_row_limit() && line_count > 1 && line_count < screen_sized_count) {
            line_count = static_cast<std::int16_t>(row);
        }
    }
    if (nonstop_mode || line_count <= page_length() || page_length() <= 5) {
        return false;
    }
    BoundedString<255> saved_commands = stacked_commands;
    const BoundedString<255> saved_input = input_line;
    const auto saved_colour = last_colour;  // the whole sequence: a cut one loses its final letter
    const std::uint16_t saved_errors = input_error_count;
    count_input_error(0);
    bool stop = false;
    for (;;) {
        count_input_error(more_asking_limit);
        line_count = 1;
        if (door_mode != 'K') {
            show_text("$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
        }
        more_prompt(more_question, more_hint);
        line_count = 1;
        read_input();
        const char first = input_line.empty() ? '\0' : input_line[0];
        if (input_line.empty() || first == 'Y') {
            break;
        }
        if (first != 'N' && first != 'F' && first != '?') {
            unread_input();  // a command for later; the answer counts as NO
            input_line = "NO";
        }
        if (input_line[0] == 'N' || disconnect_caller) {
            if (input_line.size() > 1 && input_line[1] == 'S') {
                line_count = lines_nonstop;
            } else {
                stop = true;
                line_count = lines_stopped;
                if (!stacked_commands.empty()) {
                    saved_commands = stacked_commands;
                }
            }
            break;
        }
        if (input_line == "?") {
            const AnswerNesting nesting;
            if (help_file_hook != nullptr && nested_request_allowed("? VEXMORE")) {
                help_file_hook("VEXMORE");
            }
        } else if (first == 'F') {
            stacked_commands.clear();
        }
    }
    stacked_commands = saved_commands;
    input_line = saved_input;
    input_error_count = saved_errors;
    last_colour = saved_colour;
    output_text(last_colour);
    cursor_moved = false;
    return stop;
}

}  // namespace dorvex
