// The one line editor for everything the caller types: echo (or dots for a
// password), backspace, tab and escape, characters PCBoard's configuration
// refuses, the line's maximum, and a redraw of the prompt and the answer
// when something else had to be written on the screen meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/util/bounded_string.h"
#include "kit/util/kit_states.h"  // caller_gone_marker: what the buffer holds when the caller is gone

namespace dorvex {

// Runs as each line input begins, before the first key: node chat
// installs its check for chat requests from other nodes at start-up.
extern void (*line_input_hook)();

// Edits the buffer's text; the buffer holds the answer when it returns. With
// editor_line a full line ends the input by itself, and ESC can be typed as
// a character when PCBoard allows it.
void edit_line(BoundedString<255>& buffer, std::size_t max, bool echo, bool editor_line);
// Empties the buffer, then edits with echo and without editor_line.
void input_text(BoundedString<255>& buffer, std::size_t max);
// The key, or 0 when the character is refused.
std::uint8_t char_allowed(std::uint8_t key);

}  // namespace dorvex
