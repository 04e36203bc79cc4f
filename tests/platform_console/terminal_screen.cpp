#include "tests/platform_console/terminal_screen.h"

#include <vterm.h>

#include "platform/line/cp437.h"

namespace console_test {

namespace {

int settermprop(VTermProp prop, VTermValue* value, void* user)
{
    auto* screen = static_cast<TerminalScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        screen->cursor_visible_ = value->boolean != 0;
    } else if (prop == VTERM_PROP_ALTSCREEN) {
        screen->alternate_screen_ = value->boolean != 0;
    }
    return 1;
}

const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = settermprop;
    return c;
}();

int colour_index(const VTermColor& colour, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return -1;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        return colour.indexed.idx;
    }
    return -2;  // an RGB colour, which the console never asks for
}

}  // namespace

TerminalScreen::TerminalScreen(int rows, int columns) : vt_(vterm_new(rows, columns)), columns_(columns)
{
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::feed(std::string_view bytes)
{
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

ShownCell TerminalScreen::cell(int column, int row) const
{
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    ShownCell shown;
    shown.glyph = c.chars[0];
    shown.fg = colour_index(c.fg, true);
    shown.bg = colour_index(c.bg, false);
    shown.blink = c.attrs.blink != 0;
    shown.bold = c.attrs.bold != 0;
    return shown;
}

std::string TerminalScreen::row_text(int row) const
{
    std::string text;
    for (int column = 1; column <= columns_; ++column) {
        const char32_t glyph = cell(column, row).glyph;
        platform::append_utf8(text, glyph == 0 ? U' ' : glyph);
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

int TerminalScreen::cursor_column() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position.col + 1;
}

int TerminalScreen::cursor_row() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position.row + 1;
}

}  // namespace console_test
