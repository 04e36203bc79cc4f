// What a caller's line does to the bytes between the wire and the chip's
// FIFOs: the telnet protocol (COMDEV=telnet:...) and the caller's character
// set (CALLER_CHARSET), in that order from the wire. A line that needs
// neither has no codec and moves bytes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/line/caller_charset.h"
#include "platform/line/telnet_line.h"

namespace platform {

struct LineCodec {
    std::unique_ptr<TelnetSession> telnet;  // null without telnet
    CallerCharset charset = CallerCharset::cp437;
    Utf8Input utf8_input;
    std::string converted;                  // scratch for the output direction
};

// The codec for a line, or null when bytes pass unchanged. A telnet codec
// has the door's opening negotiation waiting to go.
std::unique_ptr<LineCodec> make_line_codec(bool telnet, CallerCharset charset);

// Bytes from the wire to the kit's bytes in `out`, which has room for
// `count` (the kit's bytes are never more); their number.
std::size_t codec_from_wire(LineCodec& codec, const std::uint8_t* bytes, std::size_t count, std::uint8_t* out);

// Appends to `wire` what the peer is owed first (negotiation answers), then
// the kit's bytes as the wire carries them.
void codec_to_wire(LineCodec& codec, const std::uint8_t* bytes, std::size_t count, std::string& wire);

// Bytes waiting for the peer that no kit byte stands for (negotiation).
std::size_t codec_owed(const LineCodec& codec);

// A caller on a socket or a pipe may have no telnet client to make Enter a
// CR: nc and socat send a bare LF. On those lines a LF that no CR came just
// before is the caller's Enter, a CR; the LF of CR LF goes, so that stays
// one Enter. (The telnet layer does the same for its own lines.)
struct LoneLfAsEnter {
    bool after_cr = false;  // the line's last byte was CR
};
// In place, from the wire; the bytes' new number.
std::size_t lone_lf_as_enter(LoneLfAsEnter& state, std::uint8_t* bytes, std::size_t count);

}  // namespace platform
