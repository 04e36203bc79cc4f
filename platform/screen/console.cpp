#include "platform/screen/console.h"

#include "platform/host/clock.h"
#include "platform/screen/sysop_terminal.h"

#include <cstdio>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <vector>

namespace platform {

namespace {

constexpr int min_rows = 24;
constexpr int max_rows = 60;
constexpr int default_rows = 25;
constexpr std::uint8_t default_attr = 0x07;

// The screen: rows of 80 cells, a window in absolute coordinates, the
// cursor in absolute coordinates, the text attribute, and the keyboard's
// queue of bytes (an extended key is 0 followed by its scan code).
int rows = default_rows;
std::vector<ScreenCell> cells(static_cast<std::size_t>(default_rows * console_columns));
// Where each row's cells start in `cells`: a window as wide as the screen
// scrolls by moving these, not the cells, at every line feed of a display.
std::array<std::size_t, max_rows> row_start{};
int window_left = 1;
int window_top = 1;
int window_right = console_columns;
int window_bottom = default_rows;
int cursor_column = 1;
int cursor_row = 1;
std::uint8_t text_attr = default_attr;
int bell_count = 0;
bool direct_video = true;
bool host_console = false;
// Whether the kit's own lines may be copied to standard error: not when it
// is the caller's line, where they would reach the caller raw.
bool copy_to_stderr = true;
// What the kit's own lines copied to standard error would have been (tests).
std::string log_copy;
std::deque<std::uint8_t> keys;
// Keys a test has typed for later: each becomes visible once the test
// clock reaches its moment.
std::deque<std::pair<std::int64_t, std::uint8_t>> later_keys;

// Bytes console_write has taken but not yet put in the cells, each run with
// the attribute it was written in. They go in before anything looks at the
// screen, moves the cursor or draws, or once pending_limit wait; and of a
// burst that scrolls the whole window away only what stays visible goes in
// (settle_pending).
struct PendingRun {
    std::size_t end = 0;  // in pending_bytes
    std::uint8_t attr = 0;
};
constexpr std::size_t pending_limit = 16384;
std::string pending_bytes;
std::vector<PendingRun> pending_runs;

void release_later_keys()
{
    while (!later_keys.empty() && later_keys.front().first <= test_clock_ms()) {
        keys.push_back(later_keys.front().second);
        later_keys.pop_front();
    }
}

// The sysop's terminal, when there is one, draws the change later.
void screen_changed()
{
    if (host_console) {
        sysop_screen_changed();
    }
}

ScreenCell& cell_at(int column, int row)
{
    return cells[row_start[static_cast<std::size_t>(row - 1)] + static_cast<std::size_t>(column - 1)];
}

void reset_screen(int row_count)
{
    rows = std::clamp(row_count, min_rows, max_rows);
    // Copied from a blank screen made once: a fill cell by cell costs more
    // than a fuzz input's whole run.
    static const std::vector<ScreenCell> blank_screen(static_cast<std::size_t>(max_rows) * console_columns);
    cells.assign(blank_screen.begin(), blank_screen.begin() + static_cast<std::ptrdiff_t>(rows) * console_columns);
    for (std::size_t row = 0; row < row_start.size(); ++row) {
        row_start[row] = row * console_columns;
    }
    window_left = 1;
    window_top = 1;
    window_right = console_columns;
    window_bottom = rows;
    cursor_column = 1;
    cursor_row = 1;
    text_attr = default_attr;
    bell_count = 0;
    pending_bytes.clear();
    pending_runs.clear();
    direct_video = true;
    keys.clear();
    later_keys.clear();
    screen_changed();
}

// A row's cells lie side by side, so each row of a rectangle is filled or
// moved as one run rather than cell by cell: a scroll moves the whole
// screen at every line feed, and the fuzz targets do little else.
void fill(int left, int top, int right, int bottom)
{
    if (right < left) {
        return;  // a cursor right of the window clears nothing
    }
    // A blank row in the text attribute, kept until the attribute changes.
    static std::array<ScreenCell, console_columns> blank_row{};
    static int blank_attr = -1;
    if (blank_attr != text_attr) {
        blank_row.fill(ScreenCell{' ', text_attr});
        blank_attr = text_attr;
    }
    const std::size_t width = static_cast<std::size_t>(right) - static_cast<std::size_t>(left) + 1;
    for (int row = top; row <= bottom; ++row) {
        std::copy_n(blank_row.begin(), width, &cell_at(left, row));
    }
}

// The window's rows move up by one; the new bottom row is blank in the
// text attribute.
void scroll_window_up()
{
    if (window_left == 1 && window_right == console_columns) {
        // Whole rows: the top row's cells become the new bottom row.
        const auto top = row_start.begin() + (window_top - 1);
        std::rotate(top, top + 1, row_start.begin() + window_bottom);
    } else {
        const std::size_t width = static_cast<std::size_t>(window_right) - static_cast<std::size_t>(window_left) + 1;
        for (int row = window_top; row < window_bottom; ++row) {
            std::copy_n(&cell_at(window_left, row + 1), width, &cell_at(window_left, row));
        }
    }
    fill(window_left, window_bottom, window_right, window_bottom);
}

void line_feed()
{
    if (cursor_row < window_bottom) {
        ++cursor_row;
    } else {
        scroll_window_up();
    }
}

// How many of the bytes come before the first that console_write acts on
// rather than puts into a cell: one memchr per such byte costs less than a
// test per byte.
std::size_t printed_run(std::string_view bytes)
{
    std::size_t run = bytes.size();
    for (const char stop : {'\r', '\n', '\b', '\a'}) {
        const void* found = std::memchr(bytes.data(), stop, run);
        if (found != nullptr) {
            run = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        }
    }
    return run;
}

// A cursor that a BIOS call left outside the window is brought back to its
// nearest place inside before anything is written there.
void cursor_into_window()
{
    cursor_column = std::clamp(cursor_column, window_left, window_right);
    cursor_row = std::clamp(cursor_row, window_top, window_bottom);
}

}  // namespace

int console_rows() { return rows; }

std::uint8_t bios_ega_info() { return 0x60; }  // a VGA with 256 KB, active: bit 3 clear

std::uint8_t bios_font_info(std::uint8_t /*dl_in*/) { return static_cast<std::uint8_t>(rows - 1); }

std::uint8_t video_mode() { return 3; }

void console_window(int left, int top, int right, int bottom)
{
    console_settle();
    left = std::clamp(left, 1, console_columns);
    right = std::clamp(right, 1, console_columns);
    top = std::clamp(top, 1, rows);
    bottom = std::clamp(bottom, 1, rows);
    if (left > right || top > bottom) {
        return;  // no window at all: the old one stays
    }
    window_left = left;
    window_top = top;
    window_right = right;
    window_bottom = bottom;
    cursor_column = left;
    cursor_row = top;
    screen_changed();
}

void console_gotoxy(int column, int row)
{
    console_settle();
    const int column_on_screen = window_left + column - 1;
    const int row_on_screen = window_top + row - 1;
    if (column < 1 || row < 1 || column_on_screen > window_right || row_on_screen > window_bottom) {
        return;
    }
    cursor_column = column_on_screen;
    cursor_row = row_on_screen;
    screen_changed();
}

int console_wherex()
{
    console_settle();
    return cursor_column - window_left + 1;
}

int console_wherey()
{
    console_settle();
    return cursor_row - window_top + 1;
}

std::uint8_t console_text_attr() { return text_attr; }

void console_set_text_attr(std::uint8_t attr) { text_attr = attr; }

namespace {

// The bytes into the cells at the cursor, in the text attribute.
void put_in_cells(std::string_view bytes)
{
    cursor_into_window();
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        switch (c) {
        case '\r':
            cursor_column = window_left;
            break;
        case '\n':
            line_feed();
            break;
        case '\b':
            if (cursor_column > window_left) {
                --cursor_column;
            }
            break;
        case '\a':
            ++bell_count;
            if (host_console) {
                sysop_bell();
            }
            break;
        default: {
            // The printable bytes up to the window's right edge go in as one run.
            const std::size_t room = static_cast<std::size_t>(window_right - cursor_column) + 1;
            const std::size_t stop = at + printed_run(bytes.substr(at, room));
            ScreenCell* cell = &cell_at(cursor_column, cursor_row);
            for (std::size_t i = at; i < stop; ++i) {
                *cell++ = ScreenCell{static_cast<std::uint8_t>(bytes[i]), text_attr};
            }
            cursor_column += static_cast<int>(stop - at);
            at = stop - 1;
            if (cursor_column > window_right) {
                cursor_column = window_left;
                line_feed();
            }
            break;
        }
        }
    }
}

// Where the part of the pending bytes that can still show begins, and the
// cursor there: after a line feed (a LF, or the wrap at the window's right
// edge) after which enough line feeds follow to bring the cursor to the
// window's bottom row and then scroll the whole window away. Every row the
// window shows then comes in blank during what follows, so the cells, the
// cursor and the attribute end as if every byte had gone in. No bell may
// come before the cut (the count and the sysop's terminal hear each). at 0:
// everything counts.
struct Cut {
    std::size_t at = 0;
    int column = 0;
    int row = 0;
};

// The cut of a burst in lines, found from its end: after a LF that ends a
// line with a CR in it and no backspace after that CR, so that the cursor
// stands at the window's left edge plus what followed the CR. Of what
// comes after, only the LFs are counted (a wrap only adds to them): the
// window's height of them once the cursor stands on the bottom row (as it
// does after as many LFs from where it stood), else twice that, after
// which the row it stood on makes no difference. at 0 when the end shows
// no such line, and the dry run below decides.
Cut cut_after_lines()
{
    const std::string_view bytes = pending_bytes;
    const char* const base = bytes.data();
    const auto height = static_cast<std::size_t>(window_bottom - window_top) + 1;
    const auto width = static_cast<std::size_t>(window_right - window_left) + 1;
    const auto to_bottom =
        static_cast<std::size_t>(window_bottom - std::clamp(cursor_row, window_top, window_bottom));
    const auto found_at = [base](const void* found) {
        return static_cast<std::size_t>(static_cast<const char*>(found) - base);
    };
    // Whether the cursor stands on the bottom row once the bytes before `end`
    // are in: as many LFs as it stood rows above it.
    const auto at_bottom_before = [&](std::size_t end) {
        std::size_t from = 0;
        for (std::size_t k = 0; k < to_bottom; ++k) {
            const void* lf = std::memchr(base + from, '\n', end - from);
            if (lf == nullptr) {
                return false;
            }
            from = found_at(lf) + 1;
        }
        return true;
    };
    // Back from the end to the LF with `after` LFs after it.
    std::size_t lf = bytes.size();
    const auto back = [&](std::size_t lfs) {
        for (std::size_t k = 0; k < lfs; ++k) {
            const void* found = memrchr(base, '\n', lf);
            if (found == nullptr) {
                return false;
            }
            lf = found_at(found);
        }
        return true;
    };
    if (!back(height + 1) || (!at_bottom_before(lf + 1) && !back(height))) {
        return Cut{};
    }
    const void* bell = std::memchr(base, '\a', lf);
    // A few lines further back may still do, each with one more LF after it.
    for (int tries = 0; tries < 4 && bell == nullptr; ++tries) {
        const void* before = memrchr(base, '\n', lf);
        const std::size_t start = before == nullptr ? 0 : found_at(before) + 1;
        const void* cr = memrchr(base + start, '\r', lf - start);
        if (cr != nullptr) {
            const std::size_t after_cr = found_at(cr) + 1;
            if (std::memchr(base + after_cr, '\b', lf - after_cr) == nullptr) {
                return Cut{lf + 1, window_left + static_cast<int>((lf - after_cr) % width), window_bottom};
            }
        }
        if (before == nullptr) {
            break;
        }
        lf = start - 1;
    }
    return Cut{};
}

// The cut by a dry run that follows the cursor through the bytes as
// put_in_cells would move it (CR, LF, BS, the wrap) without writing a
// cell, noting the cursor after each line feed: text without line ends,
// LFs without a CR. The latest line feed with enough after it wins.
Cut cut_by_dry_run()
{
    const std::string_view bytes = pending_bytes;
    const auto height = static_cast<std::size_t>(window_bottom - window_top) + 1;
    const auto width = static_cast<std::size_t>(window_right - window_left) + 1;
    const auto bottom = static_cast<std::size_t>(window_bottom);
    // The cursor after each of the last 2 x height line feeds, by count.
    struct AfterFeed {
        std::size_t at;
        int column;
        std::size_t row;
    };
    const std::size_t kept = 2 * height;
    std::array<AfterFeed, 2 * max_rows> after{};
    std::size_t feeds = 0;
    int column = std::clamp(cursor_column, window_left, window_right);
    auto row = static_cast<std::size_t>(std::clamp(cursor_row, window_top, window_bottom));
    const auto feed = [&](std::size_t at) {
        row = std::min(row + 1, bottom);
        after[feeds % kept] = AfterFeed{at, column, row};
        ++feeds;
    };
    // The next of each control byte, found once each and again when passed.
    constexpr std::array<char, 4> controls = {'\r', '\n', '\b', '\a'};
    const auto find_from = [bytes](char c, std::size_t from) {
        const std::size_t found = bytes.find(c, from);
        return found == std::string_view::npos ? bytes.size() : found;
    };
    std::array<std::size_t, controls.size()> next{};
    for (std::size_t k = 0; k < controls.size(); ++k) {
        next[k] = find_from(controls[k], 0);
    }
    const std::size_t first_bell = next[3];
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto k = static_cast<std::size_t>(std::min_element(next.begin(), next.end()) - next.begin());
        const std::size_t stop = next[k];
        // The printable bytes before it: each filled row wraps, a line feed.
        std::size_t run = stop - at;
        while (run > 0) {
            const auto room = static_cast<std::size_t>(window_right - column) + 1;
            if (run < room) {
                column += static_cast<int>(run);
                break;
            }
            at += room;
            run -= room;
            column = window_left;
            feed(at);
            if (run >= width * kept) {
                // Rows that only scroll by: the last ones noted are what count.
                const std::size_t whole = run / width - kept;
                at += whole * width;
                run -= whole * width;
                feeds += whole;
                row = std::min(row + whole, bottom);
            }
        }
        at = stop;
        if (at == bytes.size()) {
            break;
        }
        ++at;
        if (controls[k] == '\r') {
            column = window_left;
        } else if (controls[k] == '\n') {
            feed(at);
        } else if (controls[k] == '\b' && column > window_left) {
            --column;
        }  // a bell moves nothing
        next[k] = find_from(controls[k], at);
    }
    // The latest line feed with enough after it: to the bottom row, then
    // the window's height in scrolls. Earlier ones have more after them
    // still: the latest with no bell before it.
    for (std::size_t i = feeds; i-- > (feeds > kept ? feeds - kept : 0);) {
        const AfterFeed& candidate = after[i % kept];
        if (feeds - 1 - i >= bottom - candidate.row + height && candidate.at <= first_bell) {
            return Cut{candidate.at, candidate.column, static_cast<int>(candidate.row)};
        }
    }
    return Cut{};
}

void settle_pending()
{
    const std::uint8_t attr_now = text_attr;
    Cut cut = cut_after_lines();
    if (cut.at == 0) {
        cut = cut_by_dry_run();
    }
    if (cut.at != 0) {
        cursor_column = cut.column;
        cursor_row = cut.row;
    }
    std::size_t from = 0;
    for (const PendingRun& run : pending_runs) {
        const std::size_t start = std::max(from, cut.at);
        if (run.end > start) {
            text_attr = run.attr;
            put_in_cells(std::string_view(pending_bytes).substr(start, run.end - start));
        }
        from = run.end;
    }
    text_attr = attr_now;
    pending_bytes.clear();
    pending_runs.clear();
    screen_changed();
}

}  // namespace

void console_settle()
{
    if (!pending_bytes.empty()) {
        settle_pending();
    }
}

void console_write(std::string_view bytes)
{
    if (bytes.empty()) {
        return;
    }
    if (pending_runs.empty() || pending_runs.back().attr != text_attr) {
        pending_runs.push_back(PendingRun{pending_bytes.size(), text_attr});
    }
    pending_bytes.append(bytes);
    pending_runs.back().end = pending_bytes.size();
    if (pending_bytes.size() >= pending_limit) {
        settle_pending();
    } else {
        screen_changed();  // the sysop's terminal draws (and settles) when a draw is due
    }
}

void console_clear_window()
{
    console_settle();
    fill(window_left, window_top, window_right, window_bottom);
    cursor_column = window_left;
    cursor_row = window_top;
    screen_changed();
}

void console_clear_eol()
{
    console_settle();
    if (cursor_row < window_top || cursor_row > window_bottom || cursor_column < window_left) {
        return;
    }
    fill(cursor_column, cursor_row, window_right, cursor_row);
    screen_changed();
}

void console_set_direct_video(bool direct) { direct_video = direct; }

void bios_set_cursor(int column, int row)
{
    console_settle();
    cursor_column = std::clamp(column, 1, console_columns);
    cursor_row = std::clamp(row, 1, rows + 1);
    screen_changed();
}

bool console_key_pressed()
{
    if (!later_keys.empty()) {
        release_later_keys();
    }
    if (!keys.empty()) {
        return true;
    }
    return host_console && sysop_key_waiting();
}

std::uint8_t console_read_key()
{
    console_settle();
    release_later_keys();
    if (keys.empty() && host_console && sysop_terminal_attached()) {
        return sysop_read_key();  // draws first, and waits for a key
    }
    if (host_console) {
        draw_sysop_screen();
    }
    // No keyboard to wait on: the read answers 0 with no scan code behind
    // it rather than waiting for ever.
    if (keys.empty()) {
        return 0;
    }
    const std::uint8_t key = keys.front();
    keys.pop_front();
    return key;
}

ScreenCell console_cell(int column, int row)
{
    console_settle();
    if (column < 1 || column > console_columns || row < 1 || row > rows) {
        return ScreenCell{};
    }
    return cell_at(column, row);
}

std::string console_row_text(int row)
{
    console_settle();
    std::string text;
    if (row < 1 || row > rows) {
        return text;
    }
    for (int column = 1; column <= console_columns; ++column) {
        text.push_back(static_cast<char>(cell_at(column, row).ch));
    }
    return text;
}

int console_cursor_column()
{
    console_settle();
    return cursor_column;
}

int console_cursor_row()
{
    console_settle();
    return cursor_row;
}

int console_bell_count()
{
    console_settle();
    return bell_count;
}

bool console_has_terminal() { return host_console && sysop_terminal_attached(); }

std::string console_absence()
{
    if (!host_console) {
        return "the test console has none";
    }
    return sysop_terminal_absence();
}

void console_log_copy(std::string_view bytes)
{
    if (host_console) {
        if (copy_to_stderr) {
            std::fwrite(bytes.data(), 1, bytes.size(), stderr);
            std::fflush(stderr);
        }
    } else {
        log_copy.append(bytes);
    }
}

std::string& test_log_copy() { return log_copy; }

void use_host_console()
{
    host_console = true;
    copy_to_stderr = !standard_error_is_callers_line();
    const int terminal_rows = open_sysop_terminal();
    reset_screen(terminal_rows > 0 ? terminal_rows : default_rows);
}

void console_restore_terminal() { close_sysop_terminal(); }

void use_test_console(int row_count)
{
    close_sysop_terminal();
    host_console = false;
    log_copy.clear();
    reset_screen(row_count);
}

void test_push_keys_after(std::uint32_t ms, std::string_view bytes)
{
    const std::int64_t due = test_clock_ms() + ms;
    for (const char c : bytes) {
        later_keys.emplace_back(due, static_cast<std::uint8_t>(c));
    }
}

void test_push_keys(std::string_view bytes)
{
    for (const char c : bytes) {
        keys.push_back(static_cast<std::uint8_t>(c));
    }
}

}  // namespace platform
