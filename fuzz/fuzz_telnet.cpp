// A caller's line on any bytes from the client: telnet, UTF-8 or both, the
// bytes cut into reads at any points, and the door's answer on the way out.
// The first byte chooses the codec and how long the reads are.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/line_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool telnet = (data[0] & 0x01) == 0;
    const auto charset = (data[0] & 0x02) != 0 ? platform::CallerCharset::utf8 : platform::CallerCharset::cp437;
    const std::size_t read_size = (data[0] >> 2) + 1;
    const std::unique_ptr<platform::LineCodec> codec = platform::make_line_codec(telnet, charset);
    if (!codec) {
        return 0;
    }
    std::vector<std::uint8_t> kit(read_size);
    std::string wire;
    for (std::size_t at = 1; at < size; at += read_size) {
        const std::size_t count = std::min(read_size, size - at);
        const std::size_t got = platform::codec_from_wire(*codec, data + at, count, kit.data());
        // The kit never gets more than came, and what the client is owed stays bounded.
        if (got > count || platform::codec_owed(*codec) > platform::TelnetSession::max_replies) {
            __builtin_trap();
        }
        wire.clear();
        platform::codec_to_wire(*codec, kit.data(), got, wire);  // as the door's echo
        if (wire.size() > platform::TelnetSession::max_replies + 3 * 2 * got) {
            __builtin_trap();
        }
    }
    return 0;
}
