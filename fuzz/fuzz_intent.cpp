// KAYSTASH.JNL beside a bank and a USERS file, settled at start-up. The
// first byte chooses the case:
//   bits 0-1  what the bank holds for the transfer: the balance before, the
//             balance after, a write of it cut short, or the input's own
//   bits 2-3  what USERS holds: the credit before, after, a write cut
//             inside the credit word, or the input's own
//   bit 4     a DOS call fails during the first settlement (a crash during
//             recovery), which a second one then finishes
//   bit 5     the whole journal is the input's bytes instead
// Bytes 1-12 are the transfer (credit before and after, balance before and
// after), byte 13 the fault, and the rest is appended to the journal as
// further slots, damaged or not. When the transfer's own instant is one a
// visit can leave, credit plus balance ends as its value before or after.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "fuzz/fuzz_board.h"
#include "kit/board/caller_records.h"
#include "kit/board/pcboard_dat.h"
#include "kit/util/heap_text.h"
#include "kit/util/program_end.h"
#include "platform/dos/dos_files.h"

namespace {

constexpr std::size_t user_record_size = 400;
constexpr std::size_t credit_offset = 396;
constexpr std::uint32_t caller_index = 1;       // the caller's bank record, from 0
constexpr std::uint16_t caller_record = 2;      // and USERS record, from 1
constexpr std::size_t header_size = 14;

std::uint32_t take32(const std::uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8U) | (bytes[2] << 16U) | (static_cast<std::uint32_t>(bytes[3]) << 24U);
}

std::string bank_record_bytes(std::string_view name, std::int32_t balance)
{
    std::string record(kaystash::bank_record_size, '\0');
    record.replace(0, name.size(), name);
    for (std::size_t i = 0; i < 4; ++i) {
        record[25 + i] = static_cast<char>(static_cast<std::uint32_t>(balance) >> (8 * i));
    }
    return record;
}

std::int32_t balance_in(const std::string& bank)
{
    if (bank.size() < (caller_index + 1) * kaystash::bank_record_size) {
        std::abort();  // a record went missing
    }
    return static_cast<std::int32_t>(take32(reinterpret_cast<const std::uint8_t*>(bank.data()) +
                                            caller_index * kaystash::bank_record_size + 25));
}

std::uint16_t credit_in(const std::string& users)
{
    if (users.size() < caller_record * user_record_size) {
        std::abort();
    }
    const std::size_t at = (caller_record - 1U) * user_record_size + credit_offset;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(users[at]) |
                                      (static_cast<unsigned char>(users[at + 1]) << 8U));
}

// A balance as a write of the record cut after `bytes` of the new one.
std::int32_t cut_short(std::int32_t before, std::int32_t after, unsigned bytes)
{
    const std::uint32_t low = bytes >= 4 ? 0xFFFFFFFFU : (1U << (8 * bytes)) - 1U;
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(after) & low) |
                                     (static_cast<std::uint32_t>(before) & ~low));
}

// The start-up's recovery, as the door runs it: the bank open around it.
void recover()
{
    try {
        kaystash::init_bank_file();
        kaystash::init_transfer_intent();
        kaystash::open_bank_file();
        kaystash::recover_transfers();
        kaystash::close_bank_file();
    } catch (const dorvex::ProgramEnd&) {
    } catch (const dorvex::RunError&) {
        // the door's run-time error path: it ends the visit, nothing more
    }
}

// Every whole slot reads back as the transfer it holds.
void check_images(std::string_view journal)
{
    for (std::size_t at = 0; at + kaystash::intent_record_size <= journal.size(); at += kaystash::intent_record_size) {
        kaystash::IntentRecord image;
        for (std::size_t i = 0; i < image.bytes.size(); ++i) {
            image.bytes[i] = static_cast<std::uint8_t>(journal[at + i]);
        }
        if (!kaystash::intent_whole(image)) {
            continue;
        }
        kaystash::IntentRecord again = kaystash::intent_image(kaystash::intent_transfer(image));
        again.bytes[63] = image.bytes[63];
        if (kaystash::intent_whole(again) && again.bytes != image.bytes) {
            std::abort();  // a whole record that does not say what it was written from
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < header_size) {
        return 0;
    }
    fuzz::start_board(fuzz::SysopKey::kept);
    const std::uint8_t mode = data[0];
    kaystash::Transfer transfer;
    const std::string name = std::string("JOHN DOE") + std::string(17, ' ');
    transfer.bank_index = caller_index;
    transfer.users_record = caller_record;
    transfer.credit_before = static_cast<std::uint16_t>(data[1] | (data[2] << 8U));
    transfer.credit_after = static_cast<std::uint16_t>(data[3] | (data[4] << 8U));
    transfer.balance_before = static_cast<std::int32_t>(take32(data + 5));
    transfer.balance_after = static_cast<std::int32_t>(take32(data + 9));
    transfer.name = name;
    const std::uint8_t fault = data[13];
    const std::string_view rest(reinterpret_cast<const char*>(data + header_size), size - header_size);

    std::int32_t balance = transfer.balance_before;
    switch (mode & 0x03) {
    case 1: balance = transfer.balance_after; break;
    case 2: balance = cut_short(transfer.balance_before, transfer.balance_after, 1U + fault % 3U); break;
    case 3: balance = static_cast<std::int32_t>(take32(data + 9) ^ 0x5A5A5A5AU); break;
    default: break;
    }
    std::uint16_t credit = transfer.credit_before;
    switch ((mode >> 2) & 0x03) {
    case 1: credit = transfer.credit_after; break;
    case 2: credit = static_cast<std::uint16_t>((transfer.credit_after & 0x00FF) | (transfer.credit_before & 0xFF00)); break;
    case 3: credit = static_cast<std::uint16_t>(transfer.credit_before ^ 0x0101); break;
    default: break;
    }
    const bool whole_journal_from_input = (mode & 0x20) != 0;

    fuzz::put_file("KAYSTASH.DAT", bank_record_bytes("OTHER CALLER", 40) + bank_record_bytes(name, balance) +
                                       bank_record_bytes("THIRD CALLER", 7));
    std::string users(caller_record * user_record_size, ' ');
    users[(caller_record - 1U) * user_record_size + credit_offset] = static_cast<char>(credit & 0xFF);
    users[(caller_record - 1U) * user_record_size + credit_offset + 1] = static_cast<char>(credit >> 8);
    fuzz::put_file("USERS", users);
    std::string journal;
    if (whole_journal_from_input) {
        journal = rest;
    } else {
        const kaystash::IntentRecord image = kaystash::intent_image(transfer);
        journal.assign(image.bytes.begin(), image.bytes.end());
        journal += rest;
    }
    fuzz::put_file("KAYSTASH.JNL", journal);
    check_images(journal);
    dorvex::savestr(dorvex::users_file, "C:\\USERS");
    dorvex::pcbsys.set_uint16(dorvex::PcbSysRecord::user_record, caller_record);

    if ((mode & 0x10) != 0) {
        constexpr platform::DosCall calls[] = {platform::DosCall::open, platform::DosCall::read,
                                               platform::DosCall::write, platform::DosCall::seek,
                                               platform::DosCall::lock, platform::DosCall::commit};
        constexpr std::string_view files[] = {"JNL", "DAT", "USERS"};
        platform::inject_dos_error(calls[fault % 6], 5, 1 + (fault >> 5), files[(fault >> 3) % 3]);
        recover();
        platform::reset_dos_files();  // the door that failed is gone, its handles and locks with it
    }
    recover();
    recover();  // a second start finds nothing left to settle

    if (whole_journal_from_input || (mode & 0x03) == 3) {
        return 0;  // no instant a visit leaves: nothing to hold the result to
    }
    const std::int32_t balance_now = balance_in(fuzz::get_file("KAYSTASH.DAT"));
    const std::uint16_t credit_now = credit_in(fuzz::get_file("USERS"));
    if (transfer.credit_before == transfer.credit_after) {
        // Not a transfer at all: reported as damaged and left alone.
        if (balance_now != balance || credit_now != credit) {
            std::abort();
        }
        return 0;
    }
    if (((mode >> 2) & 0x03) == 3 && credit != transfer.credit_after) {
        // PCBoard moved the credit on since: it is kept, the bank undone.
        // (A credit moved on to exactly the value after is a finished
        // transfer to the recovery, and is held to that below.)
        if (credit_now != credit || balance_now != transfer.balance_before) {
            std::abort();
        }
        return 0;
    }
    const std::int64_t sum = std::int64_t{credit_now} + balance_now;
    const std::int64_t before = std::int64_t{transfer.credit_before} + transfer.balance_before;
    const std::int64_t after = std::int64_t{transfer.credit_after} + transfer.balance_after;
    const bool pair_before = credit_now == transfer.credit_before && balance_now == transfer.balance_before;
    const bool pair_after = credit_now == transfer.credit_after && balance_now == transfer.balance_after;
    if ((sum != before && sum != after) || (!pair_before && !pair_after)) {
        std::abort();  // K bytes made or destroyed
    }
    return 0;
}
