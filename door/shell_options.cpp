#include "door/shell_options.h"

#include <ostream>
#include <string_view>

#include "door/kaystash.h"
#include "kit/board/command_line.h"

namespace kaystash {

namespace {

// One line per setting, as the manual page describes them at length.
constexpr std::string_view help_text =
    "Usage:   kaystash CONFIG_FILE SYSTEM_DIR [LOCAL]\n"
    "Example: kaystash KAYSTASH.CNF C:\\PCB\\NODE1\n"
    "\n"
    "Kaystash moves K bytes of download credit between a caller's PCBoard USERS\n"
    "record and a balance in KAYSTASH.DAT (current directory). PCBoard starts it as\n"
    "a door; LOCAL as the last parameter runs it at the sysop's console.\n"
    "\n"
    "Settings (environment):\n"
    "  DOSDRIVE_x    host directory of DOS drive x: (DOSDRIVE_C=/srv/bbs; C: is / without it)\n"
    "  COMDEV        the caller's line: -, fd:N, or a device/pty path (default: COMn -> /dev/ttyS<n-1>)\n"
    // Telnet lines and the caller's character set.
    "                also telnet:- and telnet:fd:N for a line carrying raw telnet\n"
    "  CALLER_CHARSET  cp437 (default) or utf-8 on the caller's side\n"
    "  SYSOP_TTY     the sysop's terminal, when it is not standard input/output\n"
    "  PCBDOOR       commands typed ahead for the bank (D 100 Q)\n"
    "  VEXDEBUG      ON copies the visit to the debug file DEBUG<node>.OUT\n"
    "  CAPFILE       the debug file's name instead of DEBUG<node>.OUT\n"
    "  RETRY_COUNT   attempts to open a file another node holds (1 to 30, default 5)\n"
    "  COMBASE       the UART's base address (decimal), for COM5/COM6 or other cards\n"
    "  COMIRQ        the UART's IRQ (decimal, 1 to 7)\n"
    "  NO16550       ON leaves the UART's FIFOs alone\n"
    "\n"
    "Exit codes: 0 after the closing, 99 after a fatal error (see $door.err).\n"
    "See kaystash(8) and kaystash-bank(8).\n";

}  // namespace

bool answered_shell_question(const std::vector<std::string>& parameters, std::ostream& out)
{
    if (parameters.size() != 1) {
        return false;
    }
    if (parameters[0] == "--help") {
        out << help_text;
        return true;
    }
    if (parameters[0] == "--version") {
        out << "Kaystash " << door_version << ", on the Dorvex kit " << dorvex::kit_short_version << '\n';
        return true;
    }
    return false;
}

}  // namespace kaystash
