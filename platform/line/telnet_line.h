// The telnet protocol on a caller's line (COMDEV=telnet:...), so that the
// kit above sees the caller's data bytes exactly as a modem delivers them.
//
// libtelnet keeps the protocol's state (RFC 1143 option negotiation, IAC
// escapes, subnegotiation); this unit says what the door offers and what it
// accepts, and turns the client's Enter (CR NUL or CR LF, or a bare LF from
// a raw client that speaks no telnet) into one CR.
// Bytes in, bytes out: nothing here touches a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

struct telnet_t;

namespace platform {

// What the client said of its terminal; empty and 0 until it did.
struct CallerTerminal {
    std::string type;   // TERMINAL-TYPE, printable ASCII, at most 40 characters
    int columns = 0;    // NAWS
    int rows = 0;
};

struct TelnetSession {
    TelnetSession();
    ~TelnetSession();
    TelnetSession(const TelnetSession&) = delete;
    TelnetSession& operator=(const TelnetSession&) = delete;

    telnet_t* protocol = nullptr;
    // Negotiation the client is owed, oldest first; at most max_replies bytes
    // (a peer that floods requests and reads nothing costs no more).
    std::string replies;
    static constexpr std::size_t max_replies = 16384;
    // The data bytes of the receive in progress go here.
    std::uint8_t* data_out = nullptr;
    std::size_t data_count = 0;
    bool input_after_cr = false;   // the client's last data byte was CR: a NUL or LF after it goes
    bool output_after_cr = false;  // the door's last byte was CR: NUL follows unless LF does
    bool binary_out = false;       // the client asked for BINARY: a CR goes out alone
    bool in_overlong_subnegotiation = false;  // past libtelnet's limit, until its SE

    mutable std::mutex terminal_lock;  // the line thread writes, the door reads
    CallerTerminal terminal;
};

// The door's opening: WILL ECHO and WILL SUPPRESS-GO-AHEAD (the client
// stops echoing and sends each key as typed), DO NAWS, DO TERMINAL-TYPE.
void telnet_start(TelnetSession& session);

// Takes `count` bytes from the client; the caller's data among them go to
// `data` (room for `count` bytes: there are never more), their number is
// the result. Commands and subnegotiation are removed, IAC IAC is one FFh,
// CR NUL, CR LF and a bare LF are one CR, IAC BRK and IAC IP are no keys. What the
// protocol answers waits in `replies`.
std::size_t telnet_from_client(TelnetSession& session, const std::uint8_t* bytes, std::size_t count,
                           std::uint8_t* data);

// The door's bytes as the client must receive them, appended to `wire`:
// FFh doubled, and outside BINARY a CR that no LF follows gets its NUL.
void telnet_to_client(TelnetSession& session, const std::uint8_t* bytes, std::size_t count, std::string& wire);

CallerTerminal telnet_terminal(const TelnetSession& session);

}  // namespace platform
