#include "platform/screen/sysop_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/clock.h"
#include "platform/screen/console.h"
#include "platform/line/cp437.h"
#include "platform/host/environment.h"
#include "platform/dos/exec.h"
#include "platform/host/multitasker.h"
#include "platform/screen/terminal_keys.h"

// Last: curses.h defines macros (move, clear, timeout ...) that would clash
// with the standard headers.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace platform {

namespace {

constexpr int min_rows = 24;
constexpr int max_rows = 60;
constexpr std::int64_t draw_interval_ms = 50;
// A terminal other than the controlling one sends no SIGWINCH: its size is
// looked at this often while the door waits.
constexpr std::int64_t size_check_interval_ms = 250;
constexpr std::size_t key_queue_limit = 4096;

// The PC's colour numbers (blue 1, green 2, red 4) as ANSI's (red 1,
// green 2, blue 4), as curses takes them.
short ansi_colour(int pc_colour) { return static_cast<short>(pc_ansi_colour[static_cast<std::size_t>(pc_colour & 7)]); }

enum class Colours : std::uint8_t { none, eight, sixteen };

// The terminal as taken.
SCREEN* screen = nullptr;
FILE* tty_file = nullptr;  // SYSOP_TTY's stream, ours to close; none for standard input/output
int in_fd = -1;
int out_fd = -1;
bool lost = false;  // it hung up or went away
// Why there is none, for the sysop who started the door by hand.
std::string absence = "not opened";
termios found_modes{};
Colours colours = Colours::none;
bool ascii_only = false;  // no UTF-8 locale to be had
std::string previous_ctype;
struct sigaction previous_window_action {};
bool exit_hook_registered = false;
volatile std::sig_atomic_t window_changed = 0;

// Drawing: the cells as the terminal shows them (empty: unknown, all are
// drawn), and whether the console changed since.
std::vector<ScreenCell> shown;
bool changed = false;
std::int64_t changed_since_ms = 0;
std::int64_t last_size_check_ms = 0;

// Keys decoded and not yet read.
TerminalKeys key_state;
std::deque<std::uint8_t> keys;

// For a fatal signal: the modes and the bytes that put the terminal back,
// made ready while nothing is in a hurry.
volatile std::sig_atomic_t restore_armed = 0;
int restore_fd = -1;
termios restore_modes{};
std::array<char, 256> restore_bytes{};
std::size_t restore_length = 0;

// The door looks at this clock for every piece of output it draws: the
// coarse clock costs a few instructions where the precise one costs a
// hardware read, and its resolution (the kernel's tick) is plenty for a 50 ms
// drawing interval, a millisecond between looks at the keys and the escape
// delay of a key sequence.
std::int64_t now_ms()
{
    if (test_clock_in_use()) {
        return test_clock_ms();
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

extern "C" void on_window_change(int /*signal*/) { window_changed = 1; }

void warn(const std::string& text)
{
    const std::string line = "Sysop terminal: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool same_device(int fd, const struct stat& other)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && S_ISCHR(other.st_mode) &&
           info.st_rdev == other.st_rdev;
}

// Whether fd is the caller's line: standard input/output when COMDEV is
// "-", else the device or descriptor COMDEV names. The caller must never
// type the sysop's keys nor see the sysop's screen.
bool is_callers_line(int fd)
{
    std::string comdev = env_value("COMDEV").value_or("");
    // A line carrying raw telnet is the same line: its name follows.
    if (comdev.rfind("telnet:", 0) == 0) {
        comdev.erase(0, 7);
    }
    if (comdev.empty()) {
        return false;
    }
    struct stat line {};
    if (comdev == "-") {
        if (fd == STDIN_FILENO || fd == STDOUT_FILENO) {
            return true;
        }
        return (::fstat(STDIN_FILENO, &line) == 0 && same_device(fd, line)) ||
               (::fstat(STDOUT_FILENO, &line) == 0 && same_device(fd, line));
    }
    if (comdev.rfind("fd:", 0) == 0) {
        char* end = nullptr;
        const long number = std::strtol(comdev.c_str() + 3, &end, 10);
        if (end == comdev.c_str() + 3 || *end != '\0' || number < 0 || number > 65535) {
            return false;
        }
        const int line_fd = static_cast<int>(number);
        return line_fd == fd || (::fstat(line_fd, &line) == 0 && same_device(fd, line));
    }
    return ::stat(comdev.c_str(), &line) == 0 && same_device(fd, line);
}

bool same_file_as(int first, int second)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool utf8_ctype()
{
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// ncursesw writes UTF-8 only under a UTF-8 character type; the kit's own
// text handling is byte by byte and does not mind which.
void choose_utf8_ctype()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    previous_ctype = current != nullptr ? current : "C";
    ascii_only = false;
    if (utf8_ctype()) {
        return;
    }
    for (const char* name : {"C.UTF-8", "C.utf8", ""}) {
        if (std::setlocale(LC_CTYPE, name) != nullptr && utf8_ctype()) {
            return;
        }
    }
    std::setlocale(LC_CTYPE, previous_ctype.c_str());
    ascii_only = true;
}

// A terminfo string without its padding marks ("$<5>").
std::string capability(const char* name)
{
    const char* value = tigetstr(name);
    std::string text;
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {  // NOLINT: terminfo's "not a string"
        return text;
    }
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close != nullptr) {
                p = close;
                continue;
            }
        }
        text.push_back(*p);
    }
    return text;
}

// CAN ends any sequence a draw was in the middle of; then plain colours,
// the cursor shown and the normal screen back.
void prepare_signal_restore()
{
    std::string bytes = "\x18";
    bytes.append(capability("sgr0")).append(capability("cnorm")).append(capability("rmcup"));
    restore_length = std::min(bytes.size(), restore_bytes.size());
    std::memcpy(restore_bytes.data(), bytes.data(), restore_length);
    restore_fd = out_fd;
    restore_modes = found_modes;
    restore_armed = 1;
}

void set_up_colours()
{
    colours = Colours::none;
    if (!has_colors() || start_color() != OK) {
        return;
    }
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
        colours = Colours::sixteen;
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 16; ++fg) {
                const auto ansi_fg = static_cast<short>(ansi_colour(fg) + (fg & 8));
                init_pair(static_cast<short>(1 + fg + 16 * bg), ansi_fg, ansi_colour(bg));
            }
        }
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        // Eight colours, bright ones as bold, and as few as 64 pairs (the
        // Linux console): pair 0 is taken for grey on black, the PC's
        // usual colours, and pair 7 for black on black.
        colours = Colours::eight;
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 8; ++fg) {
                const auto pair = static_cast<short>((fg ^ 7) + 8 * bg);
                if (pair != 0) {
                    init_pair(pair, ansi_colour(fg), ansi_colour(bg));
                }
            }
        }
    }
}

// A cell as ncurses draws it. The blink bit is blinking, as on a PC whose
// BIOS left it so.
cchar_t cell_image(ScreenCell cell)
{
    const int fg = cell.attr & 0x0F;
    const int bg = (cell.attr >> 4) & 0x07;
    attr_t attributes = A_NORMAL;
    short pair = 0;
    switch (colours) {
    case Colours::sixteen:
        pair = static_cast<short>(1 + fg + 16 * bg);
        break;
    case Colours::eight:
        pair = static_cast<short>(((fg & 7) ^ 7) + 8 * bg);
        if ((fg & 8) != 0) {
            attributes |= A_BOLD;
        }
        break;
    case Colours::none:
        if (bg != 0) {
            attributes |= A_REVERSE;
        }
        if ((fg & 8) != 0) {
            attributes |= A_BOLD;
        }
        break;
    }
    if ((cell.attr & 0x80) != 0) {
        attributes |= A_BLINK;
    }
    char32_t glyph = cp437_to_unicode(cell.ch);
    if (ascii_only && (glyph < 0x20 || glyph > 0x7E)) {
        glyph = cell.ch == 0 ? ' ' : '?';
    }
    const std::array<wchar_t, 2> text = {static_cast<wchar_t>(glyph), L'\0'};
    cchar_t image{};
    setcchar(&image, text.data(), attributes, pair, nullptr);
    return image;
}

void redraw_in_full()
{
    shown.clear();
    clearok(curscr, TRUE);
    changed = true;
}

// The terminal's size as it is now; a change is drawn again in full.
void check_size(bool now)
{
    const std::int64_t time = now_ms();
    if (!now && window_changed == 0 && time - last_size_check_ms < size_check_interval_ms) {
        return;
    }
    window_changed = 0;
    last_size_check_ms = time;
    winsize size{};
    if (::ioctl(out_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return;
    }
    if (size.ws_row != LINES || size.ws_col != COLS) {
        resize_term(size.ws_row, size.ws_col);
        redraw_in_full();
    }
}

// A terminal smaller than the screen loses its lower rows or right-hand
// columns (the status rows among them): its last row then tells the sysop
// the size needed instead, until it is large enough again. Cut short of the
// last column, which would move the cursor past the screen.
bool size_notice_needed(int rows) { return LINES < rows || COLS < console_columns; }

void draw_size_notice(int rows)
{
    const std::string text = "Terminal too small: the local screen needs " + std::to_string(console_columns) + "x" +
                             std::to_string(rows) + ", this one is " + std::to_string(COLS) + "x" +
                             std::to_string(LINES);
    wattrset(stdscr, A_REVERSE);
    mvwaddnstr(stdscr, LINES - 1, 0, text.c_str(), std::max(COLS - 1, 0));
    wattrset(stdscr, A_NORMAL);
    wclrtoeol(stdscr);
}

void lose_terminal()
{
    lost = true;
    absence = "the sysop's terminal went away";
    restore_armed = 0;
    remove_wake_source(in_fd);
}

// Reads what the terminal has sent (never waiting) and decodes it.
void take_input()
{
    if (!sysop_terminal_attached()) {
        return;
    }
    std::string decoded;
    std::array<char, 256> buffer{};
    for (int reads = 0; reads < 16; ++reads) {
        pollfd ready{in_fd, POLLIN, 0};
        const int found = ::poll(&ready, 1, 0);
        if (found < 0 && errno == EINTR) {
            continue;
        }
        if (found <= 0) {
            break;
        }
        if ((ready.revents & POLLNVAL) != 0) {
            lose_terminal();
            break;
        }
        const ssize_t count = ::read(in_fd, buffer.data(), buffer.size());
        if (count > 0) {
            decode_terminal_keys(key_state, std::string_view(buffer.data(), static_cast<std::size_t>(count)),
                                 now_ms(), decoded);
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            lose_terminal();
            break;
        }
    }
    settle_terminal_keys(key_state, now_ms(), decoded);
    // A full queue drops what comes, as the BIOS buffer did; whole keys only.
    if (keys.size() + decoded.size() <= key_queue_limit) {
        for (const char c : decoded) {
            keys.push_back(static_cast<std::uint8_t>(c));
        }
    }
}

void on_terminal_ready(int /*fd*/) { take_input(); }

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Around a child process: the child gets the terminal in the modes it was
// found in, with the screen's text down to the cursor written out plainly
// (a DOS shell went on below what the screen showed); afterwards the
// terminal is the door's again and drawn in full.
void hand_over(bool to_child)
{
    if (!sysop_terminal_attached()) {
        return;
    }
    if (to_child) {
        draw_sysop_screen();
        endwin();
        ::tcsetattr(in_fd, TCSADRAIN, &found_modes);
        std::string text;
        const int last_row = std::min(console_cursor_row(), console_rows());
        for (int row = 1; row <= last_row; ++row) {
            std::string line;
            for (int column = 1; column <= console_columns; ++column) {
                append_utf8(line, cp437_to_unicode(console_cell(column, row).ch));
            }
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            text += line;
            text += "\r\n";
        }
        write_all(out_fd, text);
    } else {
        reset_prog_mode();
        check_size(true);
        redraw_in_full();
        draw_sysop_screen();
    }
}

void at_exit() { close_sysop_terminal(); }

// Before the door waits, what changed is drawn, unless the wait is known to
// end before the change is due (draw_interval_ms after it): a display held
// up by a full line waits in short steps many times a second, and a draw
// costs far more than the bytes it shows. A wait of unknown length (a time
// slice, wait_ms) draws first, as ever.
void draw_before_wait()
{
    console_settle();
    if (changed && sysop_terminal_attached() &&
        now_ms() + std::int64_t{coming_wait_ms()} < changed_since_ms + draw_interval_ms) {
        return;
    }
    draw_sysop_screen();
}

bool start_screen(FILE* out_file, FILE* in_file)
{
    if (::tcgetattr(in_fd, &found_modes) != 0) {
        return false;
    }
    std::string type = env_value("SYSOP_TERM").value_or("");
    if (type.empty()) {
        type = env_value("TERM").value_or("");
    }
    if (type.empty()) {
        warn("no terminal type (TERM or SYSOP_TERM); the local screen is kept in memory only");
        absence = "no terminal type (TERM or SYSOP_TERM)";
        return false;
    }
    choose_utf8_ctype();
    struct sigaction window_action {};
    window_action.sa_handler = on_window_change;
    sigemptyset(&window_action.sa_mask);
    window_action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &window_action, &previous_window_action);

    screen = newterm(type.c_str(), out_file, in_file);
    if (screen == nullptr) {
        ::sigaction(SIGWINCH, &previous_window_action, nullptr);
        std::setlocale(LC_CTYPE, previous_ctype.c_str());
        warn("unknown terminal type " + type + "; the local screen is kept in memory only");
        absence = "unknown terminal type " + type;
        return false;
    }
    set_term(screen);
    raw();
    noecho();
    nonl();
    meta(stdscr, TRUE);
    typeahead(-1);  // draw in full even while keys are waiting
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    set_up_colours();
    key_state = TerminalKeys{};
    key_state.shift_f1_as_f11 = capability("kf13") == "\x1b[25~";
    check_size(true);
    prepare_signal_restore();
    return true;
}

}  // namespace

int open_sysop_terminal()
{
    close_sysop_terminal();
    FILE* file = nullptr;
    in_fd = -1;
    out_fd = -1;
    const std::string tty = env_value("SYSOP_TTY").value_or("");
    absence = "SYSOP_TTY " + tty + " could not be used";
    if (!tty.empty()) {
        const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            warn("SYSOP_TTY " + tty + ": " + std::strerror(errno));
        } else if (::isatty(fd) == 0) {
            warn("SYSOP_TTY " + tty + " is not a terminal");
            ::close(fd);
        } else if (is_callers_line(fd)) {
            warn("SYSOP_TTY " + tty + " is the caller's line");
            ::close(fd);
        } else if ((file = ::fdopen(fd, "r+")) == nullptr) {
            ::close(fd);
        } else {
            in_fd = fd;
            out_fd = fd;
        }
    }
    // SYSOP_TTY set decides alone: a sysop who named a terminal never gets
    // the screen on another one.
    if (tty.empty() && ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0 &&
        !is_callers_line(STDIN_FILENO) && !is_callers_line(STDOUT_FILENO)) {
        in_fd = STDIN_FILENO;
        out_fd = STDOUT_FILENO;
    } else if (tty.empty()) {
        absence = ::isatty(STDOUT_FILENO) == 0  ? "standard output is not a terminal and SYSOP_TTY is not set"
                  : ::isatty(STDIN_FILENO) == 0 ? "standard input is not a terminal and SYSOP_TTY is not set"
                                                : "standard input and output are the caller's line and SYSOP_TTY is not set";
    }
    if (in_fd < 0) {
        return 0;
    }
    if (!start_screen(file != nullptr ? file : stdout, file != nullptr ? file : stdin)) {
        if (file != nullptr) {
            std::fclose(file);
        }
        screen = nullptr;
        in_fd = -1;
        out_fd = -1;
        return 0;
    }
    tty_file = file;
    lost = false;
    absence.clear();
    keys.clear();
    shown.clear();
    changed = true;
    changed_since_ms = now_ms();
    clearok(curscr, TRUE);
    add_wake_source(in_fd, on_terminal_ready);
    set_before_wait_hook(draw_before_wait);
    set_terminal_hand_over(hand_over);
    if (!exit_hook_registered) {
        exit_hook_registered = true;
        std::atexit(at_exit);
    }
    return std::clamp(LINES, min_rows, max_rows);
}

void close_sysop_terminal()
{
    if (screen == nullptr) {
        return;
    }
    absence = "given back";
    restore_armed = 0;
    remove_wake_source(in_fd);
    set_before_wait_hook(nullptr);
    set_terminal_hand_over(nullptr);
    if (!lost) {
        endwin();
        ::tcsetattr(in_fd, TCSADRAIN, &found_modes);
    }
    delscreen(screen);
    screen = nullptr;
    if (tty_file != nullptr) {
        std::fclose(tty_file);
        tty_file = nullptr;
    }
    ::sigaction(SIGWINCH, &previous_window_action, nullptr);
    std::setlocale(LC_CTYPE, previous_ctype.c_str());
    in_fd = -1;
    out_fd = -1;
    lost = false;
    keys.clear();
    key_state = TerminalKeys{};
    shown.clear();
    changed = false;
}

bool sysop_terminal_attached() { return screen != nullptr && !lost; }

std::string sysop_terminal_absence() { return sysop_terminal_attached() ? std::string() : absence; }

bool standard_error_is_callers_line()
{
    std::string comdev = env_value("COMDEV").value_or("");
    if (comdev.rfind("telnet:", 0) == 0) {
        comdev.erase(0, 7);
    }
    if (comdev == "-") {
        return same_file_as(STDERR_FILENO, STDIN_FILENO) || same_file_as(STDERR_FILENO, STDOUT_FILENO) ||
               is_callers_line(STDERR_FILENO);
    }
    if (comdev.rfind("fd:", 0) == 0) {
        char* end = nullptr;
        const long number = std::strtol(comdev.c_str() + 3, &end, 10);
        if (end != comdev.c_str() + 3 && *end == '\0' && number >= 0 && number <= 65535 &&
            same_file_as(STDERR_FILENO, static_cast<int>(number))) {
            return true;
        }
    }
    return !comdev.empty() && is_callers_line(STDERR_FILENO);
}

void sysop_screen_changed()
{
    if (!sysop_terminal_attached()) {
        return;
    }
    if (!changed) {
        changed = true;
        changed_since_ms = now_ms();
    } else if (now_ms() - changed_since_ms >= draw_interval_ms) {
        draw_sysop_screen();
    }
}

void draw_sysop_screen()
{
    if (!sysop_terminal_attached()) {
        return;
    }
    console_settle();
    check_size(false);
    if (!changed) {
        return;
    }
    const int rows = console_rows();
    const auto cell_count = static_cast<std::size_t>(rows) * console_columns;
    const bool all = shown.size() != cell_count;
    if (all) {
        shown.assign(cell_count, ScreenCell{});
        werase(stdscr);  // nothing left of a notice below the screen's rows
    }
    const bool notice = size_notice_needed(rows);
    const int draw_rows = std::min(rows, notice ? LINES - 1 : LINES);
    const int draw_columns = std::min(console_columns, COLS);
    std::array<cchar_t, console_columns> line{};
    for (int row = 1; row <= rows; ++row) {
        bool row_changed = all;
        for (int column = 1; column <= console_columns; ++column) {
            const ScreenCell cell = console_cell(column, row);
            ScreenCell& was = shown[static_cast<std::size_t>((row - 1) * console_columns + column - 1)];
            if (cell.ch != was.ch || cell.attr != was.attr) {
                was = cell;
                row_changed = true;
            }
        }
        if (!row_changed || row > draw_rows) {
            continue;
        }
        for (int column = 1; column <= draw_columns; ++column) {
            line[static_cast<std::size_t>(column - 1)] =
                cell_image(shown[static_cast<std::size_t>((row - 1) * console_columns + column - 1)]);
        }
        mvwadd_wchnstr(stdscr, row - 1, 0, line.data(), draw_columns);
    }
    if (notice) {
        draw_size_notice(rows);
    }
    // The cursor where the console has it; hidden below the screen (where
    // BIOS calls park it) and beyond what the terminal shows.
    const int cursor_column = console_cursor_column();
    const int cursor_row = console_cursor_row();
    const bool visible = cursor_row <= draw_rows && cursor_column <= draw_columns;
    curs_set(visible ? 1 : 0);
    if (visible) {
        wmove(stdscr, cursor_row - 1, cursor_column - 1);
    }
    wnoutrefresh(stdscr);
    doupdate();
    changed = false;
}

void sysop_bell()
{
    if (sysop_terminal_attached()) {
        beep();
    }
}

// The door asks for a key before every piece of output it sends. On the
// host's clock a look at the terminal costs a system call, so after a look
// the next one waits a millisecond: no typist notices, and a display is not
// slowed by a poll for every line.
namespace {
constexpr std::int64_t key_look_interval_ms = 1;
std::int64_t next_key_look_ms = 0;
}  // namespace

bool sysop_key_waiting()
{
    if (!keys.empty()) {
        return true;
    }
    if (!test_clock_in_use()) {
        const std::int64_t now = now_ms();
        if (now < next_key_look_ms) {
            return false;
        }
        next_key_look_ms = now + key_look_interval_ms;
    }
    take_input();
    return !keys.empty();
}

std::uint8_t sysop_read_key()
{
    draw_sysop_screen();
    while (keys.empty()) {
        take_input();
        if (!keys.empty() || !sysop_terminal_attached()) {
            break;
        }
        desqview_release_slice();
    }
    if (keys.empty()) {
        return 0;
    }
    const std::uint8_t key = keys.front();
    keys.pop_front();
    return key;
}

// From a fatal signal: async-signal-safe calls only.
void restore_console_from_signal()
{
    if (restore_armed == 0) {
        return;
    }
    restore_armed = 0;
    if (restore_length > 0 && ::write(restore_fd, restore_bytes.data(), restore_length) < 0) {
        // nothing more can be done for a terminal that takes no bytes
    }
    ::tcsetattr(restore_fd, TCSANOW, &restore_modes);
}

}  // namespace platform
