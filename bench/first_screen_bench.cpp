// A first-time caller over telnet on a loopback TCP socket, as a BBS host
// hands the door its connection (COMDEV=telnet:fd:3):
// - the first screen, from the door's start to its whole first "Command? ",
//   against cat sending the same bytes from a file on the same kind of
//   socket (a process started and its output read);
// - each answer of a visit (a command typed to the whole next prompt), the
//   median and the slowest of seven, against cat echoing a line on the
//   same kind of socket.
// A small write that waits for the acknowledgement of the one before it
// (Nagle's delay, without TCP_NODELAY) shows as some 40 ms in either.
// Every figure is the median of several runs. KAYSTASH_BENCH_DOOR runs
// another build of the door instead (an older one, to compare), and
// KAYSTASH_BENCH_WRAPPER runs it under a tool.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/figures.h"
#include "bench/scratch_folder.h"
#include "platform/testing/door_process.h"
#include "platform/testing/far_side.h"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::ratio;
using platform::testing::DoorOptions;
using platform::testing::DoorProcess;
namespace far = platform::testing;

constexpr int screen_runs = 9;
constexpr int answer_runs = 5;
constexpr const char* prompt = "Command? ";
// The seven answers of a visit, each a command and the telnet client's Enter.
const std::vector<std::string> answers = {"D 1", "W 1", "D 2", "W 2", "?", "D 1", "W 1"};

std::string door_binary()
{
    const char* other = std::getenv("KAYSTASH_BENCH_DOOR");
    return other != nullptr && *other != '\0' ? other : KAYSTASH_DOOR;
}

// The sample board with its caller logged on this minute and no bank yet:
// a first-time caller.
void fresh_sample(const std::filesystem::path& to)
{
    std::filesystem::copy(KAYSTASH_SAMPLE, to, std::filesystem::copy_options::recursive |
                                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(to / "KAYSTASH.DAT");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int minute = local.tm_hour * 60 + local.tm_min;
    std::fstream pcbsys(to / "PCB" / "PCBOARD.SYS", std::ios::binary | std::ios::in | std::ios::out);
    pcbsys.seekp(52);  // logon_minute, a little-endian word
    pcbsys.put(static_cast<char>(minute & 0xFF));
    pcbsys.put(static_cast<char>(minute >> 8));
}

bool tcp_pair(int& serving, int& caller)
{
    const std::optional<far::Listener> listener = far::listen_on_loopback();
    if (!listener) {
        return false;
    }
    caller = far::connect_to_loopback(listener->port);
    serving = far::accept_connection(*listener, 5000);
    far::close_descriptor(listener->fd);
    return caller >= 0 && serving >= 0;
}

// Reads until `text` has come `times` times in all; false after five seconds.
bool read_until(int fd, std::string& got, std::string_view text, std::size_t times = 1)
{
    const auto start = Clock::now();
    const auto count = [&] {
        std::size_t n = 0;
        for (std::size_t at = got.find(text); at != std::string::npos; at = got.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    while (count() < times) {
        if (ms_since(start) > 5000) {
            return false;
        }
        got += far::read_with_timeout(fd, 1, 5000);
    }
    return true;
}

struct Visit {
    double first_screen_ms = -1;
    std::vector<double> answer_ms;
    std::string first_screen;
};

// One visit: the door on the serving end of a fresh connection.
Visit telnet_visit(const std::filesystem::path& board)
{
    Visit visit;
    fresh_sample(board);
    int serving = -1;
    int caller = -1;
    if (!tcp_pair(serving, caller)) {
        return visit;
    }
    DoorOptions o;
    o.program = door_binary();
    o.arguments = {"KAYSTASH.CNF", "C:\\PCB"};
    o.directory = board.string();
    o.environment = {{"DOSDRIVE_C", board.string()}};
    o.caller_on_stdio = false;
    o.caller_socket = serving;
    // For a look at the writes: KAYSTASH_BENCH_WRAPPER="strace -f -e trace=sendto -o trace.txt".
    if (const char* wrapper = std::getenv("KAYSTASH_BENCH_WRAPPER")) {
        std::istringstream words(wrapper);
        for (std::string word; words >> word;) {
            o.wrapper.push_back(word);
        }
    }
    const auto start = Clock::now();
    DoorProcess door(o);
    far::close_descriptor(serving);
    // The caller's client answers the door's opening as a telnet client does
    // (inetutils telnet's answers, its window size, its terminal type when
    // asked), while the first screen comes.
    std::string got;
    bool answered = read_until(caller, got, "\xFF\xFD\x18");
    answered = answered && far::write_all(caller, std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50"
                                                                "\x00\x18\xFF\xF0\xFF\xFB\x18", 21));
    answered = answered && read_until(caller, got, "\xFF\xFA\x18\x01\xFF\xF0");
    answered = answered && far::write_all(caller, std::string("\xFF\xFA\x18\x00" "ANSI\xFF\xF0", 10));
    if (answered && read_until(caller, got, prompt)) {
        visit.first_screen_ms = ms_since(start);
        visit.first_screen = got;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const auto typed = Clock::now();
            (void)far::write_all(caller, answers[i] + std::string("\r\0", 2));
            if (!read_until(caller, got, prompt, i + 2)) {
                std::printf("no prompt after answer %zu:\n%s\n", i + 1, got.c_str());
                break;
            }
            visit.answer_ms.push_back(ms_since(typed));
        }
    }
    (void)far::write_all(caller, std::string("Q\r\0", 3));
    (void)door.wait_exit(10000);
    far::close_descriptor(caller);
    return visit;
}

// cat on standard input and output of a fresh connection: with a file, the
// first screen's bytes sent; without, a line echoed.
double cat_first_screen_ms(const std::filesystem::path& screen_file, const std::string& screen)
{
    int serving = -1;
    int caller = -1;
    if (!tcp_pair(serving, caller)) {
        return -1;
    }
    DoorOptions cat;
    cat.program = "/bin/cat";
    cat.arguments = {screen_file.string()};
    cat.directory = screen_file.parent_path().string();
    cat.caller_socket = serving;
    cat.socket_on_stdio = true;
    const auto start = Clock::now();
    DoorProcess sender(cat);
    far::close_descriptor(serving);
    std::string got;
    const bool whole = read_until(caller, got, screen.substr(screen.size() - 40));
    const double ms = ms_since(start);
    far::close_descriptor(caller);
    (void)sender.wait_exit(10000);
    return whole ? ms : -1;
}

std::vector<double> cat_echo_ms()
{
    std::vector<double> times;
    int serving = -1;
    int caller = -1;
    if (!tcp_pair(serving, caller)) {
        return times;
    }
    DoorOptions cat;
    cat.program = "/bin/cat";
    cat.directory = "/";
    cat.caller_socket = serving;
    cat.socket_on_stdio = true;
    DoorProcess echo(cat);
    far::close_descriptor(serving);
    std::string got;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string line = answers[i] + " #" + std::to_string(i) + "\n";
        const auto typed = Clock::now();
        (void)far::write_all(caller, line);
        if (!read_until(caller, got, line)) {
            break;
        }
        times.push_back(ms_since(typed));
    }
    far::close_descriptor(caller);
    (void)echo.wait_exit(10000);
    return times;
}

}  // namespace

int main()
{
    const bench::ScratchFolder scratch("kaystash-bench-screen-");
    const std::filesystem::path& board = scratch.path();
    if (board.empty()) {
        return 1;
    }
    std::vector<double> screens;
    std::vector<double> answer_medians;
    std::vector<double> answer_slowest;
    std::string screen;
    for (int run = 0; run < std::max(screen_runs, answer_runs); ++run) {
        const Visit visit = telnet_visit(board / "board");
        if (visit.first_screen_ms < 0) {
            std::printf("the door did not reach its prompt over telnet\n");
            return 1;
        }
        screens.push_back(visit.first_screen_ms);
        screen = visit.first_screen;
        if (run < answer_runs && visit.answer_ms.size() == answers.size()) {
            answer_medians.push_back(median(visit.answer_ms));
            answer_slowest.push_back(*std::max_element(visit.answer_ms.begin(), visit.answer_ms.end()));
        }
    }
    const std::filesystem::path screen_file = board / "SCREEN.TXT";
    std::ofstream(screen_file, std::ios::binary) << screen;
    std::vector<double> cat_screens;
    std::vector<double> cat_medians;
    std::vector<double> cat_slowest;
    for (int run = 0; run < screen_runs; ++run) {
        cat_screens.push_back(cat_first_screen_ms(screen_file, screen));
        const std::vector<double> echoes = cat_echo_ms();
        if (echoes.size() == answers.size()) {
            cat_medians.push_back(median(echoes));
            cat_slowest.push_back(*std::max_element(echoes.begin(), echoes.end()));
        }
    }
    std::printf("first screen over telnet, first-time caller (%zu bytes, median of %d)  %7.2f ms  (%.1f x cat: %.2f ms)\n",
                screen.size(), screen_runs, median(screens), ratio(median(screens), median(cat_screens)),
                median(cat_screens));
    std::printf("an answer over telnet, command to next prompt (median of %d visits of 7)\n", answer_runs);
    std::printf("  median of the seven  %7.2f ms  (%.1f x cat echoing a line: %.3f ms)\n", median(answer_medians),
                ratio(median(answer_medians), median(cat_medians)), median(cat_medians));
    std::printf("  slowest of the seven %7.2f ms  (%.1f x cat's slowest: %.3f ms)\n", median(answer_slowest),
                ratio(median(answer_slowest), median(cat_slowest)), median(cat_slowest));
    return 0;
}
