// Display macros: tokens such as "$RED$", "@USER@" or "$5W$" in every
// message, display file and log line become colour sequences, facts about
// the caller and the board, or values the caller of a message has just put
// into the numbered slots; a few tokens act instead (clear the screen,
// beep, stop for a page, switch paging off). The kit's tokens stand between
// dollar signs, PCBoard's between at signs, so PCBoard's display files show
// the same way inside the door. The tokens, in the order they are tried,
// and what each does are one table in macros.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "kit/board/message_slots.h"  // the slots the macros $2$ to $8S$ show
#include "kit/util/bounded_string.h"
#include "kit/util/mbf.h"

namespace dorvex {

// Message-base facts; this door sets none of them after start-up.
extern std::array<std::uint8_t, 128> message_header;
extern BoundedString<64> message_file_name;
extern std::int32_t last_message_number;
extern BoundedString<60> conference_name;
// The conference-flag table: conference n's flag byte at 119 + 5 * n, bit 7
// set when the caller is registered there. This door loads none, and
// without one every conference answers "NO ".
extern std::span<const std::uint8_t> conference_flags;

// Expands the text in place (at most 255 characters). The caller's own
// values (their name, first name, city and phone numbers, the other texts
// of their records and PCBOARD.SYS, and the slots $2$ to $4$, which carry
// what they typed) go in as they are: nothing in them is read as a token.
void expand_macros(BoundedString<255>& text);
// The tokens of macro_table, in the order they are tried (docs/MACROS.md
// describes each).
std::span<const std::string_view> macro_tokens();

// Which bytes of an expanded text a caller's value put there.
using CallerBytes = std::array<bool, 255>;
// The same, and from_caller marks those bytes: a DOS command passes them
// to the shell out of band.
void expand_macros(BoundedString<255>& text, CallerBytes& from_caller);

// Makes the next page check ask "More:" (the @MORE@ macro, and doors).
void force_page_stop();
// The prompt @WAIT@ runs: the prompts install "Press (Enter) to continue:".
extern void (*wait_macro_hook)();

// The unit's start values: empty slots and message facts (init_units runs it).
void init_macros();

}  // namespace dorvex
