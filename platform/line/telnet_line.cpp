#include "platform/line/telnet_line.h"

#include <libtelnet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

constexpr std::size_t most_type_characters = 40;
constexpr std::string_view overflow_text = "buffer size limit";

// What the door agrees to. Anything else the client asks for or offers is
// refused (WONT / DONT) by libtelnet, once per request: no loops.
const std::array<telnet_telopt_t, 6> door_options = {{
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
}};

void take_data(TelnetSession& session, const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (session.input_after_cr && (byte == 0x00 || byte == 0x0A)) {
            session.input_after_cr = false;  // the second half of Enter
            continue;
        }
        session.input_after_cr = byte == 0x0D;
        if (byte == 0x0A) {
            byte = 0x0D;  // a bare LF, from a raw client (nc, socat) that speaks no telnet: Enter
        }
        session.data_out[session.data_count++] = byte;
    }
}

void take_window_size(TelnetSession& session, const char* bytes, std::size_t size)
{
    if (size != 4) {
        return;
    }
    const auto word = [&](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
    };
    const std::lock_guard<std::mutex> guard(session.terminal_lock);
    session.terminal.columns = word(0);
    session.terminal.rows = word(2);
}

void take_terminal_type(TelnetSession& session, const char* name)
{
    std::string type;
    for (const char* c = name; c != nullptr && *c != '\0' && type.size() < most_type_characters; ++c) {
        if (*c > ' ' && *c < 0x7F) {
            type.push_back(*c);
        }
    }
    const std::lock_guard<std::mutex> guard(session.terminal_lock);
    session.terminal.type = type;
}

void on_event(telnet_t* protocol, telnet_event_t* event, void* user)
{
    auto& session = *static_cast<TelnetSession*>(user);
    switch (event->type) {
    case TELNET_EV_DATA:
        if (!session.in_overlong_subnegotiation) {
            take_data(session, event->data.buffer, event->data.size);
        }
        break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
        // At its buffer's limit libtelnet gives up the subnegotiation and
        // reads on as data: the rest of it, up to its SE, is not the caller's.
        // (This build leaves the event's errcode unset; the text says it.)
        if (event->error.msg != nullptr && std::string_view(event->error.msg).find(overflow_text) != std::string_view::npos) {
            session.in_overlong_subnegotiation = true;
        }
        break;
    case TELNET_EV_IAC:
        if (event->iac.cmd == TELNET_SE) {
            session.in_overlong_subnegotiation = false;
        }
        break;
    case TELNET_EV_SEND:
        if (session.replies.size() + event->data.size <= TelnetSession::max_replies) {
            session.replies.append(event->data.buffer, event->data.size);
        }
        break;
    case TELNET_EV_WILL:
        if (event->neg.telopt == TELNET_TELOPT_TTYPE) {
            telnet_ttype_send(protocol);
        }
        break;
    case TELNET_EV_DO:
        if (event->neg.telopt == TELNET_TELOPT_BINARY) {
            session.binary_out = true;
        }
        break;
    case TELNET_EV_DONT:
        if (event->neg.telopt == TELNET_TELOPT_BINARY) {
            session.binary_out = false;
        }
        break;
    case TELNET_EV_SUBNEGOTIATION:
        if (event->sub.telopt == TELNET_TELOPT_NAWS) {
            take_window_size(session, event->sub.buffer, event->sub.size);
        }
        break;
    case TELNET_EV_TTYPE:
        if (event->ttype.cmd == TELNET_TTYPE_IS) {
            take_terminal_type(session, event->ttype.name);
        }
        break;
    default:
        // Other IAC commands (BRK, IP, AYT, NOP ...) are no keys.
        break;
    }
}

}  // namespace

TelnetSession::TelnetSession() : protocol(telnet_init(door_options.data(), on_event, 0, this)) {}

TelnetSession::~TelnetSession()
{
    if (protocol != nullptr) {
        telnet_free(protocol);
    }
}

void telnet_start(TelnetSession& session)
{
    if (session.protocol == nullptr) {
        return;
    }
    telnet_negotiate(session.protocol, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(session.protocol, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(session.protocol, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(session.protocol, TELNET_DO, TELNET_TELOPT_TTYPE);
}

std::size_t telnet_from_client(TelnetSession& session, const std::uint8_t* bytes, std::size_t count,
                               std::uint8_t* data)
{
    if (session.protocol == nullptr) {
        return 0;
    }
    session.data_out = data;
    session.data_count = 0;
    telnet_recv(session.protocol, reinterpret_cast<const char*>(bytes), count);
    session.data_out = nullptr;
    return session.data_count;
}

void telnet_to_client(TelnetSession& session, const std::uint8_t* bytes, std::size_t count, std::string& wire)
{
    // Only a CR and an IAC change what goes out: the bytes between them are
    // copied as they are, found with memchr.
    const auto next = [&](std::uint8_t wanted, std::size_t from) {
        const void* at = std::memchr(bytes + from, wanted, count - from);
        return at == nullptr ? count : static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - bytes);
    };
    std::size_t next_cr = next(0x0D, 0);
    std::size_t next_iac = next(TELNET_IAC, 0);
    for (std::size_t i = 0; i < count;) {
        if (session.output_after_cr) {
            if (bytes[i] != 0x0A && !session.binary_out) {
                wire.push_back('\0');
            }
            session.output_after_cr = false;
        }
        if (next_cr < i) {
            next_cr = next(0x0D, i);
        }
        if (next_iac < i) {
            next_iac = next(TELNET_IAC, i);
        }
        const std::size_t special = std::min(next_cr, next_iac);
        wire.append(reinterpret_cast<const char*>(bytes + i), special - i);
        if (special == count) {
            break;
        }
        wire.push_back(static_cast<char>(bytes[special]));
        if (bytes[special] == TELNET_IAC) {
            wire.push_back(static_cast<char>(TELNET_IAC));
        } else {
            session.output_after_cr = true;
        }
        i = special + 1;
    }
}

CallerTerminal telnet_terminal(const TelnetSession& session)
{
    const std::lock_guard<std::mutex> guard(session.terminal_lock);
    return session.terminal;
}

}  // namespace platform
