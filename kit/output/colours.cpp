#include "kit/output/colours.h"

#include "kit/output/output_core.h"
#include "kit/support/local_screen.h"
#include "platform/screen/console.h"

namespace dorvex {

BoundedString<30> last_colour;

namespace {

int hex_value(char c)
{
    int value = c - 48;
    if (value > 9) {
        value -= 7;
    }
    return value;
}

}  // namespace

BoundedString<30> colour_sequence(std::string_view parameters)
{
    const BoundedString<30> cut = parameters;
    last_colour = graphics_mode ? BoundedString<30>(concat("\x1b[", cut, "m")) : BoundedString<30>();
    return last_colour;
}

BoundedString<20> colour_of(std::size_t entry) { return colour_sequence(colour_table.at(entry)); }

void default_colour() { output_text(colour_of(0)); }

BoundedString<30> attribute_colour(std::string_view code)
{
    if (code.size() < 4) {
        return {};
    }
    int background = hex_value(code[2]);
    int foreground = hex_value(code[3]);
    if (background == 0 && foreground == 0) {
        saved_attribute = platform::console_text_attr();
        return {};
    }
    if (background == 15 && foreground == 15) {
        foreground = saved_attribute & 0x0F;
        background = saved_attribute >> 4;
    }
    if (background < 0 || background > 15 || foreground < 0 || foreground > 15) {
        return {};
    }
    return colour_sequence(concat("0", foreground_codes.at(static_cast<std::size_t>(foreground)).view(),
                                  background_codes.at(static_cast<std::size_t>(background)).view()));
}

void clear_eol() { output_text(clear_eol_sequence); }

void init_colours()
{
    graphics_mode = false;
    colour_table = {"0", "0;1;31", "0;1;32", "0;1;33", "0;1;34", "0;1;35", "0;1;36", "0;1;37", "0"};
    last_colour.clear();
}

}  // namespace dorvex
