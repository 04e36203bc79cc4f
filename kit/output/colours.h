// ANSI colour for the caller: the colour table behind the colour macros,
// PCBoard's "@X" attribute codes translated into select-graphic-rendition
// sequences, and nothing at all for a caller without ANSI graphics.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/board/display_settings.h"  // graphics_mode, colour_table
#include "kit/util/bounded_string.h"
#include "platform/screen/pc_colours.h"

namespace dorvex {

// The part of a colour sequence for a PC text attribute's foreground or
// background (0-15), behind the reset "0": ";3" or ";4" and the colour's
// ANSI number from the colour map; the bright half of the foreground puts
// ";1" first, the blinking half of the background ";5". A white foreground
// and a black background need nothing, as the reset gives them. So the
// foregrounds run ";30", ";34", ";32", ";36", ";31", ";35", ";33", "",
// ";1;30" ... ";1;33", ";1" and the backgrounds "", ";44" ... ";47", ";5",
// ";5;44" ... ";5;47".
struct AttributeCode {
    std::array<char, 5> chars{};
    std::size_t size = 0;
    // The code as text.
    [[nodiscard]] constexpr std::string_view view() const { return {chars.data(), size}; }
};

// The code part for one PC colour as a foreground or a background.
constexpr AttributeCode attribute_code(bool background, std::size_t pc_colour)
{
    AttributeCode code;
    const auto add = [&code](char c) { code.chars.at(code.size++) = c; };
    const std::size_t colour = pc_colour & 7;
    if ((pc_colour & 8) != 0) {
        add(';');
        add(background ? '5' : '1');
    }
    if (colour != (background ? 0U : 7U)) {
        add(';');
        add(background ? '4' : '3');
        add(static_cast<char>('0' + platform::pc_ansi_colour.at(colour)));
    }
    return code;
}

// The code parts of all sixteen PC colours, as foregrounds or backgrounds.
constexpr std::array<AttributeCode, 16> attribute_codes(bool background)
{
    std::array<AttributeCode, 16> codes{};
    for (std::size_t n = 0; n < codes.size(); ++n) {
        codes.at(n) = attribute_code(background, n);
    }
    return codes;
}

inline constexpr std::array<AttributeCode, 16> foreground_codes = attribute_codes(false);
inline constexpr std::array<AttributeCode, 16> background_codes = attribute_codes(true);

// The sequence built last, empty when colour is off; the "More:" prompt
// sends it again so a listing goes on in its colour.
extern BoundedString<30> last_colour;

inline constexpr std::string_view clear_screen_sequence = "\x1b[2J\f\r \r";
inline constexpr std::string_view clear_eol_sequence = "\x1b[K";

// ESC "[" parameters "m" with graphics, else the empty text; kept in last_colour.
BoundedString<30> colour_sequence(std::string_view parameters);
// The colour sequence of colour-table entry 0 to 8 (empty without graphics).
BoundedString<20> colour_of(std::size_t entry);
// Sends the board's default colour.
void default_colour();
// The sequence for an "@X" code (four characters, @X then background and
// foreground as upper-case hex digits). @X00 keeps the local screen's
// attribute and gives nothing; @XFF selects the attribute kept.
BoundedString<30> attribute_colour(std::string_view code);
// Sends the clear-to-end-of-line sequence.
void clear_eol();

// The unit's start values: no graphics, the kit's colour table (init_units
// runs it).
void init_colours();

}  // namespace dorvex
