#include "door/bank_dialogue.h"

#include <algorithm>
#include <limits>
#include <string>

#include "door/bank_file.h"
#include "door/transfer_intent.h"
#include "kit/door.h"
// Below the door API, for what it does not cover: the USERS credit the bank
// moves (and the closing's hooks around its write), PCBOARD.SYS's fields
// byte for byte, the configuration file's read with the kit's run-time
// error, and the kit's own number texts, whose cuts the bank's texts keep.
#include "kit/board/caller_records.h"
#include "kit/board/command_line.h"
#include "kit/support/text_drivers.h"
#include "kit/support/text_file.h"
#include "kit/util/numbers.h"
#include "platform/host/environment.h"

namespace kaystash {

using namespace dorvex;

namespace {

constexpr std::int32_t k_byte_limit = 65535;

// The bank has no settings of its own: the configuration file's first line
// is the kit's. It is read all the same, and a missing file stops the door
// with the kit's run-time error, which is why this is the kit's text file
// and not the door API; when the kit's start-up has just read it, once is
// enough.
void read_configuration()
{
    if (config_file_read) {
        return;
    }
    TextFile config;
    assign_text_file(config, config_file_name);
    reset_text(config);
    check_io();
    BoundedString<255> first_line;
    readln_text(config, first_line);
    check_io();
    close_text(config);
    check_io();
}

// The menu, then the command prompt until something is typed: Enter alone
// asks again, without the menu.
void show_menu()
{
    say("");
    show("$YELLOW$Welcome to Kaystash, the Kaystash Door!");
    say("");
    show(concat("$GREEN$   Current K bytes available = $WHITE$", int32_text(kbyte_credit())));
    show(concat("$GREEN$   Current K bytes in bank   = $WHITE$", int32_text(bank_record.balance())));
    say("");
    show("$YELLOW$Banking Commands: ");
    show("$WHITE$   (D)  $GREEN$Deposit K bytes for later use");
    show("$WHITE$   (W)  $GREEN$Withdraw K bytes to use now");
    show("$WHITE$   (Q)  $GREEN$Return to BBS");
    say("");
    // Tested before each question, so a caller gone during the menu is not
    // asked; a line of blanks counts as typed, and brings the menu back.
    while (!caller_gone() && !words_waiting()) {
        ask_words("Command?", {.upper_case = true, .time_left = true});
        say("");
    }
}

// The amount the caller asked for in the word, at most up_to; 0 when the
// word is empty, not a number or not positive.
std::int32_t amount_in(std::string_view word, std::int32_t up_to)
{
    if (word.empty() || word[0] < '0' || word[0] > '9') {
        return 0;
    }
    // The kit's conversion: any character that is not a digit, or a number
    // beyond 32 bits, fails it.
    std::int32_t amount = 0;
    const bool converted = decimal_int32(word, amount);
    if (amount > up_to) {
        amount = up_to;
    }
    if (!converted || amount <= 0) {
        return 0;
    }
    return amount;
}

// The amount questions: the word typed ahead, or the caller's line in
// capitals.
constexpr AskOptions amount_question{.hint = "(Enter)=none? ", .upper_case = true};

// Just before the closing writes USERS, with its record locked: the
// visit's locks on the caller's bank record and on the transfer in flight
// must still hold, or another machine may have taken them (a network file
// system's server lets a cut-off machine's locks go) and the credit is no
// longer this visit's to write.
void visit_writing()
{
    confirm_record_lock();
    confirm_transfer_lock();
}

// Once USERS holds the credit the visit leaves: its transfer retired, then
// the caller's record let go, so that the next visit of the caller, on any
// node, finds the bank and USERS in step.
void visit_written()
{
    retire_transfer();
    release_bank_record();
}

// Finds the caller's record and holds it for the visit. False when another
// node holds it past the wait: the caller is told, and nothing is changed.
bool find_caller()
{
    // The name by its token: a caller's value never goes into a text that
    // is scanned for macros.
    show("$YELLOW$Searching for $NAME$ in KAYSTASH file ...", LineEnd::no);
    // The record is found by PCBOARD.SYS's name field, all 25 bytes and
    // blanks included, not by the visit's trimmed name.
    switch (find_or_create(pcbsys.text(PcbSysRecord::full_name))) {
    case BankVisit::found:
        say(" Found!");
        break;
    case BankVisit::created:
        say(" Not found!");
        say("A new KAYSTASH record will now be created...");
        break;
    case BankVisit::in_use:
        // The kit's user_name rather than visit().name, which would also
        // work out the time left (and note it for PCBOARD.SYS) here.
        if (wait_for_record(user_name, transfer_pending_for)) {
            say(" Found!");
            break;
        }
        say("");
        say_and_log("Kaystash: your bank is in use on another node");
        // This visit's credit may be stale: another node's closing writes
        // the caller's credit, and this one must leave it alone.
        write_credit_on_exit = false;
        return false;
    }
    user_record_writing_hook = visit_writing;
    user_record_written_hook = visit_written;
    // A transfer of this record left by a visit that died, which no node
    // could settle while the record was held, is settled before the record
    // is used; both the record and the credit are then read as they stand
    // now that no other node can change them.
    recover_transfers_of(bank_position - 1);
    read_bank_record_at(bank_position - 1, bank_record);
    set_kbyte_credit(stored_kbyte_credit());
    return true;
}

// The commands until a word read begins with Q or the caller is gone.
void command_loop()
{
    for (;;) {
        if (!words_waiting()) {
            show_menu();
        }
        if (caller_gone()) {
            break;
        }
        // Only the command's first character counts ("D100" is a deposit
        // whose amount is asked for); a deposit or withdrawal gives back
        // the word it read as the amount, and a Q there ends the dialogue
        // as well.
        std::string word = next_word();
        if (!word.empty()) {
            switch (word[0]) {
            case 'D':
                word = deposit();
                break;
            case 'W':
                word = withdraw();
                break;
            case 'Q':
                break;
            default:
                say("What?  Please re-enter command!");
                break;
            }
        }
        if ((!word.empty() && word[0] == 'Q') || caller_gone()) {
            break;
        }
    }
}

}  // namespace

void bank_dialogue()
{
    read_configuration();
    // The board's door parameters answer the first questions; they are
    // taken as given, not in capitals. The environment is read through the
    // platform, where the tests set it.
    type_ahead(platform::env_value("PCBDOOR").value_or(""));
    open_bank_file();
    recover_transfers();
    if (!find_caller()) {
        close_bank_file();
        return;
    }
    const std::int32_t balance_before = bank_record.balance();
    const std::uint16_t credit_before = kbyte_credit();
    try {
        command_loop();
    } catch (const CallerGone&) {
        // The visit is over; what it moved is kept all the same, below.
    }
    // A transfer is announced on the disk before the bank changes, and
    // retired once the closing has written USERS: a crash in between is
    // settled by the next start, from what USERS then holds. A visit that
    // moved nothing writes nothing.
    if (bank_record.balance() != balance_before) {
        confirm_record_lock();  // a lock lost during the visit: nothing is announced or written
        announce_transfer(Transfer{bank_position - 1, pcbsys.uint16(PcbSysRecord::user_record), credit_before,
                                   kbyte_credit(), balance_before, bank_record.balance(),
                                   bank_record.text(BankRecord::name)});
        write_bank_record();
    }
    close_bank_file();
}

std::string deposit()
{
    const std::int32_t available = kbyte_credit();
    if (available == 0) {
        say("No K Bytes available to deposit!");
        return {};
    }
    std::string word =
        ask_word(concat("K Bytes to deposit, up to ", int32_text(available), ": "), amount_question);
    std::int32_t amount = amount_in(word, available);
    // A balance that cannot grow further (an edited bank file) takes only
    // what fits, so that no K bytes are lost to a wrapped number.
    amount = std::min(amount, std::numeric_limits<std::int32_t>::max() - std::max(bank_record.balance(), 0));
    if (amount <= 0) {
        return word;
    }
    bank_record.set_balance(bank_record.balance() + amount);
    set_kbyte_credit(static_cast<std::uint16_t>(available - amount));
    say_and_log(concat("Kaystash Deposit: ", int32_text(amount), ", Balance: ", int32_text(bank_record.balance())));
    return word;
}

std::string withdraw()
{
    std::int32_t room = k_byte_limit - static_cast<std::int32_t>(kbyte_credit());
    if (room > bank_record.balance()) {
        room = bank_record.balance();
    }
    if (room == 0) {
        say("No K bytes available to withdraw!");
        return {};
    }
    // A negative room (a balance below zero) would offer a withdrawal the
    // credit cannot take.
    if (room < 0) {
        say("You are already at the K byte limit!");
        return {};
    }
    std::string word = ask_word(concat("K Bytes to withdraw, up to ", int32_text(room), ": "), amount_question);
    const std::int32_t amount = amount_in(word, room);
    if (amount <= 0) {
        return word;
    }
    bank_record.set_balance(bank_record.balance() - amount);
    set_kbyte_credit(static_cast<std::uint16_t>(kbyte_credit() + amount));
    say_and_log(
        concat("Kaystash Withdrawal: ", int32_text(amount), ", Balance: ", int32_text(bank_record.balance())));
    return word;
}

}  // namespace kaystash
