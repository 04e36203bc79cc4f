// Sysop command lines with a caller's values in them, run by real dash and
// bash: whatever the values hold, they arrive as text and run nothing, and
// a line that printed a value before prints the same now.
#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/files/file_access.h"
#include "kit/files/shell_quoting.h"
#include "platform/screen/console.h"
#include "platform/host/environment.h"
#include "platform/dos/exec.h"
#include "tests/files/files_fixture.h"

namespace {

using namespace dorvex;
using files_test::count_of;
using files_test::FilesTest;

constexpr std::array<const char*, 2> shells = {"/bin/dash", "/bin/bash"};

// Values a caller could choose, each trying another way out of its quotes.
const char* const payloads[] = {
    "`touch P1`",      "`;touch P2;`",   "\\'; touch P3; echo '", "$(touch P4)",   "X\ntouch P5\nY",
    "\"; touch P6; \"", "'; touch P7 '", "O'B\"R",                "\\",            "$HOME",
    "a[$(touch P8)]",  "*",              "~",                     "\\\"`touch P9`\\\"", "}$(touch P10)",
};

class ShellCommands : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        platform::set_test_env("NOSAVE", "1");
        platform::use_host_exec();
    }
    // What the command leaves in OUT (removed first), run by shell.
    std::string run(const char* shell, std::string_view command)
    {
        comspec = shell;
        std::filesystem::remove(path_of("OUT"));
        run_dos_command(command);
        return file_exists("OUT") ? read_file("OUT") : std::string("(no OUT)");
    }
    // The files the values try to make.
    [[nodiscard]] std::vector<std::string> markers() const
    {
        std::vector<std::string> found;
        for (int n = 1; n <= 10; ++n) {
            for (const char* letter : {"P", "M"}) {
                if (file_exists(letter + std::to_string(n))) {
                    found.push_back(letter + std::to_string(n));
                }
            }
        }
        return found;
    }
    static std::string screen()
    {
        std::string text;
        for (int row = 1; row <= 25; ++row) {
            text += platform::console_row_text(row);
        }
        return text;
    }
};

std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every quoting a sysop's line can give a value, with what it printed for
// JOHN DOE before values went out of band; with any other value it prints
// that value in its place.
TEST_F(ShellCommands, EachQuotingContextThroughDashAndBash)
{
    struct Line {
        const char* command;
        const char* shown;  // for JOHN DOE
        bool bash_only = false;
    };
    const Line lines[] = {
        {"printf '%s\\n' $NAME$ >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' \"hello $NAME$\" >OUT", "hello JOHN DOE\n"},
        {"printf '%s\\n' 'hello $NAME$' >OUT", "hello JOHN DOE\n"},
        {"printf '%s\\n' \"$(printf %s $NAME$)\" >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' \"$(printf %s \"$NAME$\")\" >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' \"$(printf %s '$NAME$')\" >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' \"`printf %s $NAME$`\" >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' \"`printf %s '$NAME$'`\" >OUT", "JOHN DOE\n"},
        {"X=`printf %s \"$NAME$\"`; printf '%s\\n' \"$X\" >OUT", "JOHN DOE\n"},  // the city case of the report
        {"X=`printf %s '$NAME$'`; printf '%s\\n' \"$X\" >OUT", "JOHN DOE\n"},    // and the name case
        {"X=`printf %s \\\"$NAME$\\\"`; printf '%s\\n' \"$X\" >OUT", "\"JOHN DOE\"\n"},
        {"printf '%s\\n' \"`printf %s \\\"\\`printf %s '$NAME$'\\`\\\"`\" >OUT", "JOHN DOE\n"},
        {"X=$(printf %s $NAME$); printf '%s\\n' \"$X\" >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' \"${NO_SUCH_VAR:-$NAME$}\" >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' ${NO_SUCH_VAR:-\"$NAME$\"} >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' ${NO_SUCH_VAR:-'$NAME$'} >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' x\\$NAME$ >OUT", "xJOHN DOE\n"},
        {"printf '%s\\n' \"x\\$NAME$\" >OUT", "xJOHN DOE\n"},
        {"X=`printf %s \"\\$NAME$\"`; printf '%s\\n' \"$X\" >OUT", "JOHN DOE\n"},
        {"printf '%s\\n' \\\"$NAME$\\\" >OUT", "\"JOHN DOE\"\n"},
        {"printf '%s\\n' a\"b\"'c'$NAME$ >OUT # it's $NAME$ \"", "abcJOHN DOE\n"},
        {"case $NAME$ in *) printf '%s\\n' \"[$NAME$]\" >OUT;; esac", "[JOHN DOE]\n"},
        {"[ -n $NAME$ ] && printf '%s\\n' set >OUT", "set\n"},
        {"cat <<< $NAME$ >OUT", "JOHN DOE\n", true},
        {"cat <<< \"hi $NAME$\" >OUT", "hi JOHN DOE\n", true},
    };
    for (const char* shell : shells) {
        for (const Line& line : lines) {
            if (line.bash_only && std::string_view(shell) != "/bin/bash") {
                continue;
            }
            SCOPED_TRACE(std::string(shell) + ": " + line.command);
            user_name = "JOHN DOE";
            EXPECT_EQ(run(shell, line.command), line.shown);
            for (const char* payload : payloads) {
                SCOPED_TRACE(payload);
                user_name = payload;
                EXPECT_EQ(run(shell, line.command), replaced(line.shown, "JOHN DOE", payload));
            }
        }
    }
    EXPECT_EQ(markers(), std::vector<std::string>{});
    EXPECT_EQ(caller_log().find("Refused"), std::string::npos);
}

// Where no reference keeps the line's meaning, the line does not run: the
// sysop sees why on the local screen, and the caller log keeps it with the
// line as written.
TEST_F(ShellCommands, LinesWhereAValueCannotGoAreRefused)
{
    struct Line {
        const char* command;
        const char* why;
        const char* number_gives;  // with a whole number for a value; null: refused all the same
    };
    const Line lines[] = {
        {"printf '%s\\n' \"$(( $NAME$ + 1 ))\" >OUT", "a caller's value in shell arithmetic", "42\n"},
        {"X=$[ $NAME$ * 2 ]; printf '%s\\n' \"$X\" >OUT", "a caller's value in shell arithmetic", "82\n"},
        {"[[ $NAME$ -eq 41 ]] && printf '%s\\n' yes >OUT", "a caller's value in shell arithmetic", "yes\n"},
        {"a[$NAME$]=x; printf '%s\\n' \"${a[41]}\" >OUT", "a caller's value in shell arithmetic", "x\n"},
        {"a=(x); printf '%s\\n' \"${a[$NAME$]}z\" >OUT", "a caller's value in shell arithmetic", "z\n"},
        {"printf '%s\\n' $'a $NAME$' >OUT", "a caller's value in ANSI-C quotes", nullptr},
        {"printf '%s\\n' \"$$NAME$\" >OUT", "a caller's value just after a dollar", nullptr},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.command);
        for (const char* payload : {"a[$(touch M1)]", "JOHN DOE", "DORVEX_VALUE2"}) {
            user_name = payload;
            EXPECT_EQ(run("/bin/bash", line.command), "(no OUT)") << payload;
            EXPECT_EQ(count_of(caller_log(), std::string("Refused command: ") + line.why), 1);
            EXPECT_NE(caller_log().find(std::string("      ") + line.command), std::string::npos) << caller_log();
            EXPECT_NE(screen().find(std::string("Refused command: ") + line.why), std::string::npos);
            std::filesystem::remove(path_of("CALLER"));
        }
        user_name = "41";
        EXPECT_EQ(run("/bin/bash", line.command), line.number_gives != nullptr ? line.number_gives : "(no OUT)");
        std::filesystem::remove(path_of("CALLER"));
    }
    EXPECT_EQ(markers(), std::vector<std::string>{});
}

// A sysop line built at random from the quotings above, nested, with a
// random value made of the pieces a way out is made of. The shell itself
// is the judge: the value runs nothing, and the line prints exactly what it
// prints for a plain word, with the value in that word's place.
class RandomLine {
public:
    explicit RandomLine(std::mt19937& random) : random_(random) {}

    // A line that prints one line into OUT.
    std::string line()
    {
        const std::string value = expression(2);
        switch (pick(3)) {
        case 0:
            return "printf '%s\\n' " + value + " >OUT" + comment();
        case 1:
            return "X=" + value + "; printf '%s\\n' \"$X\" >OUT" + comment();
        default:
            return "X=" + assigned(1) + "; printf '%s\\n' \"$X\" >OUT";
        }
    }

    std::string value()
    {
        static const char* const pieces[] = {"'",  "\"", "`",  "$",    "(",    ")",   "\\", ";",     "&",
                                             " ",  "\t", "*",  "?",    "~",    "#",   "!",  "{",     "}",
                                             "[",  "]",  "x",  "JOHN", "\x82", "\n1", "=",  "$HOME", "${PATH}",
                                             "$(touch M1)", "`touch M2`", "';touch M3;'", "\";touch M4;\"",
                                             "\\';touch M5;echo '", "a[$(touch M6)]"};
        std::string text;
        const int count = 1 + pick(5);
        for (int i = 0; i < count; ++i) {
            text += pieces[pick(std::size(pieces))];
        }
        text.resize(std::min<std::size_t>(text.size(), 30));  // what a name holds
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();  // a command substitution would drop it
        }
        return text;
    }

private:
    int pick(std::size_t n) { return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_)); }

    // Literal text that stays one word's part in each quoting.
    std::string literal(std::string_view alphabet)
    {
        std::string text;
        const int count = pick(4);
        for (int i = 0; i < count; ++i) {
            text += alphabet[static_cast<std::size_t>(pick(alphabet.size()))];
        }
        return text;
    }
    std::string bare() { return literal("abc.,:/+-=%_"); }
    std::string in_double() { return literal("ab '.%()"); }
    std::string in_single() { return literal("ab \".$`\\("); }

    // The slot stands for "$NAME$" until the end, so that escaping for
    // backquotes leaves the kit's token alone.
    static constexpr std::string_view slot = "\x01";

    std::string quoted(int depth)
    {
        switch (pick(depth > 0 ? 6 : 3)) {
        case 0:
            return "\"" + in_double() + std::string(slot) + in_double() + "\"";
        case 1:
            return "'" + in_single() + std::string(slot) + in_single() + "'";
        case 2:
            return "\"${NO_SUCH_VAR:-" + literal("ab .%") + std::string(slot) + "}\"";  // bash reads a quote there
        case 3:
            return "\"$(printf %s " + quoted(depth - 1) + ")\"";
        case 4:
            return "\"`printf %s " + backquoted(quoted(depth - 1), true) + "`\"";
        default:
            return "\"$(printf %s " + expression(depth - 1) + ")\"";
        }
    }

    // One word that holds the value once.
    std::string expression(int depth)
    {
        switch (pick(4)) {
        case 0:
            return bare() + std::string(slot) + bare();
        case 1:
            return bare() + quoted(depth) + bare();
        case 2:
            return "${NO_SUCH_VAR:-" + quoted(0) + "}";
        default:
            return bare() + "\\" + std::string(slot);  // a backslash of the sysop's right before it
        }
    }

    // What only an assignment keeps as one word.
    std::string assigned(int depth)
    {
        switch (pick(2)) {
        case 0:
            return "$(printf %s " + expression(depth) + ")";
        default:
            return "`printf %s " + backquoted(expression(depth), false) + "`";
        }
    }

    // The text as it must be written inside backquotes to reach their
    // shell unchanged.
    static std::string backquoted(std::string_view text, bool in_double_quotes)
    {
        std::string out;
        for (const char c : text) {
            if (c == '\\' || c == '`' || c == '$' || (c == '"' && in_double_quotes)) {
                out += '\\';
            }
            out += c;
        }
        return out;
    }

    std::string comment()
    {
        return pick(4) == 0 ? " # it's \"" : "";
    }

    std::mt19937& random_;
};

TEST_F(ShellCommands, RandomLinesAndValuesWithTheShellAsJudge)
{
    std::mt19937 random(19);  // fixed: the same lines every run
    RandomLine maker(random);
    constexpr int lines = 300;
    for (int i = 0; i < lines; ++i) {
        std::string command;
        do {  // short enough for DOS's limit with a name of 30 in each place
            command = replaced(maker.line(), "\x01", "$NAME$");
        } while (command.size() + 24 * static_cast<std::size_t>(count_of(command, "$NAME$")) > 120);
        const std::string value = maker.value();
        std::string expected_value = value;
        std::erase_if(expected_value, [](char c) { return c == '<' || c == '>' || c == '|'; });
        for (const char* shell : shells) {
            std::string trace = shell;
            trace += ": ";
            trace += command;
            trace += " with [";
            trace += value;
            trace += "]";
            SCOPED_TRACE(trace);
            user_name = "ZqZ";
            const std::string plain = run(shell, command);
            ASSERT_NE(plain.find("ZqZ"), std::string::npos);
            user_name = value;
            EXPECT_EQ(run(shell, command), replaced(plain, "ZqZ", expected_value));
            ASSERT_EQ(markers(), std::vector<std::string>{});
        }
    }
    EXPECT_EQ(caller_log().find("Refused"), std::string::npos);
}

}  // namespace
