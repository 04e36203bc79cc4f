#include "kit/door/screen.h"

#include <algorithm>

#include "kit/board/display_settings.h"
#include "kit/output/colours.h"
#include "kit/output/output_core.h"
#include "kit/util/bounded_string.h"
#include "kit/util/numbers.h"

namespace dorvex {

void clear_screen()
{
    output_text(clear_screen_sequence);
    line_count = 1;  // as @CLS@ does
}

void move_to(int row, int column)
{
    if (!graphics_mode) {
        return;
    }
    const auto r = static_cast<std::int32_t>(std::max(row, 1));
    const auto c = static_cast<std::int32_t>(std::max(column, 1));
    output_text(concat("\x1b[", int32_text(r), ";", int32_text(c), "H"));
}

void clear_to_end_of_line()
{
    if (graphics_mode) {
        clear_eol();
    }
}

void set_colour(Colour colour) { output_text(colour_of(static_cast<std::size_t>(colour))); }

void set_colour(PcColour foreground, PcColour background)
{
    // The sequence an @X code gives, built directly: the codes @X00 and @XFF
    // keep and restore the local attribute instead of naming two colours.
    const auto fg = static_cast<std::size_t>(foreground) & 15U;
    const auto bg = static_cast<std::size_t>(background) & 15U;
    output_text(colour_sequence(concat("0", foreground_codes.at(fg).view(), background_codes.at(bg).view())));
}

}  // namespace dorvex
