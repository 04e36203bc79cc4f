// A terminal emulator's screen (libvterm) fed with what the console drew,
// read back cell by cell: the sysop's view, as a terminal would show it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace console_test {

struct ShownCell {
    char32_t glyph = 0;   // 0 for an empty cell
    int fg = -1;          // palette index, -1 for the terminal's default
    int bg = -1;
    bool blink = false;
    bool bold = false;
};

class TerminalScreen {
public:
    TerminalScreen(int rows, int columns);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    void feed(std::string_view bytes);

    // 1-based, as the console counts.
    [[nodiscard]] ShownCell cell(int column, int row) const;
    // A row as UTF-8, trailing blanks removed.
    [[nodiscard]] std::string row_text(int row) const;
    [[nodiscard]] int cursor_column() const;
    [[nodiscard]] int cursor_row() const;
    [[nodiscard]] bool cursor_visible() const { return cursor_visible_; }
    [[nodiscard]] bool alternate_screen() const { return alternate_screen_; }

    bool cursor_visible_ = true;
    bool alternate_screen_ = false;

private:
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int columns_ = 0;
};

}  // namespace console_test
