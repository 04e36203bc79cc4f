#include "kit/door/listing.h"

#include "kit/input/prompts.h"
#include "kit/output/output_core.h"

namespace dorvex {

Listing::Listing()
{
    if (line_count >= 0) {
        line_count = 1;
    }
}

bool Listing::may_write()
{
    if (!stopped_ && page_check()) {
        stopped_ = true;
    }
    return !stopped_;
}

bool Listing::write(std::string_view text, void (*speak)(std::string_view, LineEnd))
{
    for (;;) {
        if (!may_write()) {
            return false;
        }
        const std::size_t at = text.find('\n');
        speak(text.substr(0, at), LineEnd::yes);
        if (at == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(at + 1);
    }
}

bool Listing::say(std::string_view line) { return write(line, dorvex::say); }

bool Listing::show(std::string_view line) { return write(line, dorvex::show); }

}  // namespace dorvex
