// KAYSTASH.DAT and USERS as any bytes, with the bank's whole dialogue over
// them: finding or creating the caller's record, the commands typed ahead,
// the record written back and the credit written to USERS. The first byte
// splits the files; the first line is the caller's name, the second the
// commands (D 100 W 5), to which a Q is added. Whatever the files hold, a transfer neither makes
// nor destroys a K byte: credit plus balance is the same after as before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/bank_dialogue.h"
#include "door/bank_file.h"
#include "fuzz/fuzz_board.h"
#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/util/heap_text.h"
#include "kit/util/program_end.h"
#include "platform/host/environment.h"

namespace {

constexpr std::size_t user_record_size = 400;

// The caller's 400-byte record: USERS's second, so that record 1 may be
// anything before it.
constexpr std::uint16_t caller_record_number = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    fuzz::start_board(fuzz::SysopKey::once);
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view name = fuzz::take_line(input);
    const std::string_view commands = fuzz::take_line(input);
    const std::size_t split = std::min<std::size_t>(static_cast<std::size_t>(data[0]) * 16, input.size());
    fuzz::put_file("KAYSTASH.CNF", "BIOS\r\n");
    fuzz::put_file("KAYSTASH.DAT", input.substr(0, split));
    // USERS always holds the caller's record, so the visit gets as far as
    // the bank; its bytes are the input's.
    std::string users(input.substr(split));
    users.resize(std::max<std::size_t>(users.size(), caller_record_number * user_record_size), '\0');
    fuzz::put_file("USERS", users);
    dorvex::savestr(dorvex::users_file, "C:\\USERS");
    dorvex::pcbsys.set_text(dorvex::PcbSysRecord::full_name, name);
    dorvex::pcbsys.set_uint16(dorvex::PcbSysRecord::user_record, caller_record_number);
    // A Q after the commands ends the dialogue without waiting for the
    // keyboard limit, which would cost a minute of test clock per input.
    platform::set_test_env("PCBDOOR", std::string(commands) + ";Q");
    kaystash::init_bank_file();
    try {
        dorvex::read_user_record();
        const std::int64_t credit_before = dorvex::kbyte_credit();
        kaystash::open_bank_file();
        const bool found = kaystash::find_or_create(dorvex::pcbsys.text(dorvex::PcbSysRecord::full_name)) ==
                           kaystash::BankVisit::found;
        const std::int64_t balance_before = found ? kaystash::bank_record.balance() : 0;
        kaystash::close_bank_file();
        kaystash::release_bank_record();
        kaystash::bank_dialogue();
        dorvex::write_user_record();
        const std::int64_t after = std::int64_t{dorvex::kbyte_credit()} + kaystash::bank_record.balance();
        if (after != credit_before + balance_before) {
            std::abort();  // K bytes made or destroyed
        }
    } catch (const dorvex::ProgramEnd&) {
    }
    return 0;
}
