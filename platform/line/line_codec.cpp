#include "platform/line/line_codec.h"

#include <algorithm>
#include <cstring>

namespace platform {

std::unique_ptr<LineCodec> make_line_codec(bool telnet, CallerCharset charset)
{
    if (!telnet && charset == CallerCharset::cp437) {
        return nullptr;
    }
    auto codec = std::make_unique<LineCodec>();
    codec->charset = charset;
    if (telnet) {
        codec->telnet = std::make_unique<TelnetSession>();
        telnet_start(*codec->telnet);
    }
    return codec;
}

std::size_t codec_from_wire(LineCodec& codec, const std::uint8_t* bytes, std::size_t count, std::uint8_t* out)
{
    const std::uint8_t* data = bytes;
    std::size_t data_count = count;
    if (codec.telnet) {
        data_count = telnet_from_client(*codec.telnet, bytes, count, out);
        data = out;
    }
    if (codec.charset == CallerCharset::utf8) {
        return caller_utf8_to_cp437(codec.utf8_input, data, data_count, out);
    }
    if (data != out) {
        std::copy_n(data, data_count, out);
    }
    return data_count;
}

void codec_to_wire(LineCodec& codec, const std::uint8_t* bytes, std::size_t count, std::string& wire)
{
    const std::uint8_t* data = bytes;
    std::size_t data_count = count;
    if (codec.charset == CallerCharset::utf8) {
        codec.converted.clear();
        cp437_to_caller_utf8(bytes, count, codec.converted);
        data = reinterpret_cast<const std::uint8_t*>(codec.converted.data());
        data_count = codec.converted.size();
    }
    if (!codec.telnet) {
        wire.append(reinterpret_cast<const char*>(data), data_count);
        return;
    }
    wire += codec.telnet->replies;
    codec.telnet->replies.clear();
    telnet_to_client(*codec.telnet, data, data_count, wire);
}

std::size_t codec_owed(const LineCodec& codec) { return codec.telnet ? codec.telnet->replies.size() : 0; }

std::size_t lone_lf_as_enter(LoneLfAsEnter& state, std::uint8_t* bytes, std::size_t count)
{
    if (count == 0) {
        return 0;
    }
    if (std::memchr(bytes, '\n', count) == nullptr) {
        state.after_cr = bytes[count - 1] == '\r';
        return count;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t byte = bytes[i];
        if (byte == '\n') {
            if (state.after_cr) {
                state.after_cr = false;  // the second half of CR LF
                continue;
            }
            byte = '\r';
        } else {
            state.after_cr = byte == '\r';
        }
        bytes[kept++] = byte;
    }
    return kept;
}

}  // namespace platform
