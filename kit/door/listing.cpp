#include "kit/door/listing.h"

#include "kit/door/speech.h"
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

bool Listing::say(std::string_view line)
{
    for (;;) {
        if (!may_write()) {
            return false;
        }
        const std::size_t at = line.find('\n');
        dorvex::say(line.substr(0, at));
        if (at == std::string_view::npos) {
            return true;
        }
        line.remove_prefix(at + 1);
    }
}

bool Listing::show(std::string_view line)
{
    for (;;) {
        if (!may_write()) {
            return false;
        }
        const std::size_t at = line.find('\n');
        dorvex::show(line.substr(0, at));
        if (at == std::string_view::npos) {
            return true;
        }
        line.remove_prefix(at + 1);
    }
}

}  // namespace dorvex
