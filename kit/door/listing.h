// A listing the caller reads a page at a time: each line waits at "More:"
// when the caller's page is full, and the listing ends early when the
// caller answers No, cancels with Ctrl-K or leaves. A Listing starts its
// own page count, so whatever was written before it does not shorten its
// first page.
#pragma once

#include <string_view>

#include "kit/door/speech.h"

namespace dorvex {

class Listing {
public:
    // Starts a new page count, unless the caller switched paging off (a
    // "NS" answer, $NONSTOP$), which the listing keeps.
    Listing();

    // Writes a line as say or show would; false, and nothing written, once
    // the listing has stopped. A text with "\n" in it is several lines.
    bool say(std::string_view line);
    // say with the display macros expanded, as dorvex::show.
    bool show(std::string_view line);

    // True once the caller stopped the listing or is gone.
    [[nodiscard]] bool stopped() const { return stopped_; }

private:
    // One line's page check; false when the listing stops here.
    bool may_write();
    // Writes each line of the text through speak, a page check before each.
    bool write(std::string_view text, void (*speak)(std::string_view, LineEnd));

    bool stopped_ = false;
};

}  // namespace dorvex
