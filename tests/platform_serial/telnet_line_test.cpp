// The telnet layer byte by byte: what the kit gets of what a client sends,
// what the client is answered, and how the door's bytes go out.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/line/telnet_line.h"

namespace {

using platform::TelnetSession;

struct Fed {
    std::string data;     // what the kit would see
    std::string replies;  // what the client is owed
};

Fed feed(TelnetSession& session, const std::vector<std::string>& reads)
{
    Fed fed;
    for (const std::string& read : reads) {
        std::vector<std::uint8_t> data(read.size());
        const std::size_t count = platform::telnet_from_client(
            session, reinterpret_cast<const std::uint8_t*>(read.data()), read.size(), data.data());
        EXPECT_LE(count, read.size());
        fed.data.append(reinterpret_cast<const char*>(data.data()), count);
    }
    fed.replies = session.replies;
    session.replies.clear();
    return fed;
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// A literal with the NULs in it.
template <std::size_t N>
std::string bytes(const char (&text)[N])
{
    return {text, N - 1};
}

const std::string sb = "\xFF\xFA";
const std::string se = "\xFF\xF0";

struct DecoderCase {
    const char* what;
    std::vector<std::string> reads;
    std::string data;
    std::string replies;
};

TEST(TelnetDecoder, TableOfClientBytes)
{
    const std::vector<DecoderCase> cases = {
        {"plain keys", {"D 100"}, "D 100", ""},
        {"IAC IAC is one FFh", {"a\xFF\xFF" "b"}, "a\xFF" "b", ""},
        {"IAC IAC split across reads", {"a\xFF", "\xFF" "b"}, "a\xFF" "b", ""},
        {"negotiation split byte by byte", {"\xFF", "\xFD", "\x03x"}, "x", "\xFF\xFB\x03"},
        {"the client's opening is no keys", {"\xFF\xFD\x03\xFF\xFD\x01\xFF\xFB\x1F\xFF\xFB\x18" "D 1\r"}, "D 1\r",
         "\xFF\xFB\x03\xFF\xFB\x01\xFF\xFD\x1F\xFF\xFD\x18\xFF\xFA\x18\x01\xFF\xF0"},
        {"CR NUL is one CR", {"D 1\r", bytes("\0W")}, "D 1\rW", ""},
        {"CR LF is one CR", {"D 1\r\nW"}, "D 1\rW", ""},
        {"a bare LF is Enter, from a raw client", {"a\nb\r\r\n\n"}, "a\rb\r\r\r", ""},
        {"CR, a command, then its NUL", {bytes("\r\xFF\xF1\0")}, "\r", ""},
        {"BRK, IP, AYT and NOP are no keys", {"a\xFF\xF3" "b\xFF\xF4" "c\xFF\xF6\xFF\xF1" "d"}, "abcd", ""},
        {"unknown options are refused", {"\xFF\xFB\x2A\xFF\xFD\x2A" "k"}, "k", "\xFF\xFE\x2A\xFF\xFC\x2A"},
        {"refusals are not repeated for the answers", {"\xFF\xFC\x2A\xFF\xFE\x2A"}, "", ""},
        {"a subnegotiation's bytes are no keys", {"a" + sb + "\x2A" "hidden" + se + "b"}, "ab", ""},
        {"subnegotiation split across reads", {"a" + sb, "\x2Ahid", "den\xFF", "\xF0" "b"}, "ab", ""},
        {"SE without SB", {"a" + se + "b"}, "ab", ""},
    };
    for (const DecoderCase& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetSession session;
        const Fed fed = feed(session, c.reads);
        EXPECT_EQ(fed.data, c.data);
        EXPECT_EQ(fed.replies, c.replies);
    }
}

TEST(TelnetDecoder, TheDoorsOpeningAndTheClientsAnswerEndTheNegotiation)
{
    struct Client {
        const char* what;
        std::string opening;  // what the client sends on connecting, before or after it sees the door's
        std::string owed;     // what the door owes it then
    };
    const std::vector<Client> clients = {
        {"inetutils telnet", "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F\xFF\xFB\x18", "\xFF\xFA\x18\x01\xFF\xF0"},
        // PuTTY and SyncTERM offer their own options at once, BINARY among them.
        {"a client that opens first",
         bytes("\xFF\xFB\x1F\xFF\xFB\x18\xFF\xFB\x03\xFF\xFD\x03\xFF\xFD\x01\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x27"),
         bytes("\xFF\xFA\x18\x01\xFF\xF0\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFE\x27")},
    };
    for (const Client& client : clients) {
        SCOPED_TRACE(client.what);
        TelnetSession session;
        platform::telnet_start(session);
        EXPECT_EQ(session.replies, "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1F\xFF\xFD\x18");
        session.replies.clear();
        const Fed fed = feed(session, {client.opening});
        EXPECT_EQ(fed.data, "");
        EXPECT_EQ(fed.replies, client.owed);
        // The same again, as a confused client might: nothing new is owed but
        // the refusal of what is still refused, and no loop.
        EXPECT_EQ(feed(session, {"\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F"}).replies, "");
    }
}

TEST(TelnetDecoder, TerminalTypeAndWindowSizeAreKept)
{
    TelnetSession session;
    platform::telnet_start(session);
    (void)feed(session, {"\xFF\xFB\x1F\xFF\xFB\x18",
                         sb + bytes("\x1F\x00\x84\x00\x2B") + se,
                         sb + bytes("\x18\x00" "xterm-256color\x1B[2J") + se});
    const platform::CallerTerminal terminal = platform::telnet_terminal(session);
    EXPECT_EQ(terminal.columns, 132);
    EXPECT_EQ(terminal.rows, 43);
    EXPECT_EQ(terminal.type, "xterm-256color[2J");  // printable only
    // A width of 255 comes escaped as IAC IAC.
    (void)feed(session, {sb + bytes("\x1F\x00\xFF\xFF\x00\x19") + se});
    EXPECT_EQ(platform::telnet_terminal(session).columns, 255);
}

TEST(TelnetDecoder, FloodsCostBoundedMemoryAndNeverReachTheKit)
{
    {
        SCOPED_TRACE("a subnegotiation that never ends");
        TelnetSession session;
        const Fed fed = feed(session, {sb + "\x18", repeated("x\xFF\xFF", 100000), se + "ok"});
        EXPECT_EQ(fed.data, "ok");
    }
    {
        SCOPED_TRACE("a storm of offers and requests");
        TelnetSession session;
        const Fed fed = feed(session, {repeated("\xFF\xFB\x2A\xFF\xFD\x2B\xFF\xFB\x01", 20000) + "k"});
        EXPECT_EQ(fed.data, "k");
        EXPECT_LE(fed.replies.size(), TelnetSession::max_replies);
    }
}

TEST(TelnetEncoder, FfDoubledAndCrCarriesItsNulOutsideBinary)
{
    TelnetSession session;
    const std::string door = "a\xFF" "b\r\nc\rd\r";
    std::string wire;
    platform::telnet_to_client(session, reinterpret_cast<const std::uint8_t*>(door.data()), door.size(), wire);
    platform::telnet_to_client(session, reinterpret_cast<const std::uint8_t*>("e"), 1, wire);
    EXPECT_EQ(wire, bytes("a\xFF\xFF" "b\r\nc\r\0d\r\0e"));
    wire.clear();
    platform::telnet_to_client(session, reinterpret_cast<const std::uint8_t*>("\r\r\xFF\r\n\xFF\xFF"), 7, wire);
    EXPECT_EQ(wire, bytes("\r\0\r\0\xFF\xFF\r\n\xFF\xFF\xFF\xFF"));

    // The client asks for BINARY: agreed, and a CR goes out alone.
    EXPECT_EQ(feed(session, {bytes("\xFF\xFD\x00")}).replies, bytes("\xFF\xFB\x00"));
    wire.clear();
    platform::telnet_to_client(session, reinterpret_cast<const std::uint8_t*>("\rx\xFF"), 3, wire);
    EXPECT_EQ(wire, "\rx\xFF\xFF");
    // And the client's own BINARY offer is taken.
    EXPECT_EQ(feed(session, {bytes("\xFF\xFB\x00")}).replies, bytes("\xFF\xFD\x00"));
}

}  // namespace
