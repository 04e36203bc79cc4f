// The caller's screen: clearing it, placing the cursor, and colours by
// name. All of it needs ANSI graphics on the caller's side (Visit::graphics);
// without them colours and cursor moves send nothing, and clear_screen
// sends the form feed that plain terminals clear on.
#pragma once

#include <cstdint>

namespace dorvex {

// The board's colours, as the colour macros ($RED$ ... $GRAY$, $DEFAULT$)
// take them from PCBOARD.DAT.
enum class Colour : std::uint8_t { board_default, red, green, yellow, blue, magenta, cyan, white, gray };

// The PC's sixteen text colours, as PCBoard's @X codes number them; a
// background takes the first eight, and the upper eight make it blink.
enum class PcColour : std::uint8_t {
    black, blue, green, cyan, red, magenta, brown, light_gray,
    dark_gray, light_blue, light_green, light_cyan, light_red, light_magenta, yellow, white,
};

// Clears the caller's screen (and the local one) and starts a new page of
// "More:" counting.
void clear_screen();
// Puts the cursor at row and column, both counted from 1 (the top left).
// Rows and columns below 1 count as 1.
void move_to(int row, int column);
// Clears from the cursor to the end of its line.
void clear_to_end_of_line();
// What follows is written in that colour.
void set_colour(Colour colour);
// What follows is written in a PC colour on a PC background, as PCBoard's @X
// codes give them.
void set_colour(PcColour foreground, PcColour background = PcColour::black);

}  // namespace dorvex
